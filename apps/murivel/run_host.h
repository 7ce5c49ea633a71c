#pragma once
// The run window of the command line (run, buttons run): the output pane on
// standard output, errors and notices on standard error.
#include <string_view>

#include "link/link.h"
#include "sequence/runner.h"

namespace murivel::cli {

class ConsoleRunHost : public sequence::RunHost {
 public:
  ConsoleRunHost(link::Link& link, int unit, bool verbose)
      : link_(link), unit_(unit), verbose_(verbose) {}
  bool failed = false;
  bool no_std = false;  // std.inc left out, for the hint about unknown FN_ names

  void output(std::string_view text) override;
  void message_line(std::string_view text) override;
  void notice(std::string_view text) override;
  void error_box(const sequence::RunError& error) override;
  int current_unit() const override { return unit_; }
  void set_current_unit(int unit) override;
  bool yield() override;

 private:
  void print(const sequence::RunError& error);
  link::Link& link_;
  int unit_;
  bool verbose_;
};

}  // namespace murivel::cli
