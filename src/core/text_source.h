// Characters of a text file as the program reads them: carriage returns dropped, the data
// ended at the first Ctrl-Z, the line and column of the next character kept. The bytes come
// from memory or from a pull function that a face supplies (platform/text_io.h reads a file
// descriptor with one), so that every source goes through the same reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace textio {

// memcpy, with the short copies of the step lines done inline in two moves that may overlap:
// no call in a run's loop, which would make the compiler keep the orbit's state in memory
// rather than in registers between steps.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    for (std::size_t k = 0; k < n; ++k) to[k] = from[k];
  } else {
    std::memcpy(to, from, n);
  }
}

// Puts up to n bytes of the source named by handle into buf: returns how many (0 at its
// end), or -1 with *error set to the errno of a failed read, which ends the data.
using PullBytes = long (*)(std::intptr_t handle, char* buf, std::size_t n, int* error);

// Characters of a text file, one at a time, with the position of the next one, taken in
// 512-byte pieces from a pull function or from a string held in memory.
class TextSource {
 public:
  static constexpr int kEnd = -1;

  TextSource(PullBytes pull, std::intptr_t handle) : pull_(pull), handle_(handle) {}
  explicit TextSource(std::string_view text) : text_(text) {}
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // The next character (0..255), or kEnd at the end of the data or at a Ctrl-Z.
  int peek() {
    if (pos_ == size_ && !fill()) return kEnd;
    return static_cast<unsigned char>(data_[pos_]);
  }
  // Consumes the character peek() returned. Only valid when that was not kEnd.
  void advance() {
    if (data_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }

  long line() const { return line_; }
  long column() const { return column_; }
  // errno of a failed read, 0 if none; a failed read ends the data.
  int error() const { return error_; }

 private:
  bool fill();

  PullBytes pull_ = nullptr;
  std::intptr_t handle_ = 0;
  std::string_view text_;  // what is left of an in-memory source
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool ended_ = false;
  int error_ = 0;
  long line_ = 1;
  long column_ = 1;
  char buf_[512];
};

}  // namespace textio
