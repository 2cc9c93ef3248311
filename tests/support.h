// What the tests and the benchmarks share: values compared bit for bit, the known state after
// 1000 steps, the worked example's start and its table, a temporary folder, and a runner
// that starts a built program in such a folder and collects what it left behind.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/extended.h"
#include "core/orbit_run.h"

namespace support {

// ---- values bit for bit ----

using ext::same_bits;

// An extended value written as its bits.
struct Bits80 {
  std::uint16_t sign_exp;
  std::uint64_t mant;
  ext::Real value() const { return ext::from_bits({mant, sign_exp}); }
};

inline bool has_bits(ext::Real x, Bits80 b) {
  return same_bits(x, b.value());
}

// ---- the worked example out of the plane ----

// Its input, as examples/tarnwel.in holds it on one line, and its time step.
// The introductory banner, as the console gets it.
inline constexpr char kBanner[] =
    "\r\n\r\n\r\nNumerical integration of the movement of a star\r\n"
    "in the Galaxy starting from the neighbourhood of the Sun\r\n"
    "given its initial position and velocity in the system (r,z)\r\n"
    "References: Lectures on Physics Vol 1 pag. 9-6\r\n"
    "Galactic model: two-author article, 1987, The Astronomical Journal Vol 94, 666\r\n\r\n"
    "Input Data: ASCII file 'tarnwel.in' with the following format:\r\n"
    "  r,z = the galactic cilindrical coordinates of the star at t=0\r\n"
    "  vr,vz = the galactic velocities of the star at t=0\r\n"
    "  eps = the time integration step\r\n"
    "  N = number of steps\r\n"
    "  S = step write\r\n\r\n"
    "Output Data: ASCII file 'tarnwel.out' with the following format:\r\n"
    "  i = current step\r\n"
    "  t = current moment of time\r\n"
    "  r,z = the galactic coordinates of the star at t\r\n"
    "  vr,vz = the galactic velocities  of the star  at t+eps/2\r\n"
    "  ar,az = the galactic accelerations of the star at t\r\n\r\n";

inline constexpr char kExampleInput[] = "8 0.5 10 -20 0.01 10 3\n";
#if TARNWEL_X87_EXTENDED
inline constexpr ext::Real kExampleEps = 0.01L;
#else
inline constexpr ext::Real kExampleEps = ext::from_bits({0xa3d70a3d70a3d70aull, 0x3ff8});
#endif

// The orbit from (8, 0.5) with velocity (10, -20), after its first half kick with kExampleEps.
inline tarnwel::Orbit example_start() {
  tarnwel::Orbit o;
  o.r = ext::from_double(8);
  o.z = ext::from_double(0.5);
  o.vr = ext::from_double(10);
  o.vz = ext::from_double(-20);
  tarnwel::start(o, galaxy::kDefaultModel, kExampleEps);
  return o;
}

// t r z vr vz ar az after 1000 steps of kExampleEps from example_start().
inline constexpr Bits80 kThousandSteps[7] = {
    {0x4002, 0xa00000000000008cull},  // 10
    {0x4002, 0xcd3f2fbfb34d9726ull},  // 12.8279264
    {0xbffd, 0xc079126489840059ull},  // -0.3759237049
    {0x4002, 0xf7c8f94ae3ca6b6bull},  // 15.48656587
    {0x4003, 0xc30bc8be96688ca7ull},  // 24.38075398
    {0xc008, 0x97c49039fdc195f0ull},  // -607.0713029
    {0x4007, 0xe84099d97607d671ull},  // 464.5046951
};

// The table tarnwel writes for kExampleInput: the rows 0, 2, 5 and 8.
inline constexpr char kExampleTable[] =
    "   0   0.000   8.000   0.500     18.268    -28.976   1653.675  -1795.275\r\n"
    "   2   0.020   8.492  -0.187     40.053    -30.754    907.252    894.835\r\n"
    "   5   0.050   9.858  -0.701     50.915      8.072     87.996   1179.215\r\n"
    "   8   0.080  11.323  -0.181     41.489     30.004   -465.674    409.979\r\n";

// The first row of a run in the plane from r = 8 at rest with eps = 0.001.
inline constexpr char kPlaneFirstRow[] =
    "   0   0.000   8.000   0.000      0.739      0.000   1478.059     -0.000\r\n";

// ---- files and folders ----

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A folder of its own under the system's temporary folder, removed afterwards.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The table's lines, each without its CR LF.
inline std::vector<std::string> rows(const std::string& table) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = table.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(table.substr(from, at - from));
  }
  return lines;
}

// The console's last line without its CR LF: in a run cut short, its last step's number.
inline std::string last_step_line(const std::string& console) {
  if (!console.ends_with("\r\n")) return "";
  const std::size_t end = console.size() - 2;
  const std::size_t from = end == 0 ? std::string::npos : console.rfind("\r\n", end - 1);
  const std::size_t start = from == std::string::npos ? 0 : from + 2;
  return console.substr(start, end - start);
}

// ---- running a built program ----

// Where the program's standard output goes: a file, a pipe whose reader is gone, a
// pseudo-terminal, nowhere (standard output and error output closed, or standard output
// alone), the full device, or a pipe or a pseudo-terminal whose reader is there but reads
// nothing until the program has ended (what it then finds is the outcome's out).
enum class Console {
  kFile,
  kClosedPipe,
  kTerminal,
  kClosed,
  kClosedStdout,
  kFull,
  kStalledPipe,
  kStalledTerminal
};

struct Options {
  std::vector<std::string> args;  // after the program's name
  Console console = Console::kFile;
  // RLIMIT_FSIZE in the child. SIGXFSZ stays at its default, as a shell leaves it.
  std::optional<rlim_t> file_size_limit;
  // RLIMIT_CPU in the child, in seconds: the soft limit (SIGXCPU) and the hard one (SIGKILL).
  std::optional<std::pair<rlim_t, rlim_t>> cpu_limit;
  std::function<void(const std::filesystem::path&)> prepare;  // runs before the program
  // Standard output, or error output, to this file of the folder instead (opened as a shell's
  // > does, >> with append, or <> with read_write); the outcome's out or err is then empty.
  std::string stdout_file, stderr_file;
  bool append = false;
  bool read_write = false;
  // Signals the program inherits as ignored (nohup's SIGHUP, trap '' INT), and as blocked
  // (a parent that masked them before it started the program).
  std::vector<int> ignored;
  std::vector<int> blocked;
  // Runs beside the program, on a thread of its own, with its process id and folder: to
  // send it signals while it runs. The process is not reaped before it returns (see
  // has_ended).
  std::function<void(pid_t, const std::filesystem::path&)> while_running;
  // The handshake (platform/test_pause.h): the program pauses at the point of this name, and
  // while_paused runs beside it once it has, with go, which lets it go on (called after
  // while_paused returns if it has not been); a signal that stops the program ends it too. The
  // outcome's paused says whether the point was reached.
  std::string pause_at;
  std::function<void(pid_t, const std::filesystem::path&, const std::function<void()>& go)>
      while_paused;
};

// The signals a shell leaves at their default in a program it starts.
inline constexpr int kShellDefaults[] = {SIGXFSZ, SIGINT,  SIGTERM, SIGHUP,   SIGPIPE,
                                         SIGFPE,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGXCPU,
                                         SIGALRM, SIGPROF, SIGCHLD, SIGVTALRM};

// The program started by run_in has ended (it may not have been reaped yet).
inline bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  bool paused = false;  // the pause asked for was reached
};

// The descriptor of the handshake in the program.
inline constexpr int kPauseFd = 9;

// The test's end of the handshake: waits for the program's "<point>\n" (false if the
// program ended first), then runs while_paused and lets the program go on.
inline bool handshake(int fd, pid_t pid, const std::filesystem::path& dir, const Options& options) {
  std::string got;
  char c;
  for (ssize_t n; got.size() < 64 && (n = ::read(fd, &c, 1)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += c;
    if (c == '\n') break;
  }
  if (got != options.pause_at + "\n") return false;
  bool gone = false;
  const std::function<void()> go = [fd, &gone] {
    if (!gone) (void)!::send(fd, "g", 1, MSG_NOSIGNAL);
    gone = true;
  };
  if (options.while_paused) options.while_paused(pid, dir, go);
  go();
  return true;
}

// Runs binary in dir with options, standard input from /dev/null; its standard output and
// error output go to the files ".stdout" and ".stderr" of dir, which are read back.
inline Outcome run_in(const std::filesystem::path& dir, const char* binary,
                      const Options& options = {}) {
  if (options.prepare) options.prepare(dir);
  const std::string out_path = (dir / ".stdout").string();
  const std::string err_path = (dir / ".stderr").string();

  const bool stalled =
      options.console == Console::kStalledPipe || options.console == Console::kStalledTerminal;
  int pipe_fds[2] = {-1, -1};
  if (options.console == Console::kClosedPipe || options.console == Console::kStalledPipe) {
    if (::pipe(pipe_fds) != 0) std::abort();
    if (options.console == Console::kClosedPipe) {
      ::close(pipe_fds[0]);  // the reader is gone before the program writes
      pipe_fds[0] = -1;
    }
  }
  // A pseudo-terminal in raw mode, so that its bytes are the program's own.
  int terminal = -1;
  std::string terminal_name;
  if (options.console == Console::kTerminal || options.console == Console::kStalledTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) std::abort();
    terminal_name = ::ptsname(terminal);
  }
  std::vector<std::string> arg_copies = options.args;
  std::vector<char*> argv = {const_cast<char*>(binary)};
  for (std::string& arg : arg_copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pause_fds[2] = {-1, -1};
  if (!options.pause_at.empty() &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pause_fds) != 0)
    std::abort();

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (pause_fds[1] >= 0) {
      ::dup2(pause_fds[1], kPauseFd);  // without close-on-exec
      ::setenv("TARNWEL_TEST_PAUSE", options.pause_at.c_str(), 1);
      ::setenv("TARNWEL_TEST_FD", std::to_string(kPauseFd).c_str(), 1);
    }
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int redirect = options.read_write
                             ? O_RDWR | O_CREAT
                             : O_WRONLY | O_CREAT | (options.append ? O_APPEND : O_TRUNC);
    int out_fd = options.stdout_file.empty()
                     ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                     : ::open(options.stdout_file.c_str(), redirect, 0644);
    if (pipe_fds[1] >= 0) out_fd = pipe_fds[1];
    if (options.console == Console::kFull) out_fd = ::open("/dev/full", O_WRONLY);
    if (terminal >= 0) {
      out_fd = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
      struct termios raw;
      ::tcgetattr(out_fd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(out_fd, TCSANOW, &raw);
    }
    const int err_fd = options.stderr_file.empty()
                           ? ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                           : ::open(options.stderr_file.c_str(), redirect, 0644);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (options.console == Console::kClosed) {
      ::close(1);
      ::close(2);
    }
    if (options.console == Console::kClosedStdout) ::close(1);
    // The dispositions a shell gives a program it starts, whatever this process has.
    for (int sig : kShellDefaults) ::signal(sig, SIG_DFL);
    for (int sig : options.ignored) ::signal(sig, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : options.blocked) sigaddset(&mask, sig);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (options.file_size_limit) {
      struct rlimit lim = {*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.cpu_limit) {
      struct rlimit lim = {options.cpu_limit->first, options.cpu_limit->second};
      ::setrlimit(RLIMIT_CPU, &lim);
    }
    ::execv(binary, argv.data());
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (pause_fds[1] >= 0) ::close(pause_fds[1]);
  std::thread beside, pauser;
  bool paused = false;
  if (options.while_running) beside = std::thread(options.while_running, pid, dir);
  if (pause_fds[0] >= 0) {
    pauser = std::thread([&paused, fd = pause_fds[0], pid, &dir, &options] {
      paused = handshake(fd, pid, dir, options);
      ::close(fd);
    });
  }
  if (stalled) {
    siginfo_t ended;
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
  }
  std::string from_terminal;
  const int reader = terminal >= 0 ? terminal : pipe_fds[0];
  if (reader >= 0) {
    // Read until the program has exited and its side of the terminal is closed (EIO).
    char buf[4096];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);) {
      if (n > 0) from_terminal.append(buf, static_cast<std::size_t>(n));
    }
    ::close(reader);
  }
  int wstatus = 0;
  // The process stays unreaped until the threads beside it are done, so that their signals
  // cannot reach another process that took the number.
  for (std::thread* t : {&beside, &pauser}) {
    if (!t->joinable()) continue;
    siginfo_t ended;
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
    t->join();
  }
  ::waitpid(pid, &wstatus, 0);

  Outcome outcome;
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.out = reader >= 0 ? from_terminal : read_file(out_path);
  outcome.err = read_file(err_path);
  outcome.paused = paused;
  std::error_code ignored;
  std::filesystem::remove(out_path, ignored);
  std::filesystem::remove(err_path, ignored);
  return outcome;
}

#ifdef TARNWEL_BINARY
// A run of tarnwel: what run_in collects, and the table it left.
struct Result : Outcome {
  std::string table;
  bool table_exists = false;
};

// Runs tarnwel in a fresh temporary folder with input as the content of tarnwel.in (no file
// when nullopt).
inline Result run(const std::optional<std::string>& input, const Options& options = {}) {
  ScopedTempDir dir;
  if (input) write_file(dir.path() / "tarnwel.in", *input);
  Result result;
  static_cast<Outcome&>(result) = run_in(dir.path(), TARNWEL_BINARY, options);
  const auto table = dir.path() / "tarnwel.out";
  result.table_exists = std::filesystem::is_regular_file(table);
  if (result.table_exists) result.table = read_file(table);
  return result;
}
#endif

}  // namespace support
