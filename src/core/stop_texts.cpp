/*
 * Builds the stop line by appending pieces to the caller's buffer, each append returning the
 * offset where the next begins; t is summed again step by step, since k * eps could round
 * differently.
 */
#include "core/stop_texts.h"

#include "core/decimal.h"

namespace tarnwel {
namespace {

// Checks no bound and writes no terminating NUL, so callers need the returned offset as the
// length.
std::size_t put(char* out, std::size_t at, std::string_view s) {
  for (char c : s) out[at++] = c;
  return at;
}

std::size_t put_step(char* out, std::size_t at, std::int32_t v) {
  char digits[decimal::kMaxFixedChars];
  return put(out, at, std::string_view(digits, decimal::format_long(digits, v, 0)));
}

}  // namespace

ext::Real time_after(ext::Real eps, std::int32_t k) {
  ext::Real t{};
  for (std::int32_t i = 1; i < k; ++i) t = t + eps;
  if (k <= 0) return t;
  const ext::Real last = t + eps;
  // An exponent field of all ones means infinity or NaN; if eps itself is one, the sum is returned
  // unchanged.
  const bool eps_finite = (ext::bits_of(eps).sign_exp & 0x7fff) != 0x7fff;
  return eps_finite && (ext::bits_of(last).sign_exp & 0x7fff) == 0x7fff ? t : last;
}

std::size_t stopped_line(char* out, const RunPlace& place, std::int32_t k, std::int32_t additions) {
  char t[decimal::kMaxFixedChars];
  const std::string_view t_text(t, decimal::format_fixed3(t, time_after(place.eps, additions), 0));
  std::size_t at = 0;
  if (k == 0) {
    at = put(out, at, "tarnwel: stopped at the start, before step 1 (t = ");
  } else {
    at = put(out, at, "tarnwel: stopped in step ");
    at = put_step(out, at, k);
    at = put(out, at, " of ");
    at = put_step(out, at, place.N);
    at = put(out, at, " (t = ");
  }
  at = put(out, at, t_text);
  return put(out, at, ")\n");
}

}  // namespace tarnwel
