// Hardware identity of the machine: the CPU serial, system-disk identifier
// and motherboard serial, each read by per-system collectors that never fail
// outward (a collector that cannot read the real value returns a marker text),
// and the fingerprint, sandbox mode, change detection and status built on them.
//
// Every function reaches the operating system only through the Platform it
// is given, so the Windows and macOS collectors run on any machine against
// recorded outputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zel/hardware.h"
#include "zel/log.h"
#include "zel/platform.h"

namespace zel::rigmark {

using platform::Platform;

inline constexpr std::string_view kLoggerName = "zel.domain.crypto_layer.rigmark";

using zel::HardwareInfo;

struct ItemStatus {
  std::string value;
  bool failed = false;   // ends with "_FAIL"
  bool unknown = false;  // ends with "_UNKNOWN_FAIL"
};

struct CollectionStatus {
  ItemStatus cpu;
  ItemStatus disk;
  ItemStatus motherboard;
};

// One collection of the machine's identity, from which a report computes
// everything it shows, so that fingerprint, sandbox mode and status agree and
// each collector runs (and logs) once.
struct Collection {
  CollectionStatus items;  // the triple, each item with its status
  // Only when an item failed totally (ends with "_GET_FAILED", Windows): the
  // sandbox fallback fingerprint, read from degraded sources right after the
  // triple, with the warning get_rigmark logs.
  std::optional<std::string> fallback_fingerprint;

  HardwareInfo hardware() const;
};

Collection collect(Platform& p, LogSink& log = null_log_sink());

// Pure functions of a collected (or given) identity.
CollectionStatus status_of(const HardwareInfo& info);
[[nodiscard]] bool sandbox_mode_of(const HardwareInfo& info);
// The fallback fingerprint after a total failure, else SHA-256 of the triple.
std::string fingerprint_of(const Collection& collection);
// get_rigmark's answer for a given triple, where no fallback can be read:
// nullopt when an item failed totally.
std::optional<std::string> fingerprint_of(const HardwareInfo& info);
// check_hardware_change's answer against one collection.
[[nodiscard]] bool changed_since(std::string_view stored_hash, const Collection& collection);

// The items whose texts differ between two identities, by their status keys:
// "cpu", "disk", "motherboard", in that order.
std::vector<std::string_view> changed_items(const HardwareInfo& before, const HardwareInfo& now);

// Dispatchers: the collector of the running system, or "<system>" + suffix
// with a warning for a system without collectors.
std::string get_cpu_serial(Platform& p, LogSink& log = null_log_sink());
std::string get_disk_id(Platform& p, LogSink& log = null_log_sink());
std::string get_motherboard_serial(Platform& p, LogSink& log = null_log_sink());

HardwareInfo get_hardware_info(Platform& p, LogSink& log = null_log_sink());
bool is_sandbox_mode(Platform& p, LogSink& log = null_log_sink());
// SHA-256 of the joined triple; a Windows item that failed totally switches
// to the sandbox fallback fingerprint.
std::string get_rigmark(Platform& p, LogSink& log = null_log_sink());
// Built from sources an unprivileged user can read: on Windows the degraded
// readers (which log their failures), elsewhere a machine identifier read
// without a word.
std::string get_sandbox_fallback_fingerprint(Platform& p, LogSink& log = null_log_sink());
// True when the hardware changed; an empty stored hash is a change without
// collecting anything.
[[nodiscard]] bool check_hardware_change(std::string_view stored_hash, Platform& p,
                                         LogSink& log = null_log_sink());
ItemStatus item_status(std::string value);
CollectionStatus get_hardware_collection_status(Platform& p, LogSink& log = null_log_sink());

}  // namespace zel::rigmark
