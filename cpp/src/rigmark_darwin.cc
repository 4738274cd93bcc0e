// macOS collectors. The CPU and board items share one primary value, the
// platform serial number read from ioreg's property list.
#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "rigmark_internal.h"
#include "zel/sha256.h"
#include "zel/text.h"

namespace zel::rigmark {

using namespace detail;
using platform::Command;

namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

constexpr std::string_view kSerialKey = "IOPlatformSerialNumber";

// libplist's reader recurses once per level; deeper documents are refused
// before it runs, so hostile input cannot exhaust the stack.
constexpr std::size_t kMaxPlistDepth = 512;

// An upper bound on the nesting of the XML document's containers: every
// opening <dict> or <array> tag counts, even one inside a comment, and an
// empty <dict/> or <array/> does not.
std::size_t container_depth_bound(std::string_view xml) {
  std::size_t depth = 0, deepest = 0;
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    const std::string_view tag = xml.substr(at + 1);
    const bool closing = tag.starts_with('/');
    const std::string_view name = closing ? tag.substr(1) : tag;
    std::size_t length = name.starts_with("dict") ? 4 : name.starts_with("array") ? 5 : 0;
    if (length == 0 || (name.size() > length && std::isalnum(static_cast<unsigned char>(name[length])))) continue;
    if (closing) {
      if (depth > 0) --depth;
      continue;
    }
    const std::size_t end = name.find('>', length);
    const std::string_view rest = name.substr(length, end == std::string_view::npos ? name.size() : end - length);
    if (text::strip(rest) == "/") continue;
    deepest = std::max(deepest, ++depth);
  }
  return deepest;
}

// The value of the first dictionary, in document order (the top level
// first, then each container's items in their order), that has the serial
// number's key; nullptr when no dictionary has it. ioreg prints the registry
// from its root, with the platform device somewhere among the children.
plist_t find_serial_entry(plist_t root) {
  std::vector<plist_t> pending{root};
  while (!pending.empty()) {
    plist_t node = pending.back();
    pending.pop_back();
    const std::size_t first_child = pending.size();
    if (plist_get_node_type(node) == PLIST_DICT) {
      if (plist_t entry = plist_dict_get_item(node, kSerialKey.data())) return entry;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        std::free(key);
        if (value == nullptr) break;
        pending.push_back(value);
      }
      std::free(it);
    } else if (plist_get_node_type(node) == PLIST_ARRAY) {
      const std::uint32_t size = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < size; ++i) pending.push_back(plist_array_get_item(node, i));
    }
    // The stack pops from the back, so the first child must end up last.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
  }
  return nullptr;
}

// The platform serial number of an ioreg XML property list; "" when a
// top-level dictionary holds none anywhere.
std::string plist_serial_number(const std::string& document) {
  if (document.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("property list too large");
  }
  if (container_depth_bound(document) > kMaxPlistDepth) {
    throw std::runtime_error("property list nested deeper than " + std::to_string(kMaxPlistDepth) + " levels");
  }
  plist_t raw = nullptr;
  plist_from_xml(document.data(), static_cast<std::uint32_t>(document.size()), &raw);
  const std::unique_ptr<void, PlistFree> root(raw);
  if (raw == nullptr) throw std::runtime_error("not a valid property list");
  plist_t entry = find_serial_entry(raw);
  if (entry == nullptr) {
    if (plist_get_node_type(raw) != PLIST_DICT) throw std::runtime_error("top level is not a dictionary");
    return std::string();
  }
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
  return attempt(logged(log, m.command_prefix), [&]() -> std::optional<std::string> {
    const std::string out =
        run_checked(p, Command{"ioreg", {"-a", "-c", "IOPlatformExpertDevice"}, true, kUnixCommandTimeout});
    // The parse step has its own guard so a bad document and a failed command
    // log different texts.
    return attempt(logged(log, "Failed to parse ioreg output: "), [&]() -> std::optional<std::string> {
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
  auto version = attempt(logged(log, "Failed to get macOS system version: "), [&]() -> std::optional<std::string> {
    const std::string out = run_checked(p, Command{"sw_vers", {"-productVersion"}, false, kUnixCommandTimeout});
    return "MAC_" + std::string(text::strip(out)) + "_FAIL";
  });
  if (version) return *version;
  return "MAC_UNKNOWN_FAIL";
}

std::string get_disk_id_darwin(Platform& p, LogSink& sink) {
  const Logger log = logger(sink);
  auto boot = attempt(logged(log, "Failed to get macOS boot disk UUID: "), [&]() -> std::optional<std::string> {
    static const Regex kVolumeUuid(R"(Volume UUID:\s+(\S+))");
    const std::string out = run_checked(p, Command{"diskutil", {"info", "/"}, true, kUnixCommandTimeout});
    auto uuid = kVolumeUuid.search_group1(out);
    if (!uuid) log.debug("macOS boot disk UUID regex match failed");
    return uuid;
  });
  if (boot) return *boot;
  auto list = attempt(logged(log, "Failed to get macOS disk list: "), [&]() -> std::optional<std::string> {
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
  auto model = attempt(logged(log, "Failed to get macOS system model: "), [&]() -> std::optional<std::string> {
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

namespace {

// The short wait for the platform UUID: the fallback runs after a collection
// that already failed.
constexpr double kPlatformUuidTimeout = 5.0;

// The platform UUID from ioreg's text listing, which needs no rights.
std::string sandbox_fallback_darwin(Platform& p, LogSink&) {
  static const Regex kUuid(R"re("IOPlatformUUID"\s*=\s*"([^"]+)")re");
  const auto uuid = attempt(unlogged, [&] {
    const Command command{"ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"}, false, kPlatformUuidTimeout};
    return kUuid.search_group1(p.run(command).output);
  });
  if (uuid) return sha256_hex(tripled("MAC_", *uuid));
  return sha256_hex("MAC_FALLBACK_" + p.node());
}

}  // namespace

const SystemCollectors kDarwinCollectors{"Darwin", &get_cpu_serial_darwin, &get_disk_id_darwin,
                                         &get_motherboard_serial_darwin, &sandbox_fallback_darwin};

}  // namespace zel::rigmark
