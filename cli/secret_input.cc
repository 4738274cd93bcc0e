#include "secret_input.h"

#ifdef _WIN32
#include <windows.h>
#include <openssl/crypto.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace zelcrypt {
namespace {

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
  const std::size_t end = std::min(typed.find_first_of(L"\r\n"), typed.size());
  if (end > 0) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(end), nullptr, 0, nullptr, nullptr);
    line.get().resize(static_cast<std::size_t>(std::max(size, 0)));
    ::WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(end), line.get().data(), size, nullptr, nullptr);
  }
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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  zel::SecretString line;
  std::getline(in, line.get());
  drop_line_end(line.get());
  return line;
}

zel::SecretString read_root_key(const std::optional<std::string>& file) {
  zel::SecretString key;
  if (const char* from_env = std::getenv("ZEL_ROOT_KEY"); from_env != nullptr && *from_env != '\0') {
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
