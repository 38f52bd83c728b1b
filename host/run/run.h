// One run of the program on the software PC, with everything it owns: the lines on its
// ports, the machine, the user's terminal and its renderer, the trace, a bank's channel, and
// what the run has learnt for its ending. The run takes its lines before the banner, runs the
// program, and ends through end(), which finishes everything once, in the order written
// there.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/key_decoder.h"
#include "host/options.h"
#include "host/outcome.h"
#include "host/run/bank_child.h"
#include "host/run/ending.h"
#include "host/run/line_stack.h"
#include "host/screen_pacer.h"
#include "host/screen_renderer.h"
#include "host/terminal.h"
#include "host/timeline/run_picture.h"
#include "lines/trace_line.h"
#include "platform/pc/machine.h"
#include "platform/uart_regs.h"

namespace host::run {

// Says a bad command line (the sentence, without the program's name) and ends the process
// with exit_bad_option before any run began.
[[noreturn]] void refuse(const std::string& message);

class Run {
  public:
    explicit Run(const Options& options) : options_(options) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs the program. Every way out ends the process through end().
    [[noreturn]] void exec();

  private:
    // How far a way out goes. A run refused before it began says only its notices; a bank's
    // line that did not run (refused, or the bank said quit) leaves its report to the bank.
    enum class Way { reported, refused, bank_refused, bank_quit };

    [[noreturn]] void end(int dos_exit_code, Way way = Way::reported);
    [[noreturn]] void refuse_run(const std::string& message);

    // Before the run: the parts that a bad option or line refuses.
    void open_trace();
    void stack_lines();
    void check_output_files();
    void acquire_the_programs_line();
    // The user's side.
    void open_terminal();
    void make_renderer(int& cursor_row, int& cursor_column);
    bool drawing();
    void render();
    void render_at_idle();
    void take_typed_keys();
    void look_for_typed_keys();
    void give_back_terminal();
    // The machine.
    void build_machine(int cursor_row, int cursor_column);
    void script_keys();
    void hook_machine();
    void act_on_signals();
    void await_bank_answer();
    void line_failed_to_open(int port);
    void cycle_begun(int cycle);
    void modem_line_read(std::string_view line);
    // The ending's steps.
    void close_lines();
    void write_screen_dump();
    int report(int dos_exit_code);
    void draw_picture(const RunEnding& ending) const;
    void say_unseen_screen() const;
    void end_the_programs_line() const;
    base::Result<std::size_t> write_stdout(const std::uint8_t* data, std::size_t count);

    const Options& options_;
    std::shared_ptr<lines::TraceFile> trace_;
    std::optional<timeline::RunPicture> picture_;  // --timeline
    std::unique_ptr<ChildChannel> bank_;           // a bank's line or gate: set
    // Each port's stack until the machine takes the lines, and what the ending needs of it.
    std::array<PortLine, uart::com_port_count> ports_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Renderer> renderer_;
    TerminalStyle style_;
    KeyDecoder decoder_;
    std::chrono::steady_clock::time_point last_key_byte_{};
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<ScreenPacer> pacer_;  // with a terminal, once the machine is made
    // When an idle point last looked for typed keys, on the run's clock.
    std::optional<base::Nanos> keys_looked_at_;
    EndingFacts ending_;
    ProgramReport program_;             // what the program told of its dialogue
    std::optional<int> failed_port_;    // the port whose line could not be opened
    std::optional<int> acquired_port_;  // the port whose line was taken before the run
    int scripted_breaks_left_ = 0;
    bool signal_acted_on_ = false;
    bool terminal_given_back_ = false;
    bool ended_ = false;
    int exit_code_ = 0;
    std::string line_failure_;  // why the line could not be opened, said in the outcome's line
    std::string outcome_line_;  // said last; empty for success
    // The program's standard output (not the console) so far ends a line, or is empty: a
    // message that follows it on the same file starts on a line of its own.
    bool stdout_ends_line_ = true;
    std::optional<base::Nanos> answered_at_;  // the clock when the program took its first key
};

}  // namespace host::run
