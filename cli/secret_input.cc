#include "secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace zelcrypt {
namespace {

constexpr const char* kRootKeyVariable = "ZEL_ROOT_KEY";

// The value ZEL_ROOT_KEY had when the tool started; wiped at exit.
zel::SecretString& root_key_from_environment() {
  static zel::SecretString key;
  return key;
}

constexpr std::size_t kChunk = 4096;

// Appends what fd gives to out until end of input, or until a line end once
// first_line is set (a pipe may give more; the rest is left unused).
void read_into(int fd, zel::SecretString& out, bool first_line) {
  std::string_view::size_type scanned = 0;
  for (;;) {
    const std::size_t size = out.get().size();
    out.get().resize(size + kChunk);  // growth goes through the wiping allocator
    const ssize_t n = ::read(fd, out.get().data() + size, kChunk);
    if (n < 0 && errno == EINTR) {
      out.get().resize(size);
      continue;
    }
    if (n < 0) throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
    out.get().resize(size + static_cast<std::size_t>(n));
    if (n == 0) return;
    if (first_line && out.view().find('\n', scanned) != std::string_view::npos) return;
    scanned = out.get().size();
  }
}

// Keeps what comes before the first line end ("\n", "\r\n" or a lone final "\r").
void keep_first_line(zel::SecretString& text) {
  auto& value = text.get();
  const std::size_t end = value.find('\n');
  if (end != std::string::npos) value.resize(end);
  while (!value.empty() && value.back() == '\r') value.pop_back();
}

zel::SecretString read_line_from_terminal_or_pipe() {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::cerr << "root key: " << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  zel::SecretString line;
  try {
    read_into(STDIN_FILENO, line, true);
  } catch (...) {
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    throw;
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  keep_first_line(line);
  return line;
}

}  // namespace

zel::SecretString read_first_line(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  zel::SecretString line;
  try {
    read_into(fd, line, true);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  keep_first_line(line);
  return line;
}

void take_root_key_from_environment() {
  char* value = std::getenv(kRootKeyVariable);
  if (value == nullptr) return;
  const std::size_t length = std::strlen(value);
  root_key_from_environment() = zel::SecretString(std::string_view(value, length));
  OPENSSL_cleanse(value, length);
  unsetenv(kRootKeyVariable);
}

zel::SecretString read_root_key(const std::optional<std::string>& file) {
  zel::SecretString key;
  if (const std::string_view from_env = root_key_from_environment().view(); !from_env.empty()) {
    key = zel::SecretString(from_env);
  } else if (file) {
    key = read_first_line(*file);
  } else {
    key = read_line_from_terminal_or_pipe();
  }
  if (key.get().empty()) {
    throw std::runtime_error("no root key: set ZEL_ROOT_KEY, pass --root-key-file PATH or type it on standard input");
  }
  return key;
}

zel::SecretString read_stdin() {
  zel::SecretString text;
  read_into(STDIN_FILENO, text, false);
  return text;
}

}  // namespace zelcrypt
