#include "host/run/run.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "base/output_file.h"
#include "base/program_name.h"
#include "host/plain_renderer.h"
#include "host/run/ending.h"
#include "host/run/program_port.h"
#include "host/run_result.h"
#include "host/signals.h"
#include "lines/line_notices.h"
#include "lines/uucp_lock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_screen.h"
#include "platform/pc/uart8250.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "text/text_stream.h"

namespace host::run {
namespace {

// A lone ESC is the Esc key when no further byte follows within this time.
constexpr auto esc_timeout = std::chrono::milliseconds(30);

std::vector<std::string> environment_strings() {
    std::vector<std::string> strings;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        strings.emplace_back(*e);
    }
    return strings;
}

// Variables that the DOS environment could not hold are named after the run, with the other
// notices, so that the user knows the program did not see them.
void tell_left_out_variables(const pc::Machine& machine) {
    const std::vector<std::string>& names = machine.environment_left_out();
    if (names.empty()) {
        return;
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    lines::add_line_notice("the DOS environment holds at most " +
                           std::to_string(dos::environment_limit) +
                           " bytes; these variables were left out of it: " + list);
}

// Creates (empties) a file the run writes at its end, so a bad path is found before the run.
base::Status make_writable(const std::string& path) {
    const base::Result<int> opened = base::open_output_file(path);
    if (!opened.ok()) {
        return opened.failure();
    }
    ::close(opened.value());
    return {};
}

void say_refusal(const std::string& message) {
    std::cerr << base::program_message(message) << "; see " << base::program_name() << " --help\n";
}

}  // namespace

void refuse(const std::string& message) {
    say_refusal(message);
    std::exit(exit_bad_option);
}

// The order of every ending, written once. Each step finishes what exists by then; the ways
// that leave early skip the steps their ending has no use for.
void Run::end(int dos_exit_code, Way way) {
    if (ended_) {
        std::exit(exit_code_);  // a step below ended the run again
    }
    ended_ = true;
    exit_code_ = dos_exit_code;
    const bool reported = way == Way::reported;
    // 0. What is said from here on starts below the program's last line.
    end_the_programs_line();
    // 1. The terminal given back: the final screen drawn, the user's settings restored.
    give_back_terminal();
    // 2. The screen dump written.
    if (reported && !options_.screen_dump.empty()) {
        write_screen_dump();
    }
    // 3. The machine's lines closed. A line the bank refused gave back what it took as its
    //    open failed.
    if (way != Way::bank_refused) {
        close_lines();
    }
    // 4. The trace closed; on the ways that leave early, the events it gathered written.
    if (trace_ && reported) {
        trace_->close();
    } else if (trace_) {
        trace_->flush();
    }
    // 5. The ending settled from the run's facts and reported: to the user who saw no
    //    screen, to the result file, to the bank.
    if (reported) {
        exit_code_ = report(dos_exit_code);
    }
    // 6. The notices said; a bank's line that did not run leaves them unsaid, as the bank
    //    reports it.
    if ((way == Way::reported || way == Way::refused) && !options_.quiet) {
        lines::say_line_notices();
    }
    // 6b. The outcome said last, in one line; a bank's line leaves it to the bank.
    if (reported && !bank_ && !outcome_line_.empty()) {
        std::cerr << base::program_message(outcome_line_) << "\n";
    }
    // 7. Any lock file still held removed.
    lines::release_all_device_locks();
    std::fflush(stdout);
    std::exit(exit_code_);
}

void Run::refuse_run(const std::string& message) {
    say_refusal(message);
    end(exit_bad_option, Way::refused);
}

void Run::exec() {
    if (options_.bank_progress_fd >= 0) {
        bank_ = std::make_unique<ChildChannel>(options_.bank_progress_fd, options_.bank_go_fd);
    }
    // A signal from here on ends the run through its ending, even one that comes while the
    // line is being connected.
    install_signal_handlers(Terminal::restore_from_signal_handler);
    install_crash_handlers(Terminal::restore_from_signal_handler);
    open_trace();
    stack_lines();
    check_output_files();
    lines::set_notice_timing(lines::NoticeTiming::at_end);
    acquire_the_programs_line();

    style_ = terminal_style_from(std::getenv("TERM"), std::getenv("NO_COLOR"));
    open_terminal();
    int cursor_row = 0;
    int cursor_column = 0;
    make_renderer(cursor_row, cursor_column);
    build_machine(cursor_row, cursor_column);
    pc::MachineScope scope(*machine_);
    tell_left_out_variables(*machine_);
    for (int port = 0; port < uart::com_port_count; ++port) {
        if (auto& line = ports_[static_cast<std::size_t>(port)].line) {
            machine_->attach_line(port, std::move(line));
        }
    }
    script_keys();
    hook_machine();
    if (bank_ && !options_.bank_gate) {
        await_bank_answer();
    }
    render();
    program_main();
}

// The trace: --trace's file, or for --timeline alone a temporary one that the picture is
// drawn from.
void Run::open_trace() {
    std::string path = options_.trace;
    if (!options_.timeline.empty()) {
        base::Result<timeline::RunPicture> picture = timeline::RunPicture::prepare(
            options_.timeline, options_.trace, options_.start_hundredths);
        if (!picture.ok()) {
            refuse_run("--timeline=" + options_.timeline + ": " + picture.error());
        }
        picture_ = picture.take();
        path = picture_->trace_path();
    }
    if (path.empty()) {
        return;
    }
    base::Result<std::shared_ptr<lines::TraceFile>> opened = lines::TraceFile::open(path);
    if (!opened.ok()) {
        refuse_run((options_.trace.empty() ? "--timeline=" + options_.timeline
                                           : "--trace=" + options_.trace) +
                   ": " + opened.error());
    }
    trace_ = opened.take();
}

void Run::stack_lines() {
    StackParts parts;
    parts.bank = bank_.get();
    parts.on_gate_answered = [this] {
        text_shutdown();  // the prompt leaves the output buffer, as at any end
        end(0);
    };
    parts.trace = trace_;
    parts.on_failed_open = [this](int port) { line_failed_to_open(port); };
    for (int port = 0; port < uart::com_port_count; ++port) {
        base::Result<PortLine> stacked = stack_line(options_, port, parts);
        if (!stacked.ok()) {
            refuse_run(stacked.error());
        }
        ports_[static_cast<std::size_t>(port)] = stacked.take();
    }
}

void Run::check_output_files() {
    if (!options_.screen_dump.empty()) {
        const base::Status writable = make_writable(options_.screen_dump);
        if (!writable.ok()) {
            refuse_run("cannot write --screen-dump=" + options_.screen_dump + ": " +
                       writable.error());
        }
    }
    if (!options_.result.empty()) {
        const base::Status writable = take_result_path(options_.result);
        if (!writable.ok()) {
            refuse_run("--result=" + options_.result + ": " + writable.error());
        }
    }
}

// The line of the port the program will open is taken now, before the banner, as other serial
// programs take theirs at start: a device that is missing, no terminal, not this user's to
// use or held by another program, or a server that does not answer, is refused at once with
// exit code 1, and the program does not run. The program's opening of the port hands the line
// over. The other port's line is opened only if the program touches that port.
void Run::acquire_the_programs_line() {
    const std::optional<int> port = port_the_program_opens(options_.args);
    if (!port || !ports_[static_cast<std::size_t>(*port)].line) {
        return;
    }
    acquired_port_ = port;
    const base::Status acquired = ports_[static_cast<std::size_t>(*port)].line->acquire();
    if (acquired.ok()) {
        return;
    }
    if (caught_signal() != 0) {
        end(0);  // the user stopped the run while the line was being taken: no refusal
    }
    // A bank's line tells the bank; a run of its own says why in the outcome's line.
    if (bank_) {
        std::cerr << base::program_message(acquired.error()) << "\n";
    } else {
        line_failure_ = acquired.error();
    }
    ending_.line_failed_to_open = true;
    failed_port_ = *port;
    end(exit_line_error);
}

// The user's terminal, when the user started the program from it. A process none of whose
// standard streams is a terminal was started by another program (a test runner, cron, a
// script with its output captured); it inherits a controlling terminal it must not take
// over, so it runs as without one.
void Run::open_terminal() {
    if (options_.quiet) {
        return;  // no screen at all
    }
    if (!isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO)) {
        return;
    }
    terminal_ = Terminal::open(style_.plain);
    if (terminal_ && !terminal_->enter_raw_mode()) {
        terminal_.reset();
    }
}

void Run::make_renderer(int& cursor_row, int& cursor_column) {
    if (terminal_ && style_.plain) {
        // Plain text from the screen's top, as if the program had cleared it.
        renderer_ = std::make_unique<PlainRenderer>();
    } else if (terminal_) {
        const TerminalSize size = terminal_->size();
        // Unknown position: the shell's next line is most likely the terminal's last.
        auto at = terminal_->query_cursor().value_or(std::make_pair(size.rows - 1, 0));
        at.first = std::clamp(at.first, 0, size.rows - 1);
        cursor_row = ScreenRenderer::start_row(at.first);
        cursor_column = std::clamp(at.second, 0, pc::TextScreen::columns - 1);
        renderer_ = std::make_unique<ScreenRenderer>(size, at.first, style_.colours);
    }
}

// Whether the screen is drawn; a changed terminal size is drawn afresh at once.
bool Run::drawing() {
    if (!pacer_) {
        return false;
    }
    if (take_resize()) {
        pacer_->resize(terminal_->size());
    }
    return true;
}

// The screen drawn now.
void Run::render() {
    if (drawing()) {
        pacer_->draw_now();
    }
}

// The screen drawn when the pacer's frame is over (screen_pacer.h).
void Run::render_at_idle() {
    if (drawing()) {
        pacer_->idle();
    }
}

// The user typed: decode and hand the keys to the BIOS keyboard.
void Run::take_typed_keys() {
    if (!terminal_) {
        return;
    }
    std::vector<KeyEvent> keys;
    const std::string typed = terminal_->read_input();
    const auto now = std::chrono::steady_clock::now();
    for (char c : typed) {
        decoder_.feed(static_cast<std::uint8_t>(c), keys);
    }
    if (!typed.empty()) {
        last_key_byte_ = now;
    }
    if (decoder_.pending() && now - last_key_byte_ >= esc_timeout) {
        decoder_.flush(keys);
    }
    pc::Keyboard& keyboard = machine_->keyboard();
    for (const KeyEvent& key : keys) {
        if (key.kind == KeyEvent::Kind::ctrl_break) {
            keyboard.ctrl_break();
        } else {
            keyboard.push(key.word);
        }
    }
}

// At an idle point, at most once a frame: an idle program on the real clock is woken by a key
// anyway (the terminal is watched), and a flood of received bytes makes an idle point of
// every byte, where a look at the terminal each time would cost more than the byte.
void Run::look_for_typed_keys() {
    const base::Nanos now = machine_->clock().now();
    if (keys_looked_at_ && now - *keys_looked_at_ < ScreenPacer::frame) {
        return;
    }
    keys_looked_at_ = now;
    take_typed_keys();
}

// The screen's last state drawn and the terminal's settings put back. Runs once: a line that
// fails to open gives the terminal back before the machine's message, and the ending again.
void Run::give_back_terminal() {
    if (terminal_given_back_) {
        return;
    }
    terminal_given_back_ = true;
    if (pacer_) {
        pacer_->finish();
    }
    if (terminal_) {
        terminal_->restore();
    }
}

void Run::build_machine(int cursor_row, int cursor_column) {
    // Whether fd is the user's terminal. /dev/tty is the controlling terminal, and the kernel
    // tells a terminal's session only through the controlling terminal itself.
    const auto is_the_terminal = [this](int fd) {
        return terminal_ && isatty(fd) && tcgetsid(fd) == getsid(0);
    };
    pc::MachineConfig config;
    config.clock = options_.clock;
    config.start_hundredths = options_.start_hundredths;
    config.args = options_.args;
    config.environment = environment_strings();
    if (options_.heap_bytes) {
        config.heap_bytes = *options_.heap_bytes;
    }
    config.multitasker = options_.multitasker;
    config.stdout_is_console = is_the_terminal(STDOUT_FILENO);
    config.stdin_is_console = is_the_terminal(STDIN_FILENO);
    config.com_divisor = options_.com_divisor;
    config.com_lcr = options_.com_lcr;
    config.stdout_writer = [this](const std::uint8_t* data, std::size_t count) {
        return write_stdout(data, count);
    };
    config.cursor_row = static_cast<std::uint8_t>(cursor_row);
    config.cursor_column = static_cast<std::uint8_t>(cursor_column);
    machine_ = std::make_unique<pc::Machine>(config);
}

void Run::script_keys() {
    pc::Machine& machine = *machine_;
    for (const ScriptedKey& key : options_.keys) {
        const base::Nanos at = key.at.value_or(0);
        if (key.kind == ScriptedKey::Kind::word) {
            machine.keyboard().script({{at, key.word}});
            continue;
        }
        // Ctrl-Break goes round the buffer, so the keyboard is told a source remains.
        ++scripted_breaks_left_;
        machine.clock().schedule_at(at, [this, &machine] {
            machine.keyboard().ctrl_break();
            if (--scripted_breaks_left_ == 0 && !terminal_) {
                machine.keyboard().set_live_source(false);
            }
        });
    }
    machine.keyboard().set_live_source(terminal_ != nullptr || scripted_breaks_left_ > 0);
}

void Run::hook_machine() {
    pc::Machine& machine = *machine_;
    machine.on_terminate = [this](std::uint8_t code) { end(code); };
    machine.on_ending = [this](platform::Ending ending) {
        // The first ending told is the run's; a later one comes from its own clean-up.
        if (!ending_.program_ending) {
            ending_.program_ending = ending;
        }
    };
    machine.on_reset_cycle = [this](int cycle) { cycle_begun(cycle); };
    machine.on_modem_line = [this](std::string_view line) { modem_line_read(line); };
    machine.check_host_signals = [this] { act_on_signals(); };
    machine.host_signal_flag = caught_signal_flag();
    // The log of service calls is for tests; a run would grow it with every call it makes.
    machine.set_service_logging(false);
    // The driver serves the port the program opened; its trace marks where bytes were dropped.
    machine.on_ring_full = [this](std::uint8_t byte) {
        for (const PortLine& port : ports_) {
            if (port.dialogue && port.dialogue->opened && port.traced != nullptr) {
                port.traced->log_ring_full(byte);
            }
        }
    };
    // The first key the program takes answers its prompt: the run's own time starts there.
    machine.on_key_taken = [this] {
        if (!answered_at_) {
            answered_at_ = machine_->clock().now();
        }
        render();
    };
    // What the machine ends the run for (a line that cannot open, a key that cannot come)
    // comes after what the program wrote, which leaves its buffer first; the outcome's line
    // says it. A bank's line says it at once, for the bank to read.
    if (!bank_) {
        machine.on_failure = [this](const std::string& message) {
            if (ending_.line_failed_to_open) {
                line_failure_ = message;
            }
            text_shutdown();
            render();
            give_back_terminal();
        };
    }
    if (!terminal_ || !renderer_) {
        return;
    }
    pacer_ = std::make_unique<ScreenPacer>(
        *renderer_, machine.screen(), machine.clock(),
        [this](const std::string& bytes) { terminal_->write(bytes); });
    machine.on_idle = [this] {
        look_for_typed_keys();
        render_at_idle();
    };
    machine.on_bell = [this] {
        render();
        terminal_->write("\a");
    };
    machine.screen().before_scroll = [this] { pacer_->keep_before_scroll(); };
    machine.watch_fd(terminal_->fd(), [this] { take_typed_keys(); });
}

// A caught signal ends the program through its Ctrl-Break path, never from inside the serial
// interrupt handler or a section with interrupts off, so the driver's state is whole when
// its exit procedure restores the port.
void Run::act_on_signals() {
    if (signal_acted_on_ || caught_signal() == 0) {
        return;
    }
    if (!machine_->interrupt_flag()) {
        return;
    }
    signal_acted_on_ = true;
    machine_->ctrl_break_noticed();
}

// A bank's line is opened and locked before the banner, as every line of the bank is; then
// the run waits for the answer that the user gave once for the whole bank.
void Run::await_bank_answer() {
    switch (bank_->open_line_and_wait()) {
        case GoAnswer::go:
            return;
        case GoAnswer::refused:
            end(exit_line_error, Way::bank_refused);
        case GoAnswer::quit:
            end(0, Way::bank_quit);
        case GoAnswer::interrupted:
            end(0);
    }
}

// The machine says why the line cannot be opened and ends the run. First what the program
// has written so far leaves its output buffer, and the terminal is given back, so that the
// message stands below the program's screen instead of inside it, where the shell's prompt
// would cover it.
void Run::line_failed_to_open(int port) {
    ending_.line_failed_to_open = true;
    failed_port_ = port;
    text_shutdown();
    render();
    give_back_terminal();
}

// The program's own count of its cycles: the recorder files the commands under it, and a
// bank's row shows it.
void Run::cycle_begun(int cycle) {
    program_.cycles = cycle;
    for (const PortLine& port : ports_) {
        if (port.dialogue && port.dialogue->opened) {
            port.dialogue->begin_cycle(cycle);
        }
    }
    if (bank_) {
        bank_->tell_cycle(cycle);
    }
}

// The modem's line as the program read it stands in the result and a bank's row.
void Run::modem_line_read(std::string_view line) {
    program_.last_line = line;  // kept in the string's own room: no allocation a line
    if (bank_) {
        bank_->tell_modem_line(*program_.last_line);
    }
}

void Run::close_lines() {
    if (!machine_) {
        return;
    }
    for (int port = 0; port < uart::com_port_count; ++port) {
        if (base::LineBackend* line = machine_->line(port)) {
            line->close();
        }
    }
}

// The final screen; before the machine was switched on (a line refused at once), the blank
// screen the program never drew on. A dump that cannot be written is told with the notices;
// the run's outcome stands.
void Run::write_screen_dump() {
    const std::string text = machine_ ? machine_->screen().dump() : pc::TextScreen().dump();
    const std::string& path = options_.screen_dump;
    const base::Result<int> opened = base::open_output_file(path);
    std::FILE* dump = opened.ok() ? ::fdopen(opened.value(), "wb") : nullptr;
    bool written = dump != nullptr && std::fwrite(text.data(), 1, text.size(), dump) == text.size();
    // A refused opening carries its own cause: errno may have changed since.
    int cause = opened.ok() ? errno : opened.system_error();
    if (dump != nullptr && std::fclose(dump) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (!written) {
        // A refusal with no system error (what stands in a shared folder is no regular file)
        // is told in the opening's own words.
        const std::string reason = cause != 0 ? std::strerror(cause) : opened.error();
        lines::add_line_notice("the screen dump could not be written to " + path + " (" + reason +
                               "): the final screen is not in it");
    }
}

// Settles the ending from what the run knows and reports it; returns the exit code.
int Run::report(int dos_exit_code) {
    RunFacts facts;
    facts.ending = ending_;
    facts.ending.exit_code = dos_exit_code;
    facts.ending.signal_number = caught_signal();
    facts.ending.line_lost = line_was_lost();
    facts.exit_status_by_outcome = options_.exit_status_by_outcome;
    facts.program = program_;
    for (std::size_t port = 0; port < ports_.size(); ++port) {
        facts.ports[port] = {ports_[port].text, !ports_[port].named, ports_[port].dialogue.get(),
                             machine_ ? machine_->uart(static_cast<int>(port)).overruns() : 0};
    }
    facts.failed_port = failed_port_;
    facts.acquired_port = acquired_port_;
    if (machine_) {
        facts.run_time = machine_->clock().now();
    }
    facts.answered_at = answered_at_;
    // The lines' notices are held until the run says them, so all of them are here.
    facts.line_notices = lines::queued_line_notices();
    facts.argument = options_.args.empty() ? std::string() : options_.args.front();
    facts.line_failure = line_failure_;
    const RunEnding ending = settle_ending(facts);
    for (const std::string& notice : ending.notices) {
        lines::add_line_notice(notice);
    }
    draw_picture(ending);
    outcome_line_ = ending.outcome_line;
    if (!options_.quiet) {
        say_unseen_screen();
    }
    if (!options_.result.empty()) {
        const base::Status written =
            write_file_atomically(options_.result, result_json(ending.record));
        if (!written.ok()) {
            std::cerr << base::program_message("--result: " + written.error()) << "\n";
            if (facts.ending.signal_number == 0) {
                return exit_result_not_written;
            }
        }
    }
    if (bank_) {
        bank_->send_result(ending.record);
    }
    return ending.exit_code;
}

// --timeline's picture, drawn from the closed trace with the outcome the run reached. One
// that cannot be drawn costs the run nothing but the picture.
void Run::draw_picture(const RunEnding& ending) const {
    if (!picture_) {
        return;
    }
    const base::Status drawn = picture_->draw(ending.outcome, ending.record.line.value_or(""));
    if (!drawn.ok()) {
        lines::add_line_notice("the timeline could not be drawn: " + drawn.error());
    }
}

// Without a terminal nobody saw the screen. What the program drew there (the usage lines,
// a refused port, a run-time error report) is said on standard error instead. Output sent to
// standard output does not reach the screen then, so only that text stands on it.
void Run::say_unseen_screen() const {
    if (terminal_ || !machine_) {
        return;
    }
    std::vector<std::string> rows;
    for (int row = 0; row < pc::TextScreen::rows; ++row) {
        std::string text = machine_->screen().row_text(row);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    std::size_t first = 0;
    while (first < rows.size() && rows[first].empty()) {
        ++first;
    }
    std::string text;
    for (std::size_t i = first; i < rows.size(); ++i) {
        text += rows[i] + "\n";
    }
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
}

// When the program's output did not end its last line and standard error is the same file
// (a terminal, or 2>&1), a line end goes first, so that no message is glued to the program's
// last words ("continue or Q to Quit ? trellmod: ...").
void Run::end_the_programs_line() const {
    if (stdout_ends_line_) {
        return;
    }
    struct stat out {};
    struct stat err {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
        out.st_dev == err.st_dev && out.st_ino == err.st_ino) {
        std::fputs("\n", stderr);
    }
}

// DOS handle 1 when it is not the console: the host's standard output; with --quiet nothing.
base::Result<std::size_t> Run::write_stdout(const std::uint8_t* data, std::size_t count) {
    if (options_.quiet) {
        return count;
    }
    base::Result<std::size_t> written = pc::write_host_stdout(data, count);
    if (written.ok() && written.value() > 0) {
        stdout_ends_line_ = data[written.value() - 1] == '\n';
    }
    return written;
}

}  // namespace host::run
