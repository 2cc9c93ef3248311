/*
 * Refills the buffer behind peek() from the pull function or the in-memory text, filtering each
 * piece in place.
 */
#include "core/text_source.h"

namespace textio {

bool TextSource::fill() {
  if (ended_) return false;
  for (;;) {
    long n;
    if (pull_ != nullptr) {
      n = pull_(handle_, buf_, sizeof buf_, &error_);
    } else {
      n = static_cast<long>(text_.copy(buf_, sizeof buf_));
      text_.remove_prefix(static_cast<std::size_t>(n));
    }
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    // Drop every CR and end the data at the first Ctrl-Z.
    std::size_t kept = 0;
    for (long k = 0; k < n; ++k) {
      char c = buf_[k];
      if (c == '\x1a') {
        ended_ = true;
        break;
      }
      // kept never passes k, so no unread byte is overwritten.
      if (c != '\r') buf_[kept++] = c;
    }
    data_ = buf_;
    size_ = kept;
    pos_ = 0;
    // Bytes before a Ctrl-Z are still delivered, and the next call returns false; a piece of only
    // CRs pulls another.
    if (kept > 0) return true;
    if (ended_) return false;
  }
}

}  // namespace textio
