// The Linux program: TRELLMOD on the software PC. It reads the host options, builds the
// machine (clock, screen, keyboard, serial lines), shows the machine's screen in the user's
// terminal and feeds it the user's keys, runs the program, and on every way out gives the
// terminal back, writes the screen dump and the result file, and closes the lines.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/program_name.h"
#include "base/standard_descriptors.h"
#include "host/bank/bank.h"
#include "host/bank/child.h"
#include "host/dialogue_recorder.h"
#include "host/key_decoder.h"
#include "host/options.h"
#include "host/outcome.h"
#include "host/plain_renderer.h"
#include "host/program_port.h"
#include "host/run_result.h"
#include "host/screen_pacer.h"
#include "host/screen_renderer.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "lines/line_decorator.h"
#include "lines/line_factory.h"
#include "lines/line_notices.h"
#include "lines/trace_line.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/text_screen.h"
#include "platform/pc/uart8250.h"
#include "platform/program_entry.h"
#include "platform/service_numbers.h"
#include "platform/uart_regs.h"
#include "text/text_stream.h"

namespace {

// A lone ESC is the Esc key when no further byte follows within this time.
constexpr auto esc_timeout = std::chrono::milliseconds(30);
constexpr const char* port_names[uart::com_port_count] = {"com1", "com2"};

// Everything the ways out need. One run per process, so one instance, which is never
// destroyed: the process ends through exit() from inside the run, and the machine's lines
// must not be torn down again after other files' statics are gone.
struct Session {
    std::unique_ptr<host::Terminal> terminal;
    std::unique_ptr<host::Renderer> renderer;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<host::ScreenPacer> pacer;  // with a terminal, once the machine is made
    std::shared_ptr<lines::TraceFile> trace;
    std::unique_ptr<host::bank::ChildChannel> bank_channel;  // a bank's line or gate: set
    host::TerminalStyle style;
    host::KeyDecoder decoder;
    std::chrono::steady_clock::time_point last_key_byte{};
    // When an idle point last looked for typed keys, on the run's clock.
    std::optional<base::Nanos> keys_looked_at;
    std::string screen_dump;
    std::string result_file;  // empty: none
    bool exit_status_by_outcome = false;
    std::array<std::string, 2> line_texts;  // what stands on each port
    std::array<bool, 2> default_lines{};    // the port has its host device, named by no option
    std::array<std::shared_ptr<host::Dialogue>, 2> dialogues;
    host::EndingFacts ending;
    std::optional<int> failed_port;    // the port whose line could not be opened
    std::optional<int> acquired_port;  // the port whose line was taken before the run
    int scripted_breaks_left = 0;
    bool signal_acted_on = false;
    bool terminal_given_back = false;
    bool finished = false;
};

Session& session = *new Session;

[[noreturn]] void refuse(const std::string& message) {
    std::cerr << base::program_message(message) << "; see " << base::program_name() << " --help\n";
    std::exit(host::exit_bad_option);
}

// Whether fd is the user's terminal. /dev/tty is the controlling terminal, and the kernel
// tells a terminal's session only through the controlling terminal itself.
bool is_the_terminal(int fd) {
    return session.terminal && isatty(fd) && tcgetsid(fd) == getsid(0);
}

// Whether the screen is drawn; a changed terminal size is drawn afresh at once.
bool drawing() {
    if (!session.pacer) {
        return false;
    }
    if (host::take_resize()) {
        session.pacer->resize(session.terminal->size());
    }
    return true;
}

// The screen drawn now.
void render() {
    if (drawing()) {
        session.pacer->draw_now();
    }
}

// The screen drawn when the pacer's frame is over (screen_pacer.h).
void render_at_idle() {
    if (drawing()) {
        session.pacer->idle();
    }
}

// The screen's last state drawn and the terminal's settings put back. Runs once.
void give_back_terminal() {
    if (session.terminal_given_back) {
        return;
    }
    session.terminal_given_back = true;
    if (session.pacer) {
        session.pacer->finish();
    }
    if (session.terminal) {
        session.terminal->restore();
    }
}

// Without a terminal nobody saw the screen. What the program drew there (the usage lines,
// a refused port, a run-time error report) is said on standard error instead. Output sent to
// standard output does not reach the screen then, so only that text stands on it.
void say_unseen_screen() {
    if (session.terminal || !session.machine) {
        return;
    }
    std::vector<std::string> lines;
    for (int row = 0; row < pc::TextScreen::rows; ++row) {
        std::string text = session.machine->screen().row_text(row);
        text.erase(text.find_last_not_of(' ') + 1);
        lines.push_back(text);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) {
        ++first;
    }
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i) {
        text += lines[i] + "\n";
    }
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
}

// The port the program opened, with what it found there.
std::optional<int> opened_port() {
    for (int port = 0; port < 2; ++port) {
        const auto& dialogue = session.dialogues[static_cast<std::size_t>(port)];
        if (dialogue && dialogue->opened) {
            return port;
        }
    }
    return session.failed_port;
}

const host::Dialogue* opened_dialogue() {
    const std::optional<int> port = opened_port();
    return port ? session.dialogues[static_cast<std::size_t>(*port)].get() : nullptr;
}

host::ResultRecord result_record(host::Outcome outcome, int exit_code) {
    host::ResultRecord record;
    record.outcome = outcome;
    record.exit_code = exit_code;
    if (outcome == host::Outcome::runtime_error) {
        record.runtime_error = session.ending.exit_code;
    }
    if (session.ending.signal_number != 0) {
        record.signal = session.ending.signal_number;
    }
    if (const std::optional<int> port = opened_port()) {
        record.port = *port + 1;
        record.line = session.line_texts[static_cast<std::size_t>(*port)];
    }
    if (const host::Dialogue* dialogue = opened_dialogue()) {
        record.cycles = dialogue->cycles;
        record.commands = dialogue->last_cycle;
        record.last_response = dialogue->last_response;
    }
    if (session.machine) {
        record.duration_s =
            static_cast<double>(session.machine->clock().now()) / base::nanos_per_second;
    }
    // The lines' notices are held until the launcher says them, so all of them are here.
    record.notices = lines::queued_line_notices();
    return record;
}

void write_result_file(host::Outcome outcome, int exit_code) {
    const base::Status written = host::write_file_atomically(
        session.result_file, host::result_json(result_record(outcome, exit_code)));
    if (!written.ok()) {
        std::cerr << base::program_message("--result: " + written.error()) << "\n";
    }
}

// The final screen; before the machine was switched on (a line refused at once), the blank
// screen the program never drew on. A dump that cannot be written is told with the notices;
// the run's outcome stands.
void write_screen_dump() {
    const std::string text =
        session.machine ? session.machine->screen().dump() : pc::TextScreen().dump();
    std::FILE* dump = std::fopen(session.screen_dump.c_str(), "wb");
    bool written = dump != nullptr && std::fwrite(text.data(), 1, text.size(), dump) == text.size();
    int cause = errno;
    if (dump != nullptr && std::fclose(dump) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (!written) {
        lines::add_line_notice("the screen dump could not be written to " + session.screen_dump +
                               " (" + std::strerror(cause) + "): the final screen is not in it");
    }
}

std::string port_label(int port) {
    return "COM" + std::to_string(port + 1);
}

// The port the program used (or whose line was taken for it) had the host's own device because
// no option named a line for it: the user hears which device that was, as it may not be the
// modem.
void tell_default_line() {
    const std::optional<int> port = opened_port() ? opened_port() : session.acquired_port;
    if (!port || !session.default_lines[static_cast<std::size_t>(*port)]) {
        return;
    }
    lines::add_line_notice(
        port_label(*port) + " was " + session.line_texts[static_cast<std::size_t>(*port)] +
        ", its default; name another line with --" + port_names[*port] + "=LINE");
}

// Bytes a line sent that found the port's receive queue full were lost, as a real UART loses
// what the program does not read in time: the user hears how many.
void tell_overruns() {
    if (!session.machine) {
        return;
    }
    for (int port = 0; port < uart::com_port_count; ++port) {
        const std::uint64_t lost = session.machine->uart(port).overruns();
        if (lost == 0) {
            continue;
        }
        lines::add_line_notice(port_label(port) + " (" +
                               session.line_texts[static_cast<std::size_t>(port)] + ") lost " +
                               std::to_string(lost) + (lost == 1 ? " byte" : " bytes") +
                               " from the line: the program had not read the bytes before "
                               "them (an overrun)");
    }
}

// Commands sent after the port's line died never reached the modem: the run's outcome is then
// the lost line, whatever the program's own ending, and the user hears which commands they were.
void tell_undelivered_commands() {
    const std::optional<int> port = opened_port();
    const host::Dialogue* dialogue = opened_dialogue();
    if (!port || !dialogue || dialogue->undelivered.empty()) {
        return;
    }
    host::note_line_lost();
    lines::add_line_notice(dialogue->undelivered_notice(
        port_label(*port) + " (" + session.line_texts[static_cast<std::size_t>(*port)] + ")"));
}

// The ending's outcome and the exit code it gives.
host::Outcome settle_outcome(int& exit_code) {
    session.ending.signal_number = host::caught_signal();
    session.ending.line_lost = host::line_was_lost();
    if (const host::Dialogue* dialogue = opened_dialogue()) {
        session.ending.error_in_last_cycle = dialogue->error_in_last_cycle();
    }
    const host::Outcome outcome = host::derive_outcome(session.ending);
    exit_code = session.ending.signal_number != 0
                    ? host::exit_code_for_signal(session.ending.signal_number)
                    : session.ending.exit_code;
    if (session.exit_status_by_outcome) {
        exit_code = host::outcome_exit_code(outcome, exit_code);
    }
    return outcome;
}

// The parts of the ending that must happen whatever the way out: the terminal given back,
// the screen dump written, the lines closed, the notices said, the result file written.
// Runs once; returns the exit code.
int finish_session() {
    static int exit_code = 0;
    if (session.finished) {
        return exit_code;
    }
    session.finished = true;
    give_back_terminal();
    if (!session.screen_dump.empty()) {
        write_screen_dump();
    }
    if (session.machine) {
        for (int port = 0; port < uart::com_port_count; ++port) {
            if (base::LineBackend* line = session.machine->line(port)) {
                line->close();
            }
        }
    }
    if (session.trace) {
        session.trace->close();
    }
    tell_default_line();
    tell_overruns();
    tell_undelivered_commands();
    const host::Outcome outcome = settle_outcome(exit_code);
    if (const host::Dialogue* dialogue = opened_dialogue()) {
        for (const std::string& notice : dialogue->error_notices()) {
            lines::add_line_notice(notice);
        }
    }
    say_unseen_screen();
    if (!session.result_file.empty()) {
        write_result_file(outcome, exit_code);
    }
    if (session.bank_channel) {
        session.bank_channel->send_result(result_record(outcome, exit_code));
    }
    lines::say_line_notices();
    std::fflush(stdout);
    return exit_code;
}

// A line whose failure to open ends the run. The machine reports the failure on standard
// error and ends the run. First what the program has written so far leaves its output
// buffer, and the terminal is given back, so that the message stands below the program's
// screen instead of inside it, where the shell's prompt would cover it.
class EndingLine : public lines::LineDecorator {
  public:
    EndingLine(std::unique_ptr<base::LineBackend> inner, int port)
        : LineDecorator(std::move(inner)), port_(port) {}

    base::Status open() override {
        base::Status opened = inner().open();
        if (!opened.ok()) {
            session.ending.line_failed_to_open = true;
            session.failed_port = port_;
            text_shutdown();
            render();
            give_back_terminal();
        }
        return opened;
    }

  private:
    int port_;
};

[[noreturn]] void end_run(std::uint8_t exit_code) {
    session.ending.exit_code = exit_code;
    std::exit(finish_session());
}

// The user typed: decode and hand the keys to the BIOS keyboard.
void take_typed_keys() {
    if (!session.terminal) {
        return;
    }
    std::vector<host::KeyEvent> keys;
    const std::string typed = session.terminal->read_input();
    const auto now = std::chrono::steady_clock::now();
    for (char c : typed) {
        session.decoder.feed(static_cast<std::uint8_t>(c), keys);
    }
    if (!typed.empty()) {
        session.last_key_byte = now;
    }
    if (session.decoder.pending() && now - session.last_key_byte >= esc_timeout) {
        session.decoder.flush(keys);
    }
    pc::Keyboard& keyboard = session.machine->keyboard();
    for (const host::KeyEvent& key : keys) {
        if (key.kind == host::KeyEvent::Kind::ctrl_break) {
            keyboard.ctrl_break();
        } else {
            keyboard.push(key.word);
        }
    }
}

// At an idle point, at most once a frame: an idle program on the real clock is woken by a key
// anyway (the terminal is watched), and a flood of received bytes makes an idle point of
// every byte, where a look at the terminal each time would cost more than the byte.
void look_for_typed_keys() {
    const base::Nanos now = session.machine->clock().now();
    if (session.keys_looked_at && now - *session.keys_looked_at < host::ScreenPacer::frame) {
        return;
    }
    session.keys_looked_at = now;
    take_typed_keys();
}

// A caught signal ends the program through its Ctrl-Break path, never from inside the serial
// interrupt handler or a section with interrupts off, so the driver's state is whole when
// its exit procedure restores the port.
void act_on_signals() {
    if (session.signal_acted_on || host::caught_signal() == 0) {
        return;
    }
    if (!session.machine->interrupt_flag()) {
        return;
    }
    session.signal_acted_on = true;
    session.machine->ctrl_break_noticed();
}

void script_keys(const std::vector<host::ScriptedKey>& keys, pc::Machine& machine) {
    for (const host::ScriptedKey& key : keys) {
        const base::Nanos at = key.at.value_or(0);
        if (key.kind == host::ScriptedKey::Kind::word) {
            machine.keyboard().script({{at, key.word}});
            continue;
        }
        // Ctrl-Break goes round the buffer, so the keyboard is told a source remains.
        ++session.scripted_breaks_left;
        machine.clock().schedule_at(at, [&machine] {
            machine.keyboard().ctrl_break();
            if (--session.scripted_breaks_left == 0 && !session.terminal) {
                machine.keyboard().set_live_source(false);
            }
        });
    }
    machine.keyboard().set_live_source(session.terminal != nullptr ||
                                       session.scripted_breaks_left > 0);
}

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

std::unique_ptr<base::LineBackend> line_for_port(const host::Options& options, int port,
                                                 const std::shared_ptr<lines::TraceFile>& trace) {
    const std::string option = std::string("--") + port_names[port];
    const bool named = options.com[static_cast<std::size_t>(port)].has_value();
    // A port the command line leaves alone gets its host device in real time; on the virtual
    // clock nothing outside the program can keep pace, so it stays empty.
    std::string line_text =
        named ? *options.com[static_cast<std::size_t>(port)]
              : (options.clock == base::ClockMode::virtual_time ? std::string("none")
                                                                : lines::default_line(port));
    // A malformed line is said first: it needs fixing whatever the clock. Making the line
    // opens nothing yet.
    lines::MadeLine made = lines::make_line(line_text);
    if (!made.ok()) {
        refuse(option + "=" + line_text + ": " + made.error());
    }
    std::unique_ptr<base::LineBackend> line = made.take();
    if (options.clock == base::ClockMode::virtual_time && lines::line_is_real_time(line_text)) {
        refuse(option + "=" + line_text +
               ": a line outside the program runs in real time, so it cannot be used with "
               "--clock=virtual");
    }
    if (line && session.bank_channel && port == 0) {
        line = options.bank_gate ? session.bank_channel->gate_line([] {
            text_shutdown();  // the prompt leaves the output buffer, as at any end
            end_run(0);
        })
                                 : session.bank_channel->wrap_line(std::move(line));
    }
    if (line && trace) {
        line = std::make_unique<lines::TraceLine>(std::move(line), trace, port_names[port]);
    }
    if (line) {
        auto dialogue = std::make_shared<host::Dialogue>();
        session.dialogues[static_cast<std::size_t>(port)] = dialogue;
        session.line_texts[static_cast<std::size_t>(port)] = line_text;
        session.default_lines[static_cast<std::size_t>(port)] = !named;
        line = std::make_unique<host::DialogueRecorder>(std::move(line), dialogue);
        line = std::make_unique<EndingLine>(std::move(line), port);
    }
    return line;
}

// The line of the port the program will open is taken now, before the banner, as other serial
// programs take theirs at start: a device that is missing, no terminal, not this user's to
// use or held by another program, or a server that does not answer, is refused at once with
// exit code 1, and the program does not run. The program's opening of the port hands the line
// over. The other port's line is opened only if the program touches that port.
void acquire_the_programs_line(
    const host::Options& options,
    const std::array<std::unique_ptr<base::LineBackend>, uart::com_port_count>& lines) {
    const std::optional<int> port = host::port_the_program_opens(options.args);
    if (!port || !lines[static_cast<std::size_t>(*port)]) {
        return;
    }
    session.acquired_port = port;
    const base::Status acquired = lines[static_cast<std::size_t>(*port)]->acquire();
    if (acquired.ok()) {
        return;
    }
    std::cerr << base::program_message(acquired.error()) << "\n";
    session.ending.line_failed_to_open = true;
    session.failed_port = *port;
    session.ending.exit_code = host::exit_line_error;
    std::exit(finish_session());
}

// Creates (empties) a file the run writes at its end, so a bad path is found before the run.
void check_writable(const std::string& path, const std::string& option) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        refuse("cannot write " + option + "=" + path);
    }
}

// The user's terminal, when the user started the program from it. A process none of whose
// standard streams is a terminal was started by another program (a test runner, cron, a
// script with its output captured); it inherits a controlling terminal it must not take
// over, so it runs as without one.
void open_terminal() {
    if (!isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO)) {
        return;
    }
    session.terminal = host::Terminal::open(session.style.plain);
    if (session.terminal && !session.terminal->enter_raw_mode()) {
        session.terminal.reset();
    }
}

pc::MachineConfig machine_config(const host::Options& options, int cursor_row, int cursor_column) {
    pc::MachineConfig config;
    config.clock = options.clock;
    config.start_hundredths = options.start_hundredths;
    config.args = options.args;
    config.environment = environment_strings();
    if (options.heap_bytes) {
        config.heap_bytes = *options.heap_bytes;
    }
    config.multitasker = options.multitasker;
    config.stdout_is_console = is_the_terminal(STDOUT_FILENO);
    config.stdin_is_console = is_the_terminal(STDIN_FILENO);
    config.com_divisor = options.com_divisor;
    config.com_lcr = options.com_lcr;
    config.cursor_row = static_cast<std::uint8_t>(cursor_row);
    config.cursor_column = static_cast<std::uint8_t>(cursor_column);
    return config;
}

void hook_machine(pc::Machine& machine) {
    machine.on_terminate = [](std::uint8_t code) { end_run(code); };
    machine.on_ending = [](platform::Ending ending) {
        // The first ending told is the run's; a later one comes from its own clean-up.
        if (!session.ending.program_ending) {
            session.ending.program_ending = ending;
        }
    };
    machine.check_host_signals = act_on_signals;
    if (!session.terminal || !session.renderer) {
        return;
    }
    session.pacer = std::make_unique<host::ScreenPacer>(
        *session.renderer, machine.screen(), machine.clock(),
        [](const std::string& bytes) { session.terminal->write(bytes); });
    machine.on_idle = [] {
        look_for_typed_keys();
        render_at_idle();
    };
    machine.on_bell = [] {
        render();
        session.terminal->write("\a");
    };
    machine.on_key_taken = [] { render(); };
    machine.screen().before_scroll = [] { session.pacer->keep_before_scroll(); };
    machine.watch_fd(session.terminal->fd(), take_typed_keys);
}

// A bank's line is opened and locked before the banner, as every line of the bank is; then
// the run waits for the answer that the user gave once for the whole bank.
void await_bank_answer() {
    switch (session.bank_channel->open_line_and_wait()) {
        case host::bank::GoAnswer::go:
            return;
        case host::bank::GoAnswer::refused:
            // The failed open gave back what it took; the bank reports the refusal.
            _exit(host::exit_line_error);
        case host::bank::GoAnswer::quit:
            for (int port = 0; port < uart::com_port_count; ++port) {
                if (base::LineBackend* line = session.machine->line(port)) {
                    line->close();
                }
            }
            _exit(0);
        case host::bank::GoAnswer::interrupted:
            std::exit(finish_session());
    }
}

}  // namespace

int main(int argc, char** argv) {
    base::open_missing_standard_descriptors();
    base::set_program_name("trellmod");
    base::Result<host::Options> parsed =
        host::parse_options(std::vector<std::string>(argv, argv + argc));
    if (!parsed.ok()) {
        refuse(parsed.error());
    }
    const host::Options options = parsed.take();
    if (options.help) {
        std::cout << host::help_text();
        return 0;
    }
    if (options.version) {
        std::cout << host::version_text();
        return 0;
    }
    if (!options.bank_lines.empty()) {
        return host::bank::run_bank(options);
    }
    if (options.bank_progress_fd >= 0) {
        session.bank_channel = std::make_unique<host::bank::ChildChannel>(options.bank_progress_fd,
                                                                          options.bank_go_fd);
    }

    std::shared_ptr<lines::TraceFile> trace;
    if (!options.trace.empty()) {
        base::Result<std::shared_ptr<lines::TraceFile>> opened =
            lines::TraceFile::open(options.trace);
        if (!opened.ok()) {
            refuse("--trace=" + options.trace + ": " + opened.error());
        }
        trace = opened.take();
    }
    session.trace = trace;
    std::array<std::unique_ptr<base::LineBackend>, uart::com_port_count> lines;
    for (int port = 0; port < uart::com_port_count; ++port) {
        lines[port] = line_for_port(options, port, trace);
    }
    if (!options.screen_dump.empty()) {
        check_writable(options.screen_dump, "--screen-dump");
    }
    session.screen_dump = options.screen_dump;
    if (!options.result.empty()) {
        const base::Status writable = host::check_result_path(options.result);
        if (!writable.ok()) {
            refuse("--result=" + options.result + ": " + writable.error());
        }
    }
    session.result_file = options.result;
    session.exit_status_by_outcome = options.exit_status_by_outcome;
    lines::set_notice_timing(lines::NoticeTiming::at_end);
    acquire_the_programs_line(options, lines);

    host::install_signal_handlers(host::Terminal::restore_from_signal_handler);
    host::install_crash_handlers(host::Terminal::restore_from_signal_handler);
    session.style = host::terminal_style_from(std::getenv("TERM"), std::getenv("NO_COLOR"));
    open_terminal();
    int cursor_row = 0;
    int cursor_column = 0;
    if (session.terminal && session.style.plain) {
        // Plain text from the screen's top, as if the program had cleared it.
        session.renderer = std::make_unique<host::PlainRenderer>();
    } else if (session.terminal) {
        const host::TerminalSize size = session.terminal->size();
        // Unknown position: the shell's next line is most likely the terminal's last.
        auto at = session.terminal->query_cursor().value_or(std::make_pair(size.rows - 1, 0));
        at.first = std::clamp(at.first, 0, size.rows - 1);
        cursor_row = host::ScreenRenderer::start_row(at.first);
        cursor_column = std::clamp(at.second, 0, pc::TextScreen::columns - 1);
        session.renderer =
            std::make_unique<host::ScreenRenderer>(size, at.first, session.style.colours);
    }
    std::atexit([] { finish_session(); });

    session.machine =
        std::make_unique<pc::Machine>(machine_config(options, cursor_row, cursor_column));
    pc::Machine& machine = *session.machine;
    pc::MachineScope scope(machine);
    tell_left_out_variables(machine);
    for (int port = 0; port < uart::com_port_count; ++port) {
        if (lines[port]) {
            machine.attach_line(port, std::move(lines[port]));
        }
    }
    script_keys(options.keys, machine);
    hook_machine(machine);
    if (session.bank_channel && !options.bank_gate) {
        await_bank_answer();
    }
    render();
    program_main();
}
