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
constexpr int max_held_locks = 4;
char held_locks[max_held_locks][PATH_MAX];

void remember_lock(const std::string& path) {
    static bool cleanup_registered = false;
    if (!cleanup_registered) {
        std::atexit(release_all_device_locks);
        cleanup_registered = true;
    }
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
int flock_holder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return 0;
    }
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

std::string in_use_message(const std::string& device_path, int pid, const std::string& lock_path) {
    std::string message = device_path;
    message.append(" is in use: ").append(describe_process(pid));
    message.append(" holds its lock file ").append(lock_path);
    message.append(". End that program, or choose another device, and try again.");
    return message;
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
    std::string path = device_path;
    if (realpath(device_path.c_str(), resolved) != nullptr) {
        path = resolved;
    }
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

Status DeviceLock::lock_file(const std::string& device_path) {
    const std::string name = lock_file_name(device_path);
    std::string writable_dir;
    for (const std::string& dir : directories_) {
        std::string path = dir;
        path.append("/").append(name);
        const int pid = parse_lock_pid(read_file(path));
        if (process_alive(pid) && pid != getpid()) {
            return fail(in_use_message(device_path, pid, path));
        }
        if (writable_dir.empty() && directory_writable(dir)) {
            writable_dir = dir;
        }
    }
    if (writable_dir.empty()) {
        std::string dirs;
        for (const std::string& dir : directories_) {
            dirs += (dirs.empty() ? "" : " or ") + dir;
        }
        notice_ = unlocked_notice(device_path, dirs + " cannot be written by this user");
        return {};
    }
    return try_create(writable_dir + "/" + name, device_path);
}

Status DeviceLock::try_create(const std::string& path, const std::string& device_path) {
    // Written to a private name first and linked into place, so the lock appears whole and
    // only one of two racing programs gets it.
    const std::string temp =
        path.substr(0, path.find_last_of('/') + 1) + "LTMP." + std::to_string(getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        notice_ = unlocked_notice(device_path, temp + ": " + std::strerror(errno));
        return {};
    }
    char contents[16];
    const int length = std::snprintf(contents, sizeof contents, "%10d\n", getpid());
    const bool written = ::write(fd, contents, length) == length;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        notice_ = unlocked_notice(device_path, temp + " could not be written");
        return {};
    }
    Status taken;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(temp.c_str(), path.c_str()) == 0) {
            file_path_ = path;
            remember_lock(path);
            break;
        }
        if (errno != EEXIST) {
            notice_ = unlocked_notice(device_path, path + ": " + std::strerror(errno));
            break;
        }
        const int pid = parse_lock_pid(read_file(path));
        if (pid == getpid()) {
            break;  // already ours
        }
        if (process_alive(pid)) {
            taken = fail(in_use_message(device_path, pid, path));
            break;
        }
        // A stale lock: its owner is gone (or the file holds no pid). Clear it and retry.
        ::unlink(path.c_str());
    }
    ::unlink(temp.c_str());
    return taken;
}

Status DeviceLock::lock_device(int fd, const std::string& device_path) {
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
    return fail(message);
}

void DeviceLock::release() {
    if (file_path_.empty()) {
        return;
    }
    if (parse_lock_pid(read_file(file_path_)) == getpid()) {
        ::unlink(file_path_.c_str());
    }
    forget_lock(file_path_);
    file_path_.clear();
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

}  // namespace lines
