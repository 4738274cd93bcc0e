// What the fuzz targets share: a check that stops the run with a readable
// message, a deliberately plain UTF-8 decoder and the host's notion of white
// space (the second computations the targets compare the core against), and
// command runs drawn from the fuzz input for the substitute platform.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "substitute_platform.h"

namespace zel::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                 \
  do {                                                           \
    if (!(cond)) ::zel::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

// Printable form of any bytes for failure messages.
inline std::string show(std::string_view s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

using CodePoints = std::vector<char32_t>;

// Decodes by value, not by byte ranges: each sequence's value must need its
// length (no overlong forms) and lie in 0..0x10FFFF. Surrogates are accepted
// only when asked for, as the host's "surrogatepass" handler does.
inline std::optional<CodePoints> decode_utf8(std::string_view s, bool surrogates) {
  CodePoints out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int n = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
      n = 1, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      n = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 4, cp = b0 & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(n) > s.size()) return std::nullopt;
    for (int k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF) return std::nullopt;
    if (!surrogates && cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

inline std::string encode_utf8(const CodePoints& cps, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::string out;
  for (std::size_t i = from; i < cps.size() && i < to; ++i) {
    const char32_t c = cps[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// str.isspace() of the host, written out as its list of characters.
inline bool is_py_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// str.strip() on code points.
inline std::string py_strip(const CodePoints& cps) {
  std::size_t a = 0;
  std::size_t b = cps.size();
  while (a < b && is_py_space(cps[a])) ++a;
  while (b > a && is_py_space(cps[b - 1])) --b;
  return encode_utf8(cps, a, b);
}

inline std::string py_strip(std::string_view utf8) { return py_strip(*decode_utf8(utf8, true)); }

// The platform the targets run the collectors on, answering as the native
// one does to outputs and files that are not UTF-8: they fail.
using test_support::SubstitutePlatform;
using Answer = SubstitutePlatform::Answer;

inline SubstitutePlatform fuzz_platform(std::string os) {
  SubstitutePlatform p;
  p.os = std::move(os);
  p.require_utf8 = true;
  return p;
}

// A command run as the fuzz input tells it: how it ends (0 succeeds, 1 exits
// with status 1, 2 to 4 fail: not found, timed out, anything else) and its
// output, drawn for every end so that each run takes the same bytes.
struct DrawnRun {
  int end = 0;
  std::string output;
};

inline DrawnRun draw_run(FuzzedDataProvider& in) {
  DrawnRun run;
  run.end = in.ConsumeIntegralInRange<int>(0, 4);
  run.output = in.ConsumeRandomLengthString(512);
  return run;
}

inline Answer answer_of(const DrawnRun& run) {
  using platform::Failure;
  using platform::FailureKind;
  switch (run.end) {
    case 0:
      return platform::CommandResult{0, run.output};
    case 1:
      return platform::CommandResult{1, run.output};
    case 2:
      return Failure(FailureKind::not_found, "[Errno 2] No such file or directory");
    case 3:
      return Failure(FailureKind::timeout, "timed out");
    default:
      return Failure(FailureKind::other, "[Errno 13] Permission denied");
  }
}

inline Answer draw(FuzzedDataProvider& in) { return answer_of(draw_run(in)); }

// The answer as a collector sees it: the output, or nullopt for a failed run.
inline std::optional<std::string> seen(const Answer& answer) {
  const auto* result = std::get_if<platform::CommandResult>(&answer);
  if (result == nullptr || result->exit_status != 0 || !decode_utf8(result->output, false)) return std::nullopt;
  return result->output;
}

// The readable content of a file as a collector sees it, nullopt when it is
// absent or cannot be read.
inline std::optional<std::string> seen_file(const SubstitutePlatform& p, const std::string& path) {
  const auto it = p.files.find(path);
  if (it == p.files.end()) return std::nullopt;
  const auto* content = std::get_if<std::string>(&it->second);
  if (content == nullptr || !decode_utf8(*content, false)) return std::nullopt;
  return *content;
}

// \s of the patterns: Python's str.isspace(), which the collectors' regular
// expressions match.
inline bool regex_space(char32_t c) { return is_py_space(c); }

// Python's re.search(name + r"\s+(\S+)") and (name + r"\s*(.+)") for str
// subjects, written as scans: \s is str.isspace(), "." is anything but "\n".
inline std::optional<std::string> search_word_after(const CodePoints& s, const CodePoints& name) {
  for (std::size_t i = 0; i + name.size() <= s.size(); ++i) {
    if (!std::equal(name.begin(), name.end(), s.begin() + static_cast<std::ptrdiff_t>(i))) continue;
    std::size_t j = i + name.size();
    const std::size_t ws = j;
    while (j < s.size() && regex_space(s[j])) ++j;
    if (j == ws || j == s.size()) continue;
    std::size_t k = j;
    while (k < s.size() && !regex_space(s[k])) ++k;
    return encode_utf8(s, j, k);
  }
  return std::nullopt;
}

inline std::optional<std::string> search_rest_of_line_after(const CodePoints& s, const CodePoints& name) {
  for (std::size_t i = 0; i + name.size() <= s.size(); ++i) {
    if (!std::equal(name.begin(), name.end(), s.begin() + static_cast<std::ptrdiff_t>(i))) continue;
    const std::size_t start = i + name.size();
    std::size_t end = start;
    while (end < s.size() && regex_space(s[end])) ++end;
    // Greedy \s* backs off until "." can take at least one character.
    for (std::size_t k = end + 1; k-- > start;) {
      if (k < s.size() && s[k] != U'\n') {
        std::size_t stop = k;
        while (stop < s.size() && s[stop] != U'\n') ++stop;
        return encode_utf8(s, k, stop);
      }
    }
  }
  return std::nullopt;
}

inline CodePoints cps(std::string_view ascii) { return CodePoints(ascii.begin(), ascii.end()); }

}  // namespace zel::fuzz
