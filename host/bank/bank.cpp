#include "host/bank/bank.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/output_file.h"
#include "base/program_name.h"
#include "base/utf8_text.h"
#include "host/bank/line_status.h"
#include "host/bank/processes.h"
#include "host/bank/progress.h"
#include "host/bank/status_rows.h"
#include "host/bank/summary.h"
#include "host/options.h"
#include "host/outcome.h"
#include "host/run/run.h"
#include "host/run_result.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "host/timeline/picture_files.h"
#include "host/timeline/timeline_svg.h"
#include "lines/line_factory.h"

namespace host::bank {
namespace {

// What the runs, this program too, put before what they say on standard error.
std::string message_prefix() {
    return base::program_message("");
}
constexpr const char* transcript_suffix = ".log";
// The name a run's standard error has in memory (seen in /proc/PID/fd).
constexpr const char* stderr_memory_name = "trellmod-run-stderr";
constexpr const char* trace_suffix = ".trace";
constexpr const char* picture_suffix = ".svg";
constexpr const char* bank_picture = "/bank.svg";
// The private folder of the traces that --timeline draws from when --trace keeps none.
constexpr const char* timeline_folder_pattern = "trellmod-bank-timeline-traces.XXXXXX";
// The size assumed for a terminal that does not tell its own.
constexpr TerminalSize default_size{24, 80};
// The options a line's run and the gate take over from the bank's command line: the ones
// that shape the machine and the keys. The rest are the bank's own.
constexpr std::string_view handed_on[] = {"--keys",        "--yes",         "--clock",
                                          "--start-time",  "--heap",        "--multitasker",
                                          "--line-format", "--exit-status", "--quiet"};

// Every line's run: COM1 is the line, COM2 has nothing, and the argument is 1.
constexpr const char* com2_none = "--com2=none";
constexpr const char* port_argument = "1";
// The gate's COM1 is replaced by its gate line; the simulated modem only names a line that
// needs nothing outside the program.
constexpr const char* gate_com1 = "--com1=sim";

// What the process forked for a line's run (or the gate) becomes: the single-line program,
// started with the words the bank made for it.
void run_line(const std::vector<std::string>& args) {
    base::Result<Options> parsed = parse_options(args);
    if (!parsed.ok()) {
        run::refuse(parsed.error());
    }
    const Options options = parsed.take();
    run::Run(options).exec();
}

struct BankLine {
    std::string line;  // the word that names it
    LineStatus status;
    Child child;
    LineFiles files;
    int stderr_fd = -1;  // the run's standard error, kept in memory for the bank to read
    // --timeline: the line's picture and the trace it is drawn from (the line's --trace, or
    // one in the bank's private folder).
    std::string picture;
    std::string picture_trace;
    bool settled = false;  // the record is final
};

std::string option_name_of(const std::string& word) {
    return word.substr(0, word.find('='));
}

std::string without_prefix(std::string text) {
    const std::string prefix = message_prefix();
    if (text.compare(0, prefix.size(), prefix) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

// Makes a folder the bank writes into, when it is not there yet.
base::Status prepare_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return base::fail(std::string("cannot make the folder: ") + std::strerror(errno), errno);
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return base::fail("not a folder");
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return base::fail(std::string("cannot write in it: ") + std::strerror(errno), errno);
    }
    return {};
}

// Everything written to fd from its start.
std::string whole_file(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// The last message a run said on standard error, for a run that ended without its record.
std::string last_message(int stderr_fd) {
    const std::string text = stderr_fd >= 0 ? whole_file(stderr_fd) : std::string();
    std::string last;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, message_prefix().size(), message_prefix()) == 0) {
            last = without_prefix(line);
        }
        start = end + 1;
    }
    return last;
}

// Each line's run takes three of the bank's descriptors while it runs (its messages' memory,
// its progress channel and its go channel) and three more while it is started (its transcript
// and the run's ends of the two channels); a few more are kept for the bank's own files (the
// result, the terminal, its signal channel, its starters' reports).
constexpr std::size_t descriptors_per_running_line = 3;
constexpr std::size_t descriptors_while_starting_line = 3;
constexpr std::size_t descriptors_kept_free = 32;

// A large bank may need more descriptors than a shell's usual soft limit; the hard limit
// still holds.
void allow_all_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// How many lines' runs are started together: all of them when the descriptor limit takes
// every line's starting descriptors at once, else as many as fit beside those of the lines
// started before them (at least one, whose start then says what is short).
std::size_t lines_started_together(std::size_t lines) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return lines;
    }
    const std::size_t available = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t running = descriptors_per_running_line * lines + descriptors_kept_free;
    if (running + descriptors_while_starting_line * lines <= available) {
        return lines;
    }
    return available > running
               ? std::max<std::size_t>(1, (available - running) / descriptors_while_starting_line)
               : 1;
}

TerminalSize terminal_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {size.ws_row, size.ws_col};
    }
    return default_size;
}

// How the bank ends: its exit code, and whether (with the wall time of the lines' runs) it
// writes its result file. Every way the bank ends comes to finish() with one.
struct BankEnding {
    int code = 0;
    bool writes_result = true;
    double wall_seconds = 0;
};

class Bank {
  public:
    explicit Bank(const Options& options) : options_(options) {}
    int run();

  private:
    // Where the bank stands; each phase waits on the events below until it can move on.
    enum class Phase {
        opening,  // every line opens and locks its line, or says why it cannot
        gate,     // the banner is shown once, and its answer awaited
        running,  // the lines run, each to its record
        closing,  // every run ends (its line closed, its lock removed)
        over,
    };

    base::Status check_options() const;
    base::Status prepare_lines();
    std::vector<std::string> handed_on_options() const;
    std::vector<std::string> line_args(const BankLine& line) const;
    std::vector<std::string> gate_args() const;
    base::Status start_lines();
    base::Status start_line_group(std::size_t first, std::size_t end);
    base::Result<RunRequest> line_request(BankLine& line, int null_fd) const;
    bool advance();
    void after_opening();
    void after_gate();
    void after_running();
    void close_with(BankEnding ending);
    void draw_bank_picture() const;
    int finish();
    void wait_for_events();
    void take_gate_channel();
    void take_channel(BankLine& line);
    void settle_unfinished(BankLine& line);
    void seen_of(const BankLine& line, ResultRecord& record) const;
    void settle(BankLine& line, ResultRecord record);
    bool all(bool (*test)(const BankLine&)) const;
    int say_refusals() const;
    void refuse_unopened();
    std::optional<ResultRecord> start_gate();
    ResultRecord gate_ending() const;
    void quit_all(const ResultRecord& record);
    void go_all();
    void forward(int signal_number);
    void draw_rows();
    void present_rows_if_due();
    void present_rows();
    std::vector<LineStatus> statuses() const;
    // Whether the result file was written, or not asked for.
    bool write_result(double wall_seconds);
    int exit_code() const;
    ResultRecord line_record(const BankLine& line, Outcome outcome, int exit_code) const;
    ResultRecord refusal_record(const BankLine& line) const;

    const Options& options_;
    std::vector<BankLine> lines_;
    std::string work_dir_;  // private, for --timeline alone; empty: none
    Phase phase_ = Phase::opening;
    BankEnding ending_;
    std::chrono::steady_clock::time_point started_;
    Child gate_;
    ResultRecord gate_record_;
    bool gate_answered_ = false;
    bool gate_done_ = false;
    bool live_rows_ = false;
    StatusRows rows_;
};

base::Status Bank::check_options() const {
    if (options_.com[0] || options_.com[1]) {
        return base::fail(
            "in a bank every line is a word of its own and runs on COM1; leave out --com1 "
            "and --com2");
    }
    if (!options_.screen_dump.empty()) {
        return base::fail(
            "--screen-dump takes a single run's screen; a bank writes each line's "
            "transcript with --log-dir=DIR");
    }
    for (const std::string& word : options_.bank_lines) {
        const lines::MadeLine made = lines::make_line(word);
        if (!made.ok()) {
            return base::fail(word + ": " + made.error());
        }
        if (options_.clock == base::ClockMode::virtual_time && lines::line_is_real_time(word)) {
            return base::fail(word +
                              ": a line outside the program runs in real time, so it cannot be "
                              "used with --clock=virtual");
        }
    }
    if (!options_.log_dir.empty()) {
        const base::Status prepared = prepare_folder(options_.log_dir);
        if (!prepared.ok()) {
            return base::fail("--log-dir=" + options_.log_dir + ": " + prepared.error());
        }
    }
    if (!options_.trace.empty()) {
        const base::Status prepared = prepare_folder(options_.trace);
        if (!prepared.ok()) {
            return base::fail("--trace=" + options_.trace +
                              ": in a bank, a folder for each line's trace: " + prepared.error());
        }
    }
    if (!options_.timeline.empty()) {
        const base::Status prepared = prepare_folder(options_.timeline);
        if (!prepared.ok()) {
            return base::fail("--timeline=" + options_.timeline +
                              ": in a bank, a folder for each line's picture: " + prepared.error());
        }
    }
    if (!options_.result.empty()) {
        const base::Status writable = take_result_path(options_.result);
        if (!writable.ok()) {
            return base::fail("--result=" + options_.result + ": " + writable.error());
        }
    }
    return {};
}

std::vector<std::string> Bank::handed_on_options() const {
    std::vector<std::string> words;
    for (const std::string& word : options_.given) {
        const std::string name = option_name_of(word);
        if (std::find(std::begin(handed_on), std::end(handed_on), name) != std::end(handed_on)) {
            words.push_back(word);
        }
    }
    return words;
}

std::vector<std::string> Bank::line_args(const BankLine& line) const {
    std::vector<std::string> args{base::program_name()};
    const std::vector<std::string> handed = handed_on_options();
    args.insert(args.end(), handed.begin(), handed.end());
    // The one answer was given at the gate; each line's prompt takes Enter for it (the
    // program reads the key and shows nothing of it).
    if (options_.keys.empty()) {
        args.emplace_back("--yes");
    }
    args.push_back("--bank-progress-fd=" + std::to_string(child_progress_fd));
    args.push_back("--bank-go-fd=" + std::to_string(child_go_fd));
    args.push_back("--com1=" + line.line);
    args.emplace_back(com2_none);
    if (!line.files.trace.empty()) {
        args.push_back("--trace=" + line.files.trace);
    } else if (!line.picture_trace.empty()) {
        args.push_back("--trace=" + line.picture_trace);
    }
    if (!line.picture.empty()) {
        args.push_back("--timeline=" + line.picture);
    }
    args.emplace_back(port_argument);
    return args;
}

std::vector<std::string> Bank::gate_args() const {
    std::vector<std::string> args{base::program_name()};
    const std::vector<std::string> handed = handed_on_options();
    args.insert(args.end(), handed.begin(), handed.end());
    args.push_back("--bank-progress-fd=" + std::to_string(child_progress_fd));
    args.emplace_back("--bank-gate");
    args.emplace_back(gate_com1);
    args.emplace_back(com2_none);
    args.emplace_back(port_argument);
    return args;
}

base::Status Bank::start_lines() {
    const std::size_t together = lines_started_together(lines_.size());
    for (std::size_t first = 0; first < lines_.size(); first += together) {
        base::Status started = start_line_group(first, std::min(first + together, lines_.size()));
        if (!started.ok()) {
            return started;
        }
    }
    return {};
}

// Starts the runs of lines [first, end) at once, or none when one cannot be prepared.
base::Status Bank::start_line_group(std::size_t first, std::size_t end) {
    base::Status prepared;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<RunRequest> requests;
    std::vector<int> transcripts;
    requests.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        BankLine& line = lines_[i];
        base::Result<RunRequest> request = line_request(line, null_fd);
        if (!request.ok()) {
            prepared =
                base::fail(line.status.name + ": its run cannot be started: " + request.error(),
                           request.system_error());
            break;
        }
        if (request.value().streams.stdout_fd != null_fd) {
            transcripts.push_back(request.value().streams.stdout_fd);
        }
        requests.push_back(request.take());
    }
    std::vector<base::Result<Child>> children;
    if (prepared.ok()) {
        children = start_children(requests, run_line);
    }
    for (int fd : transcripts) {
        ::close(fd);
    }
    if (null_fd >= 0) {
        ::close(null_fd);
    }
    base::Status started = prepared;
    for (std::size_t i = 0; i < children.size(); ++i) {
        BankLine& line = lines_[first + i];
        if (children[i].ok()) {
            line.child = children[i].take();
        } else if (started.ok()) {
            started =
                base::fail(line.status.name + ": its run cannot be started: " + children[i].error(),
                           children[i].system_error());
        }
    }
    return started;
}

// What a line's run is started with: its words and streams, its messages' memory made here.
base::Result<RunRequest> Bank::line_request(BankLine& line, int null_fd) const {
    // The run's messages stay in memory, so nothing of them is left on disk however the bank
    // ends.
    line.stderr_fd = ::memfd_create(stderr_memory_name, MFD_CLOEXEC);
    if (line.stderr_fd < 0) {
        const int cause = errno;
        return base::fail(std::string("cannot keep its messages: ") + std::strerror(cause), cause);
    }
    // The transcript may stand in a folder of the user's choice, shared or not.
    const base::Result<int> transcript = line.files.transcript.empty()
                                             ? base::Result<int>(-1)
                                             : base::open_output_file(line.files.transcript);
    if (!transcript.ok()) {
        return base::fail("cannot write " + transcript.error(), transcript.system_error());
    }
    RunRequest request;
    request.args = line_args(line);
    // No standard stream is a terminal, so the run takes no terminal: the bank shows it.
    request.streams.stdin_fd = null_fd;
    request.streams.stdout_fd = transcript.value() >= 0 ? transcript.value() : null_fd;
    request.streams.stderr_fd = line.stderr_fd;
    request.streams.own_process_group = true;
    return request;
}

void Bank::forward(int signal_number) {
    for (BankLine& line : lines_) {
        if (line.child.pid > 0 && !line.child.exited) {
            ::kill(line.child.pid, signal_number);
        }
    }
    if (gate_.pid > 0 && !gate_.exited) {
        ::kill(gate_.pid, signal_number);
    }
}

// Blocks until a channel or a signal has something, and takes it.
void Bank::wait_for_events() {
    std::vector<pollfd> fds;
    fds.push_back({signal_fd(), POLLIN, 0});
    for (const BankLine& line : lines_) {
        fds.push_back({line.child.progress_fd, POLLIN, 0});
    }
    fds.push_back({gate_.progress_fd, POLLIN, 0});
    // Rows that changed are drawn when their interval is over, even if nothing else happens.
    const std::optional<StatusRows::Millis> rows_wait =
        live_rows_ ? rows_.wait(std::chrono::steady_clock::now()) : std::nullopt;
    const int timeout = rows_wait ? static_cast<int>(rows_wait->count()) : -1;
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        return;
    }
    for (int s : take_signals()) {
        forward(s);
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (fds[i + 1].revents != 0) {
            take_channel(lines_[i]);
        }
    }
    present_rows_if_due();
    if (fds.back().revents != 0) {
        take_gate_channel();
    }
}

void Bank::take_gate_channel() {
    const bool open = read_channel(gate_);
    for (const Event& e : take_events(gate_.pending)) {
        if (e.kind == event::answered) {
            gate_answered_ = true;
        } else if (e.kind == event::result) {
            apply_record_field(e.text, gate_record_);
        } else if (e.kind == event::done) {
            gate_done_ = true;
        }
    }
    if (!open) {
        reap_child(gate_);
    }
}

void Bank::take_channel(BankLine& line) {
    const bool open = read_channel(line.child);
    bool changed = false;
    for (const Event& e : take_events(line.child.pending)) {
        changed = line.status.apply(e) || changed;
    }
    if (line.status.ended && !line.settled) {
        ResultRecord record = line.status.record;
        settle(line, record);
        changed = true;
    }
    if (!open) {
        reap_child(line.child);
        if (!line.settled) {
            settle_unfinished(line);
            changed = true;
        }
    }
    if (changed) {
        draw_rows();
    }
}

ResultRecord Bank::line_record(const BankLine& line, Outcome outcome, int exit_code) const {
    ResultRecord record;
    record.outcome = outcome;
    record.exit_code = exit_code;
    record.line = line.line;
    return record;
}

// A line that could not be opened: its run said why, on COM1.
ResultRecord Bank::refusal_record(const BankLine& line) const {
    ResultRecord record = line_record(line, Outcome::line_error, exit_line_error);
    record.port = 1;
    record.notices.push_back(without_prefix(line.status.refusal.value_or("")));
    return record;
}

// What the bank saw of a run that ended without its record: the cycles begun, the last line
// the modem answered, the time since the lines went on.
void Bank::seen_of(const BankLine& line, ResultRecord& record) const {
    record.cycles = line.status.cycle;
    record.last_response = line.status.last_answer;
    if (line.status.started) {
        record.duration_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }
}

// A run that ended without its record: refused before the banner, told to quit, or killed.
void Bank::settle_unfinished(BankLine& line) {
    const int status = line.child.wait_status;
    ResultRecord record;
    if (line.status.refusal) {
        record = refusal_record(line);
    } else if (WIFSIGNALED(status)) {
        record = line_record(line, Outcome::signal, exit_code_for_signal(WTERMSIG(status)));
        record.signal = WTERMSIG(status);
        seen_of(line, record);
        record.notices.push_back("the run was killed by signal " +
                                 std::to_string(WTERMSIG(status)) + " (" +
                                 strsignal(WTERMSIG(status)) +
                                 ") before it told its result; its cycles, last response and "
                                 "duration are what the bank saw of it");
    } else {
        record =
            line_record(line, Outcome::runtime_error, WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        seen_of(line, record);
        const std::string message = last_message(line.stderr_fd);
        record.notices.push_back(message.empty() ? "the run ended without telling its result"
                                                 : message);
    }
    settle(line, record);
}

// The record is final; its exit code follows --exit-status.
void Bank::settle(BankLine& line, ResultRecord record) {
    if (options_.exit_status_by_outcome) {
        record.exit_code = outcome_exit_code(record.outcome, record.exit_code);
    }
    line.status.record = std::move(record);
    line.status.ended = true;
    line.settled = true;
    if (!live_rows_ && line.status.started && !options_.quiet) {
        std::cout << line.status.ending_line() << std::endl;
    }
}

bool Bank::all(bool (*test)(const BankLine&)) const {
    return std::all_of(lines_.begin(), lines_.end(), test);
}

// Each line that cannot be opened says why on standard error; returns how many.
int Bank::say_refusals() const {
    int refused = 0;
    for (const BankLine& line : lines_) {
        if (line.status.refusal) {
            std::cerr << base::program_message(shown_text(without_prefix(*line.status.refusal)))
                      << "\n";
            ++refused;
        }
    }
    std::cerr << std::flush;
    return refused;
}

// Some line cannot be opened and the others are not to go on without it: each refusal is
// said, and no line is set up.
void Bank::refuse_unopened() {
    const int refused = say_refusals();
    std::cerr << base::program_message(std::to_string(refused) + " of " +
                                       std::to_string(lines_.size()) +
                                       " lines cannot be opened, so none was set up "
                                       "(--keep-going sets up the others)")
              << std::endl;
    const std::string not_run = "not set up: another line of the bank cannot be opened";
    for (BankLine& line : lines_) {
        if (!line.settled) {
            // A refused run may not have ended yet; its record is its refusal all the same.
            ResultRecord record = refusal_record(line);
            if (!line.status.refusal) {
                record = line_record(line, Outcome::line_error, exit_line_error);
                record.notices.push_back(not_run);
            }
            settle(line, record);
            answer_child(line.child, quit_byte);
        }
    }
}

// Shows the banner once through a run of its own; nothing when that run has started, else
// the record that ends the bank.
std::optional<ResultRecord> Bank::start_gate() {
    ChildStreams streams;  // the user's terminal and streams, as for a single run
    streams.with_go_channel = false;
    base::Result<Child> gate = start_child(gate_args(), streams, run_line);
    if (!gate.ok()) {
        ResultRecord record;
        record.outcome = Outcome::runtime_error;
        record.exit_code = 1;
        record.notices.push_back(gate.error());
        return record;
    }
    gate_ = gate.take();
    return std::nullopt;
}

// The gate's record once its run ended without the answer to go on (Q, a key that cannot
// come, a signal).
ResultRecord Bank::gate_ending() const {
    ResultRecord record = gate_record_;
    if (!gate_done_) {
        const int status = gate_.wait_status;
        record.outcome = Outcome::signal;
        const int signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : SIGTERM;
        record.exit_code = exit_code_for_signal(signal_number);
        record.signal = signal_number;
    }
    return record;
}

// Every line not settled yet ends with the record given; every run is told to quit.
void Bank::quit_all(const ResultRecord& record) {
    for (BankLine& line : lines_) {
        if (!line.settled) {
            ResultRecord own = line_record(line, record.outcome, record.exit_code);
            own.signal = record.signal;
            own.runtime_error = record.runtime_error;
            own.notices = record.notices;
            settle(line, own);
        }
        answer_child(line.child, quit_byte);
    }
}

void Bank::go_all() {
    for (BankLine& line : lines_) {
        if (!line.settled) {
            line.status.started = true;
            answer_child(line.child, go_byte);
        }
    }
}

// Something a row shows changed: drawn now or when the rows' interval is over.
void Bank::draw_rows() {
    if (!live_rows_) {
        return;
    }
    rows_.changed();
    present_rows_if_due();
}

void Bank::present_rows_if_due() {
    if (live_rows_ && rows_.due(std::chrono::steady_clock::now())) {
        present_rows();
    }
}

// The rows brought up to date now (the last draw, before the summary, is made at once).
void Bank::present_rows() {
    if (!live_rows_) {
        return;
    }
    const auto time = std::chrono::steady_clock::now();
    const TerminalSize size = terminal_size();
    std::size_t name_width = 0;
    for (const BankLine& line : lines_) {
        name_width = std::max(name_width, base::utf8_characters(shown_text(line.status.name)));
    }
    // The last column would wrap.
    const auto width = static_cast<std::size_t>(std::max(size.columns - 1, 1));
    std::vector<RowLine> rows;
    rows.reserve(lines_.size());
    for (const BankLine& line : lines_) {
        rows.push_back(
            {line.status.row(name_width, width), line.status.ended,
             line.status.ended ? outcome_name(line.status.record.outcome) : std::string()});
    }
    write_all(STDOUT_FILENO, rows_.draw(rows, size, time));
}

bool Bank::write_result(double wall_seconds) {
    if (options_.result.empty()) {
        return true;
    }
    std::vector<LineFiles> files;
    files.reserve(lines_.size());
    for (const BankLine& line : lines_) {
        files.push_back(line.files);
    }
    const base::Status written =
        write_file_atomically(options_.result, bank_json(statuses(), files, wall_seconds));
    if (!written.ok()) {
        std::cerr << base::program_message("--result: " + written.error()) << "\n";
    }
    return written.ok();
}

int Bank::exit_code() const {
    if (caught_bank_signal() != 0) {
        return exit_code_for_signal(caught_bank_signal());
    }
    return bank_exit_code(statuses());
}

std::vector<LineStatus> Bank::statuses() const {
    std::vector<LineStatus> statuses;
    statuses.reserve(lines_.size());
    for (const BankLine& line : lines_) {
        statuses.push_back(line.status);
    }
    return statuses;
}

// Every line opened and locked (or refused) before the banner. A line that cannot be opened
// stops the bank unless --keep-going lets the others go on; a signal stops it too.
void Bank::after_opening() {
    // A signal ends the bank as a signal, even when it also cut a line's opening short.
    if (caught_bank_signal() != 0) {
        ResultRecord record;
        record.outcome = Outcome::signal;
        record.exit_code = exit_code_for_signal(caught_bank_signal());
        record.signal = caught_bank_signal();
        quit_all(record);
        close_with({record.exit_code});
        return;
    }
    const bool any_refused =
        !all([](const BankLine& l) { return !l.status.refusal && !l.settled; });
    const bool none_ready = all([](const BankLine& l) { return !l.status.ready || l.settled; });
    if (any_refused && (!options_.keep_going || none_ready)) {
        refuse_unopened();
        close_with({exit_line_error});
        return;
    }
    if (any_refused) {
        say_refusals();  // --keep-going: the others go on
    }
    if (const std::optional<ResultRecord> failed = start_gate()) {
        quit_all(*failed);
        close_with({exit_code()});
        return;
    }
    phase_ = Phase::gate;
}

// The gate's run has ended: its answer lets every line go on, or ends them all as it ended.
void Bank::after_gate() {
    if (!gate_answered_) {
        quit_all(gate_ending());
        close_with({exit_code()});
        return;
    }
    // --quiet: no rows, no ending lines, no summary; the outcome's line and the result file.
    live_rows_ = !options_.quiet && ::isatty(STDOUT_FILENO) != 0 &&
                 !terminal_style_from(std::getenv("TERM"), std::getenv("NO_COLOR")).plain;
    if (!live_rows_ && !options_.quiet) {
        std::cout << "\n";  // the prompt's line ends here
    }
    started_ = std::chrono::steady_clock::now();
    go_all();
    draw_rows();
    phase_ = Phase::running;
}

// Every line has its record: the summary.
void Bank::after_running() {
    present_rows();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const std::vector<LineStatus> lines = statuses();
    if (!options_.quiet) {
        std::cout << "\n"
                  << summary_table(lines, static_cast<std::size_t>(terminal_size().columns))
                  << std::flush;
    }
    // As a single run does, a bank that did not succeed says so last, in one line.
    const auto failed = std::count_if(lines.begin(), lines.end(), [](const LineStatus& line) {
        return line.record.outcome != Outcome::success;
    });
    if (const LineStatus* worst = worst_line(lines); failed > 0 && worst != nullptr) {
        const std::string outcome = outcome_name(worst->record.outcome);
        std::cerr << base::program_message(
                         std::to_string(failed) + " of " + std::to_string(lines.size()) +
                         " lines did not succeed, the worst " + shown_text(worst->name) +
                         (options_.quiet ? std::string(" (") : ": see the summary above (") +
                         outcome + ")")
                  << std::endl;
    }
    close_with({exit_code(), true, wall});
}

void Bank::close_with(BankEnding ending) {
    ending_ = ending;
    phase_ = Phase::closing;
}

// Moves on from the phase whose wait is over; false while it still waits.
bool Bank::advance() {
    switch (phase_) {
        case Phase::opening:
            if (!all([](const BankLine& l) {
                    return l.status.ready || l.status.refusal || l.settled;
                })) {
                return false;
            }
            after_opening();
            return true;
        case Phase::gate:
            if (gate_.progress_fd >= 0) {
                return false;
            }
            after_gate();
            return true;
        case Phase::running:
            if (!all([](const BankLine& l) { return l.settled; })) {
                return false;
            }
            after_running();
            return true;
        case Phase::closing:
            if (!all([](const BankLine& l) { return l.child.progress_fd < 0; })) {
                return false;
            }
            phase_ = Phase::over;
            return true;
        case Phase::over:
            break;
    }
    return false;
}

// Every way the bank ends meets here, once every run has ended: the result file, the runs'
// leftovers, the exit code.
// Every line that ran, one row each, on one page beside the lines' own pictures.
void Bank::draw_bank_picture() const {
    std::vector<timeline::LineStory> stories;
    for (const BankLine& line : lines_) {
        timeline::Facts facts;
        facts.line = line.status.name;
        if (line.status.ended) {
            facts.outcome = line.status.record.outcome;
        }
        base::Result<timeline::LineStory> story = timeline::read_story(line.picture_trace, facts);
        if (story.ok()) {
            stories.push_back(story.take());
        }
    }
    if (stories.empty()) {
        return;
    }
    const base::Status written =
        timeline::write_picture(options_.timeline + bank_picture, timeline::draw_bank(stories, ""));
    if (!written.ok()) {
        std::cerr << base::program_message("--timeline: " + written.error()) << "\n";
    }
}

int Bank::finish() {
    if (ending_.writes_result && !write_result(ending_.wall_seconds) && caught_bank_signal() == 0) {
        ending_.code = exit_result_not_written;
    }
    for (BankLine& line : lines_) {
        reap_child(line.child);
        if (line.stderr_fd >= 0) {
            ::close(line.stderr_fd);
        }
    }
    if (!options_.timeline.empty()) {
        draw_bank_picture();
    }
    for (const BankLine& line : lines_) {
        if (options_.trace.empty() && !line.picture_trace.empty()) {
            ::unlink(line.picture_trace.c_str());
        }
    }
    if (!work_dir_.empty()) {
        ::rmdir(work_dir_.c_str());
    }
    return ending_.code;
}

// Where each line's run keeps its files.
base::Status Bank::prepare_lines() {
    // Pictures without --trace are drawn from traces kept only until then, in a folder whose
    // name says what it holds (a bank killed outright leaves it behind).
    if (!options_.timeline.empty() && options_.trace.empty()) {
        const char* temp_root = std::getenv("TMPDIR");
        work_dir_ = std::string(temp_root != nullptr && *temp_root != '\0' ? temp_root : "/tmp") +
                    "/" + timeline_folder_pattern;
        if (::mkdtemp(work_dir_.data()) == nullptr) {
            const int cause = errno;
            return base::fail(
                "cannot make a private folder in " + work_dir_ + ": " + std::strerror(cause),
                cause);
        }
    }
    const std::vector<std::string> names = unique_file_names(options_.bank_lines);
    const std::vector<std::string> shown = unique_line_names(options_.bank_lines);
    lines_.resize(options_.bank_lines.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        BankLine& line = lines_[i];
        line.status.name = shown[i];
        line.line = options_.bank_lines[i];
        line.status.file_name = names[i];
        if (!options_.log_dir.empty()) {
            line.files.transcript = options_.log_dir + "/" + names[i] + transcript_suffix;
        }
        if (!options_.trace.empty()) {
            line.files.trace = options_.trace + "/" + names[i] + trace_suffix;
        }
        if (!options_.timeline.empty()) {
            line.picture = options_.timeline + "/" + names[i] + picture_suffix;
            line.picture_trace = !line.files.trace.empty()
                                     ? line.files.trace
                                     : work_dir_ + "/" + names[i] + trace_suffix;
        }
    }
    return {};
}

int Bank::run() {
    const base::Status checked = check_options();
    if (!checked.ok()) {
        std::cerr << base::program_message(checked.error()) << "; see " << base::program_name()
                  << " --help\n";
        return exit_bad_option;
    }
    const base::Status prepared = prepare_lines();
    if (!prepared.ok()) {
        std::cerr << base::program_message(prepared.error()) << "\n";
        return exit_line_error;
    }
    allow_all_descriptors();
    install_bank_signal_handlers();
    const base::Status lines_started = start_lines();
    if (!lines_started.ok()) {
        // The runs that did start are told to quit (their go channel closes) and stopped; a
        // bank that never began writes no result.
        std::cerr << base::program_message(lines_started.error()) << std::endl;
        for (BankLine& line : lines_) {
            answer_child(line.child, quit_byte);
        }
        forward(SIGTERM);
        close_with({exit_line_error, false});
    }
    // One loop for the whole bank: each pass takes what the channels and signals brought,
    // and the phase moves on as far as that lets it.
    for (;;) {
        while (advance()) {
        }
        if (phase_ == Phase::over) {
            return finish();
        }
        wait_for_events();
    }
}

}  // namespace

int run_bank(const Options& options) {
    return Bank(options).run();
}

}  // namespace host::bank
