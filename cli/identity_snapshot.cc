/*
 * Writes and reads the machine identity snapshot. snapshot_report builds a Report of the three
 * identity items, the fingerprint, sandbox mode and a nested status group, under the same key
 * constants that read_snapshot looks up. read_snapshot reads at most kMaxSnapshotBytes into a
 * SecretString, parses it as JSON, copies the three item texts into a HardwareInfo and only
 * type-checks the other keys, whose values are not returned. Every failure is thrown as a
 * UsageError prefixed with the option and file name.
 */
#include "identity_snapshot.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "secret_input.h"
#include "usage_error.h"

namespace zelcrypt {
namespace {

using Json = nlohmann::json;

constexpr const char* kCpu = "cpu_serial";
constexpr const char* kDisk = "disk_id";
constexpr const char* kBoard = "motherboard_serial";
constexpr const char* kFingerprint = "fingerprint";
constexpr const char* kSandboxMode = "sandbox_mode";
constexpr const char* kStatus = "status";

// Far above any real snapshot, far below what would hurt.
constexpr std::size_t kMaxSnapshotBytes = std::size_t{1} << 20;

// Each item's value, failed and unknown flags, in that order, nested under the item's name in the
// status group.
Report item_report(const zel::rigmark::ItemStatus& item) {
  Report report;
  report.add("value", "value", item.value).add("failed", "failed", item.failed).add("unknown", "unknown", item.unknown);
  return report;
}

}  // namespace

Report snapshot_report(const zel::rigmark::Collection& collection) {
  const zel::rigmark::CollectionStatus& items = collection.items;
  Report report;
  report.add(kCpu, "CPU serial", items.cpu.value)
      .add(kDisk, "disk id", items.disk.value)
      .add(kBoard, "motherboard serial", items.motherboard.value)
      .add(kFingerprint, "fingerprint", zel::rigmark::fingerprint_of(collection))
      .add(kSandboxMode, "sandbox mode", zel::rigmark::sandbox_mode_of(collection.hardware()))
      .add(kStatus, "collection status",
           Report()
               .add("cpu", "cpu", item_report(items.cpu))
               .add("disk", "disk", item_report(items.disk))
               .add("motherboard", "motherboard", item_report(items.motherboard)));
  return report;
}

zel::HardwareInfo read_snapshot(const std::string& path) {
  const std::string name = path == "-" ? std::string("standard input") : path;
  const auto fault = [&](const std::string& what) { return UsageError("--identity " + name + ": " + what); };
  const zel::SecretString text = read_whole(path, kMaxSnapshotBytes, "--identity " + name);
  Json snapshot;
  // Input of only spaces, tabs and line ends is reported as empty; other bad input gets the parse
  // error's byte offset.
  try {
    snapshot = Json::parse(text.view());
  } catch (const Json::parse_error& e) {
    // Only where: the file may be a key file given by mistake, whose text must not be shown.
    throw fault(text.view().find_first_not_of(" \t\r\n") == std::string_view::npos
                    ? std::string("empty, not a snapshot")
                    : "not JSON (at byte " + std::to_string(e.byte) + ")");
  }
  if (!snapshot.is_object()) throw fault("not a JSON object, as `zelcrypt --json fingerprint` prints");
  zel::HardwareInfo info;
  for (auto [key, item] : std::array{std::pair{kCpu, &info.cpu_serial}, std::pair{kDisk, &info.disk_id},
                                     std::pair{kBoard, &info.motherboard_serial}}) {
    const auto found = snapshot.find(key);
    if (found == snapshot.end()) throw fault(std::string("missing key \"") + key + "\"");
    if (!found->is_string()) throw fault(std::string("\"") + key + "\" must be a text, not " + found->type_name());
    *item = found->get<std::string>();
  }
  // An absent key passes; only a present key of the wrong type fails. For example "sandbox_mode":
  // "yes" gives "sandbox_mode" must be true or false, not string.
  const auto has_type = [&](const char* key, bool (Json::*is)() const noexcept, const char* type) {
    const auto found = snapshot.find(key);
    if (found != snapshot.end() && !((*found).*is)()) {
      throw fault(std::string("\"") + key + "\" must be " + type + ", not " + found->type_name());
    }
  };
  has_type(kFingerprint, &Json::is_string, "a text");
  has_type(kSandboxMode, &Json::is_boolean, "true or false");
  has_type(kStatus, &Json::is_object, "an object");
  return info;
}

}  // namespace zelcrypt
