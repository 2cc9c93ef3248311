// The tests' handshake with the program, so that a test meets a run at a known point rather
// than after a delay that may or may not reach it. With TARNWEL_TEST_PAUSE=<point> and
// TARNWEL_TEST_FD=<descriptor> in the environment, the program, the first time it reaches
// the point of that name, writes "<point>\n" on the descriptor and waits until it reads a
// byte from it or finds its end (a signal's handler does not end the wait; one that stops the
// program stops it there); then it goes on. Always
// compiled in, so that the tests run the program as shipped; without the variables each
// point costs one load and compare.
//
// The points: "starting" (about to open the input), "reading" (the input open, its record
// not yet read), "opening" (about to open the table), "opened" (the table open, not yet
// emptied), "running" (about to take step 1), "ended" (the last step done, the table not yet
// closed: what the run handed over written out), and "blocked-stdout" or "blocked-file" (a
// write finds standard output, or another descriptor, with no room: the write that follows
// blocks); tarnwel-plot's "picture-temporary" (the picture's temporary file made, nothing
// written to it yet).
#pragma once

#include <atomic>

namespace test_pause {

// Reads the two variables; the first thing the program does (getenv is no call for a
// signal handler or a second thread).
void init();

namespace detail {
inline std::atomic<const char*> g_point{nullptr};  // the point asked for, until reached
void pause_here(const char* point);
}  // namespace detail

// A pause is still to come (for a point whose own test costs more than this load, such as
// "blocked-...").
inline bool armed() {
  return detail::g_point.load(std::memory_order_relaxed) != nullptr;
}

// Point name is reached.
inline void at(const char* point) {
  if (armed()) [[unlikely]]
    detail::pause_here(point);
}

}  // namespace test_pause
