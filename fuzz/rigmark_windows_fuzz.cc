// The Windows collectors and their degraded readers through a platform
// answering from the fuzz input, against the method order and the two
// patterns written out directly.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "rigmark_collectors.h"
#include "zel/rigmark.h"

namespace {

using namespace zel::fuzz;

// One collector's sources: the wmic class and property, the CIM script and the registry script.
// kItems is indexed like kCollectors: 0 cpu, 1 disk, 2 board.
struct Item {
  const char* wmi_class;
  const char* property;
  const char* cim_script;
  const char* registry_script;
};

// kR1 is shared by the cpu and disk items, and kR2 is used only by the board item.
constexpr const char* kR1 =
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name 'SystemSerialNumber' "
    "-ErrorAction SilentlyContinue).SystemSerialNumber";
constexpr const char* kR2 =
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name 'BaseboardSerialNumber' "
    "-ErrorAction SilentlyContinue).BaseboardSerialNumber";
constexpr Item kItems[3] = {
    {"cpu", "ProcessorId", "Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId", kR1},
    {"diskdrive", "SerialNumber",
     "Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty SerialNumber", kR1},
    {"baseboard", "SerialNumber",
     "Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty SerialNumber", kR2},
};
// Registry keys take the form "path|value name", which is how p.registry is keyed here.
constexpr const char* kProductKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion|ProductId";
constexpr const char* kGuidKey = "SOFTWARE\\Microsoft\\Cryptography|MachineGuid";

std::string powershell_key(const char* script) {
  return SubstitutePlatform::key("powershell", {"-NoProfile", "-Command", script});
}

// Returns nullopt when the script has no command entry, when its answer gives no text, or when the
// stripped text is empty or "None"; each of these makes expected fall through to the next source.
std::optional<std::string> powershell_value(const SubstitutePlatform& p, const char* script) {
  const auto it = p.commands.find(powershell_key(script));
  if (it == p.commands.end()) return std::nullopt;
  const auto out = seen(it->second);
  if (!out) return std::nullopt;
  std::string value = py_strip(*out);
  if (value.empty() || value == "None") return std::nullopt;
  return value;
}

std::string expected_degraded(const SubstitutePlatform& p, int item) {
  if (item == 0) {
    const Answer& whoami = p.commands.at(SubstitutePlatform::key("whoami", {"/user"}));
    // The reader judges the exit status itself but still needs text.
    if (const auto text = seen(whoami)) {
      // The loop runs while start <= size, so a last line without a newline is still checked:
      // "User SID\nname S-1-5-21\n" gives "USERSID_name S-1-5-21".
      std::size_t start = 0;
      const std::string& out = *text;
      while (start <= out.size()) {
        const std::size_t end = std::min(out.find('\n', start), out.size());
        const std::string line = out.substr(start, end - start);
        if (line.find("S-1-") != std::string::npos) return "USERSID_" + py_strip(line);
        start = end + 1;
      }
    }
    return "CPU_GET_FAILED";
  }
  // Item 1 reads the product id and item 2 reads the machine GUID, each with its own prefix and
  // its own failure marker.
  const auto& [key, prefix, marker] = item == 1 ? std::tuple{kProductKey, "PRODUCTID_", "DISK_GET_FAILED"}
                                                : std::tuple{kGuidKey, "MACHINEGUID_", "BOARD_GET_FAILED"};
  const auto it = p.registry.find(key);
  if (it != p.registry.end()) return prefix + std::get<std::string>(it->second);
  return marker;
}

std::string expected(const SubstitutePlatform& p, int index) {
  const Item& item = kItems[index];
  const Answer& wmic = p.commands.at(SubstitutePlatform::key("wmic", {item.wmi_class, "get", item.property}));
  // Order: wmic's word after the property name, then CIM, then the registry with a "REG_" prefix,
  // then the degraded reader.
  if (auto out = seen(wmic)) {
    if (auto word = search_word_after(*decode_utf8(*out, false), cps(item.property))) return py_strip(*word);
  }
  if (auto value = powershell_value(p, item.cim_script)) return *value;
  if (auto value = powershell_value(p, item.registry_script)) return "REG_" + *value;
  return expected_degraded(p, index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SubstitutePlatform p = fuzz_platform("Windows");
  // Each item's wmic and CIM answers are drawn in turn; the two registry scripts are drawn once
  // each because items share them.
  for (const Item& item : kItems) {
    p.commands[SubstitutePlatform::key("wmic", {item.wmi_class, "get", item.property})] = draw(in);
    p.commands[powershell_key(item.cim_script)] = draw(in);
  }
  p.commands[powershell_key(kR1)] = draw(in);
  p.commands[powershell_key(kR2)] = draw(in);
  p.commands[SubstitutePlatform::key("whoami", {"/user"})] = draw(in);
  for (const char* key : {kProductKey, kGuidKey}) {
    // A coin flip decides whether each registry value is present; an absent value gives the item's
    // marker.
    if (in.ConsumeBool()) p.registry[key] = in.ConsumeRandomLengthString(128);
  }

  using Fn = std::string (*)(zel::platform::Platform&, zel::LogSink&);
  constexpr Fn kCollectors[3] = {zel::rigmark::get_cpu_serial_windows, zel::rigmark::get_disk_id_windows,
                                 zel::rigmark::get_motherboard_serial_windows};
  constexpr Fn kDegraded[3] = {zel::rigmark::get_cpu_serial_windows_fallback,
                               zel::rigmark::get_disk_id_windows_fallback,
                               zel::rigmark::get_motherboard_serial_windows_fallback};
  // For each item, both the full collector and its degraded reader are checked against the same
  // platform.
  for (int i = 0; i < 3; ++i) {
    const std::string got = kCollectors[i](p, zel::null_log_sink());
    FUZZ_CHECK(got == expected(p, i), "item " + std::to_string(i) + ": " + show(got) + " expected " + show(expected(p, i)));
    const std::string degraded = kDegraded[i](p, zel::null_log_sink());
    FUZZ_CHECK(degraded == expected_degraded(p, i), show(degraded) + " expected " + show(expected_degraded(p, i)));
  }
  return 0;
}
