// Windows collectors: WMI command line, PowerShell CIM query, PowerShell read
// of the BIOS registry key, then a degraded reader that needs no rights.
#include "rigmark_internal.h"
#include "zel/text.h"

namespace zel::rigmark {

using namespace detail;
using platform::Command;
using platform::Failure;
using platform::FailureKind;

namespace {

struct WindowsItem {
  const char* wmi_class;
  const char* wmi_property;
  const char* cim_script;
  const char* registry_script;
  const char* no_match_message;
  const char* wmi_prefix;
  const char* cim_prefix;
  const char* registry_prefix;
  Collector degraded;
};

constexpr const char* kBiosSystemSerial =
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name 'SystemSerialNumber' "
    "-ErrorAction SilentlyContinue).SystemSerialNumber";
constexpr const char* kBiosBaseboardSerial =
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name 'BaseboardSerialNumber' "
    "-ErrorAction SilentlyContinue).BaseboardSerialNumber";

// The property name, white space (line ends included), then the first word.
const Regex& wmi_regex(std::string_view property) {
  static const Regex kProcessorId(R"(ProcessorId\s+(\S+))");
  static const Regex kSerialNumber(R"(SerialNumber\s+(\S+))");
  return property == "ProcessorId" ? kProcessorId : kSerialNumber;
}

// PowerShell prints "None" or nothing when the property is missing.
std::optional<std::string> powershell_value(Platform& p, const char* script, double timeout) {
  const std::string out = run_checked(p, Command{"powershell", {"-NoProfile", "-Command", script}, true, timeout});
  const std::string_view value = text::strip(out);
  if (value.empty() || value == "None") return std::nullopt;
  return std::string(value);
}

void log_prefixed(const Logger& log, std::string_view prefix, const std::exception& e) {
  if (log.enabled(LogLevel::debug)) log.debug(std::string(prefix) + failure_message(e));
}

std::string collect(const WindowsItem& item, Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  try {
    const std::string out =
        run_checked(p, Command{"wmic", {item.wmi_class, "get", item.wmi_property}, true, 5.0});
    if (auto match = wmi_regex(item.wmi_property).search_group1(out)) return std::string(text::strip(*match));
    log.debug(item.no_match_message);
  } catch (const Failure& e) {
    if (e.kind() == FailureKind::not_found) {
      log.debug("wmic command not found, skipping");
    } else if (e.kind() == FailureKind::timeout) {
      log.debug("wmic command timeout, skipping");
    } else {
      log_prefixed(log, item.wmi_prefix, e);
    }
  } catch (const std::exception& e) {
    log_prefixed(log, item.wmi_prefix, e);
  }

  try {
    if (auto value = powershell_value(p, item.cim_script, 10.0)) return *value;
  } catch (const Failure& e) {
    if (e.kind() == FailureKind::not_found) {
      log.debug("PowerShell not found, skipping");
    } else if (e.kind() == FailureKind::timeout) {
      log.debug("PowerShell command timeout, skipping");
    } else {
      log_prefixed(log, item.cim_prefix, e);
    }
  } catch (const std::exception& e) {
    log_prefixed(log, item.cim_prefix, e);
  }

  if (auto value = attempt(log, item.registry_prefix, [&] { return powershell_value(p, item.registry_script, 5.0); })) {
    return "REG_" + *value;
  }
  return item.degraded(p, sink);
}

std::string registry_fallback(Platform& p, LogSink& sink, const char* key, const char* value, std::string_view prefix,
                              std::string_view error_prefix, const char* final_marker) {
  const Logger log = logger(sink);
  auto data = attempt(log, error_prefix, [&]() -> std::optional<std::string> { return p.read_registry(key, value); });
  if (data) return std::string(prefix) + *data;
  return final_marker;
}

}  // namespace

std::string get_cpu_serial_windows(Platform& p, LogSink& log) {
  static constexpr WindowsItem kItem{
      "cpu",
      "ProcessorId",
      "Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId",
      kBiosSystemSerial,
      "Windows CPU serial regex match failed",
      "Failed to get Windows CPU serial: ",
      "Failed to get CPU serial via PowerShell: ",
      "Failed to read CPU serial from registry: ",
      &get_cpu_serial_windows_fallback};
  return collect(kItem, p, log);
}

std::string get_disk_id_windows(Platform& p, LogSink& log) {
  static constexpr WindowsItem kItem{
      "diskdrive",
      "SerialNumber",
      "Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty SerialNumber",
      kBiosSystemSerial,
      "Windows disk ID regex match failed",
      "Failed to get Windows disk ID: ",
      "Failed to get disk ID via PowerShell: ",
      "Failed to read disk ID from registry: ",
      &get_disk_id_windows_fallback};
  return collect(kItem, p, log);
}

std::string get_motherboard_serial_windows(Platform& p, LogSink& log) {
  static constexpr WindowsItem kItem{
      "baseboard",
      "SerialNumber",
      "Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty SerialNumber",
      kBiosBaseboardSerial,
      "Windows motherboard serial regex match failed",
      "Failed to get Windows motherboard serial: ",
      "Failed to get motherboard serial via PowerShell: ",
      "Failed to read motherboard serial from registry: ",
      &get_motherboard_serial_windows_fallback};
  return collect(kItem, p, log);
}

std::string get_cpu_serial_windows_fallback(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  auto sid = attempt(log, "User SID fallback failed: ", [&]() -> std::optional<std::string> {
    // The exit status is judged here: a failing whoami ends the reader quietly.
    const auto result = p.run(Command{"whoami", {"/user"}, false, 5.0});
    if (result.exit_status != 0) return std::nullopt;
    std::string_view rest = result.output;
    for (;;) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (contains(line, "S-1-")) return "USERSID_" + std::string(text::strip(line));
      if (end == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(end + 1);
    }
  });
  if (sid) return *sid;
  return "CPU_GET_FAILED";
}

std::string get_disk_id_windows_fallback(Platform& p, LogSink& log) {
  return registry_fallback(p, log, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductId", "PRODUCTID_",
                           "ProductId fallback failed: ", "DISK_GET_FAILED");
}

std::string get_motherboard_serial_windows_fallback(Platform& p, LogSink& log) {
  return registry_fallback(p, log, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", "MACHINEGUID_",
                           "MachineGuid fallback failed: ", "BOARD_GET_FAILED");
}

}  // namespace zel::rigmark
