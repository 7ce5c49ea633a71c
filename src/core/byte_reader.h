#pragma once
// A cursor over untrusted bytes with a sticky error flag: read every field, then
// check ok() once. A read past the end yields zeros and never touches memory
// outside the span.
#include <cstddef>
#include <cstdint>
#include <span>

namespace murivel {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t u8() {
    if (!need(1)) return 0;
    return data_[pos_++];
  }
  std::uint16_t u16be() {
    if (!need(2)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::uint16_t u16le() {
    if (!need(2)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32be() {
    std::uint32_t hi = u16be();
    return (hi << 16) | u16be();
  }
  std::uint32_t u32le() {
    std::uint32_t lo = u16le();
    return lo | (std::uint32_t{u16le()} << 16);
  }
  // The next n bytes, or an empty span (and the error flag) when fewer remain.
  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void skip(std::size_t n) {
    if (need(n)) pos_ += n;
  }
  // Looks at the byte `ahead` positions on without moving; 0 past the end.
  std::uint8_t peek(std::size_t ahead = 0) const {
    return ahead < remaining() ? data_[pos_ + ahead] : 0;
  }
  void seek(std::size_t pos) {
    if (pos > data_.size()) {
      failed_ = true;
      pos_ = data_.size();
    } else {
      pos_ = pos;
    }
  }

  bool ok() const { return !failed_; }
  bool at_end() const { return pos_ >= data_.size(); }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t size() const { return data_.size(); }
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  bool need(std::size_t n) {
    if (failed_ || n > remaining()) {
      failed_ = true;
      return false;
    }
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace murivel
