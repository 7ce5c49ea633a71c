#pragma once
// Points HOME (and with it the documents folder) at a fresh temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/nobody.h"

namespace murivel::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/murivel-home-XXXXXX";
    home_ = mkdtemp(pattern);
    old_cwd_ = std::filesystem::current_path();
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  std::filesystem::path docs() const { return home_ / "Documents"; }
  std::filesystem::path project() const { return docs() / "Dezadoruvuzuvov"; }

  std::filesystem::path home_;
  std::filesystem::path old_cwd_;
};

// Runs `body` in a child process as an unprivileged user (the tests may run as
// root, who reads and writes any file); answers the child's exit status.
inline int as_nobody(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!become_nobody()) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace murivel::testing
