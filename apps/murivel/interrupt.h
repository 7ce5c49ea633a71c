#pragma once
// Ctrl+C and SIGTERM for commands that must end cleanly (transfers, runs): the
// handler only records the signal; the command ends what it shows, says
// "Interrupted" and exits 128 + the signal number, as shells report it.
#include <atomic>

namespace murivel::cli {

// Installs the handlers for SIGINT and SIGTERM. Blocking reads are not
// restarted, so a question waiting on the terminal ends too.
void catch_interrupts();
// For a command whose work cannot be cancelled and leaves nothing half done
// (the bare TFTP transfer writes its file only when complete): the handler
// itself ends a progress line that is open (see set_line_open), says
// "Interrupted" and exits 128 + the signal.
void exit_on_interrupt();
void set_line_open(bool open);
// The signal that arrived, 0 while none has.
int interrupt_signal();
inline bool interrupted() {
  return interrupt_signal() != 0;
}
// The flag the headless runner polls.
std::atomic<bool>& interrupt_flag();
// Prints "Interrupted" on standard error (once) and answers 128 + the signal.
int interrupted_exit();
// For a worker that cannot be stopped in time: prints "Interrupted" and ends
// the process at once with 128 + the signal.
[[noreturn]] void abandon_interrupted();

}  // namespace murivel::cli
