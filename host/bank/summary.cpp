#include "host/bank/summary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "host/outcome.h"

namespace host::bank {
namespace {

bool safe_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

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

std::string outcome_name(Outcome outcome) {
    return std::string(outcome_row(outcome).name);
}

}  // namespace

std::string safe_file_name(const std::string& line) {
    std::string name;
    for (char c : line) {
        name += safe_char(c) ? c : '_';
    }
    const std::size_t first = name.find_first_not_of("_.");
    name = first == std::string::npos ? std::string() : name.substr(first);
    return name.empty() ? "line" : name;
}

std::vector<std::string> unique_file_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const std::string base = safe_file_name(line);
        std::string name = base;
        for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) {
            name = base + "-" + std::to_string(n);
        }
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> unique_line_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    names.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto before =
            std::count(lines.begin(), lines.begin() + static_cast<long>(i), lines[i]);
        names.push_back(before == 0 ? lines[i]
                                    : lines[i] + " (" + std::to_string(before + 1) + ")");
    }
    return names;
}

const LineStatus* worst_line(const std::vector<LineStatus>& lines) {
    const LineStatus* worst = nullptr;
    for (const LineStatus& line : lines) {
        if (worst == nullptr || worse_than(line.record.outcome, worst->record.outcome)) {
            worst = &line;
        }
    }
    return worst;
}

int bank_exit_code(const std::vector<LineStatus>& lines) {
    const LineStatus* worst = worst_line(lines);
    if (worst == nullptr || worst->record.outcome == Outcome::success) {
        return 0;
    }
    return worst->record.exit_code;
}

std::string summary_table(const std::vector<LineStatus>& lines) {
    const std::vector<std::string> heads = {"line",          "outcome",  "cycles",
                                            "last response", "duration", "notices"};
    std::vector<std::vector<std::string>> rows;
    rows.reserve(lines.size());
    for (const LineStatus& line : lines) {
        rows.push_back({shown_text(line.name), outcome_name(line.record.outcome),
                        std::to_string(line.record.cycles),
                        line.record.last_response ? shown_line_text(*line.record.last_response)
                                                  : std::string("-"),
                        seconds_text(line.record.duration_s),
                        shown_text(joined_notices(line.record.notices))});
    }
    std::vector<std::size_t> widths;
    widths.reserve(heads.size());
    for (const std::string& head : heads) {
        widths.push_back(head.size());
    }
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], text_columns(row[i]));
        }
    }
    auto format = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            text += cells[i];
            if (!last) {
                text.append(widths[i] - text_columns(cells[i]) + 2, ' ');
            }
        }
        text.erase(text.find_last_not_of(' ') + 1);
        return text + "\n";
    };
    std::string table = format(heads);
    for (const auto& row : rows) {
        table += format(row);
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
    summary.field("lines", std::to_string(lines.size()))
        .field("succeeded", std::to_string(succeeded))
        .field("outcomes", "{" + outcomes + "}")
        .field("worst_outcome", worst != nullptr ? json_string(outcome_name(worst->record.outcome))
                                                 : std::string("null"))
        .field("exit_code", std::to_string(bank_exit_code(lines)))
        .field("wall_s", wall);
    // The bank's own object keeps its two fields at the left margin.
    JsonObject bank(0);
    bank.field("lines", "[\n" + objects + (objects.empty() ? "]" : "\n]"))
        .field("summary", summary.text());
    return bank.text() + "\n";
}

}  // namespace host::bank
