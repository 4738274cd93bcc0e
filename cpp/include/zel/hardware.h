// The machine's identity as the collectors read it: each text a real
// identity or a fallback marker.
#pragma once

#include <string>

namespace zel {

struct HardwareInfo {
  std::string cpu_serial;
  std::string disk_id;
  std::string motherboard_serial;
};

}  // namespace zel
