// The real platform on POSIX systems: commands are started with posix_spawnp
// (no shell) and their pipes drained with poll, so a chatty standard error
// can never block a child that we wait on through standard output.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// ZEL_PORTABLE_POSIX keeps to calls every POSIX system has; otherwise Linux
// gets pidfd waits, pipe2 and glibc's closefrom spawn action.
#if defined(__linux__) && !defined(ZEL_PORTABLE_POSIX)
#include <sys/syscall.h>
#if defined(SYS_pidfd_open)
#define ZEL_HAVE_PIDFD 1
#endif
#define ZEL_HAVE_PIPE2 1
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define ZEL_HAVE_SPAWN_CLOSEFROM 1
#endif
#endif

#if defined(__APPLE__)
#include <crt_externs.h>
#else
extern char** environ;
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host_messages.h"
#include "platform_internal.h"
#include "zel/platform.h"

namespace zel::platform {
namespace {

using detail::Deadline;
using detail::file_too_large;
using detail::kWatchInterval;
using detail::normalise_line_ends;
using detail::output_too_large;
using detail::timeout_failure;

std::string os_error(int err, const std::string& path) {
  return host_messages::os_error(err, std::strerror(err), path);
}

// The environment children inherit, without the root key: a host that holds
// ZEL_ROOT_KEY in its own environment must not hand it to collector commands.
// The entries themselves are shared, not copied; everything else (the locale
// above all) passes unchanged. A shared library on macOS reaches the
// environment only through _NSGetEnviron.
std::vector<char*> child_environment() {
#if defined(__APPLE__)
  char** entries = *_NSGetEnviron();
#else
  char** entries = environ;
#endif
  std::vector<char*> kept;
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    if (!detail::is_withheld_variable(std::string_view(*entry))) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

std::string decode(std::string raw) {
  require_utf8(raw);
  return normalise_line_ends(std::move(raw));
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

void open_pipe(Pipe& p) {
  int fds[2];
#if !defined(ZEL_HAVE_PIPE2)
  // No pipe2 here; the close-on-exec flags follow at once.
  if (::pipe(fds) != 0) throw Failure(FailureKind::other, os_error(errno, "pipe"));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) throw Failure(FailureKind::other, os_error(errno, "pipe"));
#endif
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
}

// Owns a started child, the leader of its own process group: whatever way
// the run ends before the child is reaped, the whole group is killed and the
// child reaped, so no grandchild outlives a time-out or a cancellation.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    // The leader is not reaped yet, so its id still names this group only.
    ::kill(-pid_, SIGKILL);
    reap_blocking();
  }
  pid_t pid() const { return pid_; }

  // Reaps the child if it has ended (or is gone); false while it runs.
  bool try_reap(int& status_out) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;
    pid_ = -1;
    status_out = r < 0 ? 0 : status;
    return true;
  }

  int reap_blocking() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// When a run stops waiting: at its deadline, or when the cancellation check,
// asked at least every kWatchInterval, throws.
class Watch {
 public:
  Watch(const std::optional<double>& timeout_seconds, const CancellationCheck& check)
      : check_(check), next_check_(kWatchInterval), deadline_(timeout_seconds) {}

  bool expired() const { return deadline_.passed(); }
  // False when a wait may block without limit.
  bool bounded() const { return deadline_.is_set() || check_; }

  // How long one wait may block, in milliseconds; -1 for no limit.
  int wait_ms() const {
    if (!bounded()) return -1;
    std::chrono::milliseconds longest{1 << 30};
    if (check_) longest = next_check_.wait_within(longest);
    return static_cast<int>(deadline_.wait_within(longest).count());
  }

  // Asks the check when it is due; `interrupted`: a signal arrived, ask now.
  void poll_cancellation(bool interrupted) {
    if (!check_) return;
    if (!interrupted && !next_check_.passed()) return;
    next_check_ = Deadline(kWatchInterval);
    check_();
  }

 private:
  const CancellationCheck& check_;
  Deadline next_check_;
  const Deadline deadline_;
};

// Waits for the child to end; the exit status as waitpid reports it.
int wait_for_exit(const Command& command, Child& child, Watch& watch) {
  int status = 0;
  if (!watch.bounded()) return child.reap_blocking();
#if defined(ZEL_HAVE_PIDFD)
  // A pidfd turns readable the moment the child exits, so the wait costs
  // nothing beyond the child's own time.
  const Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));
#endif
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    if (child.try_reap(status)) return status;
    if (watch.expired()) throw timeout_failure(command);
#if defined(ZEL_HAVE_PIDFD)
    if (pidfd.get() >= 0) {
      struct pollfd p = {pidfd.get(), POLLIN, 0};
      watch.poll_cancellation(::poll(&p, 1, watch.wait_ms()) < 0);
      continue;
    }
#endif
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
    watch.poll_cancellation(false);
  }
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  short flags = 0;
};

// Keeps every descriptor above standard error out of the child, those the
// host opened without close-on-exec included. Added after the actions that
// set up 0, 1 and 2.
void close_inherited_descriptors(SpawnSetup& setup) {
#if defined(ZEL_HAVE_SPAWN_CLOSEFROM)
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#elif defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  // Only the descriptors the file actions set up reach the child.
  setup.flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  // No way here to close a range in the child: close each descriptor open
  // now (closing one that is gone by then is harmless). One that another
  // thread opens without close-on-exec while this list is made can slip by.
  for (const char* listing : {"/proc/self/fd", "/dev/fd"}) {
    DIR* dir = ::opendir(listing);
    if (dir == nullptr) continue;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own && fd <= INT_MAX) {
        posix_spawn_file_actions_addclose(&setup.actions, static_cast<int>(fd));
      }
    }
    ::closedir(dir);
    return;
  }
#endif
}

// Standard input from /dev/null, standard output and error to the given
// ends, no other descriptor, signals as a fresh process has them.
void set_up_child(SpawnSetup& setup, int output_end, int error_end) {
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, output_end, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, error_end, 2);
  close_inherited_descriptors(setup);
  // The host may block or ignore signals; the child starts clean.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  // Its own process group, so that ending the run can end all it started.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  setup.flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setflags(&setup.attr, setup.flags);
}

// Starts the command writing to the write ends of `out` and (unless merged)
// `err`; its pid.
pid_t spawn(const Command& command, const Pipe& out, const Pipe& err) {
  SpawnSetup setup;
  set_up_child(setup, out.write.get(), command.merge_stderr ? out.write.get() : err.write.get());

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp = child_environment();
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) {
    throw Failure(rc == ENOENT ? FailureKind::not_found : FailureKind::other, os_error(rc, command.program));
  }
  return pid;
}

// Reads a run's pipes with poll until both reach their ends: standard output
// kept, at most kMaxOutputBytes of it, standard error dropped.
class Drain {
 public:
  Drain(const Command& command, Fd& output_end, Fd& error_end) : command_(command), output_end_(output_end) {
    add(output_end);
    add(error_end);
  }

  // Throws at the time-out, past the bound, or when the check cancels.
  std::string read_all(Watch& watch) {
    while (count_ > 0) {
      if (watch.expired()) throw timeout_failure(command_);
      const int ready = ::poll(fds_, count_, watch.wait_ms());
      if (ready < 0 && errno != EINTR) throw Failure(FailureKind::other, os_error(errno, "poll"));
      watch.poll_cancellation(ready < 0);
      if (ready > 0) read_ready();
    }
    return std::move(output_);
  }

 private:
  void add(Fd& end) {
    if (end.get() < 0) return;
    fds_[count_] = {end.get(), POLLIN, 0};
    owners_[count_++] = &end;
  }

  // One read from each pipe that poll found ready.
  void read_ready() {
    for (nfds_t i = 0; i < count_;) {
      if (fds_[i].revents == 0) {
        ++i;
        continue;
      }
      const ssize_t n = ::read(fds_[i].fd, buffer_.data(), buffer_.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        ++i;
        continue;
      }
      if (n > 0) {
        if (owners_[i] == &output_end_) {
          if (output_.size() + static_cast<std::size_t>(n) > kMaxOutputBytes) throw output_too_large(command_);
          output_.append(buffer_.data(), static_cast<std::size_t>(n));
        }
        ++i;
        continue;
      }
      // End of file (or a read error): this pipe is done.
      owners_[i]->reset();
      fds_[i] = fds_[count_ - 1];
      owners_[i] = owners_[count_ - 1];
      --count_;
    }
  }

  const Command& command_;
  const Fd& output_end_;
  struct pollfd fds_[2];
  Fd* owners_[2];
  nfds_t count_ = 0;
  std::vector<char> buffer_ = std::vector<char>(65536);
  std::string output_;
};

// The exit status as CommandResult holds it: negative for the signal that
// killed the child.
long long exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? -WTERMSIG(wait_status) : 0;
}

class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(CancellationCheck check = nullptr) : check_(std::move(check)) {}

  std::string system() override {
    struct utsname u;
    return ::uname(&u) == 0 ? std::string(u.sysname) : std::string();
  }

  std::string node() override {
    struct utsname u;
    return ::uname(&u) == 0 ? std::string(u.nodename) : std::string();
  }

  CommandResult run(const Command& command) override {
    Pipe out, err;
    open_pipe(out);
    if (!command.merge_stderr) open_pipe(err);
    Child child(spawn(command, out, err));
    // Ours would keep the pipes open after the child has closed its copies.
    out.write.reset();
    err.write.reset();
    Watch watch(command.timeout_seconds, check_);
    std::string output = Drain(command, out.read, err.read).read_all(watch);
    const int status = wait_for_exit(command, child, watch);
    return CommandResult{exit_status_of(status), decode(std::move(output))};
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  std::string read_text(const std::string& path) override {
    int raw;
    do {
      raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) throw Failure(errno == ENOENT ? FailureKind::not_found : FailureKind::other, os_error(errno, path));
    Fd fd(raw);
    std::string data;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Failure(FailureKind::other, os_error(errno, path));
      }
      if (n == 0) break;
      if (data.size() + static_cast<std::size_t>(n) > kMaxOutputBytes) {
        throw file_too_large(path);
      }
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return decode(std::move(data));
  }

  std::string read_registry(const std::string& key, const std::string&) override {
    // No registry here: every key reads as missing.
    throw Failure(FailureKind::not_found, os_error(ENOENT, "HKEY_LOCAL_MACHINE\\" + key));
  }

 private:
  CancellationCheck check_;
};

}  // namespace

Platform& native_platform() {
  static auto* platform = new PosixPlatform();
  return *platform;
}

std::unique_ptr<Platform> make_native_platform(CancellationCheck check) {
  return std::make_unique<PosixPlatform>(std::move(check));
}

}  // namespace zel::platform
