/*
 * Polls a unit's video input with FN_GETIN, keeps the input block, status, pixel clock and clock
 * limit from the reply, and writes changes back with FN_SETIN. open, tick and choose_unit all end
 * in poll, and each send rearms the timer to the quick interval so the change is read back soon. A
 * force flag makes the next applied poll copy the block's standard into the typed fields even with
 * auto detect off.
 */
#include "config/video_input.h"

#include "config/video_output.h"
#include "core/byte_reader.h"
#include "core/function_codes.h"
#include "core/text.h"
#include "diagnostics/render.h"

namespace murivel::config {
namespace {

constexpr std::uint8_t kDetailsRequest = 1;
constexpr std::uint8_t kReplyAddress = 0x17;
constexpr std::size_t kShortReply = 9, kClockReply = 14, kDetailsReply = 42;

// Spaces at both ends are trimmed first, so ' 1920 ' parses, and the accepted range is 0 to hi.
std::optional<std::uint16_t> field_number(std::string_view text, long long hi) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return parse_number<std::uint16_t>(text, 0, hi);
}

}  // namespace

std::optional<Rgb> lock_colour(int lock_state) {
  switch (lock_state) {
    case kNotLocked: return Rgb{192, 0, 0};
    case kLocked: return Rgb{0, 192, 0};
    case kClockWarning: return Rgb{192, 192, 0};
    default: return std::nullopt;
  }
}

// Fields are checked in the order width, height, refresh, so only the first bad one is reported.
Result<Standard> read_standard(std::string_view width, std::string_view height,
                               std::string_view refresh, bool interlace) {
  const auto w = field_number(width, 65535);
  if (!w) return fail("Image width must be a number from 0 to 65535");
  const auto h = field_number(height, 65535);
  if (!h) return fail("Image height must be a number from 0 to 65535");
  const auto r = field_number(refresh, 255);
  if (!r) return fail("Refresh / Frame rate must be a number from 0 to 255");
  return Standard{*w, *h, static_cast<std::uint8_t>(*r), interlace};
}

// For '720x576@50i', the trailing i sets interlace, then the x at 3 and the @ at 7 split the text
// into '720', '576' and '50'.
Result<Standard> parse_standard(std::string_view text) {
  std::string_view rest = text;
  const bool interlace = !rest.empty() && (rest.back() == 'i' || rest.back() == 'I');
  if (interlace) rest.remove_suffix(1);
  const std::size_t x = rest.find_first_of("xX"), at = rest.find('@');
  if (x == std::string_view::npos || at == std::string_view::npos || at < x)
    return fail(with_arg("A standard is WIDTHxHEIGHT@REFRESH with an optional i, such as "
                         "1920x1080@60 or 720x576@50i, not '%s'",
                         text));
  return read_standard(rest.substr(0, x), rest.substr(x + 1, at - x - 1), rest.substr(at + 1),
                       interlace);
}

VideoInput::VideoInput(UnitPort& port, PollClock& clock, int unit)
    : port_(port), clock_(clock), unit_(unit), opening_unit_(unit) {}

PollOutcome VideoInput::open() {
  rearm(kPollMs);
  force_ = true;
  return poll();
}

// Zero once the poll is due, so the unsigned subtraction never wraps.
std::uint32_t VideoInput::ms_until_due() const {
  const std::uint32_t now = clock_.now_ms();
  return due_ > now ? due_ - now : 0;
}

// After a poll, the next one is due a full interval later, whatever the outcome.
std::optional<PollOutcome> VideoInput::tick() {
  if (clock_.now_ms() < due_) return std::nullopt;
  const PollOutcome outcome = poll();
  rearm(kPollMs);
  return outcome;
}

PollOutcome VideoInput::poll() {
  const std::uint8_t request = kDetailsRequest;
  // While details are open, the request carries one byte asking for the long reply.
  const auto reply = port_.get(poll_unit(), FN_GETIN,
                               details_open_ ? std::span(&request, 1)
                                             : std::span<const std::uint8_t>{});
  // No reply, or a reply of the wrong length, returns before any state changes, and force_ stays
  // set so the next good poll still forces.
  if (!reply) {
    message_ = kReadFailed;
    return PollOutcome::kNoReply;
  }
  const std::size_t n = reply->size();
  if (n != kShortReply && n != kClockReply && n != kDetailsReply) return PollOutcome::kBadLength;
  ByteReader in(*reply);
  for (auto& b : block_) b = in.u8();
  if (n == kShortReply) {
    status_.reset();
    pixel_clock_.reset();
    message_.clear();
  } else {
    status_ = static_cast<std::int8_t>(in.u8());
    pixel_clock_ = in.u16le();
    // Only the 14-byte reply carries a limit; a 42-byte reply keeps the last limit read.
    if (n == kClockReply) limit_ = in.u16le();
    clock_check();
  }
  if (n == kDetailsReply) {
    // The renderer takes the whole frame record, as the unit sent it.
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(n + 3), kReplyAddress,
                                        static_cast<std::uint8_t>(poll_unit()), FN_GETIN};
    record.insert(record.end(), reply->begin(), reply->end());
    details_.clear();
    diagnostics::render_record(record, collect_lines(details_));
  }
  apply(force_);
  force_ = false;
  return PollOutcome::kApplied;
}

// A clock of 40000 with a limit of 37500 gives 'Clock at 160.000MHz greater than 150.000MHz limit'
// and sets block_[2] to kClockWarning; this needs a status of 0.
void VideoInput::clock_check() {
  // No warning until a limit has been read: a unit that never sent one has none.
  if (status_ == 0 && limit_ && pixel_clock_ && *limit_ < *pixel_clock_) {
    block_[2] = kClockWarning;
    const int clock = *pixel_clock_ * 4, limit = *limit_ * 4;
    message_ = format("WARNING: Clock at %d.%03dMHz greater than %d.%03dMHz limit", clock / 1000,
                      clock % 1000, limit / 1000, limit % 1000);
  } else {
    message_.clear();
  }
}

void VideoInput::apply(bool force) {
  // Keeps only bit 0 of block_[1], the byte that set_auto writes.
  block_[1] &= 1;
  if (!auto_detect() && !force) return;
  fields_ = block_standard();
  ++fields_filled_;
}

// The bytes are little-endian: 0x80 in byte 3 and 0x07 in byte 4 give a width of 1920.
Standard VideoInput::block_standard() const {
  return Standard{static_cast<std::uint16_t>(block_[3] | (block_[4] << 8)),
                  static_cast<std::uint16_t>(block_[5] | (block_[6] << 8)), block_[7],
                  (block_[8] & 1) != 0};
}

std::optional<int> VideoInput::source_button() const {
  if (source() >= static_cast<int>(kSourceCaptions.size())) return std::nullopt;
  return source();
}

// Sends only the first count bytes: 1 for the source, 2 with the auto flag, and the whole block
// for a standard.
void VideoInput::send_block(std::size_t count) {
  port_.send(unit_, FN_SETIN, std::span(block_).first(count));
  rearm(kQuickPollMs);
}

// force_ makes the next poll fill the fields from the new source's standard.
bool VideoInput::choose_source(int source) {
  if (source < 0 || source >= kChoosableSources) return false;
  block_[0] = static_cast<std::uint8_t>(source);
  send_block(1);
  force_ = true;
  return true;
}

void VideoInput::set_auto(bool on) {
  block_[1] = on ? 1 : 0;
  send_block(2);
}

Status VideoInput::update(std::string_view width, std::string_view height,
                          std::string_view refresh, bool interlace) {
  auto standard = read_standard(width, height, refresh, interlace);
  if (!standard) return standard.failure();
  return update(*standard);
}

// Refused while manual entry is off; otherwise the fields and bytes 3 to 8 are written and the
// whole block is sent.
Status VideoInput::update(const Standard& s) {
  if (!manual_enabled()) return fail("Switch Auto standard detect off to type a standard");
  fields_ = s;
  block_[3] = static_cast<std::uint8_t>(s.width & 0xFF);
  block_[4] = static_cast<std::uint8_t>(s.width >> 8);
  block_[5] = static_cast<std::uint8_t>(s.height & 0xFF);
  block_[6] = static_cast<std::uint8_t>(s.height >> 8);
  block_[7] = s.refresh;
  block_[8] = s.interlace ? 1 : 0;
  send_block(block_.size());
  return {};
}

void VideoInput::save() {
  port_.send(unit_, kFnKeepInput);
  rearm(kQuickPollMs);
}

void VideoInput::open_details() {
  details_open_ = true;
  details_.clear();
  rearm(kPollMs);
}

// Polls soon after FN_CLRQ, so the short reply takes over again.
void VideoInput::close_details() {
  details_open_ = false;
  rearm(kQuickPollMs);
  port_.send(unit_, FN_CLRQ);
}

// Polls the new unit at once, forcing its standard into the fields.
PollOutcome VideoInput::choose_unit(int unit) {
  unit_ = unit;
  force_ = true;
  return poll();
}

// If every unit is already chosen, no question is asked; a No leaves the unit unchanged.
bool VideoInput::choose_all(Ask& ask) {
  if (unit_ == kEveryUnit) return true;
  if (!ask.ask_yes_no(kGangCaption, kGangQuestion)) return false;
  unit_ = kEveryUnit;
  return true;
}

std::string VideoInput::copy_text() const {
  // Auto detect on: the standard as the unit detected it; off: the one typed in.
  const bool detect = auto_detect();
  const Standard s = detect ? block_standard() : fields_;
  // Auto on with source 2 and 1920x1080@60 gives 'send 7 <unit> FN_SETIN 2 1 0 &1920 &1080 60 0'.
  return format("; Set video input channel\r\nsend 7 %d FN_SETIN %d %d 0 &%d &%d %d %d\r\n",
                unit_, int{block_[0]}, detect ? 1 : 0, int{s.width}, int{s.height},
                int{s.refresh}, s.interlace ? 1 : 0);
}

}  // namespace murivel::config
