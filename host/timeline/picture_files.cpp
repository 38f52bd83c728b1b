/*
 * Turns trace files into stories and works out where the picture of a trace goes. Both readers
 * pass through read_story, which parses one file, picks a label in it and gives both to tell_line;
 * the folder reader also names the line after its file. Failures come back as results, and nothing
 * is kept between calls.
 */
#include "host/timeline/picture_files.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/run_result.h"
#include "host/timeline/trace_reader.h"

namespace timeline {
namespace {

constexpr std::string_view trace_extension = ".trace";
constexpr std::string_view picture_extension = ".svg";

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

base::Result<LineStory> read_story(const std::string& trace_path, const Facts& facts) {
    base::Result<Trace> trace = read_trace_file(trace_path);
    if (!trace.ok()) {
        return trace.failure();
    }
    return tell_line(trace.value(), main_label(trace.value()), facts);
}

base::Result<std::vector<LineStory>> read_bank_stories(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        const int cause = errno;
        return base::fail("cannot read the folder " + folder + ": " + std::strerror(cause), cause);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        // Copied, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (ends_with(name, trace_extension) && name.size() > trace_extension.size()) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    if (names.empty()) {
        return base::fail("the folder " + folder + " holds no trace (NAME" +
                          std::string(trace_extension) + ")");
    }
    // readdir promises no order. Names compare byte by byte, so b10 comes before b2.
    std::sort(names.begin(), names.end());
    std::vector<LineStory> stories;
    for (const std::string& name : names) {
        Facts facts;
        facts.line = name.substr(0, name.size() - trace_extension.size());
        std::string path = folder;
        path += '/';
        path += name;
        base::Result<LineStory> story = read_story(path, facts);
        // One unreadable trace fails the whole folder, and the stories read so far are dropped.
        if (!story.ok()) {
            return story.failure();
        }
        stories.push_back(story.take());
    }
    return stories;
}

base::Status write_picture(const std::string& svg_path, const std::string& svg) {
    return host::write_file_atomically(svg_path, svg);
}

std::string default_picture_path(const std::string& trace_path) {
    std::string path = trace_path;
    // For a folder, bank/ becomes bank, so the picture lands beside it as bank.svg and not inside
    // it.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // After a slash, a dot counts only past the first character of the last part. In a.d/run.trace
    // the slash is at 3 and the dot at 7, giving a.d/run.svg; in a.d/run the last dot is at 1, so
    // nothing is cut.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        path.resize(dot);
    }
    return path + std::string(picture_extension);
}

}  // namespace timeline
