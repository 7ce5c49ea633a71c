#include "sim/player.h"

#include <cstdio>
#include <utility>

#include "core/byte_reader.h"
#include "sequence/image.h"

namespace murivel::sim {
namespace {

using namespace murivel::sequence;

std::string offset_text(std::size_t at) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "%05zu", at);
  return offset;
}

std::string at_text(std::string_view why, std::size_t at) {
  return std::string(why) + " at offset " + offset_text(at);
}

// A zero-terminated text of a record; none when the terminator is missing.
std::optional<std::string> read_text(ByteReader& in) {
  std::string s;
  while (!in.at_end()) {
    const std::uint8_t c = in.u8();
    if (c == 0) return s;
    s += static_cast<char>(c);
  }
  return std::nullopt;
}

// Skips one record without running it; false when it is cut short or unknown.
bool skip_record(ByteReader& in) {
  const std::uint8_t op = in.u8();
  auto packed = [&in] { return read_packed(in).has_value(); };
  switch (op) {
    case kOpInclude:
    case kOpLegend:
      return read_text(in).has_value();
    case kOpSend:
    case kOpOutput:
      in.skip(in.u8());
      return in.ok();
    case kOpSendVars: {
      const int n = in.u8();
      for (int i = 0; i < n && in.ok(); ++i)
        if (!packed()) return false;
      return in.ok();
    }
    case kOpWaitFor:
    case kOpWaitUntil:
    case kOpWaitElapsed:
    case kOpRepeat:
    case kOpUntil:
    case kOpUntilElapsed:
      return packed();
    case kOpCallProc: {
      in.u16le();
      const int n = in.u8();
      for (int i = 0; i < n && in.ok(); ++i)
        if (!packed()) return false;
      return in.ok();
    }
    case kOpWaitEvent:
    case kOpRate:
      in.u8();
      return in.ok();
    case kOpEndProc:
    case kOpAgain:
    case kOpEnd:
      return in.ok();
    default:
      return false;
  }
}

}  // namespace

void Player::start(std::string name, std::vector<std::uint8_t> image, std::int64_t now_us) {
  stop();
  name_ = std::move(name);
  failure_.clear();
  legend_.clear();
  rate_ = kDefaultRate;
  start_us_ = base_us_ = last_us_ = now_us;
  fields_ = 0;
  Image first;
  first.name = name_;
  first.bytes = std::move(image);
  first.calls.emplace_back();
  images_.push_back(std::move(first));
}

void Player::stop() {
  images_.clear();
  wake_us_.reset();
  event_ = -1;
  records_ = 0;
}

std::optional<std::int64_t> Player::next_due() const {
  if (!playing()) return std::nullopt;
  return wake_us_;  // none: due at once
}

std::int64_t Player::fields_us(std::int64_t fields) const {
  return fields * 1000000 / rate_;
}

std::int64_t Player::ref_us() const {
  return base_us_ + fields_us(fields_);
}

void Player::rebase(std::int64_t at_us) {
  base_us_ = at_us;
  fields_ = 0;
}

void Player::wait_until(std::int64_t wake_us) {
  wake_us_ = wake_us;
}

// The first field of the show's time line that lies after `now_us`.
std::int64_t Player::next_field_after(std::int64_t now_us) const {
  if (now_us < base_us_) return 1;
  // Field times are rounded down, so at rates that do not divide a second the
  // field found by division can start at `now_us` itself; step past it.
  std::int64_t field = (now_us - base_us_) * rate_ / 1000000 + 1;
  while (base_us_ + fields_us(field) <= now_us) ++field;
  return field;
}

void Player::fail(ShowHost& host, std::size_t at, std::string_view why) {
  failure_ = "Sequence " + name_ + " stopped: " + at_text(why, at);
  host.log(failure_);
  stop();
}

std::optional<std::int64_t> Player::run_due(std::int64_t now_us, ShowHost& host) {
  while (playing()) {
    if (wake_us_) {
      if (now_us < *wake_us_) return wake_us_;
      if (event_ >= 0 && !host.event(event_)) {
        // Looked at again on every field until it holds.
        fields_ = next_field_after(now_us);
        wake_us_ = ref_us();
        return wake_us_;
      }
      event_ = -1;
      wake_us_.reset();
      records_ = 0;
    }
    if (records_ >= kRecordsPerField) {
      // A stretch without waits: the rest goes out on the next field.
      fields_ = next_field_after(now_us);
      wait_until(ref_us());
      continue;
    }
    ++records_;
    execute(now_us, host);
  }
  return std::nullopt;
}

Player::Step Player::execute(std::int64_t now_us, ShowHost& host) {
  Image& image = images_.back();
  const std::size_t at = image.pc;
  if (at >= image.bytes.size()) {
    fail(host, at, "the image ends without END");
    return Step::kEnd;
  }
  ByteReader in(std::span<const std::uint8_t>(image.bytes).subspan(at));
  Call& call = image.calls.back();
  const std::uint8_t op = in.u8();
  bool bad_number = false;
  // A packed operand as a value; variables are the innermost call's arguments.
  auto value = [&](std::int32_t* out) -> bool {
    auto n = read_packed(in);
    if (!n) {
      bad_number = in.ok();  // an invalid kind, not the end of the image
      return false;
    }
    if (n->kind != kKindVariable) {
      *out = n->value;
      return true;
    }
    if (n->value < 0 || static_cast<std::size_t>(n->value) >= call.args.size()) {
      fail(host, at, "variable " + std::to_string(n->value) + " has no value");
      return false;
    }
    *out = call.args[static_cast<std::size_t>(n->value)];
    return true;
  };
  auto cut_short = [&] {
    if (playing()) fail(host, at, bad_number ? "bad number" : "record cut short");
    return Step::kEnd;
  };
  const std::int64_t now_ref = ref_us();
  last_us_ = now_ref;

  switch (op) {
    case kOpSend: {
      auto bytes = in.bytes(in.u8());
      if (!in.ok()) return cut_short();
      image.pc = at + in.offset();
      if (bytes.size() >= 3) host.send(bytes);
      return Step::kNext;
    }
    case kOpSendVars: {
      const int n = in.u8();
      std::vector<std::uint8_t> frame;
      for (int i = 0; i < n; ++i) {
        std::int32_t v = 0;
        if (!value(&v)) return cut_short();
        frame.push_back(static_cast<std::uint8_t>(v));
      }
      if (!in.ok()) return cut_short();
      image.pc = at + in.offset();
      if (frame.size() >= 3) host.send(frame);
      return Step::kNext;
    }
    case kOpOutput: {
      auto bytes = in.bytes(in.u8());
      if (!in.ok()) return cut_short();
      image.pc = at + in.offset();
      host.output(bytes);
      return Step::kNext;
    }
    case kOpWaitFor:
    case kOpWaitUntil:
    case kOpWaitElapsed: {
      std::int32_t v = 0;
      if (!value(&v)) return cut_short();
      image.pc = at + in.offset();
      const std::int64_t fields = static_cast<std::uint32_t>(v);  // a count, never negative
      if (op == kOpWaitFor) {
        // Measured from the last wake time, so waits do not drift; a show that
        // is late by the whole wait goes on at once and measures from now.
        if (now_us - now_ref >= fields_us(fields)) {
          rebase(now_us);
          return Step::kNext;
        }
        fields_ += fields;
      } else {
        std::int64_t from = start_us_;
        if (op == kOpWaitElapsed) {
          // From the start of the innermost loop's pass, in this call or a caller.
          for (auto c = image.calls.rbegin(); c != image.calls.rend(); ++c) {
            if (!c->loops.empty()) {
              from = c->loops.back().pass_us;
              break;
            }
          }
        }
        rebase(from);
        fields_ = fields;
        if (ref_us() <= now_us) return Step::kNext;
      }
      wait_until(ref_us());
      return Step::kWait;
    }
    case kOpWaitEvent: {
      const int e = in.u8();
      if (!in.ok()) return cut_short();
      if (e > 3) {
        fail(host, at, "unknown event " + std::to_string(e));
        return Step::kEnd;
      }
      image.pc = at + in.offset();
      if (host.event(e)) return Step::kNext;
      event_ = e;
      fields_ = next_field_after(now_us);
      wait_until(ref_us());
      return Step::kWait;
    }
    case kOpRate: {
      const int r = in.u8();
      if (!in.ok()) return cut_short();
      if (r < 25 || r > 100) {
        fail(host, at, "rate " + std::to_string(r) + " outside 25..100");
        return Step::kEnd;
      }
      image.pc = at + in.offset();
      rebase(now_ref);  // the time line goes on; later fields count at the new rate
      rate_ = r;
      return Step::kNext;
    }
    case kOpCallProc: {
      const std::size_t target = in.u16le();
      const int n = in.u8();
      std::vector<std::int32_t> args;
      for (int i = 0; i < n; ++i) {
        std::int32_t v = 0;
        if (!value(&v)) return cut_short();
        args.push_back(v);
      }
      if (!in.ok()) return cut_short();
      if (target >= image.bytes.size()) {
        fail(host, at, "call to offset " + offset_text(target) + " outside the image");
        return Step::kEnd;
      }
      if (image.calls.size() > kMaxCalls) {
        fail(host, at, "procedure calls nested too deep");
        return Step::kEnd;
      }
      Call c;
      c.back = at + in.offset();
      c.args = std::move(args);
      image.calls.push_back(std::move(c));
      image.pc = target;
      return Step::kNext;
    }
    case kOpEndProc: {
      if (image.calls.size() <= 1) {
        fail(host, at, "ENDPROC without a call");
        return Step::kEnd;
      }
      image.pc = image.calls.back().back;
      image.calls.pop_back();  // its open loops end with it
      return Step::kNext;
    }
    case kOpRepeat: {
      std::int32_t count = 0;
      if (!value(&count)) return cut_short();
      const std::size_t body = at + in.offset();
      if (count == 0) {
        // No pass at all: go on after the matching AGAIN or UNTIL.
        if (!skip_loop(image, body, host)) return Step::kEnd;
        return Step::kNext;
      }
      if (call.loops.size() >= kMaxLoops) {
        fail(host, at, "loops nested too deep");
        return Step::kEnd;
      }
      call.loops.push_back({body, count < 0 ? -1 : count, now_ref, now_ref});
      image.pc = body;
      return Step::kNext;
    }
    case kOpAgain:
    case kOpUntil:
    case kOpUntilElapsed: {
      bool again = true;
      if (op != kOpAgain) {
        std::int32_t v = 0;
        if (!value(&v)) return cut_short();
        const std::int64_t fields = static_cast<std::uint32_t>(v);
        if (call.loops.empty()) {
          fail(host, at, "UNTIL without REPEAT");
          return Step::kEnd;
        }
        // Round again while the time is not yet reached: UNTIL from the loop's
        // start, UNTIL ELAPSED from the show's start.
        const std::int64_t from = op == kOpUntil ? call.loops.back().start_us : start_us_;
        again = now_ref - from < fields_us(fields);
      } else if (call.loops.empty()) {
        fail(host, at, "AGAIN without REPEAT");
        return Step::kEnd;
      }
      Loop& loop = call.loops.back();
      // A counted loop also ends when its count runs out, whichever comes first.
      if (loop.remaining > 0 && --loop.remaining == 0) again = false;
      if (again) {
        loop.pass_us = now_ref;
        image.pc = loop.body;
      } else {
        call.loops.pop_back();
        image.pc = at + in.offset();
      }
      return Step::kNext;
    }
    case kOpInclude: {
      auto name = read_text(in);
      if (!name) return cut_short();
      image.pc = at + in.offset();
      if (images_.size() >= kMaxImages) {
        fail(host, at, "sequence files nested too deep");
        return Step::kEnd;
      }
      auto bytes = host.load(*name);
      if (!bytes) {
        host.log("Sequence " + name_ + ": no sequence file " + *name + ", going on");
        return Step::kNext;
      }
      if (bytes->size() > kMaxImageSize) {
        host.log("Sequence " + name_ + ": sequence file " + *name + " is too large, going on");
        return Step::kNext;
      }
      Image next;
      next.name = *name;
      next.bytes = std::move(*bytes);
      next.calls.emplace_back();
      images_.push_back(std::move(next));
      return Step::kNext;
    }
    case kOpEnd: {
      images_.pop_back();  // back to the caller's image, after its CALL
      return playing() ? Step::kNext : Step::kEnd;
    }
    case kOpLegend: {
      auto title = read_text(in);
      if (!title) return cut_short();
      image.pc = at + in.offset();
      legend_ = *title;
      return Step::kNext;
    }
    default:
      fail(host, at, "unknown record " + std::to_string(op));
      return Step::kEnd;
  }
}

// From the first body record of a REPEAT 0, finds its AGAIN or UNTIL.
bool Player::skip_loop(Image& image, std::size_t from, ShowHost& host) {
  const auto bytes = std::span<const std::uint8_t>(image.bytes);
  std::size_t at = from;
  int depth = 0;
  while (at < bytes.size()) {
    ByteReader in(bytes.subspan(at));
    const std::uint8_t op = in.peek();
    if (!skip_record(in)) {
      fail(host, at, in.ok() ? "unknown record " + std::to_string(op) : "record cut short");
      return false;
    }
    const std::size_t next = at + in.offset();
    if (op == kOpRepeat) {
      ++depth;
    } else if (op == kOpAgain || op == kOpUntil || op == kOpUntilElapsed) {
      if (depth-- == 0) {
        image.pc = next;
        return true;
      }
    } else if (op == kOpEnd || op == kOpEndProc) {
      break;
    }
    at = next;
  }
  fail(host, from, "REPEAT without AGAIN or UNTIL");
  return false;
}

}  // namespace murivel::sim
