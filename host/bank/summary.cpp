/*
 * Turns the ended lines' records into what the bank leaves behind: a text table, a JSON result, an
 * exit code, and distinct names for lines and their files. For the table, notices are first folded
 * across the whole bank, and only then are rows built, since each row refers to the folded list by
 * position. The exit code and the JSON summary both rest on the same choice of the worst line. The
 * functions keep no state between calls.
 */
#include "host/bank/summary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "base/utf8_text.h"
#include "host/outcome.h"

namespace host::bank {
namespace {

// The cast matters: isalnum is undefined for a negative char, which a byte of 80h or more can be.
bool safe_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

// Empty text doubles as the sign that no separator is due yet; no notices give an empty string.
std::string joined_notices(const std::vector<std::string>& notices) {
    std::string text;
    for (const std::string& notice : notices) {
        text += (text.empty() ? "" : "; ") + notice;
    }
    return text;
}

// A file the bank wrote, or null for none.
std::string file_or_null(const std::string& path) {
    return path.empty() ? "null" : json_string(path);
}

}  // namespace

// Works byte by byte, so several lines can end in the same name: "a/b" and "a:b" both give "a_b".
// unique_file_names sorts that out.
std::string safe_file_name(const std::string& line) {
    std::string name;
    for (char c : line) {
        name += safe_char(c) ? c : '_';
    }
    // A name of nothing but '_' and '.' has no such position, and substr would throw on npos, so
    // it is made empty and then becomes "line". "../x" turns into ".._x" and ends as "x".
    const std::size_t first = name.find_first_not_of("_.");
    name = first == std::string::npos ? std::string() : name.substr(first);
    return name.empty() ? "line" : name;
}

// The result runs parallel to lines, index for index. For "sim", "sim", "sim-2" it gives "sim",
// "sim-2", "sim-2-2": the third line's base was taken by the second line's made-up name, so it
// gets a number of its own.
std::vector<std::string> unique_file_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    names.reserve(lines.size());
    std::set<std::string> taken;
    // The next number to try for each base that is taken: every lower one is taken by now.
    std::map<std::string, int> next_number;
    for (const std::string& line : lines) {
        const std::string base = safe_file_name(line);
        std::string name = base;
        if (taken.count(name) != 0) {
            // A reference into the map, so that n++ is remembered for the next line with this
            // base; starting from 2 each time would retry all the numbers already used.
            int& n = next_number.try_emplace(base, 2).first->second;
            do {
                name = base + "-" + std::to_string(n++);
            } while (taken.count(name) != 0);
        }
        // The final name goes in, numbered or not, so that a later line whose base equals a
        // made-up name is seen to collide.
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> unique_line_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    names.reserve(lines.size());
    std::map<std::string, int> seen;
    for (const std::string& line : lines) {
        // A name met for the first time is created with 0, so before counts the earlier uses: the
        // second "sim" finds 1 and becomes "sim (2)".
        const int before = seen[line]++;
        names.push_back(before == 0 ? line : line + " (" + std::to_string(before + 1) + ")");
    }
    return names;
}

// The pointer leads into the caller's vector and holds only while that vector lives and is not
// resized.
const LineStatus* worst_line(const std::vector<LineStatus>& lines) {
    const LineStatus* worst = nullptr;
    for (const LineStatus& line : lines) {
        if (worst == nullptr || worse_than(line.record.outcome, worst->record.outcome)) {
            worst = &line;
        }
    }
    return worst;
}

// An empty bank counts as success. Otherwise the code is the one stored in the worst line's
// record, not one worked out here from its outcome.
int bank_exit_code(const std::vector<LineStatus>& lines) {
    const LineStatus* worst = worst_line(lines);
    if (worst == nullptr || worst->record.outcome == Outcome::success) {
        return 0;
    }
    return worst->record.exit_code;
}

namespace {

// A notice with the line's own name in it made the same for every line ("/dev/pts/3 has no
// modem-control lines" and "/dev/pts/4 has ..." are one notice: "the line has ...").
std::string notice_of_any_line(const std::string& notice, const std::string& line) {
    std::string text = notice;
    constexpr std::string_view any_line = "the line";
    // An empty name would match at every position and the text would grow without end, so it skips
    // the loop. The search goes on behind the inserted words; otherwise a line named "line" would
    // be found again inside "the line" for ever.
    for (std::size_t at = line.empty() ? std::string::npos : text.find(line);
         at != std::string::npos; at = text.find(line, at + any_line.size())) {
        text.replace(at, line.size(), any_line);
    }
    return text;
}

// The notices that more than one line has, in the order they first come: said once, under the
// table, with the lines that have them.
struct FoldedNotice {
    // The wording with "the line" in place of the name; it is the key by which notices are
    // compared.
    std::string text;
    std::vector<std::string> lines;
};

// The order of this list is the numbering: entry 0 is "[1]" both in the rows and under the table.
// The linear search keeps first-come order.
std::vector<FoldedNotice> folded_notices(const std::vector<LineStatus>& lines) {
    std::vector<FoldedNotice> all;
    for (const LineStatus& line : lines) {
        for (const std::string& notice : line.record.notices) {
            const std::string text = notice_of_any_line(notice, line.name);
            auto found = std::find_if(all.begin(), all.end(),
                                      [&](const FoldedNotice& f) { return f.text == text; });
            if (found == all.end()) {
                all.push_back({text, {line.name}});
            } else if (found->lines.back() != line.name) {
                // Lines are gone through one after another, so a notice repeated within one line
                // finds that line's name at the back, and looking there is enough to keep it from
                // counting twice.
                found->lines.push_back(line.name);
            }
        }
    }
    // Done only after all lines are in, since a notice's second line may come last. Notices
    // dropped here appear in their own line's row, in their original wording.
    std::erase_if(all, [](const FoldedNotice& f) { return f.lines.size() < 2; });
    return all;
}

// A line's notices but those folded under the table, which it names by their marks ("[1]").
std::string own_notices(const LineStatus& line, const std::vector<FoldedNotice>& folded) {
    std::vector<std::string> own;
    std::vector<std::string> marks;
    for (const std::string& notice : line.record.notices) {
        const std::string text = notice_of_any_line(notice, line.name);
        const auto found = std::find_if(folded.begin(), folded.end(),
                                        [&](const FoldedNotice& f) { return f.text == text; });
        if (found == folded.end()) {
            own.push_back(notice);
        } else {
            const std::string mark = "[" + std::to_string(found - folded.begin() + 1) + "]";
            // Two notices of one line may differ only in where they name it and so fold into the
            // same entry; its mark is then given once.
            if (std::find(marks.begin(), marks.end(), mark) == marks.end()) {
                marks.push_back(mark);
            }
        }
    }
    // Own notices come first, then the marks: "a" and "b" with entries 1 and 3 give "a; b [1]
    // [3]".
    std::string text = joined_notices(own);
    for (const std::string& mark : marks) {
        text += (text.empty() ? "" : " ") + mark;
    }
    return text;
}

// Words filled into lines of at most width columns (a longer word stands alone).
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> out;
    std::string line;
    std::size_t start = 0;
    // With <= an empty text still passes once, and the result has at least one line, which the
    // table needs to print a row. After the last word start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        // Counts characters, not bytes, and 1 for the joining space. At width 10 "alpha beta
        // gamma" splits into "alpha beta" (5 + 1 + 4 fits exactly) and "gamma".
        if (!line.empty() &&
            base::utf8_characters(line) + 1 + base::utf8_characters(word) > width) {
            out.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    out.push_back(line);
    return out;
}

}  // namespace

std::string summary_table(const std::vector<LineStatus>& lines, std::size_t width) {
    const std::vector<std::string> heads = {"line",          "outcome",  "cycles",
                                            "last response", "duration", "notices"};
    const std::vector<FoldedNotice> folded = folded_notices(lines);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(lines.size());
    for (const LineStatus& line : lines) {
        rows.push_back({shown_text(line.name), outcome_name(line.record.outcome),
                        std::to_string(line.record.cycles),
                        line.record.last_response ? shown_line_text(*line.record.last_response)
                                                  : std::string("-"),
                        seconds_text(line.record.duration_s),
                        shown_text(own_notices(line, folded))});
    }
    std::vector<std::size_t> widths;
    widths.reserve(heads.size());
    for (const std::string& head : heads) {
        // Bytes will do here, as the heads are plain ASCII; the cells below are measured in
        // characters.
        widths.push_back(head.size());
    }
    // The notices column gets no width of its own: it comes last, needs no padding, and may wrap.
    const std::size_t last = heads.size() - 1;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < last; ++i) {
            widths[i] = std::max(widths[i], base::utf8_characters(row[i]));
        }
    }
    constexpr std::size_t gap = 2;
    std::size_t notices_column = 0;
    for (std::size_t i = 0; i < last; ++i) {
        notices_column += widths[i] + gap;
    }
    // The notices wrap under their own column, in what is left of the width (a narrow
    // terminal still gets a column of a few words).
    constexpr std::size_t narrowest_notices = 20;
    // 0 tells format to leave the notices on one line. With notices_column at 50, a width of 80
    // leaves 30, and a width of 70 or less gives 0. The test also keeps the unsigned subtraction
    // from going below zero.
    const std::size_t notices_width =
        width > notices_column + narrowest_notices ? width - notices_column : 0;
    auto format = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < last; ++i) {
            text += cells[i];
            // Cannot go below zero, because each width is the maximum over the head and all cells
            // of its column.
            text.append(widths[i] - base::utf8_characters(cells[i]) + gap, ' ');
        }
        const std::vector<std::string> notice_lines = notices_width == 0
                                                          ? std::vector<std::string>{cells[last]}
                                                          : wrapped(cells[last], notices_width);
        for (std::size_t i = 0; i < notice_lines.size(); ++i) {
            if (i > 0) {
                text += "\n" + std::string(notices_column, ' ');
            }
            text += notice_lines[i];
        }
        // Removes the padding left behind when the notices cell is empty. For a text of spaces
        // only, npos + 1 is 0 and everything goes.
        text.erase(text.find_last_not_of(' ') + 1);
        return text + "\n";
    };
    std::string table = format(heads);
    for (const auto& row : rows) {
        table += format(row);
    }
    // The folded notices, each once, after the lines that have it.
    for (std::size_t i = 0; i < folded.size(); ++i) {
        std::string names;
        for (const std::string& name : folded[i].lines) {
            names += (names.empty() ? "" : ", ") + shown_text(name);
        }
        const std::string text =
            "[" + std::to_string(i + 1) + "] " + names + ": " + shown_text(folded[i].text);
        const std::vector<std::string> text_lines =
            width == 0 ? std::vector<std::string>{text} : wrapped(text, width - 1);
        for (std::size_t k = 0; k < text_lines.size(); ++k) {
            table += (k > 0 ? "    " : "") + text_lines[k] + "\n";
        }
    }
    return table;
}

std::string bank_json(const std::vector<LineStatus>& lines, const std::vector<LineFiles>& files,
                      double wall_seconds) {
    std::string objects;
    // By name, so that the counts come in the same order whatever order the lines end in.
    std::map<std::string, int> counts;
    int succeeded = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineStatus& line = lines[i];
        // A files list shorter than lines is allowed: the rest get empty paths, written as null.
        // The const reference keeps the temporary alive for the whole pass.
        const LineFiles& file = i < files.size() ? files[i] : LineFiles{};
        // The single run's object, with the line's name and files in front of its fields.
        JsonObject object;
        object.field("name", json_string(line.name))
            .field("transcript", file_or_null(file.transcript))
            .field("trace", file_or_null(file.trace));
        add_result_fields(line.record, object);
        objects += (objects.empty() ? "" : ",\n") + object.text();
        ++counts[outcome_name(line.record.outcome)];
        succeeded += line.record.outcome == Outcome::success ? 1 : 0;
    }
    std::string outcomes;
    for (const auto& [name, count] : counts) {
        outcomes +=
            (outcomes.empty() ? "" : ", ") + json_string(name) + ": " + std::to_string(count);
    }
    const LineStatus* worst = worst_line(lines);
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.3f", wall_seconds);
    JsonObject summary;
    // Values are handed over as finished JSON text, so strings go through json_string while
    // numbers, null and nested objects are passed as they are.
    summary.field("lines", std::to_string(lines.size()))
        .field("succeeded", std::to_string(succeeded))
        .field("outcomes", "{" + outcomes + "}")
        .field("worst_outcome", worst != nullptr ? json_string(outcome_name(worst->record.outcome))
                                                 : std::string("null"))
        .field("exit_code", std::to_string(bank_exit_code(lines)))
        .field("wall_s", wall);
    // The bank's own object keeps its two fields at the left margin.
    JsonObject bank(0);
    // With no lines the array is just "[" and "]" on two lines, without an empty line between.
    bank.field("lines", "[\n" + objects + (objects.empty() ? "]" : "\n]"))
        .field("summary", summary.text());
    return bank.text() + "\n";
}

}  // namespace host::bank
