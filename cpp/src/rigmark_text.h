// Internal: reading the collectors' command outputs and files the way the
// host's own text tools read them (Python's re, str.split, str.splitlines).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::rigmark::detail {

// A compiled pattern that reads like Python's re on str: UTF-8 with Unicode
// classes, and "." stopping at "\n" only. Compile once, share freely.
class Regex {
 public:
  // A pattern as Python's re module reads it (\s is str.isspace()).
  explicit Regex(std::string_view python_pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  // Group 1 of the first match anywhere in the subject.
  std::optional<std::string> search_group1(std::string_view subject) const;

 private:
  void* code_;
};

// Lines as a text file yields them, each with its "\n" (the last maybe without).
std::vector<std::string_view> lines_of(std::string_view text);

// Element 1 of s split at every ":"; throws like indexing past the end.
std::string_view after_first_colon(std::string_view s);

// The first word of s split at white space; throws when there is none.
std::string_view first_word(std::string_view s);
// The first word of s split at white space; empty when there is none.
std::string_view first_word_or_empty(std::string_view s);

inline bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
inline bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
inline bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace zel::rigmark::detail
