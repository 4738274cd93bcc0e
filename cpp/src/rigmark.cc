// The fingerprint service: dispatch to the collectors of the running system,
// and everything computed from the collected triple.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

#include "rigmark_internal.h"
#include "unicode.h"
#include "zel/sha256.h"
#include "zel/text.h"

namespace zel::rigmark {
namespace detail {

namespace {

// The collectors' patterns are read as Python's re reads them. Python's \s
// is str.isspace(); PCRE2's (with UCP) lacks U+001C..U+001F and adds
// U+180E, so \s and \S outside character classes are spelled out.
std::string with_python_white_space(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (!in_class && next == 's') {
        out += "(?:(?!\\x{180e})[\\s\\x{1c}-\\x{1f}])";
      } else if (!in_class && next == 'S') {
        out += "(?:\\x{180e}|[^\\s\\x{1c}-\\x{1f}])";
      } else {
        out += c;
        out += next;
      }
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

}  // namespace

Regex::Regex(std::string_view python_pattern) {
  const std::string pattern = with_python_white_space(python_pattern);
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) throw std::bad_alloc();
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                        &offset, context.get());
  if (code_ == nullptr) throw std::logic_error("bad pattern: " + std::string(python_pattern));
}

Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<std::string> Regex::search_group1(std::string_view subject) const {
  auto* code = static_cast<pcre2_code*>(code_);
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(),
                             nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(rc, message.data(), message.size());
    throw std::runtime_error(reinterpret_cast<const char*>(message.data()));
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  if (rc < 2 || ovector[2] == PCRE2_UNSET) return std::string();
  return std::string(subject.substr(ovector[2], ovector[3] - ovector[2]));
}

std::string run_checked(Platform& p, platform::Command command) {
  platform::CommandResult result = p.run(command);
  if (result.exit_status != 0) throw platform::exit_status_failure(command, result.exit_status);
  return std::move(result.output);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

std::string_view after_first_colon(std::string_view s) {
  const std::size_t first = s.find(':');
  if (first == std::string_view::npos) throw std::out_of_range("list index out of range");
  const std::size_t second = s.find(':', first + 1);
  return s.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

std::string_view first_word_or_empty(std::string_view s) {
  std::size_t pos = 0;
  std::size_t begin = s.size();
  while (pos < s.size()) {
    std::size_t next = pos;
    const bool space = unicode::is_space(unicode::next_code_point(s, next));
    if (!space && begin == s.size()) begin = pos;
    if (space && begin != s.size()) return s.substr(begin, pos - begin);
    pos = next;
  }
  return s.substr(begin);
}

std::string_view first_word(std::string_view s) {
  const std::string_view word = first_word_or_empty(s);
  if (word.empty()) throw std::out_of_range("list index out of range");
  return word;
}

}  // namespace detail

namespace {

struct Dispatch {
  detail::Collector windows, darwin, linux_;
  std::string_view other_suffix;
};

std::string dispatch(const Dispatch& d, Platform& p, LogSink& log) {
  const std::string system = p.system();
  if (system == "Windows") return d.windows(p, log);
  if (system == "Darwin") return d.darwin(p, log);
  if (system == "Linux") return d.linux_(p, log);
  const Logger logger = detail::logger(log);
  if (logger.enabled(LogLevel::warning)) logger.warning("Unsupported operating system: " + system);
  return system + std::string(d.other_suffix);
}

std::string joined(const HardwareInfo& info) {
  return info.cpu_serial + "_" + info.disk_id + "_" + info.motherboard_serial;
}

std::string tripled(std::string_view prefix, std::string_view id) {
  std::string s(prefix);
  for (int i = 0; i < 3; ++i) {
    if (i) s += '_';
    s += id;
  }
  return s;
}

}  // namespace

std::string get_cpu_serial(Platform& p, LogSink& log) {
  static constexpr Dispatch d{&get_cpu_serial_windows, &get_cpu_serial_darwin, &get_cpu_serial_linux,
                              "_UNKNOWN_FAIL"};
  return dispatch(d, p, log);
}

std::string get_disk_id(Platform& p, LogSink& log) {
  static constexpr Dispatch d{&get_disk_id_windows, &get_disk_id_darwin, &get_disk_id_linux, "_DISK_UNKNOWN_FAIL"};
  return dispatch(d, p, log);
}

std::string get_motherboard_serial(Platform& p, LogSink& log) {
  static constexpr Dispatch d{&get_motherboard_serial_windows, &get_motherboard_serial_darwin,
                              &get_motherboard_serial_linux, "_BOARD_UNKNOWN_FAIL"};
  return dispatch(d, p, log);
}

HardwareInfo get_hardware_info(Platform& p, LogSink& log) {
  HardwareInfo info;
  info.cpu_serial = get_cpu_serial(p, log);
  info.disk_id = get_disk_id(p, log);
  info.motherboard_serial = get_motherboard_serial(p, log);
  return info;
}

bool is_sandbox_mode(Platform& p, LogSink& log) { return sandbox_mode_of(get_hardware_info(p, log)); }

std::string get_rigmark(Platform& p, LogSink& log) { return fingerprint_of(collect(p, log)); }

bool sandbox_mode_of(const HardwareInfo& info) {
  static constexpr std::array<std::string_view, 6> kMarkers = {"USERSID_",     "PRODUCTID_",     "MACHINEGUID_",
                                                               "MAC_FALLBACK", "LINUX_FALLBACK", "UNKNOWN_"};
  const std::string combined = joined(info);
  for (std::string_view marker : kMarkers) {
    if (detail::contains(combined, marker)) return true;
  }
  return false;
}

HardwareInfo Collection::hardware() const { return {items.cpu.value, items.disk.value, items.motherboard.value}; }

Collection collect(Platform& p, LogSink& log) {
  const HardwareInfo info = get_hardware_info(p, log);
  Collection collection{status_of(info), std::nullopt};
  if (!fingerprint_of(info)) {
    const Logger logger = detail::logger(log);
    if (logger.enabled(LogLevel::warning)) {
      logger.warning("Hardware collection partial/total failure, using sandbox fallback. CPU=" + info.cpu_serial +
                     ", Disk=" + info.disk_id + ", Board=" + info.motherboard_serial);
    }
    collection.fallback_fingerprint = get_sandbox_fallback_fingerprint(p, log);
  }
  return collection;
}

std::optional<std::string> fingerprint_of(const HardwareInfo& info) {
  for (const std::string* item : {&info.cpu_serial, &info.disk_id, &info.motherboard_serial}) {
    if (detail::ends_with(*item, "_GET_FAILED")) return std::nullopt;
  }
  return sha256_hex(joined(info));
}

std::string fingerprint_of(const Collection& collection) {
  if (collection.fallback_fingerprint) return *collection.fallback_fingerprint;
  return fingerprint_of(collection.hardware()).value();
}

bool changed_since(std::string_view stored_hash, const Collection& collection) {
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
  const std::string system = p.system();
  if (system == "Windows") {
    HardwareInfo info;
    info.cpu_serial = get_cpu_serial_windows_fallback(p, log);
    info.disk_id = get_disk_id_windows_fallback(p, log);
    info.motherboard_serial = get_motherboard_serial_windows_fallback(p, log);
    return sha256_hex(joined(info));
  }
  if (system == "Darwin") {
    static const detail::Regex kUuid(R"re("IOPlatformUUID"\s*=\s*"([^"]+)")re");
    const auto uuid = attempt(detail::unlogged, [&] {
      const platform::Command command{"ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"}, false, 5.0};
      return kUuid.search_group1(p.run(command).output);
    });
    if (uuid) return sha256_hex(tripled("MAC_", *uuid));
    return sha256_hex("MAC_FALLBACK_" + p.node());
  }
  if (system == "Linux") {
    const auto id = attempt(detail::unlogged, [&]() -> std::optional<std::string> {
      static const std::string kMachineId = "/etc/machine-id";
      if (!p.exists(kMachineId)) return std::nullopt;
      return std::string(text::strip(p.read_text(kMachineId)));
    });
    if (id) return sha256_hex(tripled("LINUX_", *id));
    return sha256_hex("LINUX_FALLBACK_" + p.node());
  }
  return sha256_hex("UNKNOWN_" + p.node());
}

bool check_hardware_change(std::string_view stored_hash, Platform& p, LogSink& log) {
  if (stored_hash.empty()) return true;
  return changed_since(stored_hash, collect(p, log));
}

ItemStatus item_status(std::string value) {
  ItemStatus status;
  status.failed = detail::ends_with(value, "_FAIL");
  status.unknown = detail::ends_with(value, "_UNKNOWN_FAIL");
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
