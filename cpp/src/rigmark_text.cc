// Python's re, str.split and str.splitlines, as the collectors read outputs.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "rigmark_text.h"
#include "host_messages.h"
#include "unicode.h"

namespace zel::rigmark::detail {

namespace {

// The collectors' patterns are read as Python's re reads them. Python's \s
// is str.isspace(); PCRE2's (with UCP) lacks U+001C..U+001F and adds
// U+180E, so \s and \S outside character classes are spelled out.
std::string with_python_white_space(std::string_view pattern) {
  // Copies the pattern while tracking whether it is inside a [...] class. An escape pair is
  // consumed as one unit, so an escaped bracket opens no class, and an escaped backslash followed
  // by s leaves that s as a plain letter.
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (!in_class && next == 's') {
        // Outside a class, \s becomes PCRE2's \s plus U+001C..U+001F but not U+180E, and \S is its
        // complement; inside a class both are copied unchanged. For example, a\sb becomes
        // a(?:(?!\x{180e})[\s\x{1c}-\x{1f}])b.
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
  // Only LF counts as a newline, so "." and the line anchors treat "\n" alone as a line end, as
  // Python's re does.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_UTF reads the pattern and subjects as UTF-8, and PCRE2_UCP makes \w, \d and \s follow
  // Unicode properties.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                        &offset, context.get());
  // The error message quotes the caller's pattern, not the rewritten one; the compile context is
  // still released by its unique_ptr.
  if (code_ == nullptr) throw std::logic_error("bad pattern: " + std::string(python_pattern));
}

// code_ is declared as void* in the header, so it is cast back to pcre2_code* before being freed.
Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<std::string> Regex::search_group1(std::string_view subject) const {
  auto* code = static_cast<pcre2_code*>(code_);
  // Match data is created for each call instead of being kept in the object, so concurrent calls
  // on one shared Regex share no mutable state.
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
  // rc is one more than the highest group that was set. When it is below 2, or when group 1 is
  // unset while a later group matched, the match still stands, and an empty string is returned
  // instead of nullopt.
  if (rc < 2 || ovector[2] == PCRE2_UNSET) return std::string();
  return std::string(subject.substr(ovector[2], ovector[3] - ovector[2]));
}

// Splits after each "\n" only. "a\nb" gives "a\n" and "b", "a\n" gives one line, and empty text
// gives none. The views point into text, which must outlive them.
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

// "a:b:c" gives "b", "a:b" gives "b", "a:" gives an empty view, and "a" with no colon throws.
std::string_view after_first_colon(std::string_view s) {
  const std::size_t first = s.find(':');
  if (first == std::string_view::npos) throw std::out_of_range(std::string(host_messages::kListIndexOutOfRange));
  const std::size_t second = s.find(':', first + 1);
  return s.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

std::string_view first_word_or_empty(std::string_view s) {
  // begin == s.size() means no word has started yet. Inside the loop pos is always below s.size(),
  // so this sentinel cannot collide with a real start. "  ab c" gives "ab", and blank text gives
  // an empty view.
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
  if (word.empty()) throw std::out_of_range(std::string(host_messages::kListIndexOutOfRange));
  return word;
}

}  // namespace zel::rigmark::detail
