#include "platform/test_pause.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace test_pause {
namespace {
int g_fd = -1;
}  // namespace

void init() {
  const char* point = ::getenv("TARNWEL_TEST_PAUSE");
  const char* fd = ::getenv("TARNWEL_TEST_FD");
  if (point == nullptr || fd == nullptr || *point == '\0') return;
  char* end = nullptr;
  const long n = ::strtol(fd, &end, 10);
  if (*end != '\0' || n < 0 || n > 1024) return;
  g_fd = static_cast<int>(n);
  detail::g_point.store(point, std::memory_order_relaxed);
}

namespace detail {

void pause_here(const char* point) {
  const char* wanted = g_point.load(std::memory_order_relaxed);
  if (wanted == nullptr || ::strcmp(wanted, point) != 0) return;
  // Once: the first thread to get here takes it.
  if (!g_point.compare_exchange_strong(wanted, nullptr, std::memory_order_relaxed)) return;
  const std::size_t n = ::strlen(point);
  char line[64];
  if (n + 1 > sizeof line) return;
  ::memcpy(line, point, n);
  line[n] = '\n';
  if (::write(g_fd, line, n + 1) != static_cast<ssize_t>(n + 1)) return;
  // A byte or the end: on. A signal's handler does not end the wait: one that the program
  // takes as ignored (a SIGFPE sent while SIGFPE was ignored at the start) returns from it
  // as any other does, and the run would go on before the test's next signal came.
  char go;
  while (::read(g_fd, &go, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace detail
}  // namespace test_pause
