// Exclusive use of a serial device, in the two ways Linux serial programs agree on: a UUCP lock
// file "LCK..NAME" holding the owner's process id (the HDB format: ten characters and a newline)
// in the system's lock directory, which minicom, pppd and the lockdev library honour, and an
// advisory flock() on the open device, which picocom and tio take. Either one held by another
// process refuses the device.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"

namespace lines {

// The HDB lock file: the owner's pid in ASCII, right-aligned in ten characters, and a newline.
// No more than that is ever read from a lock path.
constexpr int hdb_pid_width = 10;
constexpr std::size_t hdb_lock_length = hdb_pid_width + 1;

// The directories tried for lock files, in order. TRELLMOD_LOCK_DIR, when set, names the only
// one (for systems that keep locks elsewhere, and for tests).
std::vector<std::string> lock_directories();

// The lock file's name for a device: "LCK.." and the device's path below /dev with any
// further "/" turned into "_" (/dev/ttyUSB0 -> LCK..ttyUSB0, /dev/pts/3 -> LCK..pts_3).
// Symbolic links are resolved first, so every name of one device shares one lock.
std::string lock_file_name(const std::string& device_path);

// Every lock file name a device is known by: the resolved device's, then, when the path is a
// symbolic link (/dev/modem, /dev/serial/by-id/...), the link's own, which a program that
// opened the link without resolving it locks.
std::vector<std::string> lock_file_names(const std::string& device_path);

// Parses a lock file's contents: the pid in ASCII (leading blanks allowed). Returns 0 when the
// contents hold no valid pid.
int parse_lock_pid(const std::string& contents);

class DeviceLock {
  public:
    explicit DeviceLock(std::vector<std::string> directories = lock_directories());
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Step 1, before the device is opened (opening a tty raises DTR, so a device in use by
    // another program must not even be opened): takes the lock file under each of the device's
    // names. A live lock of another process refuses the device (the message names it and its
    // pid); a stale one is removed. A lock directory that cannot be written, or a lock path
    // that holds something no lock can replace or that is no lock file at all (a FIFO, a
    // symbolic link, a device node, a directory), is no refusal: the flock alone then guards
    // the device, and notice() says why.
    base::Status lock_file(const std::string& device_path);

    // Step 2, on the opened device: flock(LOCK_EX | LOCK_NB). The caller closes the device and
    // calls release() on failure.
    base::Status lock_device(int fd, const std::string& device_path);

    // Removes the lock files (those that are ours). The flock goes with the device's
    // descriptor.
    void release();

    bool holds_file() const { return !file_paths_.empty(); }
    // The first lock file held (the resolved device's name), or empty.
    std::string file_path() const { return holds_file() ? file_paths_.front() : std::string(); }
    const std::vector<std::string>& file_paths() const { return file_paths_; }
    // What the user should hear once about the lock (an unwritable lock directory), or empty.
    const std::string& notice() const { return notice_; }

  private:
    // Whether another live process holds name in any lock directory: the refusal, if so.
    base::Status check_not_held(const std::string& name, const std::string& device_path) const;
    base::Status try_create(const std::string& path, const std::string& device_path);
    // Writes our pid to a new file of a random name in dir that no one else can have
    // planted (a symbolic link or a file there is never followed or reused). Returns its path,
    // or empty with notice_ set.
    std::string write_private_file(const std::string& dir, const std::string& device_path);
    void release_file(const std::string& path) const;
    static std::string unlocked_notice(const std::string& device_path, const std::string& cause);

    std::vector<std::string> directories_;
    std::vector<std::string> file_paths_;
    std::string notice_;
};

// Who uses the device now, told without opening it (opening a tty raises DTR): "locked by
// process N (NAME) (LOCKFILE)" for a live process's lock file under any of its names, "held
// by process N (NAME)" for a flock on it; empty when neither.
std::string device_holder(const std::string& device_path,
                          const std::vector<std::string>& directories = lock_directories());

// A sentence for a "device busy" message: a desktop modem manager may be probing the device.
const char* busy_device_hint();

// Removes every lock file this process still holds. Async-signal-safe (only unlink), for a
// signal handler that is about to end the process, and for the ending of a run, which calls
// it last so that no way out leaves a lock file behind.
void release_all_device_locks();

}  // namespace lines
