#include "secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace zelcrypt {
namespace {

constexpr const char* kRootKeyVariable = "ZEL_ROOT_KEY";

// The value ZEL_ROOT_KEY had when the tool started; wiped at exit.
zel::SecretString& root_key_from_environment() {
  static zel::SecretString key;
  return key;
}

void drop_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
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
  std::getline(std::cin, line.get());
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  drop_line_end(line.get());
  return line;
}

}  // namespace

zel::SecretString read_first_line(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  zel::SecretString line;
  std::getline(in, line.get());
  drop_line_end(line.get());
  return line;
}

void take_root_key_from_environment() {
  char* value = std::getenv(kRootKeyVariable);
  if (value == nullptr) return;
  const std::size_t length = std::strlen(value);
  root_key_from_environment().get().assign(value, length);
  OPENSSL_cleanse(value, length);
  unsetenv(kRootKeyVariable);
}

zel::SecretString read_root_key(const std::optional<std::string>& file) {
  zel::SecretString key;
  if (const std::string& from_env = root_key_from_environment().get(); !from_env.empty()) {
    key.get() = from_env;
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

std::string read_stdin() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

}  // namespace zelcrypt
