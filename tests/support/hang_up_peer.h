// A far end that dies during the run, for whole-program runs over real descriptors: it answers
// the first command lines the program sends with OK and then hangs up, as a modem whose line is
// cut right after them. It stands behind a loopback TCP port (raw, or speaking
// RFC 2217 as a network serial server does), which it closes at once, or behind a pty, whose
// master it closes when the program sends again (a pty's unread input goes with its master).
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace test_support {

class HangUpPeer {
  public:
    enum class Kind { tcp, rfc2217, pty };

    // Starts serving at once: answers `answers` command lines, then hangs up. The peer waits
    // up to timeout_seconds for the program.
    explicit HangUpPeer(Kind kind, int answers = 1, int timeout_seconds = 60);
    ~HangUpPeer();
    HangUpPeer(const HangUpPeer&) = delete;
    HangUpPeer& operator=(const HangUpPeer&) = delete;

    // What to give --com1: "tcp:127.0.0.1:PORT", "rfc2217:127.0.0.1:PORT" or the pty's path.
    const std::string& line() const { return line_; }
    // Waits until the peer has hung up; returns the data bytes it received before that.
    std::string finish();
    // How many commands it answered before it hung up.
    int answered() const { return answered_; }

  private:
    void serve_socket(int timeout_ms);
    void serve_pty(int timeout_ms);

    Kind kind_;
    int answers_;
    int listener_ = -1;
    int master_ = -1;
    int slave_ = -1;
    std::string line_;
    std::string received_;
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace test_support
