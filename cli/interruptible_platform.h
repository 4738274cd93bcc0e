// The machine's platform for one collection of zelcrypt, which a signal can
// end. Collector commands run in process groups of their own, which the
// terminal's Ctrl-C does not reach; so while a collection runs the tool
// catches SIGINT, SIGHUP and SIGTERM itself, ends the running command with
// everything it started, and then dies of the signal as it would have.
// On Windows the commands run on hidden consoles of their own, which the
// console's Ctrl-C and Ctrl-Break do not reach; those are caught the same way.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <memory>

#include "zel/platform.h"

namespace zelcrypt {

class InterruptiblePlatform {
 public:
  // Catches the signals (those not ignored) until destroyed.
  InterruptiblePlatform();
  // Restores the former handling, then raises a signal that came meanwhile.
  ~InterruptiblePlatform();
  InterruptiblePlatform(const InterruptiblePlatform&) = delete;
  InterruptiblePlatform& operator=(const InterruptiblePlatform&) = delete;

  // Runs commands that a caught signal ends by throwing platform::Cancelled.
  zel::platform::Platform& get() { return *platform_; }

 private:
#ifndef _WIN32
  struct sigaction former_[3];
#endif
  std::unique_ptr<zel::platform::Platform> platform_;
};

}  // namespace zelcrypt
