// The machine's identity as the collectors read it: each text a real
// identity or a fallback marker, and what the derivations make of markers
// and empty texts.
#pragma once

#include <string>
#include <string_view>

namespace zel {

struct HardwareInfo {
  std::string cpu_serial;
  std::string disk_id;
  std::string motherboard_serial;
};

// Collectors that could not read the hardware return a marker containing this.
inline constexpr std::string_view kCollectionFailureTag = "_FAIL";
// What fallback derivations hash in place of an empty CPU serial or disk id.
inline constexpr std::string_view kCpuFallback = "CPU_FALLBACK";
inline constexpr std::string_view kDiskFallback = "DISK_FALLBACK";
// What the machine-bound derivations raise, each with its own error kind,
// for an empty CPU serial or disk id.
inline constexpr std::string_view kEmptyHardwareMessage = "CPU序列号和硬盘ID不能为空";

inline bool collection_failed(std::string_view cpu_serial, std::string_view disk_id) {
  return cpu_serial.find(kCollectionFailureTag) != std::string_view::npos ||
         disk_id.find(kCollectionFailureTag) != std::string_view::npos;
}

inline std::string_view or_substitute(std::string_view value, std::string_view substitute) {
  return value.empty() ? substitute : value;
}

}  // namespace zel
