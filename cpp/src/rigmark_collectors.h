// Internal: each system's collectors, one table per system. The dispatchers
// of zel/rigmark.h choose a table once by the platform's system name; the
// tests, fuzz targets and rigmark's Python module reach single collectors here.
#pragma once

#include <string>
#include <string_view>

#include "zel/log.h"
#include "zel/platform.h"

namespace zel::rigmark {

using platform::Platform;

// Bound on the Linux and macOS collectors' commands: a hung findmnt or
// dmidecode must not hang the host. Reaching it fails that attempt only.
inline constexpr double kUnixCommandTimeout = 10.0;

// Returns the item's text or its marker; never throws for an operating-system
// failure (platform::Cancelled passes through).
using Collector = std::string (*)(Platform&, LogSink&);

struct SystemCollectors {
  std::string_view system;  // as Platform::system() names it
  Collector cpu_serial;
  Collector disk_id;
  Collector motherboard_serial;
  // The sandbox fallback fingerprint, from sources an unprivileged user can read.
  Collector sandbox_fallback;
};

extern const SystemCollectors kLinuxCollectors;
extern const SystemCollectors kDarwinCollectors;
extern const SystemCollectors kWindowsCollectors;

// The table of `system`, or nullptr for a system without collectors.
const SystemCollectors* collectors_for(std::string_view system);

std::string get_cpu_serial_linux(Platform& p, LogSink& log = null_log_sink());
std::string get_disk_id_linux(Platform& p, LogSink& log = null_log_sink());
std::string get_motherboard_serial_linux(Platform& p, LogSink& log = null_log_sink());

std::string get_cpu_serial_darwin(Platform& p, LogSink& log = null_log_sink());
std::string get_disk_id_darwin(Platform& p, LogSink& log = null_log_sink());
std::string get_motherboard_serial_darwin(Platform& p, LogSink& log = null_log_sink());

std::string get_cpu_serial_windows(Platform& p, LogSink& log = null_log_sink());
std::string get_disk_id_windows(Platform& p, LogSink& log = null_log_sink());
std::string get_motherboard_serial_windows(Platform& p, LogSink& log = null_log_sink());
// The degraded Windows readers (user SID, product id, machine GUID), which
// the Windows sandbox fallback also reads.
std::string get_cpu_serial_windows_fallback(Platform& p, LogSink& log = null_log_sink());
std::string get_disk_id_windows_fallback(Platform& p, LogSink& log = null_log_sink());
std::string get_motherboard_serial_windows_fallback(Platform& p, LogSink& log = null_log_sink());

}  // namespace zel::rigmark
