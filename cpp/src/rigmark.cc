// The fingerprint service: dispatch to the collectors of the running system,
// and everything computed from the collected triple.
#include "rigmark_internal.h"
#include "zel/sha256.h"

namespace zel::rigmark {
namespace detail {

// Runs the command and turns any non-zero exit status into an exception, so a caller sees the
// output only from a successful run.
std::string run_checked(Platform& p, platform::Command command) {
  platform::CommandResult result = p.run(command);
  if (result.exit_status != 0) throw platform::exit_status_failure(command, result.exit_status);
  return std::move(result.output);
}

std::string joined(const HardwareInfo& info) {
  // The order is CPU, then disk, then board. Reordering it would change every stored fingerprint.
  return info.cpu_serial + "_" + info.disk_id + "_" + info.motherboard_serial;
}

// Example: tripled("MAC_", "X") gives "MAC_X_X_X".
std::string tripled(std::string_view prefix, std::string_view id) {
  std::string s(prefix);
  for (int i = 0; i < 3; ++i) {
    if (i) s += '_';
    s += id;
  }
  return s;
}

}  // namespace detail

const SystemCollectors* collectors_for(std::string_view system) {
  // Matches the system name exactly against the three tables; any other name gives nullptr.
  for (const SystemCollectors* own : {&kWindowsCollectors, &kDarwinCollectors, &kLinuxCollectors}) {
    if (own->system == system) return own;
  }
  return nullptr;
}

namespace {

// The collector of the running system, or "<system>" + other_suffix with a
// warning for a system without collectors.
std::string collect_item(Collector SystemCollectors::*item, std::string_view other_suffix, Platform& p,
                         LogSink& log) {
  const std::string system = p.system();
  // The member pointer picks which of the table's collectors runs.
  if (const SystemCollectors* own = collectors_for(system)) return (own->*item)(p, log);
  const Logger logger = detail::logger(log);
  if (logger.enabled(LogLevel::warning)) logger.warning("Unsupported operating system: " + system);
  // Example: on "FreeBSD" the CPU item becomes "FreeBSD_UNKNOWN_FAIL", which item_status marks as
  // both failed and unknown.
  return system + std::string(other_suffix);
}

}  // namespace

std::string get_cpu_serial(Platform& p, LogSink& log) {
  return collect_item(&SystemCollectors::cpu_serial, "_UNKNOWN_FAIL", p, log);
}

std::string get_disk_id(Platform& p, LogSink& log) {
  return collect_item(&SystemCollectors::disk_id, "_DISK_UNKNOWN_FAIL", p, log);
}

std::string get_motherboard_serial(Platform& p, LogSink& log) {
  return collect_item(&SystemCollectors::motherboard_serial, "_BOARD_UNKNOWN_FAIL", p, log);
}

HardwareInfo get_hardware_info(Platform& p, LogSink& log) {
  // Each item runs its own platform commands or reads, one after another in this order.
  HardwareInfo info;
  info.cpu_serial = get_cpu_serial(p, log);
  info.disk_id = get_disk_id(p, log);
  info.motherboard_serial = get_motherboard_serial(p, log);
  return info;
}

bool is_sandbox_mode(Platform& p, LogSink& log) { return sandbox_mode_of(get_hardware_info(p, log)); }

std::string get_rigmark(Platform& p, LogSink& log) { return fingerprint_of(collect(p, log)); }

bool sandbox_mode_of(const HardwareInfo& info) {
  // A substring match anywhere in the joined triple. "LINUX_DISK_UNKNOWN_FAIL" matches "UNKNOWN_",
  // while "LINUX_BOARD_X_FAIL" matches no marker.
  static constexpr std::array<std::string_view, 6> kMarkers = {"USERSID_",     "PRODUCTID_",     "MACHINEGUID_",
                                                               "MAC_FALLBACK", "LINUX_FALLBACK", "UNKNOWN_"};
  const std::string combined = detail::joined(info);
  for (std::string_view marker : kMarkers) {
    if (detail::contains(combined, marker)) return true;
  }
  return false;
}

HardwareInfo Collection::hardware() const { return {items.cpu.value, items.disk.value, items.motherboard.value}; }

namespace {

// An item that failed totally (Windows) leaves no triple to hash.
bool failed_totally(const HardwareInfo& info) {
  for (const std::string* item : {&info.cpu_serial, &info.disk_id, &info.motherboard_serial}) {
    // One item with this suffix is enough to discard the whole triple.
    if (detail::ends_with(*item, "_GET_FAILED")) return true;
  }
  return false;
}

}  // namespace

Collection collect(Platform& p, LogSink& log) {
  const HardwareInfo info = get_hardware_info(p, log);
  // fallback_fingerprint is set only below, when an item failed totally.
  Collection collection{status_of(info), std::nullopt};
  if (failed_totally(info)) {
    const Logger logger = detail::logger(log);
    if (logger.enabled(LogLevel::warning)) {
      logger.warning("Hardware collection partial/total failure, using sandbox fallback. CPU=" + info.cpu_serial +
                     ", Disk=" + info.disk_id + ", Board=" + info.motherboard_serial);
    }
    // Calling this triggers another round of platform reads through the system's sandbox_fallback
    // collector.
    collection.fallback_fingerprint = get_sandbox_fallback_fingerprint(p, log);
  }
  return collection;
}

std::optional<std::string> fingerprint_of(const HardwareInfo& info) {
  if (failed_totally(info)) return std::nullopt;
  return sha256_hex(detail::joined(info));
}

std::string fingerprint_of(const Collection& collection) {
  if (collection.fallback_fingerprint) return *collection.fallback_fingerprint;
  // value() would throw if a totally failed triple had no fallback; collect never builds such a
  // Collection.
  return fingerprint_of(collection.hardware()).value();
}

bool changed_since(std::string_view stored_hash, const Collection& collection) {
  // An empty stored hash always counts as a change.
  return stored_hash.empty() || fingerprint_of(collection) != stored_hash;
}

std::vector<std::string_view> changed_items(const HardwareInfo& before, const HardwareInfo& now) {
  std::vector<std::string_view> changed;
  if (before.cpu_serial != now.cpu_serial) changed.push_back("cpu");
  if (before.disk_id != now.disk_id) changed.push_back("disk");
  if (before.motherboard_serial != now.motherboard_serial) changed.push_back("motherboard");
  return changed;
}

std::string get_sandbox_fallback_fingerprint(Platform& p, LogSink& log) {
  if (const SystemCollectors* own = collectors_for(p.system())) return own->sandbox_fallback(p, log);
  // A system without collectors is hashed from "UNKNOWN_" plus the node name.
  return sha256_hex("UNKNOWN_" + p.node());
}

bool check_hardware_change(std::string_view stored_hash, Platform& p, LogSink& log) {
  // Returns before collecting, so no commands run when nothing is stored.
  if (stored_hash.empty()) return true;
  return changed_since(stored_hash, collect(p, log));
}

ItemStatus item_status(std::string value) {
  ItemStatus status;
  // "_UNKNOWN_FAIL" also ends in "_FAIL", so unknown implies failed. "LINUX_BOARD_X_FAIL" is
  // failed but not unknown.
  status.failed = detail::ends_with(value, "_FAIL");
  status.unknown = detail::ends_with(value, "_UNKNOWN_FAIL");
  // The value is moved only after both suffix checks have read it.
  status.value = std::move(value);
  return status;
}

CollectionStatus status_of(const HardwareInfo& info) {
  return {item_status(info.cpu_serial), item_status(info.disk_id), item_status(info.motherboard_serial)};
}

CollectionStatus get_hardware_collection_status(Platform& p, LogSink& log) {
  return status_of(get_hardware_info(p, log));
}

}  // namespace zel::rigmark
