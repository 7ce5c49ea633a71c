/*
 * Holds the signal state shared by the handlers and the commands. catch_interrupts installs a
 * handler that only records the first signal and raises the atomic flag. Commands poll these and
 * end through interrupted_exit or abandon_interrupted. exit_on_interrupt instead installs a
 * handler that writes the message and exits at once.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace murivel::cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_flag{false};
bool g_reported = false;  // "Interrupted" is said once

extern "C" void on_interrupt(int sig) {
  // Only the first signal is kept.
  if (g_signal == 0) g_signal = sig;
  g_flag = true;
}

volatile std::sig_atomic_t g_line_open = 0;

extern "C" void exit_now(int sig) {
  // Only async-signal-safe calls here.
  static const char kText[] = "\nInterrupted\n";
  // Without an open progress line the leading newline is skipped. The sizeof - 1 leaves out the
  // terminating NUL.
  const std::size_t skip = g_line_open ? 0 : 1;
  const ssize_t written = ::write(STDERR_FILENO, kText + skip, sizeof kText - 1 - skip);
  (void)written;
  ::_exit(128 + sig);
}

}  // namespace

void set_line_open(bool open) {
  g_line_open = open ? 1 : 0;
}

void exit_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = exit_now;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() {
  return g_signal;
}

std::atomic<bool>& interrupt_flag() {
  return g_flag;
}

int interrupted_exit() {
  std::cout.flush();
  if (!g_reported) std::cerr << "Interrupted\n";
  g_reported = true;
  // With no recorded signal, SIGINT is assumed, so the status is 130.
  return 128 + (g_signal != 0 ? static_cast<int>(g_signal) : SIGINT);
}

void abandon_interrupted() {
  const int status = interrupted_exit();
  std::cerr.flush();
  // _Exit ends the process without running destructors or atexit handlers.
  std::_Exit(status);
}

}  // namespace murivel::cli
