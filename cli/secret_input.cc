#include "secret_input.h"

#include <fcntl.h>
#include <openssl/crypto.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "console.h"

namespace zelcrypt {
namespace {

#ifdef _WIN32
constexpr int kStandardInput = 0;
long read_some(int fd, char* data, std::size_t size) { return _read(fd, data, static_cast<unsigned>(size)); }
#else
constexpr int kStandardInput = STDIN_FILENO;
long read_some(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }
#endif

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
    const long n = read_some(fd, out.get().data() + size, kChunk);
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

#ifdef _WIN32

zel::SecretString read_line_from_terminal_or_pipe() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  zel::SecretString line;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &saved)) {
    read_into(kStandardInput, line, true);
    keep_first_line(line);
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
    tcgetattr(kStandardInput, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(kStandardInput, TCSAFLUSH, &quiet);
  }
  zel::SecretString line;
  try {
    read_into(kStandardInput, line, true);
  } catch (...) {
    if (terminal) tcsetattr(kStandardInput, TCSAFLUSH, &saved);
    throw;
  }
  if (terminal) {
    tcsetattr(kStandardInput, TCSAFLUSH, &saved);
    std::cerr << '\n';
  }
  keep_first_line(line);
  return line;
}

#endif

}  // namespace

zel::SecretString read_first_line(const std::string& path) {
#ifdef _WIN32
  const int fd = _wopen(path_from_utf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  const auto close = _close;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto close = ::close;
#endif
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  zel::SecretString line;
  try {
    read_into(fd, line, true);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  keep_first_line(line);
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
  root_key_from_environment() = zel::SecretString(std::string_view(value, length));
  OPENSSL_cleanse(value, length);
  unsetenv(kRootKeyVariable);
#endif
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
  read_into(kStandardInput, text, false);
  return text;
}

}  // namespace zelcrypt
