#include "shell/unit_commands.h"

#include "core/text.h"
#include "link/exchanges.h"
#include "shell/window_model.h"

namespace murivel::shell {

namespace {
constexpr int kProbeAttempts = 2;
}  // namespace

LinkCheck begin_link_check(link::Link& link, const AppState& app) {
  LinkCheck check;
  if (app.options.skip_link_check) return check;
  check.probe = link.probe_link(kProbeAttempts);
  if (check.probe == link::ProbeResult::kAnswered) return check;
  check.text = std::string(link::probe_text(check.probe));
  int installed = 0;
  for (auto u : app.settings.unit) installed += u != 0;
  check.outcome = installed <= 1 ? LinkCheck::Outcome::kRefuse : LinkCheck::Outcome::kChooseUnit;
  return check;
}

link::ProbeResult connection_try_unit(link::Link& link, AppState& app, int unit,
                                      std::string& text) {
  app.set_current_unit(unit);
  const link::ProbeResult probe = link.probe_link(kProbeAttempts);
  if (probe != link::ProbeResult::kAnswered) text = std::string(link::probe_text(probe));
  return probe;
}

void reset_unit(link::Link& link, int unit) {
  (void)link.send_command(kDeviceAddress, unit, link::FN_RESET);
}

void keypad_digit(link::Link& link, int unit, int digit) {
  const std::uint8_t key = static_cast<std::uint8_t>('0' + digit);
  (void)link.send_command(kDeviceAddress, unit, link::FN_SEQIRN, std::span<const std::uint8_t>(&key, 1));
}

void keypad_stop(link::Link& link, int unit) {
  (void)link.send_command(kDeviceAddress, unit, link::FN_STOPSEQ);
}

void VersionPoll::step(link::Link& link) {
  const int unit = next_unit_;
  if (unit == 0) text_.clear();
  auto record = link.get_data(kDeviceAddress, unit, link::FN_GETRLS);
  if (record && record->size() >= 4) {
    text_ += version_info_text(unit, std::span<const std::uint8_t>(*record).subspan(4));
  } else {
    text_ += version_info_text(unit, std::nullopt);
  }
  next_unit_ = (unit + 1) % 4;
}

bool PresencePoll::step(link::Link& link, AppState& app,
                        const std::function<void(const std::string&)>& message_line) {
  const int unit = next_unit_;
  if (unit == 0) finished_ = false;
  message_line(format(" Polling unit %d", unit));
  marks_[unit] = link.get_data(kDeviceAddress, unit, link::FN_READOUT) ? 16 : 0;
  if (unit < 3) {
    ++next_unit_;
    return false;
  }
  next_unit_ = 0;
  finished_ = true;
  message_line("");
  for (int i = 0; i < 4; ++i) app.settings.unit[i] = marks_[i];
  for (int i = 0; i < 4; ++i) {
    if (marks_[i] == 0) continue;
    // Over TCP the service already reported its unit; keep that one.
    if (!(app.settings.ip != 0 && app.current_unit() == i)) {
      app.settings.master = static_cast<std::uint8_t>(i);
      app.set_current_unit(i);
    }
    break;
  }
  return true;
}

}  // namespace murivel::shell
