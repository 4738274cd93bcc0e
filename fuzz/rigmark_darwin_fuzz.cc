// The macOS collectors through a platform answering from the fuzz input. The
// ioreg answer is either the raw fuzz bytes (property-list reading against a
// second, recursive reading with libplist's own accessors) or a well-formed XML list
// built around a fuzzed serial number, which must come back unchanged.
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "rigmark_collectors.h"
#include "zel/rigmark.h"

namespace {

using namespace zel::fuzz;

std::string xml_with_serial(const std::string& serial) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "IOPlatformSerialNumber", plist_new_string(serial.c_str()));
  plist_dict_set_item(dict, "IOPlatformUUID", plist_new_string("00000000-0000-0000-0000-000000000000"));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  std::string out(xml, length);
  plist_to_xml_free(xml);
  plist_free(dict);
  return out;
}

// The serial number's entry in the first dictionary that has one, searched
// recursively in document order.
plist_t find_serial(plist_t node) {
  if (plist_get_node_type(node) == PLIST_DICT) {
    if (plist_t entry = plist_dict_get_item(node, "IOPlatformSerialNumber")) return entry;
    plist_t found = nullptr;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    while (found == nullptr) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, it, &key, &value);
      std::free(key);
      if (value == nullptr) break;
      found = find_serial(value);
    }
    std::free(it);
    return found;
  } else if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      if (plist_t entry = find_serial(plist_array_get_item(node, i))) return entry;
    }
  }
  return nullptr;
}

// Containers opened anywhere in the document: a bound on its nesting.
std::size_t containers_opened(const std::string& document) {
  std::size_t count = 0;
  for (const char* tag : {"<dict", "<array"}) {
    for (std::size_t at = document.find(tag); at != std::string::npos; at = document.find(tag, at + 1)) ++count;
  }
  return count;
}

// The serial number a document carries, "" when none, nullopt when reading
// it fails.
std::optional<std::string> serial_of(const std::string& document) {
  plist_t root = nullptr;
  plist_from_xml(document.data(), static_cast<std::uint32_t>(document.size()), &root);
  if (root == nullptr) return std::nullopt;
  std::optional<std::string> out;
  plist_t entry = find_serial(root);
  if (entry == nullptr) {
    if (plist_get_node_type(root) == PLIST_DICT) out = std::string();
  } else if (plist_get_node_type(entry) == PLIST_STRING) {
    std::uint64_t length = 0;
    const char* value = plist_get_string_ptr(entry, &length);
    std::string s = value ? std::string(value, static_cast<std::size_t>(length)) : std::string();
    if (decode_utf8(s, false)) out = s;
  }
  plist_free(root);
  return out;
}

std::optional<std::string> platform_serial(const Answer& ioreg) {
  const auto out = seen(ioreg);
  if (!out) return std::nullopt;
  auto serial = serial_of(*out);
  if (!serial || serial->empty()) return std::nullopt;
  return serial;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SubstitutePlatform p = fuzz_platform("Darwin");
  const bool built = in.ConsumeBool();
  DrawnRun run = draw_run(in);
  std::string planted;
  if (built) {
    planted = run.output;
    // Characters XML cannot carry or that its readers normalise are kept out.
    std::erase_if(planted, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (!decode_utf8(planted, false)) planted.clear();
    run = {0, xml_with_serial(planted)};
  }
  const Answer ioreg = answer_of(run);
  const Answer sw_vers = draw(in);
  const Answer info = draw(in);
  const Answer list = draw(in);
  const Answer sysctl = draw(in);
  p.commands[SubstitutePlatform::key("ioreg", {"-a", "-c", "IOPlatformExpertDevice"})] = ioreg;
  p.commands[SubstitutePlatform::key("sw_vers", {"-productVersion"})] = sw_vers;
  p.commands[SubstitutePlatform::key("diskutil", {"info", "/"})] = info;
  p.commands[SubstitutePlatform::key("diskutil", {"list"})] = list;
  p.commands[SubstitutePlatform::key("sysctl", {"hw.model"})] = sysctl;

  if (containers_opened(run.output) > 512) {
    // The collectors refuse documents nested past 512 levels, which the
    // recursive reading above cannot judge: only run them.
    zel::rigmark::get_cpu_serial_darwin(p);
    return 0;
  }
  const auto serial = platform_serial(ioreg);
  if (built && !planted.empty()) FUZZ_CHECK(serial == planted, show(planted) + " read back as " + show(serial.value_or("<none>")));

  std::string want_cpu = "MAC_UNKNOWN_FAIL";
  if (serial) {
    want_cpu = *serial;
  } else if (auto out = seen(sw_vers)) {
    want_cpu = "MAC_" + py_strip(*out) + "_FAIL";
  }
  const std::string cpu = zel::rigmark::get_cpu_serial_darwin(p);
  FUZZ_CHECK(cpu == want_cpu, show(cpu) + " expected " + show(want_cpu));

  std::string want_board = "MAC_BOARD_UNKNOWN_FAIL";
  if (serial) {
    want_board = *serial;
  } else if (auto out = seen(sysctl)) {
    const std::size_t colon = out->rfind(':');
    const std::string model = py_strip(colon == std::string::npos ? *out : out->substr(colon + 1));
    if (!model.empty()) want_board = "MAC_BOARD_" + model + "_FAIL";
  }
  const std::string board = zel::rigmark::get_motherboard_serial_darwin(p);
  FUZZ_CHECK(board == want_board, show(board) + " expected " + show(want_board));
  FUZZ_CHECK(board == cpu || !serial, show(board) + " vs " + show(cpu));

  std::string want_disk = "MAC_DISK_UNKNOWN_FAIL";
  std::optional<std::string> uuid;
  if (auto out = seen(info)) uuid = search_word_after(*decode_utf8(*out, false), cps("Volume UUID:"));
  if (uuid) {
    want_disk = *uuid;
  } else if (auto out = seen(list)) {
    want_disk = "MAC_DISK_" + encode_utf8(*decode_utf8(*out, false), 0, 100) + "_FAIL";
  }
  const std::string disk = zel::rigmark::get_disk_id_darwin(p);
  FUZZ_CHECK(disk == want_disk, show(disk) + " expected " + show(want_disk));
  return 0;
}
