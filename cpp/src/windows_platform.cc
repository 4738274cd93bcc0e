// The real platform on Windows. Commands are started with CreateProcessW (no
// shell, no window) inside a job object, so a time-out ends the child and
// everything it started; each pipe is drained by its own thread, so a chatty
// standard error can never block a child we read through standard output.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host_messages.h"
#include "platform_internal.h"
#include "zel/platform.h"

namespace zel::platform {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset(other.h_);
      other.h_ = nullptr;
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// The system's text for an error code, as Python's OSError shows it: no
// trailing line end or full stop.
std::string system_message(DWORD code);

std::string win_error(DWORD code) { return host_messages::win_error(code, system_message(code)); }

FailureKind kind_of(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FailureKind::not_found : FailureKind::other;
}

std::wstring widen(const std::string& s) {
  if (s.find('\0') != std::string::npos) throw Failure(FailureKind::other, "embedded null character");
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) throw Failure(FailureKind::other, "not UTF-8: " + text::repr(s));
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// UTF-16 to UTF-8; false when it holds a lone surrogate.
bool to_utf8(const wchar_t* w, std::size_t size, std::string& out) {
  out.clear();
  if (size == 0) return true;
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, static_cast<int>(size), nullptr, 0, nullptr,
                                      nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return true;
}

std::string narrow(const std::wstring& w) {
  std::string out;
  if (!to_utf8(w.data(), w.size(), out)) throw Failure(FailureKind::other, host_messages::codec_cannot("utf-8", "encode: surrogates not allowed"));
  return out;
}

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : L"Unknown error";
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' ||
                              message.back() == L'.')) {
    message.pop_back();
  }
  std::string out;
  return to_utf8(message.data(), message.size(), out) ? out : std::string("Unknown error");
}

// Command output as Python's text-mode pipes read it here: UTF-16LE when it
// starts with that byte-order mark (wmic writes so when redirected), else the
// ANSI code page; strict either way.
std::string decode_ansi(const std::string& raw) {
  const UINT code_page = ::GetACP();
  if (code_page == CP_UTF8 || raw.empty()) {
    require_utf8(raw);
    return raw;
  }
  const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, raw.data(), static_cast<int>(raw.size()),
                                      nullptr, 0);
  if (n <= 0) {
    throw Failure(FailureKind::other, host_messages::codec_cannot("cp" + std::to_string(code_page), "decode the output"));
  }
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, raw.data(), static_cast<int>(raw.size()), w.data(), n);
  return narrow(w);
}

std::string decode_output(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    const std::size_t units = (raw.size() - 2) / 2;
    if ((raw.size() - 2) % 2 != 0) {
      throw Failure(FailureKind::other, host_messages::codec_cannot("utf-16-le", "decode byte in position " +
                                                                               std::to_string(raw.size() - 1) +
                                                                               ": truncated data"));
    }
    std::wstring w(units, L'\0');
    std::memcpy(w.data(), raw.data() + 2, units * 2);
    std::string text;
    if (!to_utf8(w.data(), w.size(), text)) {
      throw Failure(FailureKind::other, host_messages::codec_cannot("utf-16-le", "decode: illegal UTF-16 surrogate"));
    }
    return detail::normalise_line_ends(std::move(text));
  }
  return detail::normalise_line_ends(decode_ansi(raw));
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_absolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'));
}

std::wstring system_folder(UINT (*query)(wchar_t*, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = query(buffer, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

UINT system_directory(wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }
UINT windows_directory(wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }

// CreateProcess's search without its riskiest step: the system folder, the
// Windows folder, then the absolute folders of PATH, never the current
// folder (where a planted wmic.exe would otherwise win). A name without an
// extension gets ".exe", as CreateProcess gives it.
std::wstring find_program(const std::string& program) {
  std::wstring name = widen(program);
  const std::size_t base = name.find_last_of(L"\\/:");
  const std::size_t start = base == std::wstring::npos ? 0 : base + 1;
  if (name.find(L'.', start) == std::wstring::npos) name += L".exe";
  if (base != std::wstring::npos) {
    if (is_file(name)) return name;
    throw Failure(FailureKind::not_found, win_error(ERROR_FILE_NOT_FOUND));
  }
  std::vector<std::wstring> folders = {system_folder(system_directory), system_folder(windows_directory)};
  std::vector<wchar_t> path(32768);
  const DWORD n = ::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  if (n > 0 && n < path.size()) {
    std::wstring rest(path.data(), n);
    for (std::size_t from = 0; from <= rest.size();) {
      std::size_t to = rest.find(L';', from);
      if (to == std::wstring::npos) to = rest.size();
      std::wstring folder = rest.substr(from, to - from);
      folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
      if (is_absolute(folder)) folders.push_back(folder);
      from = to + 1;
    }
  }
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    const bool separated = folder.back() == L'\\' || folder.back() == L'/';
    std::wstring candidate = folder + (separated ? L"" : L"\\") + name;
    if (is_file(candidate)) return candidate;
  }
  throw Failure(FailureKind::not_found, win_error(ERROR_FILE_NOT_FOUND));
}

// One argument as the Microsoft C runtime splits a command line: quoted when
// empty or holding white space or quotes; backslashes doubled only before a
// quote or the closing quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

struct Pipe {
  Handle read, write;
};

// Both ends start inheritable; only the child's end stays so, and the child
// inherits it only because it is in the handle list.
void open_pipe(Pipe& p) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &inheritable, 0)) throw Failure(FailureKind::other, win_error(::GetLastError()));
  p.read.reset(r);
  p.write.reset(w);
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
}

// Reads one pipe to its end on a thread of its own.
class Drain {
 public:
  Drain(HANDLE pipe, bool keep) : pipe_(pipe), keep_(keep) {
    thread_.reset(::CreateThread(nullptr, 0, &Drain::run, this, 0, nullptr));
    if (thread_.get() == nullptr) throw Failure(FailureKind::other, win_error(::GetLastError()));
  }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  // A drain never outlives its data: a read that the end of the pipe does
  // not finish (a process outside the job holds the other end) is cancelled.
  ~Drain() {
    if (::WaitForSingleObject(thread_.get(), 2000) != WAIT_OBJECT_0) {
      ::CancelSynchronousIo(thread_.get());
      ::WaitForSingleObject(thread_.get(), INFINITE);
    }
  }
  HANDLE thread() const { return thread_.get(); }
  std::string& data() { return data_; }
  // The output passed kMaxOutputBytes; the drain stopped reading.
  bool overflowed() const { return overflowed_; }

 private:
  static DWORD WINAPI run(void* self) {
    auto* d = static_cast<Drain*>(self);
    std::vector<char> buffer(65536);
    DWORD n = 0;
    // A zero-byte write arrives as a zero-byte read: only failure ends it.
    while (::ReadFile(d->pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      if (!d->keep_) continue;
      if (d->data_.size() + n > kMaxOutputBytes) {
        d->overflowed_ = true;
        break;
      }
      d->data_.append(buffer.data(), n);
    }
    return 0;
  }

  HANDLE pipe_;
  bool keep_;
  std::string data_;
  std::atomic<bool> overflowed_{false};
  Handle thread_;
};

class AttributeList {
 public:
  explicit AttributeList(const std::vector<HANDLE>& inherited) : handles_(inherited) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      throw Failure(FailureKind::other, win_error(::GetLastError()));
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      throw Failure(FailureKind::other, win_error(::GetLastError()));
    }
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The environment block a command starts with: this process's own, without
// the root key (a host may hold ZEL_ROOT_KEY in its environment).
std::wstring child_environment() {
  std::wstring block;
  wchar_t* const strings = ::GetEnvironmentStringsW();
  if (strings == nullptr) throw Failure(FailureKind::other, win_error(::GetLastError()));
  for (const wchar_t* entry = strings; *entry != L'\0';) {
    const std::wstring_view text(entry);
    if (!detail::is_withheld_variable(text)) {
      block.append(text);
      block.push_back(L'\0');
    }
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(strings);
  if (block.empty()) block.push_back(L'\0');  // an empty block still ends with two NULs
  block.push_back(L'\0');
  return block;
}

// A job whose processes all end when it is closed or terminated.
Handle new_job() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) throw Failure(FailureKind::other, win_error(::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// The child's standard input.
Handle open_null_input() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
  if (null_input.get() == nullptr) throw Failure(FailureKind::other, win_error(::GetLastError()));
  return null_input;
}

// A command's process inside a job of its own, and the read ends of its
// pipes. Whatever way a run ends, no process of it outlives it: destroyed
// before finish(), it ends the whole job; after, closing the job ends
// whatever the process left running.
class Spawned {
 public:
  explicit Spawned(const Command& command) {
    const std::wstring application = find_program(command.program);
    std::wstring line = command_line(command);
    const Handle null_input = open_null_input();
    open_pipe(out_);
    if (!command.merge_stderr) open_pipe(err_);

    std::vector<HANDLE> inherited = {null_input.get(), out_.write.get()};
    if (!command.merge_stderr) inherited.push_back(err_.write.get());
    const AttributeList attributes(inherited);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input.get();
    startup.StartupInfo.hStdOutput = out_.write.get();
    startup.StartupInfo.hStdError = command.merge_stderr ? out_.write.get() : err_.write.get();
    startup.lpAttributeList = attributes.get();

    std::wstring environment = child_environment();
    job_ = new_job();
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so nothing it starts can escape.
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                              CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), nullptr, &startup.StartupInfo, &started)) {
      const DWORD code = ::GetLastError();
      throw Failure(kind_of(code), win_error(code));
    }
    process_.reset(started.hProcess);
    thread_.reset(started.hThread);
    ::AssignProcessToJobObject(job_.get(), process_.get());
    running_ = true;
    ::ResumeThread(thread_.get());
    out_.write.reset();
    err_.write.reset();
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  ~Spawned() {
    if (running_) end_tree();
  }

  HANDLE process() const { return process_.get(); }
  HANDLE output() const { return out_.read.get(); }
  // Null when standard error is merged into the output.
  HANDLE error_output() const { return err_.read.get(); }

  // Ends the process and everything it started, and waits for the process.
  void end_tree() {
    ::TerminateJobObject(job_.get(), 1);
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), INFINITE);
  }

  // The exit code of the process once it has ended; what it started is left
  // to the closing of the job.
  DWORD finish() {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    running_ = false;
    return code;
  }

 private:
  static std::wstring command_line(const Command& command) {
    std::wstring line;
    append_argument(line, widen(command.program));
    for (const auto& a : command.args) append_argument(line, widen(a));
    return line;
  }

  Pipe out_, err_;
  Handle job_, process_, thread_;
  bool running_ = false;
};

// Waits until the process has ended and both pipes are drained, looking at
// the time-out, the output bound and the cancellation check every
// kWatchInterval. On any of them the tree is ended before this throws, so
// the drains' pipes close at once.
void wait_until_done(const Command& command, const detail::Deadline& deadline, Spawned& child, const Drain& output,
                     const std::optional<Drain>& discarded, const CancellationCheck& check) {
  std::vector<HANDLE> waits = {output.thread(), child.process()};
  if (discarded) waits.push_back(discarded->thread());
  try {
    for (;;) {
      const auto slice = static_cast<DWORD>(deadline.wait_within(detail::kWatchInterval).count());
      const DWORD waited = ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, slice);
      if (waited == WAIT_FAILED) throw Failure(FailureKind::other, win_error(::GetLastError()));
      if (output.overflowed()) throw detail::output_too_large(command);
      if (waited != WAIT_TIMEOUT) return;
      if (deadline.passed()) throw detail::timeout_failure(command);
      if (check) check();
    }
  } catch (...) {
    child.end_tree();
    throw;
  }
}

class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(CancellationCheck check = nullptr) : check_(std::move(check)) {}

  std::string system() override { return "Windows"; }

  std::string node() override {
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    std::wstring name(size, L'\0');
    if (size == 0 || !::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return std::string();
    name.resize(size);
    return narrow(name);
  }

  CommandResult run(const Command& command) override {
    Spawned child(command);
    const detail::Deadline deadline(command.timeout_seconds);
    Drain output(child.output(), true);
    std::optional<Drain> discarded;
    if (!command.merge_stderr) discarded.emplace(child.error_output(), false);
    wait_until_done(command, deadline, child, output, discarded, check_);
    CommandResult result;
    result.exit_status = child.finish();
    result.output = decode_output(output.data());
    return result;
  }

  bool exists(const std::string& path) override {
    if (path.find('\0') != std::string::npos) return false;
    return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string read_text(const std::string& path) override {
    Handle file(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == nullptr) {
      const DWORD code = ::GetLastError();
      if (kind_of(code) == FailureKind::not_found) {
        throw Failure(FailureKind::not_found, host_messages::no_such_file(path));
      }
      if (code == ERROR_ACCESS_DENIED) throw Failure(FailureKind::other, host_messages::permission_denied(path));
      throw Failure(FailureKind::other, win_error(code) + ": " + text::repr(path));
    }
    std::string data;
    std::vector<char> buffer(65536);
    DWORD n = 0;
    for (;;) {
      if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
        throw Failure(FailureKind::other, win_error(::GetLastError()) + ": " + text::repr(path));
      }
      if (n == 0) break;
      if (data.size() + n > kMaxOutputBytes) throw detail::file_too_large(path);
      data.append(buffer.data(), n);
    }
    return detail::normalise_line_ends(decode_ansi(data));
  }

  std::string read_registry(const std::string& key, const std::string& value) override {
    HKEY opened = nullptr;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, widen(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened);
    if (rc != ERROR_SUCCESS) throw Failure(kind_of(static_cast<DWORD>(rc)), win_error(static_cast<DWORD>(rc)));
    const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&::RegCloseKey)> closer(opened, &::RegCloseKey);
    const std::wstring name = widen(value);
    std::vector<BYTE> data(256);
    DWORD type = 0;
    for (;;) {
      DWORD size = static_cast<DWORD>(data.size());
      rc = ::RegGetValueW(opened, nullptr, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size);
      if (rc == ERROR_MORE_DATA) {
        data.resize(std::max<std::size_t>(size, data.size() * 2));
        continue;
      }
      if (rc != ERROR_SUCCESS) throw Failure(kind_of(static_cast<DWORD>(rc)), win_error(static_cast<DWORD>(rc)));
      data.resize(size);
      break;
    }
    switch (type) {
      case REG_SZ:
      case REG_EXPAND_SZ: {
        std::wstring text(data.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        text.resize(std::wcslen(text.c_str()));
        return narrow(text);
      }
      case REG_DWORD: {
        DWORD number = 0;
        std::memcpy(&number, data.data(), std::min<std::size_t>(sizeof number, data.size()));
        return std::to_string(number);
      }
      case REG_QWORD: {
        unsigned long long number = 0;
        std::memcpy(&number, data.data(), std::min<std::size_t>(sizeof number, data.size()));
        return std::to_string(number);
      }
      default:
        throw Failure(FailureKind::other, "registry value " + text::repr(value) + " has type " + std::to_string(type) +
                                              ", which is not text or a number");
    }
  }

 private:
  CancellationCheck check_;
};

}  // namespace

Platform& native_platform() {
  static auto* platform = new WindowsPlatform();
  return *platform;
}

std::unique_ptr<Platform> make_native_platform(CancellationCheck check) {
  return std::make_unique<WindowsPlatform>(std::move(check));
}

}  // namespace zel::platform
