// Linux collectors. No elevated rights are assumed, so the board item never
// yields a real serial: its best value is the board name inside a marker.
#include "rigmark_internal.h"
#include "zel/sha256.h"
#include "zel/text.h"

namespace zel::rigmark {

using namespace detail;
using platform::Command;

namespace {

constexpr const char* kCpuInfo = "/proc/cpuinfo";

// Scans the lines of `path` that start with `key` for the first non-empty
// value after the colon; an empty value logs `empty_message` and the scan
// goes on. A missing file gives no value without a word.
std::optional<std::string> cpuinfo_value(Platform& p, const Logger& log, std::string_view key,
                                         std::string_view empty_message) {
  // The existence check makes a missing file give no value silently. A read error still throws,
  // and the caller's attempt logs it.
  if (!p.exists(kCpuInfo)) return std::nullopt;
  const std::string content = p.read_text(kCpuInfo);
  for (std::string_view line : lines_of(content)) {
    if (!starts_with(line, key)) continue;
    // Example: the line "serial\t: 00ab" gives "00ab". An empty value is logged and the scan moves
    // on to later matching lines.
    const std::string_view value = text::strip(after_first_colon(line));
    if (!value.empty()) return std::string(value);
    log.debug(empty_message);
  }
  return std::nullopt;
}

}  // namespace

std::string get_cpu_serial_linux(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  // Tried in order: the CPU serial, then the model name inside a marker (model "X" gives
  // "LINUX_X_FAIL"), then the unknown marker.
  if (auto serial = attempt(logged(log, "Failed to read Linux CPU serial: "),
                            [&] { return cpuinfo_value(p, log, "serial", "Linux CPU serial is empty"); })) {
    return *serial;
  }
  if (auto model = attempt(logged(log, "Failed to read Linux CPU model: "),
                           [&] { return cpuinfo_value(p, log, "model name", "Linux CPU model is empty"); })) {
    return "LINUX_" + *model + "_FAIL";
  }
  return "LINUX_UNKNOWN_FAIL";
}

std::string get_disk_id_linux(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  // First choice is the UUID of the file system mounted at "/". Empty output is logged and falls
  // through to fstab.
  auto mounted = attempt(logged(log, "Failed to get Linux root partition UUID: "), [&]() -> std::optional<std::string> {
    const std::string out = run_checked(p, Command{"findmnt", {"-n", "-o", "UUID", "/"}, true, kUnixCommandTimeout});
    const std::string_view uuid = text::strip(out);
    if (!uuid.empty()) return std::string(uuid);
    log.debug("Linux root partition UUID is empty");
    return std::nullopt;
  });
  if (mounted) return *mounted;

  auto fstab = attempt(logged(log, "Failed to read Linux fstab: "), [&]() -> std::optional<std::string> {
    static const std::string kFstab = "/etc/fstab";
    if (!p.exists(kFstab)) return std::nullopt;
    const std::string content = p.read_text(kFstab);
    for (std::string_view line : lines_of(content)) {
      // The " / " test needs spaces on both sides of the mount point, so a tab-separated fstab
      // line is skipped.
      if (!starts_with(line, "UUID=") || !contains(line, " / ")) continue;
      // Element 1 of the line split at every "=".
      std::string_view field = line.substr(5);
      field = field.substr(0, field.find('='));
      // Example: "UUID=ab12 / ext4 errors=remount-ro 0 1" is cut at the second '=' and then to its
      // first word, giving "ab12".
      const std::string_view uuid = first_word(field);
      if (!uuid.empty()) return std::string(uuid);
      log.debug("Linux fstab UUID is empty");
    }
    return std::nullopt;
  });
  if (fstab) return *fstab;

  auto usage = attempt(logged(log, "Failed to get Linux disk info: "), [&]() -> std::optional<std::string> {
    const std::string out = run_checked(p, Command{"df", {"-h", "/"}, false, kUnixCommandTimeout});
    const std::string_view report = text::strip(out);
    const std::size_t first_end = report.find('\n');
    // A report with only a header line still yields the marker as a value, so the final fallback
    // below is not reached.
    if (first_end == std::string_view::npos) return "LINUX_DISK_UNKNOWN_FAIL";
    // Only the file-system column: size, used and available figures move
    // with every write, and the disk's identity must not.
    const std::string_view rest = report.substr(first_end + 1);
    const std::string_view data_line = rest.substr(0, rest.find('\n'));
    // Example: a data line starting "/dev/sda1 50G ..." gives "LINUX_DISK_/dev/sda1_FAIL".
    return "LINUX_DISK_" + std::string(first_word_or_empty(data_line)) + "_FAIL";
  });
  if (usage) return *usage;
  return "LINUX_DISK_UNKNOWN_FAIL";
}

std::string get_motherboard_serial_linux(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  auto dmi = attempt(logged(log, "Failed to read Linux motherboard name: "), [&]() -> std::optional<std::string> {
    static const std::string kBoardName = "/sys/class/dmi/id/board_name";
    if (!p.exists(kBoardName)) return std::nullopt;
    const std::string content = p.read_text(kBoardName);
    const std::string_view name = text::strip(content);
    // Even a readable board name is returned only inside a marker, never as a serial.
    if (!name.empty()) return "LINUX_BOARD_" + std::string(name) + "_FAIL";
    log.debug("Linux motherboard name is empty");
    return std::nullopt;
  });
  if (dmi) return *dmi;

  auto product = attempt(logged(log, "Failed to execute Linux dmidecode: "), [&]() -> std::optional<std::string> {
    static const Regex kProductName(R"(Product Name:\s*(.+))");
    const std::string out = run_checked(p, Command{"dmidecode", {"-t", "baseboard"}, true, kUnixCommandTimeout});
    const auto match = kProductName.search_group1(out);
    // Output without a "Product Name:" line gives no value, and the board marker is returned.
    if (!match) return std::nullopt;
    const std::string_view name = text::strip(*match);
    if (!name.empty()) return "LINUX_BOARD_" + std::string(name) + "_FAIL";
    log.debug("Linux dmidecode product name is empty");
    return std::nullopt;
  });
  if (product) return *product;
  return "LINUX_BOARD_UNKNOWN_FAIL";
}

namespace {

// The machine id systemd writes for every installation; readable by everyone.
std::string sandbox_fallback_linux(Platform& p, LogSink&) {
  const auto id = attempt(unlogged, [&]() -> std::optional<std::string> {
    static const std::string kMachineId = "/etc/machine-id";
    if (!p.exists(kMachineId)) return std::nullopt;
    // The stripped file content is used as is, even when it is empty. Id "ab" is hashed as
    // "LINUX_ab_ab_ab".
    return std::string(text::strip(p.read_text(kMachineId)));
  });
  if (id) return sha256_hex(tripled("LINUX_", *id));
  // Without a machine id, the node name is hashed instead.
  return sha256_hex("LINUX_FALLBACK_" + p.node());
}

}  // namespace

// Registered under "Linux", the name collectors_for matches against Platform::system().
const SystemCollectors kLinuxCollectors{"Linux", &get_cpu_serial_linux, &get_disk_id_linux,
                                        &get_motherboard_serial_linux, &sandbox_fallback_linux};

}  // namespace zel::rigmark
