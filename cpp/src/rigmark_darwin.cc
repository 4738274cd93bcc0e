// macOS collectors. The CPU and board items share one primary value, the
// platform serial number read from the top level of ioreg's property list.
#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "rigmark_internal.h"
#include "zel/text.h"

namespace zel::rigmark {

using namespace detail;
using platform::Command;

namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// "IOPlatformSerialNumber" of the top-level dictionary, "" when absent.
std::string plist_serial_number(const std::string& document) {
  if (document.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("property list too large");
  }
  plist_t raw = nullptr;
  plist_from_memory(document.data(), static_cast<std::uint32_t>(document.size()), &raw);
  const std::unique_ptr<void, PlistFree> root(raw);
  if (raw == nullptr) throw std::runtime_error("not a valid property list");
  if (plist_get_node_type(raw) != PLIST_DICT) throw std::runtime_error("top level is not a dictionary");
  plist_t entry = plist_dict_get_item(raw, "IOPlatformSerialNumber");
  if (entry == nullptr) return std::string();
  if (plist_get_node_type(entry) != PLIST_STRING) throw std::runtime_error("IOPlatformSerialNumber is not a string");
  std::uint64_t length = 0;
  const char* data = plist_get_string_ptr(entry, &length);
  std::string value = data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(length));
  platform::require_utf8(value);
  return value;
}

struct SerialMessages {
  std::string_view empty;
  std::string_view command_prefix;
};

std::optional<std::string> platform_serial(Platform& p, const Logger& log, const SerialMessages& m) {
  return attempt(log, m.command_prefix, [&]() -> std::optional<std::string> {
    const std::string out =
        run_checked(p, Command{"ioreg", {"-a", "-c", "IOPlatformExpertDevice"}, true, kUnixCommandTimeout});
    // The parse step has its own guard so a bad document and a failed command
    // log different texts.
    return attempt(log, "Failed to parse ioreg output: ", [&]() -> std::optional<std::string> {
      std::string serial = plist_serial_number(out);
      if (!serial.empty()) return serial;
      log.debug(m.empty);
      return std::nullopt;
    });
  });
}

}  // namespace

std::string get_cpu_serial_darwin(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  if (auto serial = platform_serial(p, log, {"macOS CPU serial from plist is empty", "Failed to get macOS CPU serial: "})) {
    return *serial;
  }
  auto version = attempt(log, "Failed to get macOS system version: ", [&]() -> std::optional<std::string> {
    const std::string out = run_checked(p, Command{"sw_vers", {"-productVersion"}, false, kUnixCommandTimeout});
    return "MAC_" + std::string(text::strip(out)) + "_FAIL";
  });
  if (version) return *version;
  return "MAC_UNKNOWN_FAIL";
}

std::string get_disk_id_darwin(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  auto boot = attempt(log, "Failed to get macOS boot disk UUID: ", [&]() -> std::optional<std::string> {
    static const Regex kVolumeUuid(R"(Volume UUID:\s+(\S+))");
    const std::string out = run_checked(p, Command{"diskutil", {"info", "/"}, true, kUnixCommandTimeout});
    auto uuid = kVolumeUuid.search_group1(out);
    if (!uuid) log.debug("macOS boot disk UUID regex match failed");
    return uuid;
  });
  if (boot) return *boot;
  auto list = attempt(log, "Failed to get macOS disk list: ", [&]() -> std::optional<std::string> {
    const std::string out = run_checked(p, Command{"diskutil", {"list"}, false, kUnixCommandTimeout});
    return "MAC_DISK_" + std::string(text::slice(out, 0, 100)) + "_FAIL";
  });
  if (list) return *list;
  return "MAC_DISK_UNKNOWN_FAIL";
}

std::string get_motherboard_serial_darwin(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  if (auto serial = platform_serial(
          p, log, {"macOS motherboard serial from plist is empty", "Failed to get macOS motherboard serial: "})) {
    return *serial;
  }
  auto model = attempt(log, "Failed to get macOS system model: ", [&]() -> std::optional<std::string> {
    const std::string out = run_checked(p, Command{"sysctl", {"hw.model"}, false, kUnixCommandTimeout});
    const std::size_t colon = out.rfind(':');
    const std::string_view name = text::strip(colon == std::string::npos ? std::string_view(out)
                                                                         : std::string_view(out).substr(colon + 1));
    if (!name.empty()) return "MAC_BOARD_" + std::string(name) + "_FAIL";
    log.debug("macOS system model is empty");
    return "MAC_BOARD_UNKNOWN_FAIL";
  });
  if (model) return *model;
  return "MAC_BOARD_UNKNOWN_FAIL";
}

}  // namespace zel::rigmark
