// The Linux collectors driven through a platform whose files and command
// outputs come from the fuzz input, against the collectors' rules written
// out directly on decoded code points.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "rigmark_collectors.h"
#include "zel/rigmark.h"

namespace {

using namespace zel::fuzz;

// Splits s after each '\n' and keeps the newline on every piece, so "a\nb" gives "a\n" and "b"; a
// trailing piece without a newline is kept, and an empty s gives no lines at all.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t end = s.find('\n', start);
    const std::size_t stop = end == std::string::npos ? s.size() : end + 1;
    out.push_back(s.substr(start, stop - start));
    start = stop;
  }
  return out;
}

// The first word of s split at white space, "" when there is none.
std::string first_word(const std::string& s) {
  // Works on decoded code points so is_py_space can also match non-ASCII white space; for "  ab
  // cd" a stops at 'a', b stops at the space, and the result is "ab".
  const CodePoints f = *decode_utf8(s, false);
  std::size_t a = 0;
  while (a < f.size() && is_py_space(f[a])) ++a;
  std::size_t b = a;
  while (b < f.size() && !is_py_space(f[b])) ++b;
  return encode_utf8(f, a, b);
}

// Lines starting with `key`: the first non-empty stripped text after the
// first colon; a matching line without a colon ends the attempt.
std::optional<std::string> cpuinfo(const SubstitutePlatform& p, const std::string& key) {
  const auto content = seen_file(p, "/proc/cpuinfo");
  if (!content) return std::nullopt;
  for (const std::string& line : lines(*content)) {
    // rfind at position 0 only tests whether the line starts with key.
    if (line.rfind(key, 0) != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // Takes the text between the first colon and the next colon, or the rest of the line when
    // there is none, so "serial : 00ab:cd\n" gives "00ab"; py_strip also removes the trailing
    // newline.
    const std::string value = py_strip(line.substr(colon + 1, line.find(':', colon + 1) - colon - 1));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// The serial line wins over the model name, and each one falls through only when cpuinfo finds no
// value.
std::string expected_cpu(const SubstitutePlatform& p) {
  if (auto serial = cpuinfo(p, "serial")) return *serial;
  if (auto model = cpuinfo(p, "model name")) return "LINUX_" + *model + "_FAIL";
  return "LINUX_UNKNOWN_FAIL";
}

// Tries findmnt, then /etc/fstab, then df, in that order.
std::string expected_disk(const SubstitutePlatform& p, const Answer& findmnt, const Answer& df) {
  if (auto out = seen(findmnt)) {
    const std::string uuid = py_strip(*out);
    if (!uuid.empty()) return uuid;
  }
  if (auto content = seen_file(p, "/etc/fstab")) {
    for (const std::string& line : lines(*content)) {
      // Only lines that begin with "UUID=" and mount " / " count; "UUID=ab-12 / ext4 defaults 0 1"
      // yields "ab-12" once the text is cut at the next '=' and its first word is taken.
      if (line.rfind("UUID=", 0) != 0 || line.find(" / ") == std::string::npos) continue;
      std::string field = line.substr(5);
      field = field.substr(0, field.find('='));
      const std::string uuid = first_word(field);
      if (uuid.empty()) break;  // no first word: the attempt fails
      return uuid;
    }
  }
  if (auto out = seen(df)) {
    // After stripping, the first word of the second line is used: "Filesystem Size\n/dev/sda1 20G"
    // gives "LINUX_DISK_/dev/sda1_FAIL", and a single-line report gives the unknown marker.
    const std::string report = py_strip(*out);
    const std::size_t nl = report.find('\n');
    if (nl == std::string::npos) return "LINUX_DISK_UNKNOWN_FAIL";
    return "LINUX_DISK_" + first_word(report.substr(nl + 1, report.find('\n', nl + 1) - nl - 1)) + "_FAIL";
  }
  return "LINUX_DISK_UNKNOWN_FAIL";
}

// The board_name file is tried first; dmidecode's "Product Name:" line is used only when the file
// is missing, unreadable or blank.
std::string expected_board(const SubstitutePlatform& p, const Answer& dmidecode) {
  if (auto content = seen_file(p, "/sys/class/dmi/id/board_name")) {
    const std::string name = py_strip(*content);
    if (!name.empty()) return "LINUX_BOARD_" + name + "_FAIL";
  }
  if (auto out = seen(dmidecode)) {
    if (auto match = search_rest_of_line_after(*decode_utf8(*out, false), cps("Product Name:"))) {
      const std::string name = py_strip(*match);
      if (!name.empty()) return "LINUX_BOARD_" + name + "_FAIL";
    }
  }
  return "LINUX_BOARD_UNKNOWN_FAIL";
}

void add_file(SubstitutePlatform& p, FuzzedDataProvider& in, const std::string& path) {
  const int state = in.ConsumeIntegralInRange(0, 3);  // absent, unreadable, present (twice as likely)
  if (state == 0) return;
  if (state == 1) {
    p.files[path] = zel::platform::Failure(zel::platform::FailureKind::other, "unreadable");
  } else {
    p.files[path] = in.ConsumeRandomLengthString(512);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SubstitutePlatform p = fuzz_platform("Linux");
  // Files and then command answers are drawn in a fixed order, so the same input bytes always feed
  // the same source.
  add_file(p, in, "/proc/cpuinfo");
  add_file(p, in, "/etc/fstab");
  add_file(p, in, "/sys/class/dmi/id/board_name");
  const Answer findmnt = draw(in);
  const Answer df = draw(in);
  const Answer dmidecode = draw(in);
  p.commands[SubstitutePlatform::key("findmnt", {"-n", "-o", "UUID", "/"})] = findmnt;
  p.commands[SubstitutePlatform::key("df", {"-h", "/"})] = df;
  p.commands[SubstitutePlatform::key("dmidecode", {"-t", "baseboard"})] = dmidecode;

  // Each collector runs against p and is compared with its expectation, which is worked out again
  // from the same files and answers.
  const std::string cpu = zel::rigmark::get_cpu_serial_linux(p);
  FUZZ_CHECK(cpu == expected_cpu(p), show(cpu) + " expected " + show(expected_cpu(p)));
  const std::string disk = zel::rigmark::get_disk_id_linux(p);
  FUZZ_CHECK(disk == expected_disk(p, findmnt, df), show(disk) + " expected " + show(expected_disk(p, findmnt, df)));
  const std::string board = zel::rigmark::get_motherboard_serial_linux(p);
  FUZZ_CHECK(board == expected_board(p, dmidecode), show(board) + " expected " + show(expected_board(p, dmidecode)));
  return 0;
}
