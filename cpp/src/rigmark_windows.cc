// Windows collectors: WMI command line, PowerShell CIM query, PowerShell read
// of the BIOS registry key, then a degraded reader that needs no rights.
#include "rigmark_internal.h"
#include "zel/sha256.h"
#include "zel/text.h"

namespace zel::rigmark {

using namespace detail;
using platform::Command;
using platform::Failure;
using platform::FailureKind;

namespace {

// Each tool's wait. A CIM query starts a WMI provider and is given longer.
constexpr double kWmicTimeout = 5.0;
constexpr double kCimQueryTimeout = 10.0;
constexpr double kRegistryQueryTimeout = 5.0;
constexpr double kWhoamiTimeout = 5.0;

// One row of the ladder in collect: the wmic alias and the property it prints, the CIM and
// registry PowerShell scripts, and the reader used when all of them fail.
struct WindowsItem {
  const char* name;  // as the debug lines call it: "CPU serial", "disk ID", ...
  const char* wmi_class;
  const char* wmi_property;
  const char* cim_script;
  const char* registry_script;
  Collector degraded;
};

// Because of SilentlyContinue, a missing value prints nothing instead of an error, and
// powershell_value turns that into nullopt. The CPU and disk rows both read this system serial.
constexpr const char* kBiosSystemSerial =
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name 'SystemSerialNumber' "
    "-ErrorAction SilentlyContinue).SystemSerialNumber";
constexpr const char* kBiosBaseboardSerial =
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name 'BaseboardSerialNumber' "
    "-ErrorAction SilentlyContinue).BaseboardSerialNumber";

// The property name, white space (line ends included), then the first word.
const Regex& wmi_regex(std::string_view property) {
  // Function-local statics compile each pattern once, on first use. \s+ spans the header's line
  // end, so output like "ProcessorId  \r\nABC123  \r\n" yields ABC123. Any property other than
  // ProcessorId gets the SerialNumber pattern.
  static const Regex kProcessorId(R"(ProcessorId\s+(\S+))");
  static const Regex kSerialNumber(R"(SerialNumber\s+(\S+))");
  return property == "ProcessorId" ? kProcessorId : kSerialNumber;
}

// PowerShell prints "None" or nothing when the property is missing.
std::optional<std::string> powershell_value(Platform& p, const char* script, double timeout) {
  const std::string out = run_checked(p, Command{"powershell", {"-NoProfile", "-Command", script}, true, timeout});
  // The output is stripped first, so a value surrounded by blank lines still counts. An empty or
  // "None" result becomes nullopt, which moves collect on to its next step.
  const std::string_view value = text::strip(out);
  if (value.empty() || value == "None") return std::nullopt;
  return std::string(value);
}

// The failure handler of one step of the ladder: a missing or stalled tool
// is named, anything else is logged as prefix + cause.
auto tool_failure(const Logger& log, std::string_view not_found, std::string_view timed_out, std::string prefix) {
  // The lambda holds log by reference, so it must not outlive the Logger. The two messages are
  // views, so their text must outlive the lambda, as the literals passed in collect do. A Failure
  // of any other kind falls through to the prefixed log.
  return [&log, not_found, timed_out, prefix = std::move(prefix)](const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) {
      if (failure->kind() == FailureKind::not_found) return log.debug(not_found);
      if (failure->kind() == FailureKind::timeout) return log.debug(timed_out);
    }
    logged(log, prefix)(e);
  };
}

// Steps run in order and the first one that yields a value wins: wmic, then the CIM script, then
// the registry script, then the degraded reader. The degraded reader is called directly, not
// through attempt.
std::string collect(const WindowsItem& item, Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  const std::string name = item.name;
  const auto wmi = attempt(
      tool_failure(log, "wmic command not found, skipping", "wmic command timeout, skipping",
                   "Failed to get Windows " + name + ": "),
      [&]() -> std::optional<std::string> {
        const std::string out =
            run_checked(p, Command{"wmic", {item.wmi_class, "get", item.wmi_property}, true, kWmicTimeout});
        // The matched word is stripped and returned even if that leaves it empty. No match is
        // logged and sends the ladder on to PowerShell.
        if (auto match = wmi_regex(item.wmi_property).search_group1(out)) return std::string(text::strip(*match));
        log.debug("Windows " + name + " regex match failed");
        return std::nullopt;
      });
  if (wmi) return *wmi;

  const auto cim = attempt(tool_failure(log, "PowerShell not found, skipping", "PowerShell command timeout, skipping",
                                        "Failed to get " + name + " via PowerShell: "),
                           [&] { return powershell_value(p, item.cim_script, kCimQueryTimeout); });
  if (cim) return *cim;

  const std::string registry_prefix = "Failed to read " + name + " from registry: ";
  // This step uses plain logged, so a missing or stalled PowerShell here is logged with the prefix
  // instead of the named skip messages.
  const auto registry =
      attempt(logged(log, registry_prefix), [&] { return powershell_value(p, item.registry_script, kRegistryQueryTimeout); });
  // The REG_ prefix makes a serial read from the registry differ in text from the same serial read
  // through WMI or CIM.
  if (registry) return "REG_" + *registry;
  return item.degraded(p, sink);
}

std::string registry_fallback(Platform& p, LogSink& sink, const char* key, const char* value, std::string_view prefix,
                              std::string_view error_prefix, const char* final_marker) {
  const Logger log = logger(sink);
  // When the read yields no value, final_marker is returned. Otherwise prefix is put before the
  // value, e.g. PRODUCTID_ followed by the stored ProductId.
  auto data = attempt(logged(log, error_prefix), [&]() -> std::optional<std::string> {
    return p.read_registry(key, value);
  });
  if (data) return std::string(prefix) + *data;
  return final_marker;
}

constexpr WindowsItem kCpu{"CPU serial", "cpu", "ProcessorId",
                           "Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId",
                           kBiosSystemSerial, &get_cpu_serial_windows_fallback};
constexpr WindowsItem kDisk{
    "disk ID", "diskdrive", "SerialNumber",
    "Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty SerialNumber",
    kBiosSystemSerial, &get_disk_id_windows_fallback};
constexpr WindowsItem kBoard{"motherboard serial", "baseboard", "SerialNumber",
                             "Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty SerialNumber",
                             kBiosBaseboardSerial, &get_motherboard_serial_windows_fallback};

}  // namespace

std::string get_cpu_serial_windows(Platform& p, LogSink& log) { return collect(kCpu, p, log); }
std::string get_disk_id_windows(Platform& p, LogSink& log) { return collect(kDisk, p, log); }
std::string get_motherboard_serial_windows(Platform& p, LogSink& log) { return collect(kBoard, p, log); }

std::string get_cpu_serial_windows_fallback(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  auto sid = attempt(logged(log, "User SID fallback failed: "), [&]() -> std::optional<std::string> {
    // The exit status is judged here: a failing whoami ends the reader quietly.
    const auto result = p.run(Command{"whoami", {"/user"}, false, kWhoamiTimeout});
    if (result.exit_status != 0) return std::nullopt;
    // Scans line by line for the first line containing "S-1-". The whole stripped line, including
    // the user name printed beside the SID, follows USERSID_. Output with no such line ends in
    // CPU_GET_FAILED.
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

namespace {

// The three degraded readers, which need no rights.
std::string sandbox_fallback_windows(Platform& p, LogSink& log) {
  // The digest is over joined(info), whose three fields come from the degraded readers. Any of
  // them may be a *_GET_FAILED marker when its source fails.
  HardwareInfo info;
  info.cpu_serial = get_cpu_serial_windows_fallback(p, log);
  info.disk_id = get_disk_id_windows_fallback(p, log);
  info.motherboard_serial = get_motherboard_serial_windows_fallback(p, log);
  return sha256_hex(joined(info));
}

}  // namespace

// Fields in order: the platform name, the three ladders, then the digest reader that uses only the
// degraded readers.
const SystemCollectors kWindowsCollectors{"Windows", &get_cpu_serial_windows, &get_disk_id_windows,
                                          &get_motherboard_serial_windows, &sandbox_fallback_windows};

}  // namespace zel::rigmark
