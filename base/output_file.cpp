/*
 * Opens files for writing, with extra checks where other users can write to the folder, and cuts a
 * file to the length written. open_output_file() asks folder_is_shared() first, picks its open
 * flags by the answer, then checks the opened descriptor before it empties anything. On success
 * the caller gets the open descriptor; cut_output_file() leaves it open.
 */
#include "base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/trace" the part before the slash is empty, so the root is named outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool folder_is_shared(const std::string& path) {
    struct stat folder {};
    if (::stat(folder_of(path).c_str(), &folder) != 0) {
        return false;  // the open that follows says what is wrong with it
    }
    return (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
}

Result<int> open_output_file(const std::string& path, int mode, OutputStart start) {
    const bool shared = folder_is_shared(path);
    // In a shared folder nothing planted is followed, and a FIFO does not block the open.
    const int guards = shared ? O_NOFOLLOW | O_NONBLOCK : 0;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | guards, static_cast<mode_t>(mode));
    if (fd < 0) {
        // Saved first, as building the message may change errno.
        const int cause = errno;
        if (cause == ELOOP && shared) {
            return fail(path +
                            " is a symbolic link in a folder other users can write to; "
                            "it is not followed there",
                        cause);
        }
        return fail(path + ": " + std::strerror(cause), cause);
    }
    struct stat opened {};
    // Asks the open descriptor, not the path, which could name something else by now.
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (shared && !regular) {
        ::close(fd);
        return fail(path + " is not a regular file, in a folder other users can write to");
    }
    // Only the opening needed O_NONBLOCK; the flag is taken off before the caller gets the
    // descriptor.
    if (shared) {
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Emptied only now: a FIFO or a device opened above was never truncated.
    if (start == OutputStart::emptied && regular && ::ftruncate(fd, 0) != 0) {
        const int cause = errno;
        ::close(fd);
        return fail(path + ": " + std::strerror(cause), cause);
    }
    return fd;
}

Status cut_output_file(int fd, const std::string& path) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return {};
    }
    // The current offset marks the end: 300 bytes written over a file of 1000 leave 300.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0) {
        const int cause = errno;
        return fail(path + ": " + std::strerror(cause), cause);
    }
    return {};
}

}  // namespace base
