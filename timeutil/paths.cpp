// Joining a directory and a file name with exactly one backslash between them.
#include "timeutil/paths.h"

namespace {

constexpr char path_separator = '\\';

StrView cut_to_path(StrView text) {
    return StrView(text.data, text.length < String45::capacity ? text.length : String45::capacity);
}

}  // namespace

void make_path(String45& path, StrView directory, StrView file_name) {
    const StrView dir = cut_to_path(directory);
    // Built apart from path, so path may also be one of the inputs.
    String45 joined;
    joined.assign(dir);
    // An empty directory counts as not ending in a backslash: the path becomes rooted.
    if (dir.length == 0 || dir.data[dir.length - 1] != path_separator) {
        joined.append(path_separator);
    }
    joined.append(cut_to_path(file_name));
    path.assign(joined);
}
