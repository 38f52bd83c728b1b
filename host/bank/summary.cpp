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

std::size_t severity_of(const std::string& outcome) {
    const std::vector<std::string>& order = outcome_severity();
    const auto found = std::find(order.begin(), order.end(), outcome);
    // An outcome the table does not know is taken as bad as the worst.
    return found == order.end() ? 0 : static_cast<std::size_t>(found - order.begin());
}

std::string joined_notices(const std::vector<std::string>& notices) {
    std::string text;
    for (const std::string& notice : notices) {
        text += (text.empty() ? "" : "; ") + notice;
    }
    return text;
}

std::string string_or_null(const std::string& text) {
    return text.empty() ? "null" : json_string(text);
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

const std::vector<std::string>& outcome_severity() {
    // A run that was stopped or broke tells least about the modem, so it ranks first; then a
    // line that could not be used; then a modem that did not take its settings; then the
    // user's own choices; success last.
    static const std::vector<std::string> order = {
        std::string(outcome_row(Outcome::signal).name),
        std::string(outcome_row(Outcome::runtime_error).name),
        std::string(outcome_row(Outcome::ctrl_break).name),
        std::string(outcome_row(Outcome::line_error).name),
        std::string(outcome_row(Outcome::line_lost).name),
        std::string(outcome_row(Outcome::modem_error).name),
        std::string(outcome_row(Outcome::not_responding).name),
        std::string(outcome_row(Outcome::no_key).name),
        std::string(outcome_row(Outcome::user_abort).name),
        std::string(outcome_row(Outcome::quit).name),
        std::string(outcome_row(Outcome::usage).name),
        std::string(outcome_row(Outcome::bad_port).name),
        std::string(outcome_row(Outcome::success).name),
    };
    return order;
}

const LineStatus* worst_line(const std::vector<LineStatus>& lines) {
    const LineStatus* worst = nullptr;
    for (const LineStatus& line : lines) {
        if (worst == nullptr ||
            severity_of(line.record.outcome) < severity_of(worst->record.outcome)) {
            worst = &line;
        }
    }
    return worst;
}

int bank_exit_code(const std::vector<LineStatus>& lines) {
    const LineStatus* worst = worst_line(lines);
    const std::string success(outcome_row(Outcome::success).name);
    if (worst == nullptr || worst->record.outcome == success) {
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
        rows.push_back({line.name, line.record.outcome, std::to_string(line.record.cycles),
                        line.record.last_response.value_or("-"),
                        seconds_text(line.record.duration_s), joined_notices(line.record.notices)});
    }
    std::vector<std::size_t> widths;
    widths.reserve(heads.size());
    for (const std::string& head : heads) {
        widths.push_back(head.size());
    }
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    auto format = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            text += cells[i];
            if (!last) {
                text.append(widths[i] - cells[i].size() + 2, ' ');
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
    std::string text = "{\n\"lines\": [\n";
    std::map<std::string, int> counts;
    int succeeded = 0;
    const std::string success(outcome_row(Outcome::success).name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineStatus& line = lines[i];
        const LineFiles& file = i < files.size() ? files[i] : LineFiles{};
        // The single run's object, with the line's name and files in front of its fields.
        const std::string record = result_json(line.record);
        const std::size_t first_field = record.find('"');
        text += "{\n  \"name\": " + json_string(line.name) +
                ",\n  \"transcript\": " + string_or_null(file.transcript) +
                ",\n  \"trace\": " + string_or_null(file.trace) + ",\n  " +
                record.substr(first_field);
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        text += i + 1 < lines.size() ? ",\n" : "\n";
        ++counts[line.record.outcome];
        succeeded += line.record.outcome == success ? 1 : 0;
    }
    std::string outcomes;
    for (const auto& [name, count] : counts) {
        outcomes +=
            (outcomes.empty() ? "" : ", ") + json_string(name) + ": " + std::to_string(count);
    }
    const LineStatus* worst = worst_line(lines);
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.3f", wall_seconds);
    text += "],\n\"summary\": {\n  \"lines\": " + std::to_string(lines.size()) +
            ",\n  \"succeeded\": " + std::to_string(succeeded) + ",\n  \"outcomes\": {" + outcomes +
            "},\n  \"worst_outcome\": " +
            (worst != nullptr ? json_string(worst->record.outcome) : std::string("null")) +
            ",\n  \"exit_code\": " + std::to_string(bank_exit_code(lines)) +
            ",\n  \"wall_s\": " + wall + "\n}\n}\n";
    return text;
}

}  // namespace host::bank
