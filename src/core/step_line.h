// The console's step counter: the line "%li\n" (with CR LF) of each step number, counted up
// in decimal digits without a division.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnwel {

// The step number as the console shows it ("%li\n", CR LF), counted up in decimal digits
// held in two words, one digit per byte with the units in the lowest: each byte is 0xf6 plus
// its digit, so that adding 1 carries through the nines by itself (0xff + 1 wraps to 0x00),
// and the bytes that wrapped, the low ones that are now 0, become 0xf6 again. Nothing is
// divided and nothing goes through memory, so the line can be stored at once.
class StepLine {
 public:
  // Longest line, and the room write() needs: 16 digits and CR LF, stored 8 bytes at a time.
  static constexpr std::size_t kRoom = 24;

  explicit StepLine(std::uint64_t number = 0) {
    for (int k = 0; k < 16; ++k, number /= 10)
      (k < 8 ? low_ : high_) += number % 10 << (8 * (k % 8));
  }

  // Moves to the next step number.
  void next() {
    low_ += 1;
    if (low_ == 0) [[unlikely]] {  // 99999999 + 1: the carry goes on into the high digits
      low_ = kZeros;
      high_ = bump(high_);
    } else {
      low_ = fill_zeros(low_);
    }
  }

  // Writes the line into out, which needs kRoom bytes; returns its length.
  std::size_t write(char* out) const {
    std::size_t n = 0;
    if (high_ != kZeros) [[unlikely]]
      n = put_digits(out, high_);
    n += n == 0 ? put_digits(out, low_) : put_all(out + n, low_);
    std::memcpy(out + n, "\r\n", 2);
    return n + 2;
  }

 private:
  static constexpr std::uint64_t kZeros = 0xf6f6f6f6f6f6f6f6ull;
  static constexpr std::uint64_t kToText = 0xc6c6c6c6c6c6c6c6ull;  // 0xf6 + d - 0xc6 = '0' + d

  // The low bytes that wrapped to 0 back to 0xf6; w is not 0.
  static std::uint64_t fill_zeros(std::uint64_t w) {
    const int wrapped = __builtin_ctzll(w) & ~7;  // 8 times the number of zero bytes
    return w | (kZeros & ((1ull << wrapped) - 1));
  }
  static std::uint64_t bump(std::uint64_t w) { return w + 1 == 0 ? kZeros : fill_zeros(w + 1); }

  // The digits of w without its leading zeros, at least one; returns how many.
  static std::size_t put_digits(char* out, std::uint64_t w) {
    const std::uint64_t text = __builtin_bswap64(w - kToText);  // the top digit first
    const int lead = __builtin_clzll((w ^ kZeros) | 1) >> 3;    // leading zero digits
    const std::uint64_t shifted = text >> (8 * lead);
    std::memcpy(out, &shifted, 8);
    return static_cast<std::size_t>(8 - lead);
  }
  // All eight digits of w.
  static std::size_t put_all(char* out, std::uint64_t w) {
    const std::uint64_t text = __builtin_bswap64(w - kToText);
    std::memcpy(out, &text, 8);
    return 8;
  }

  std::uint64_t low_ = kZeros;
  std::uint64_t high_ = kZeros;
};

}  // namespace tarnwel
