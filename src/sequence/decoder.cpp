/*
 * Turns a sequence image into a text listing through the sink given to decode_listing, one record
 * at a time. Lister::run reads each opcode, decode reads the operands and builds the record's
 * text, and emit prints that text with the record's bytes in hexadecimal columns. The indentation
 * column and the field rate carry over from record to record. Closing records shift the column
 * left inside decode, and run shifts it right after REPEAT and after the PROC header it inserts
 * following END or ENDPROC. A record that cannot be decoded ends the listing.
 */
#include "sequence/decoder.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "core/text.h"
#include "sequence/image.h"

namespace murivel::sequence {
namespace {

// Text starts here before any indentation. The offset "00000:" fills columns 0 to 5, and ten hex
// bytes fill columns 6 to 25.
constexpr int kFirstTextColumn = 28;
// Never let indentation reach the hexadecimal columns of a hostile image.
constexpr int kMinTextColumn = 26;
// Each byte takes two characters from column 6, so ten bytes end at column 25, just before
// kMinTextColumn.
constexpr std::size_t kHexBytesPerLine = 10;
constexpr int kWrapColumn = 100;

// "HH:MM:SS.hh (F fields @ R Hz)", a second hundredths digit 0 shown blank.
std::string time_text(std::int32_t packed, int rate) {
  // At rate 50, a count of 125 fields gives s = 2 and hundredths = 25 * 100 / 50 = 50, so the time
  // reads 00:00:02.50 before its final 0 is blanked.
  const auto fields = static_cast<std::uint32_t>(packed);
  unsigned long long s = 0, hundredths = 0;
  // A rate of zero or less leaves the time at zero instead of dividing by it.
  if (rate > 0) {
    s = fields / static_cast<unsigned>(rate);
    hundredths = (fields % static_cast<unsigned>(rate)) * 100ULL / static_cast<unsigned>(rate);
  }
  std::string text =
      format("%02llu:%02llu:%02llu.%02llu", s / 3600, s / 60 % 60, s % 60, hundredths);
  if (text.back() == '0') text.back() = ' ';
  return text + format(" (%lu fields @ %d Hz)", static_cast<unsigned long>(fields), rate);
}

// An argument by kind: integers as decimals, kind 4 as a variable reference.
std::string argument_text(const PackedNumber& n) {
  if (n.kind == kKindVariable) return format("Var:%d ", n.value);
  return format("%d ", n.value);
}

// ok turns false when operand bytes run out, a packed number is invalid or the opcode is unknown;
// run stops the listing at such a record.
struct Record {
  std::string text;  // may hold line feeds; no final one
  bool ok = true;
};

class Lister {
 public:
  Lister(const TextSink& out, std::span<const std::uint8_t> image, int rate)
      : out_(out), image_(image), rate_(rate) {}

  void run();

 private:
  Record decode(ByteReader& in, std::uint8_t opcode);
  std::string send_text(ByteReader& in, bool& ok);
  void emit(const std::string& head, const Record& rec, std::span<const std::uint8_t> bytes);

  const TextSink& out_;
  std::span<const std::uint8_t> image_;
  int rate_;
  int column_ = kFirstTextColumn;
};

// Reads a length byte and then that many bytes. With three or more, they are the address, the unit
// and the function code, the code shown by name when function_name knows it. An address of 7 lists
// as "Murv:" followed by the unit.
std::string Lister::send_text(ByteReader& in, bool& ok) {
  const std::uint8_t n = in.u8();
  auto bytes = in.bytes(n);
  if (!in.ok()) {
    ok = false;
    return "SEND ";
  }
  std::string text = "SEND";
  std::size_t first_data = 0;
  if (n >= 3) {
    if (bytes[0] == 7)
      text += format(" Murv:%d ", bytes[1]);
    else
      text += format(" %02X:%d ", bytes[0], bytes[1]);
    auto name = function_name(bytes[2]);
    text += name ? std::string(*name) : format("%02X", bytes[2]);
    first_data = 3;
  }
  // counter counts from the indent column, adds 3 per byte and wraps once it passes 100. At column
  // 28, the 26th data byte (28 + 25 * 3 = 103) starts a new line indented to the same column.
  int counter = column_;
  for (std::size_t i = first_data; i < bytes.size(); ++i) {
    if (counter > kWrapColumn) {
      text += "\n" + std::string(static_cast<std::size_t>(column_), ' ');
      counter = column_ + 1;
    }
    text += format(" %02X", bytes[i]);
    counter += 3;
  }
  return text;
}

Record Lister::decode(ByteReader& in, std::uint8_t opcode) {
  Record rec;
  // The helpers share rec, so a short read or an invalid number inside them fails the whole record
  // without each case checking.
  auto packed = [&]() -> std::optional<PackedNumber> {
    auto n = read_packed(in);
    if (!n) rec.ok = false;
    return n;
  };
  auto zstring = [&]() -> std::string {
    std::string s;
    while (true) {
      const std::uint8_t c = in.u8();
      if (!in.ok()) {
        rec.ok = false;
        return s;
      }
      if (c == 0) return s;
      s += static_cast<char>(c);
    }
  };
  auto timed = [&](std::string word) {
    rec.text = std::move(word);
    if (auto n = packed()) rec.text += time_text(n->value, rate_);
  };
  switch (opcode) {
    case kOpInclude: {
      auto name = zstring();
      rec.text = rec.ok ? "INCLUDE \"" + name + "\"" : "INCLUDE ";
      break;
    }
    case kOpSend:
      rec.text = send_text(in, rec.ok);
      break;
    case kOpSendVars: {
      rec.text = "SEND vars ";
      const std::uint8_t count = in.u8();
      for (int i = 0; i < count && rec.ok && in.ok(); ++i)
        if (auto n = packed()) rec.text += argument_text(*n);
      if (!in.ok()) rec.ok = false;
      break;
    }
    case kOpWaitFor:
      timed("WAIT FOR ");
      break;
    case kOpWaitUntil:
      timed("WAIT UNTIL ");
      break;
    case kOpWaitElapsed:
      timed("WAIT ELAPSED ");
      break;
    case kOpCallProc: {
      const std::uint16_t target = in.u16le();
      const std::uint8_t count = in.u8();
      if (!in.ok()) {
        rec.ok = false;
        rec.text = "CALL PROC ";
        break;
      }
      // The target is little-endian and is shown as five digits, like the offsets in PROC header
      // lines.
      rec.text = format("CALL PROC %05d", target);
      for (int i = 0; i < count && rec.ok; ++i) {
        rec.text += ' ';
        if (auto n = packed()) rec.text += argument_text(*n);
      }
      break;
    }
    case kOpEndProc:
      // Shifting left before the line is printed puts ENDPROC at the column of its PROC header.
      column_ -= 2;
      rec.text = "ENDPROC";
      break;
    case kOpRepeat:
      rec.text = "REPEAT ";
      // A negative integer count, such as the -1 that repeat_count gives for FOREVER, lists as a
      // bare REPEAT; a variable count is always shown.
      if (auto n = packed(); n && !(n->kind != kKindVariable && n->value < 0))
        rec.text += argument_text(*n);
      break;
    case kOpAgain:
      column_ -= 2;
      rec.text = "AGAIN";
      break;
    case kOpUntil:
      column_ -= 2;
      timed("UNTIL ");
      break;
    case kOpUntilElapsed:
      column_ -= 2;
      timed("UNTIL ELAPSED ");
      break;
    case kOpWaitEvent: {
      const std::uint8_t event = in.u8();
      if (!in.ok()) {
        rec.ok = false;
        rec.text = "WAIT EVENT ";
        break;
      }
      const auto events = video_events();
      rec.text = "WAIT EVENT " + std::string(event < events.size() ? events[event].listing : "?");
      break;
    }
    case kOpRate: {
      const std::uint8_t r = in.u8();
      if (!in.ok()) {
        rec.ok = false;
        rec.text = "RATE ";
        break;
      }
      // Later WAIT and UNTIL times are converted with this rate.
      rate_ = r;
      rec.text = format("RATE %d", r);
      break;
    }
    case kOpEnd:
      rec.text = "END";
      break;
    case kOpLegend: {
      auto title = zstring();
      rec.text = rec.ok ? "LEGEND \"" + title + "\"" : "LEGEND ";
      break;
    }
    default:
      rec.text = format("Unknown %d ", opcode);
      rec.ok = false;
      break;
  }
  // Keeps text past the hex columns however many closing records arrive, and keeps column_ - 6 in
  // run non-negative.
  if (column_ < kMinTextColumn) column_ = kMinTextColumn;
  return rec;
}

// The record's text lines with its bytes in the hexadecimal columns, ten per
// line; bytes left over get lines of their own.
void Lister::emit(const std::string& head, const Record& rec, std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  std::string_view text = rec.text;
  std::string first = head;
  while (true) {
    const auto nl = text.find('\n');
    first += text.substr(0, nl);
    lines.push_back(std::move(first));
    first.clear();
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  std::size_t next = 0;
  // Overlays the bytes onto columns 6 onward of each text line, padding short lines. A one-line
  // record of 23 bytes gets 10 here and two extra lines of 10 and 3.
  for (std::string& line : lines) {
    for (std::size_t i = 0; i < kHexBytesPerLine && next < bytes.size(); ++i, ++next) {
      const std::string hex = format("%02X", bytes[next]);
      const std::size_t col = 6 + 2 * i;
      if (line.size() < col + 2) line.resize(col + 2, ' ');
      line.replace(col, 2, hex);
    }
    out_(line);
  }
  while (next < bytes.size()) {
    std::string line(6, ' ');
    for (std::size_t i = 0; i < kHexBytesPerLine && next < bytes.size(); ++i, ++next)
      line += format("%02X", bytes[next]);
    out_(line);
  }
}

void Lister::run() {
  ByteReader in(image_);
  while (!in.at_end()) {
    const std::size_t offset = in.offset();
    const std::uint8_t opcode = in.u8();
    // Closing records move the column left before their own line.
    Record rec = decode(in, opcode);
    const int text_column = column_;
    std::string head = format("%05d:", static_cast<int>(offset));
    if (head.size() < static_cast<std::size_t>(text_column))
      head.resize(static_cast<std::size_t>(text_column), ' ');
    // Only the first physical line gets the ERROR prefix, and no record after this one is listed.
    if (!rec.ok) {
      std::string line = head + rec.text;
      if (line.back() != ' ') line += ' ';
      line += "- File format error";
      std::string_view rest = line;
      bool first = true;
      while (true) {
        const auto nl = rest.find('\n');
        out_((first ? format("%05d: ERROR: ", static_cast<int>(offset)) : std::string()) +
             std::string(rest.substr(0, nl)));
        first = false;
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
      return;
    }
    const std::size_t end = in.offset();
    emit(head, rec, image_.subspan(offset, end - offset));
    if (opcode == kOpRepeat) column_ += 2;
    // If bytes remain after END or ENDPROC, a PROC header naming the next record's offset is
    // printed at the current column, and the records that follow are indented two more.
    if ((opcode == kOpEnd || opcode == kOpEndProc) && end < image_.size()) {
      std::string proc = format("%05d:", static_cast<int>(end));
      proc += std::string(static_cast<std::size_t>(column_ - 6), ' ');
      out_(proc + format("PROC %05d", static_cast<int>(end)));
      column_ += 2;
    }
  }
}

}  // namespace

// A fresh Lister per call, so the column always starts at 28 and the rate at the given value.
void decode_listing(const TextSink& out, std::span<const std::uint8_t> image, int rate) {
  Lister(out, image, rate).run();
}

}  // namespace murivel::sequence
