#include "secret_input.h"

#include "console.h"

#include <openssl/crypto.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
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

#ifdef _WIN32

zel::SecretString read_line_from_terminal_or_pipe() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  zel::SecretString line;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &saved)) {
    std::getline(std::cin, line.get());
    drop_line_end(line.get());
    return line;
  }
  std::cerr << "root key: " << std::flush;
  ::SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  // Read as UTF-16 from the console itself: reading bytes would follow the
  // console's input code page, which may not hold every character typed.
  std::wstring typed;
  typed.reserve(4096);  // no reallocation leaves a copy behind
  wchar_t buffer[256];
  DWORD n = 0;
  while (typed.size() + 256 <= typed.capacity() && ::ReadConsoleW(input, buffer, 256, &n, nullptr) && n > 0) {
    typed.append(buffer, n);
    if (typed.find(L'\n') != std::wstring::npos) break;
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  ::SetConsoleMode(input, saved);
  std::cerr << '\n';
  append_utf8(std::wstring_view(typed).substr(0, typed.find_first_of(L"\r\n")), line.get());
  OPENSSL_cleanse(typed.data(), typed.capacity() * sizeof(wchar_t));
  return line;
}

#else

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

#endif

}  // namespace

zel::SecretString read_first_line(const std::string& path) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  zel::SecretString line;
  std::getline(in, line.get());
  drop_line_end(line.get());
  return line;
}

void take_root_key_from_environment() {
#ifdef _WIN32
  // The wide environment block is what children inherit and holds the key
  // unchanged; the C runtime's narrow copy is in the ANSI code page.
  const wchar_t* name = L"ZEL_ROOT_KEY";
  if (const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0); size > 0) {
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    append_utf8(std::wstring_view(value).substr(0, length), root_key_from_environment().get());
    OPENSSL_cleanse(value.data(), value.size() * sizeof(wchar_t));
  }
  if (char* narrow = std::getenv(kRootKeyVariable)) OPENSSL_cleanse(narrow, std::strlen(narrow));
  _putenv_s(kRootKeyVariable, "");
  ::SetEnvironmentVariableW(name, nullptr);
#else
  char* value = std::getenv(kRootKeyVariable);
  if (value == nullptr) return;
  const std::size_t length = std::strlen(value);
  root_key_from_environment().get().assign(value, length);
  OPENSSL_cleanse(value, length);
  unsetenv(kRootKeyVariable);
#endif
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
