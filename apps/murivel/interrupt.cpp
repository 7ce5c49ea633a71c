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

extern "C" void on_interrupt(int sig) {
  if (g_signal == 0) g_signal = sig;
  g_flag = true;
}

}  // namespace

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
  std::cerr << "Interrupted\n";
  return 128 + (g_signal != 0 ? static_cast<int>(g_signal) : SIGINT);
}

void abandon_interrupted() {
  const int status = interrupted_exit();
  std::cerr.flush();
  std::_Exit(status);
}

}  // namespace murivel::cli
