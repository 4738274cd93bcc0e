#include "secret_input.h"

#include <fcntl.h>
#include <openssl/crypto.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <iostream>
#include <stdexcept>

#include "console.h"
#include "zel/text.h"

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
// first_line is set (a pipe may give more; the rest is left unused). Past
// `limit` bytes (of the whole input, or before the first line end) it stops
// with too_long, so that /dev/zero or a runaway pipe cannot eat the memory.
template <class TooLong>
void read_into(int fd, zel::SecretString& out, bool first_line, std::size_t limit, const TooLong& too_long) {
  std::string_view::size_type scanned = 0;
  for (;;) {
    const std::size_t size = out.get().size();
    if (size > limit) throw too_long();
    out.get().resize(size + kChunk);  // growth goes through the wiping allocator
    const long n = read_some(fd, out.get().data() + size, kChunk);
    if (n < 0 && errno == EINTR) {
      out.get().resize(size);
      continue;
    }
    if (n < 0) throw std::runtime_error(std::string("cannot read: ") + std::strerror(errno));
    out.get().resize(size + static_cast<std::size_t>(n));
    if (n == 0) return;
    if (first_line) {
      const std::size_t end = out.view().find('\n', scanned);
      if (end != std::string_view::npos) {
        if (end > limit) throw too_long();
        return;
      }
    }
    scanned = out.get().size();
  }
}

UsageError root_key_too_long() {
  return UsageError("the root key is longer than " + std::to_string(kMaxRootKeyBytes) + " bytes");
}

// Keeps what comes before the first line end ("\n", "\r\n" or a lone final "\r").
void keep_first_line(zel::SecretString& text) {
  auto& value = text.get();
  const std::size_t end = value.find('\n');
  if (end != std::string::npos) value.resize(end);
  while (!value.empty() && value.back() == '\r') value.pop_back();
}

#ifdef _WIN32

// The console and its mode from before the prompt turned echo off, for the
// handler below.
HANDLE prompt_input = nullptr;
DWORD mode_before_prompt = 0;

// Ctrl-C or Ctrl-Break at the prompt must not leave the console without
// echo: put the mode back, then let the default handler end the tool.
BOOL WINAPI restore_echo(DWORD) {
  ::SetConsoleMode(prompt_input, mode_before_prompt);
  return FALSE;
}

zel::SecretString read_line_from_terminal_or_pipe() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  zel::SecretString line;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &saved)) {
    read_into(kStandardInput, line, true, kMaxRootKeyBytes, root_key_too_long);
    keep_first_line(line);
    return line;
  }
  std::cerr << "root key: " << std::flush;
  prompt_input = input;
  mode_before_prompt = saved;
  ::SetConsoleCtrlHandler(restore_echo, TRUE);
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
  ::SetConsoleCtrlHandler(restore_echo, FALSE);
  std::cerr << '\n';
  append_utf8(std::wstring_view(typed).substr(0, typed.find_first_of(L"\r\n")), line.get());
  OPENSSL_cleanse(typed.data(), typed.capacity() * sizeof(wchar_t));
  return line;
}

#else

// The terminal's settings from before the prompt turned echo off, for the
// signal handler below.
termios settings_before_prompt{};

// A signal that ends the tool at the prompt must not leave the terminal
// without echo: put the settings back, then die of the signal, whose default
// action SA_RESETHAND has restored (raised now, it lands when this returns).
void restore_echo_and_end(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_prompt);
  raise(signal);
}

// Echo off on the terminal while the root key is typed, and back on however
// the prompt ends: by return, by exception or by one of the signals that end
// a program at a terminal.
class EchoOff {
 public:
  EchoOff() {
    tcgetattr(kStandardInput, &settings_before_prompt);
    struct sigaction restoring = {};
    restoring.sa_handler = restore_echo_and_end;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    for (int signal : kSignals) sigaddset(&restoring.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      sigaction(kSignals[i], nullptr, &former_[i]);
      // A signal the tool was started to ignore (nohup) stays ignored.
      if (former_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &restoring, nullptr);
    }
    termios quiet = settings_before_prompt;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(kStandardInput, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    tcsetattr(kStandardInput, TCSAFLUSH, &settings_before_prompt);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &former_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction former_[std::size(kSignals)];
};

zel::SecretString read_line_from_terminal_or_pipe() {
  zel::SecretString line;
  if (isatty(STDIN_FILENO) == 1) {
    std::cerr << "root key: " << std::flush;
    {
      const EchoOff echo_off;
      read_into(kStandardInput, line, true, kMaxRootKeyBytes, root_key_too_long);
    }
    std::cerr << '\n';
  } else {
    read_into(kStandardInput, line, true, kMaxRootKeyBytes, root_key_too_long);
  }
  keep_first_line(line);
  return line;
}

#endif

// Reads from the file at `path` into a buffer.
template <class Read>
zel::SecretString read_from(const std::string& path, const Read& read) {
  zel::SecretString text;
#ifdef _WIN32
  const int fd = _wopen(path_from_utf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  const auto close = _close;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto close = ::close;
#endif
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  try {
    read(fd, text);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  return text;
}

auto too_long(const std::string& what, std::size_t limit) {
  return [&what, limit] { return UsageError(what + " is longer than " + std::to_string(limit) + " bytes"); };
}

}  // namespace

zel::SecretString read_first_line(const std::string& path, std::size_t limit, const std::string& what) {
  zel::SecretString line = read_from(path, [&](int fd, zel::SecretString& out) {
    read_into(fd, out, true, limit, too_long(what, limit));
  });
  keep_first_line(line);
  return line;
}

zel::SecretString read_whole(const std::string& path, std::size_t limit, const std::string& what) {
  const auto read = [&](int fd, zel::SecretString& out) { read_into(fd, out, false, limit, too_long(what, limit)); };
  if (path != "-") return read_from(path, read);
  zel::SecretString text;
  read(kStandardInput, text);
  return text;
}

bool root_key_comes_from_stdin(const std::optional<std::string>& file) {
  return !file && root_key_from_environment().view().empty();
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
  if (file) {
    key = read_first_line(*file, kMaxRootKeyBytes, "the root key in " + *file);
  } else if (const std::string_view from_env = root_key_from_environment().view(); !from_env.empty()) {
    key = zel::SecretString(from_env);
  } else {
    key = read_line_from_terminal_or_pipe();
  }
  if (key.get().empty()) {
    throw std::runtime_error("no root key: pass --root-key-file PATH, set ZEL_ROOT_KEY or type it on standard input");
  }
  // The Python modules take the root key as a str: no key that one cannot hold is accepted here.
  if (key.view().size() > kMaxRootKeyBytes) throw root_key_too_long();
  if (key.view().find('\0') != std::string_view::npos) throw UsageError("the root key holds a NUL byte");
  if (!zel::text::is_utf8_surrogatepass(key.view())) throw UsageError("the root key is not UTF-8 text");
  return key;
}

zel::SecretString read_stdin() {
  zel::SecretString text;
  read_into(kStandardInput, text, false, kMaxStandardInputBytes, [] {
    return std::runtime_error("standard input is longer than " + std::to_string(kMaxStandardInputBytes >> 20) +
                              " MiB");
  });
  return text;
}

// Far deeper than any call of the tool reaches, far below any thread's stack size.
constexpr std::size_t kUsedStackBytes = std::size_t{128} << 10;

#if defined(__GNUC__)
__attribute__((noinline))
#elif defined(_MSC_VER)
__declspec(noinline)
#endif
void wipe_stack_below() {
  char area[kUsedStackBytes];
  OPENSSL_cleanse(area, sizeof area);
}

}  // namespace zelcrypt
