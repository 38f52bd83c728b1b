#include "lines/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lines {

namespace {

// Lock files this process holds, kept in plain arrays so that a signal handler can remove them
// without allocating.
// Two ports, each with a device name and a link name.
constexpr int max_held_locks = 8;
char held_locks[max_held_locks][PATH_MAX];

void remember_lock(const std::string& path) {
    auto* free_slot = std::find_if(std::begin(held_locks), std::end(held_locks),
                                   [](const char* slot) { return slot[0] == '\0'; });
    if (free_slot != std::end(held_locks) && path.size() < sizeof *free_slot) {
        std::memcpy(*free_slot, path.c_str(), path.size() + 1);
    }
}

void forget_lock(const std::string& path) {
    for (auto& slot : held_locks) {
        if (path == slot) {
            slot[0] = '\0';
        }
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// A kind of file that is not a regular one, in words.
struct FileKind {
    mode_t type;
    const char* name;
};

// What stands at a path, in words, for a file that is not a regular one.
const char* kind_of_file(mode_t mode) {
    static constexpr FileKind kinds[] = {
        {S_IFDIR, "a directory"}, {S_IFLNK, "a symbolic link"}, {S_IFIFO, "a FIFO"},
        {S_IFSOCK, "a socket"},   {S_IFCHR, "a device node"},   {S_IFBLK, "a device node"},
    };
    const FileKind* kind =
        std::find_if(std::begin(kinds), std::end(kinds),
                     [mode](const FileKind& k) { return (mode & S_IFMT) == k.type; });
    return kind != std::end(kinds) ? kind->name : "no regular file";
}

base::Failure not_a_lock(const std::string& path, mode_t mode) {
    return base::fail(path + " is " + kind_of_file(mode) + ", not a lock file");
}

// At most a lock file's length from fd (a regular file).
base::Result<std::string> read_lock_length(int fd, const std::string& path) {
    char contents[hdb_lock_length];
    std::size_t length = 0;
    while (length < sizeof contents) {
        const ssize_t got = ::read(fd, contents + length, sizeof contents - length);
        if (got == 0) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            return base::fail(path + " cannot be read: " + std::strerror(errno), errno);
        }
        length += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return std::string(contents, length);
}

// What the lock file at path holds, empty when nothing stands there. Anyone may plant
// anything in a lock directory, so only a regular file is read, and no further than a lock
// file's length: a FIFO would block the read, a link lead elsewhere, a device answer its
// opening, and a huge (sparse) file fill the memory. Each of those is no lock file.
base::Result<std::string> read_lock_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::string();
    }
    if (!S_ISREG(st.st_mode)) {
        return not_a_lock(path, st.st_mode);
    }
    // The checks again on what was opened: the path may have been replaced since lstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        if (errno == ELOOP) {
            return not_a_lock(path, S_IFLNK);
        }
        return base::fail(path + " cannot be read: " + std::strerror(errno), errno);
    }
    base::Result<std::string> contents =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            ? read_lock_length(fd, path)
            : base::Result<std::string>(not_a_lock(path, st.st_mode));
    ::close(fd);
    return contents;
}

// The pid a lock file holds: 0 for none, for no lock file and for one that cannot be read.
int lock_holder(const std::string& path) {
    const base::Result<std::string> contents = read_lock_file(path);
    return contents.ok() ? parse_lock_pid(contents.value()) : 0;
}

// kill(pid, 0) tells whether a process exists; EPERM means it does but belongs to another user.
bool process_alive(int pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The holder's program name from /proc, for messages ("process 1234 (minicom)").
std::string describe_process(int pid) {
    std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) {
        name.pop_back();
    }
    std::string text = "process " + std::to_string(pid);
    if (!name.empty()) {
        text += " (" + name + ")";
    }
    return text;
}

bool directory_writable(const std::string& dir) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
}

// The pid holding a flock on the file behind fd, from /proc/locks ("1: FLOCK ADVISORY WRITE
// 1234 00:05:87 0 EOF"); 0 when it cannot be told.
int flock_holder_of(const struct stat& st) {
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access_kind, pid, file;
        fields >> number >> kind >> mode >> access_kind >> pid >> file;
        if (kind == "FLOCK" && file == id) {
            return std::atoi(pid.c_str());
        }
    }
    return 0;
}

int flock_holder(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? flock_holder_of(st) : 0;
}

std::string in_use_message(const std::string& device_path, int pid, const std::string& lock_path) {
    std::string message = device_path;
    message.append(" is in use: ").append(describe_process(pid));
    message.append(" holds its lock file ").append(lock_path);
    message.append(". End that program, or choose another device, and try again.");
    return message;
}

// "LCK.." and the path below /dev with any further "/" turned into "_", the path taken as it
// is written.
std::string lock_name_of_path(std::string path) {
    const std::string dev_prefix = "/dev/";
    if (path.compare(0, dev_prefix.size(), dev_prefix) == 0) {
        path.erase(0, dev_prefix.size());
    } else {
        // A device outside /dev (rare): its last component names it.
        path.erase(0, path.find_last_of('/') + 1);
    }
    std::replace(path.begin(), path.end(), '/', '_');
    return "LCK.." + path;
}

const char modem_manager_hint[] =
    " If no program of yours uses it, a desktop modem manager may be probing it: stop it with "
    "\"sudo systemctl stop ModemManager\" or tell it to leave the device alone.";

}  // namespace

std::vector<std::string> lock_directories() {
    const char* chosen = std::getenv("TRELLMOD_LOCK_DIR");
    if (chosen != nullptr && chosen[0] != '\0') {
        return {chosen};
    }
    return {"/var/lock", "/run/lock"};
}

std::string lock_file_name(const std::string& device_path) {
    char resolved[PATH_MAX];
    if (realpath(device_path.c_str(), resolved) != nullptr) {
        return lock_name_of_path(resolved);
    }
    return lock_name_of_path(device_path);
}

std::vector<std::string> lock_file_names(const std::string& device_path) {
    std::vector<std::string> names{lock_file_name(device_path)};
    struct stat st {};
    if (lstat(device_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::string own = lock_name_of_path(device_path);
        if (own != names.front()) {
            names.push_back(own);
        }
    }
    return names;
}

int parse_lock_pid(const std::string& contents) {
    std::size_t at = contents.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return 0;
    }
    long pid = 0;
    std::size_t digits = 0;
    for (; at < contents.size() && contents[at] >= '0' && contents[at] <= '9'; ++at, ++digits) {
        pid = pid * 10 + (contents[at] - '0');
        if (pid > INT_MAX) {
            return 0;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (at < contents.size() && contents[at] != '\n' && contents[at] != ' ') {
        return 0;
    }
    return static_cast<int>(pid);
}

DeviceLock::DeviceLock(std::vector<std::string> directories)
    : directories_(std::move(directories)) {}

DeviceLock::~DeviceLock() {
    release();
}

std::string DeviceLock::unlocked_notice(const std::string& device_path, const std::string& cause) {
    std::string text = "no lock file was made for ";
    text.append(device_path).append(": ").append(cause);
    text.append("; the device was guarded by flock alone.");
    return text;
}

base::Status DeviceLock::check_not_held(const std::string& name,
                                        const std::string& device_path) const {
    for (const std::string& dir : directories_) {
        std::string path = dir;
        path.append("/").append(name);
        const int pid = lock_holder(path);
        if (process_alive(pid) && pid != getpid()) {
            return base::fail(in_use_message(device_path, pid, path));
        }
    }
    return {};
}

base::Status DeviceLock::lock_file(const std::string& device_path) {
    const std::vector<std::string> names = lock_file_names(device_path);
    for (const std::string& name : names) {
        base::Status free = check_not_held(name, device_path);
        if (!free.ok()) {
            return free;
        }
    }
    const auto writable =
        std::find_if(directories_.begin(), directories_.end(), directory_writable);
    if (writable == directories_.end()) {
        std::string dirs;
        for (const std::string& dir : directories_) {
            dirs += (dirs.empty() ? "" : " or ") + dir;
        }
        notice_ = unlocked_notice(device_path, dirs + " cannot be written by this user");
        return {};
    }
    for (const std::string& name : names) {
        base::Status taken = try_create(*writable + "/" + name, device_path);
        if (!taken.ok()) {
            release();
            return taken;
        }
    }
    return {};
}

std::string DeviceLock::write_private_file(const std::string& dir, const std::string& device_path) {
    // mkstemp creates the file with O_CREAT | O_EXCL under a name no one can foresee: in a
    // world-writable lock directory a planted link or file of a predictable name would
    // otherwise be followed or written into.
    std::string temp = dir + "/LTMP.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        notice_ = unlocked_notice(device_path, dir + ": " + std::strerror(errno));
        return {};
    }
    // Readable by all, as lock files are, so that other programs can read the owner's pid.
    constexpr mode_t lock_file_mode = 0644;
    char contents[hdb_lock_length + 1];
    const int length = std::snprintf(contents, sizeof contents, "%*d\n", hdb_pid_width, getpid());
    const bool written =
        ::fchmod(fd, lock_file_mode) == 0 && ::write(fd, contents, length) == length;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        notice_ = unlocked_notice(device_path, temp + " could not be written");
        return {};
    }
    return temp;
}

base::Status DeviceLock::try_create(const std::string& path, const std::string& device_path) {
    // Written to a private name first and linked into place, so the lock appears whole and
    // only one of two racing programs gets it.
    const std::string temp =
        write_private_file(path.substr(0, path.find_last_of('/')), device_path);
    if (temp.empty()) {
        return {};
    }
    base::Status taken;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(temp.c_str(), path.c_str()) == 0) {
            file_paths_.push_back(path);
            remember_lock(path);
            break;
        }
        if (errno != EEXIST) {
            notice_ = unlocked_notice(device_path, path + ": " + std::strerror(errno));
            break;
        }
        const base::Result<std::string> contents = read_lock_file(path);
        if (!contents.ok()) {
            notice_ = unlocked_notice(device_path, contents.error());
            break;
        }
        const int pid = parse_lock_pid(contents.value());
        if (pid == getpid()) {
            break;  // already ours
        }
        if (process_alive(pid)) {
            taken = base::fail(in_use_message(device_path, pid, path));
            break;
        }
        // A stale lock: its owner is gone (or the file holds no pid). Clear it and retry. What
        // cannot be removed (another user's file in a sticky directory) leaves the device
        // without a lock file.
        if (::unlink(path.c_str()) != 0) {
            notice_ =
                unlocked_notice(device_path, path + " cannot be replaced: " + std::strerror(errno));
            break;
        }
    }
    ::unlink(temp.c_str());
    return taken;
}

base::Status DeviceLock::lock_device(int fd, const std::string& device_path) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return {};
    }
    if (errno != EWOULDBLOCK) {
        return {};  // a device that takes no flock: the lock file stands
    }
    const int pid = flock_holder(fd);
    std::string message = device_path + " is busy: ";
    message += pid > 0 ? describe_process(pid) : std::string("another program");
    message += " holds it open exclusively. End that program and try again.";
    if (pid <= 0 || describe_process(pid).find("ModemManager") != std::string::npos) {
        message += modem_manager_hint;
    }
    return base::fail(message);
}

void DeviceLock::release_file(const std::string& path) const {
    if (lock_holder(path) == getpid()) {
        ::unlink(path.c_str());
    }
    forget_lock(path);
}

void DeviceLock::release() {
    for (const std::string& path : file_paths_) {
        release_file(path);
    }
    file_paths_.clear();
}

void release_all_device_locks() {
    for (auto& slot : held_locks) {
        if (slot[0] != '\0') {
            ::unlink(slot);
            slot[0] = '\0';
        }
    }
}

// The ModemManager hint is shared with the tty backend's busy message.
const char* busy_device_hint() {
    return modem_manager_hint;
}

std::string device_holder(const std::string& device_path,
                          const std::vector<std::string>& directories) {
    for (const std::string& name : lock_file_names(device_path)) {
        for (const std::string& dir : directories) {
            std::string path = dir;
            path.append("/").append(name);
            const int pid = lock_holder(path);
            if (process_alive(pid)) {
                return "locked by " + describe_process(pid) + " (" + path + ")";
            }
        }
    }
    // The device node's own identity is the flock's: no need to open it.
    struct stat st {};
    const int pid = ::stat(device_path.c_str(), &st) == 0 ? flock_holder_of(st) : 0;
    return pid > 0 ? "held by " + describe_process(pid) : std::string();
}

}  // namespace lines
