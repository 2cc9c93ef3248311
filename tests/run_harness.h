// Runs the built tarnwel in a fresh temporary directory and collects what it left behind:
// exit status, standard output, error output and the table, byte for byte.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace harness {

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

// A directory of its own under the system's temporary directory, removed afterwards.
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
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class Console { kFile, kClosedPipe, kTerminal, kClosed };

struct Options {
  Console console = Console::kFile;
  std::optional<rlim_t> file_size_limit;                      // RLIMIT_FSIZE in the child
  std::function<void(const std::filesystem::path&)> prepare;  // runs before the program
};

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  std::string table;
  bool table_exists = false;
};

// Runs the program with input as the content of tarnwel.in (no file when nullopt).
inline Result run(const std::optional<std::string>& input, const Options& options = {}) {
  ScopedTempDir dir;
  if (input) write_file(dir.path() / "tarnwel.in", *input);
  if (options.prepare) options.prepare(dir.path());
  const std::string out_path = (dir.path() / "stdout").string();
  const std::string err_path = (dir.path() / "stderr").string();

  int pipe_fds[2] = {-1, -1};
  if (options.console == Console::kClosedPipe) {
    if (::pipe(pipe_fds) != 0) std::abort();
    ::close(pipe_fds[0]);  // the reader is gone before the program writes
  }
  // A pseudo-terminal in raw mode, so that its bytes are the program's own.
  int terminal = -1;
  std::string terminal_name;
  if (options.console == Console::kTerminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) std::abort();
    terminal_name = ::ptsname(terminal);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.console == Console::kClosedPipe) out_fd = pipe_fds[1];
    if (options.console == Console::kTerminal) {
      out_fd = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
      struct termios raw;
      ::tcgetattr(out_fd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(out_fd, TCSANOW, &raw);
    }
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (options.console == Console::kClosed) {
      ::close(1);
      ::close(2);
    }
    // SIGXFSZ stays at its default, as a shell leaves it: the program must cope with that.
    ::signal(SIGXFSZ, SIG_DFL);
    if (options.file_size_limit) {
      struct rlimit lim = {*options.file_size_limit, *options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::execl(TARNWEL_BINARY, "tarnwel", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  std::string from_terminal;
  if (terminal >= 0) {
    // Read until the program has exited and its side of the terminal is closed (EIO).
    char buf[4096];
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);) {
      if (n > 0) from_terminal.append(buf, static_cast<std::size_t>(n));
    }
    ::close(terminal);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);

  Result result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = terminal >= 0 ? from_terminal : read_file(out_path);
  result.err = read_file(err_path);
  const auto table = dir.path() / "tarnwel.out";
  result.table_exists = std::filesystem::is_regular_file(table);
  if (result.table_exists) result.table = read_file(table);
  return result;
}

// The table's lines, each without its CR LF.
inline std::vector<std::string> rows(const std::string& table) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = table.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(table.substr(from, at - from));
  }
  return lines;
}

}  // namespace harness
