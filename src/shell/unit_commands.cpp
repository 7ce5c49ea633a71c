/*
 * Runs the main window's unit commands over a link. These are the link check before a command, the
 * connection-state text, Reset and the Keypad with their outcome texts, and the idle-time polls.
 * SteppedRequest splits one request-and-answer into calls that return at once: start drains old
 * records, sends the command and a poll, and step looks for a matching reply, waits in short
 * slices and polls again with longer deadlines. VersionPoll drives one SteppedRequest per polled
 * unit in ascending order and collects their texts into a round. PresencePoll asks units 0 to 3,
 * one per step, and writes the result into the settings.
 */
#include "shell/unit_commands.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "link/exchanges.h"
#include "link/frame.h"
#include "platform/io.h"
#include "shell/window_model.h"

namespace murivel::shell {

namespace {
constexpr int kProbeAttempts = 2;
}  // namespace

LinkCheck begin_link_check(link::Link& link, const AppState& app) {
  LinkCheck check;
  // When the check is skipped, the default outcome kProceed with probe kAnswered is returned
  // unchanged.
  if (app.options.skip_link_check) return check;
  check.probe = link.probe_link(kProbeAttempts);
  if (check.probe == link::ProbeResult::kAnswered) return check;
  check.text = std::string(link::probe_text(check.probe)) + "\n" +
               link_attempt_text(app.current_unit(), link.config());
  int installed = 0;
  for (auto u : app.settings.unit) installed += u != 0;
  // With the default unit list {16,0,0,0}, only one unit is installed, so there is no other unit
  // to offer and the command is refused.
  check.outcome = installed <= 1 ? LinkCheck::Outcome::kRefuse : LinkCheck::Outcome::kChooseUnit;
  return check;
}

std::string link_attempt_text(int unit, const link::LinkConfig& config) {
  const std::string who = unit < 0 ? std::string("all units") : format("unit %d", unit);
  if (config.tcp_mode) {
    std::string host = "no address";
    if (config.address != 0) {
      // The address is kept in network order, so ntohl puts the first octet in the top byte for
      // the shifts below. An address of 0 is reported as "no address".
      const std::uint32_t a = ntohl(config.address);
      host = format("%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    }
    return format("Tried %s over TCP/IP at %s port %u.", who.c_str(), host.c_str(),
                  static_cast<unsigned>(config.port));
  }
  if (config.com_port < 0 && config.serial_device.empty())
    return "No serial port or TCP/IP link is set up (File > Setup).";
  // A named serial device wins over the port number's device name. Without a port number, the text
  // names only the device. Index 2 is shown as "COM3:".
  const std::string device =
      config.serial_device.empty() ? platform::com_device(config.com_port) : config.serial_device;
  if (config.com_port < 0) return format("Tried %s over %s.", who.c_str(), device.c_str());
  return format("Tried %s over COM%d: (%s).", who.c_str(), config.com_port + 1, device.c_str());
}

ConnectionState connection_state(const link::LinkConfig& config, bool simulated, bool link_open,
                                 bool answered) {
  // "Not configured" is tested first, so it is reported even while a link is open.
  if (!config.tcp_mode && config.com_port < 0 && config.serial_device.empty())
    return ConnectionState::kNotConfigured;
  if (!link_open || !answered) return ConnectionState::kNoResponse;
  return simulated ? ConnectionState::kSimulated : ConnectionState::kConnected;
}

std::string_view connection_state_text(ConnectionState state) {
  switch (state) {
    case ConnectionState::kConnected:
      return "Connected";
    case ConnectionState::kNoResponse:
      return "No response";
    case ConnectionState::kNotConfigured:
      return "Not configured";
    case ConnectionState::kSimulated:
      return "Simulated";
  }
  return {};
}

link::ProbeResult connection_try_unit(link::Link& link, AppState& app, int unit,
                                      std::string& text) {
  // The unit stays current even when the probe gets no answer.
  app.set_current_unit(unit);
  const link::ProbeResult probe = link.probe_link(kProbeAttempts);
  if (probe != link::ProbeResult::kAnswered)
    text = std::string(link::probe_text(probe)) + "\n" + link_attempt_text(unit, link.config());
  return probe;
}

Status reset_unit(link::Link& link, int unit) {
  return link.send_command(kDeviceAddress, unit, link::FN_RESET);
}

Status keypad_digit(link::Link& link, int unit, int digit) {
  // The digit is sent as its character code: 7 is sent as '7'.
  const std::uint8_t key = static_cast<std::uint8_t>('0' + digit);
  return link.send_command(kDeviceAddress, unit, link::FN_SEQIRN,
                           std::span<const std::uint8_t>(&key, 1));
}

Status keypad_stop(link::Link& link, int unit) {
  return link.send_command(kDeviceAddress, unit, link::FN_STOPSEQ);
}

namespace {
std::string unit_words(int unit) {
  return unit < 0 ? std::string("all units") : format("unit %d", unit);
}
}  // namespace

std::string reset_outcome_text(int unit, const Status& sent) {
  if (!sent) return "Reset not sent: " + sent.error;
  return "Reset sent to " + unit_words(unit);
}

std::string keypad_outcome_text(int unit, int digit, const Status& sent) {
  const std::string what = digit < 0 ? std::string("Stop") : format("key %d", digit);
  // "key 7".substr(3) is " 7", so the failure reads "Key 7 not sent: ..."; Stop reads "Stop not
  // sent: ...".
  if (!sent) return (digit < 0 ? what : "Key" + what.substr(3)) + " not sent: " + sent.error;
  return "Sent " + what + " to " + unit_words(unit);
}

namespace {

constexpr int kVersionAttempts = 3;  // as get_data

// The units the Version Information poll asks, in order.
std::vector<int> polled_units(const Settings& settings) {
  // Units with a nonzero channel count, in ascending order, which finish_unit's upper_bound relies
  // on. If none is marked, a single unit is asked: the current one, or the master when the current
  // unit is -1 (all units).
  std::vector<int> units;
  for (int u = 0; u < 4; ++u)
    if (settings.unit[u] != 0) units.push_back(u);
  if (units.empty()) units.push_back(settings.id < 0 ? settings.master : settings.id);
  return units;
}

}  // namespace

void SteppedRequest::start(link::Link& link, int unit, std::uint8_t fn,
                           std::span<const std::uint8_t> data) {
  const link::LinkConfig config = link.config();
  // Both -1 and 255 become the master unit, because a reply comes from a single unit.
  unit_ = (unit & 0xFF) == 0xFF ? config.master : unit;  // no unit answers for all units
  fn_ = fn;
  timeout_ms_ = config.request_timeout_ms();
  answer_.clear();
  // Stale records would be taken for the answer; a chattering line cannot hold us.
  for (int i = 0; i < 64 && link.receive_frame(); ++i) {
  }
  // A failed send ends the request at once with kNoAnswer, without any poll.
  if (!link.send_command(kDeviceAddress, unit_, fn, data)) {
    state_ = State::kNoAnswer;
    return;
  }
  state_ = State::kWaiting;
  attempt_ = 1;
  link.send_poll(kDeviceAddress, unit_);
  deadline_ = link.clock_ms() + static_cast<std::uint32_t>(timeout_ms_);
}

SteppedRequest::State SteppedRequest::step(link::Link& link) {
  if (state_ != State::kWaiting) return state_;
  while (auto record = link.receive_frame()) {
    link::strip_extension(*record);
    // A reply is accepted only when it carries the device address with the reply bit, the asked
    // unit and the function code. Other records are consumed and dropped.
    if (record->size() >= 4 && (*record)[1] == (kDeviceAddress | link::kReplyBit) &&
        (*record)[2] == static_cast<std::uint8_t>(unit_) && (*record)[3] == fn_) {
      answer_ = std::move(*record);
      return state_ = State::kAnswered;
    }
  }
  const std::uint32_t now = link.clock_ms();
  // The signed difference keeps the deadline test correct when the millisecond clock wraps around.
  if (static_cast<std::int32_t>(deadline_ - now) > 0) {
    link.wait_for_input(static_cast<int>(std::min<std::uint32_t>(kStepWaitMs, deadline_ - now)));
    return state_;
  }
  if (attempt_ < kVersionAttempts) {
    ++attempt_;
    link.send_poll(kDeviceAddress, unit_);
    // With T = 500 the waits are 500, 1000 and 1500 ms, so an absent unit gives up after 3000 ms.
    deadline_ = now + static_cast<std::uint32_t>(timeout_ms_ * attempt_);
    return state_;
  }
  return state_ = State::kNoAnswer;
}

bool VersionPoll::step(link::Link& link, const Settings& settings) {
  const std::vector<int> units = polled_units(settings);
  // Starts again at the first unit on the first call, or when a settings change has dropped the
  // unit being asked.
  if (unit_ < 0 || std::find(units.begin(), units.end(), unit_) == units.end()) {
    unit_ = units.front();
    request_ = {};
  }
  if (!request_.waiting()) {
    request_.start(link, unit_, link::FN_GETRLS);
    // A request that fails to send is recorded as unanswered straight away, so the poll moves on.
    if (!request_.waiting()) {
      finish_unit(settings, version_info_text(unit_, std::nullopt));
      return true;
    }
    return false;
  }
  switch (request_.step(link)) {
    case SteppedRequest::State::kAnswered:
      finish_unit(
          settings,
          version_info_text(unit_, std::span<const std::uint8_t>(request_.answer()).subspan(4)));
      return true;
    case SteppedRequest::State::kNoAnswer:
      finish_unit(settings, version_info_text(unit_, std::nullopt));
      return true;
    default:
      return false;
  }
}

void VersionPoll::finish_unit(const Settings& settings, std::string unit_text) {
  const std::vector<int> units = polled_units(settings);
  round_ += unit_text;
  request_ = {};
  // With units {0, 2}, unit 0 is followed by 2. After 2, the round becomes the shown text and
  // polling starts again at 0. The list is recomputed here, so settings changes take effect within
  // a round.
  auto next = std::upper_bound(units.begin(), units.end(), unit_);
  if (next == units.end()) {
    shown_ = std::move(round_);
    round_.clear();
    unit_ = units.front();
  } else {
    unit_ = *next;
  }
}

bool PresencePoll::step(link::Link& link, AppState& app,
                        const std::function<void(const std::string&)>& message_line) {
  const int unit = next_unit_;
  // Starting again at unit 0 clears the finished flag of the previous pass.
  if (unit == 0) finished_ = false;
  message_line(format(" Polling unit %d", unit));
  // A unit that answered is marked with 16 channels; a silent one is marked 0, which means not
  // installed.
  marks_[unit] = link.get_data(kDeviceAddress, unit, link::FN_READOUT) ? 16 : 0;
  if (unit < 3) {
    ++next_unit_;
    return false;
  }
  next_unit_ = 0;
  finished_ = true;
  message_line("");
  for (int i = 0; i < 4; ++i) app.settings.unit[i] = marks_[i];
  // Only the first answering unit is considered. It becomes master and current, unless it is
  // already current over TCP. When no unit answers, master and the current unit are left as they
  // were.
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
