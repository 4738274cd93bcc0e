/*
 * Checks, describes and serializes a Record, which holds a list of texts and a key_version number.
 * validate requires every text to be non-empty, every text from index 3 on to be a 64-digit hex
 * digest, and the version to equal 1. to_json writes each text under its kFieldNames entry,
 * escaping it through append_json_string, and writes key_version last as a bare number. The two
 * message helpers build the texts used when input has the wrong type.
 */
#include "zel/recordcase.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zel/error.h"

namespace zel::recordcase {
namespace {

// memcpy reads eight possibly unaligned bytes without breaking aliasing rules. The caller must
// have eight bytes left; byte order does not matter because every byte is tested.
std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any of the eight bytes is a control character, a quote or a
// backslash (the classic "has a byte less than n" bit trick, exact for n <= 128).
bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto has_less = [](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; };
  // XOR with eight copies of '"' turns exactly the quote bytes into zero, so "less than 1" finds
  // them; the backslash test works the same way.
  return (has_less(word, 0x20) | has_less(word ^ (kOnes * '"'), 1) | has_less(word ^ (kOnes * '\\'), 1)) != 0;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool matches_hex_pattern(std::string_view text) {
  // Only one trailing newline is allowed: 64 hex digits plus '\n' passes, while a second newline
  // or a space fails the size check.
  if (text.size() == 65 && text.back() == '\n') text.remove_suffix(1);
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

bool validate(const Record& record) {
  for (const std::string& text : record.texts) {
    if (text.empty()) return false;
  }
  // Indices 0 to 2 only need to be non-empty. With three texts or fewer, this loop does nothing.
  for (std::size_t digest = 3; digest < record.texts.size(); ++digest) {
    if (!matches_hex_pattern(record.texts[digest])) return false;
  }
  return record.key_version == BigInt(1);
}

std::string describe(const Record& record) {
  // Reads texts[0] and texts[1] without checking the size, so the record needs at least two texts.
  return "RecordCase(type=" + record.texts[0] + ", owner=" + record.texts[1] +
         ", version=" + record.key_version.text() + ")";
}

void append_json_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes still to copy unchanged
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Long texts are mostly plain: skip eight plain bytes at a time.
    while (i + 8 <= utf8.size() && !needs_escape(load_word(utf8.data() + i))) i += 8;
    // The word skip can consume the whole input; the final append after the loop then copies
    // whatever run still holds.
    if (i == utf8.size()) break;
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // Bytes 0x80 and above, such as UTF-8 continuation bytes, are copied unchanged as part of the
    // run.
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(utf8, run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  out.append(utf8, run, utf8.size() - run);
  out += '"';
}

std::string to_json(const Record& record) {
  // An estimate only: 160 bytes for the names and punctuation, plus an eighth of each text for
  // escapes. A low guess just costs a reallocation.
  std::size_t size = 160 + record.key_version.text().size();
  for (const std::string& text : record.texts) size += text.size() + text.size() / 8;
  std::string out;
  out.reserve(size);
  out += '{';
  for (std::size_t field = 0; field < record.texts.size(); ++field) {
    out += '"';
    out += kFieldNames[field];
    out += "\": ";
    append_json_string(out, record.texts[field]);
    // The comma is safe after every text because key_version always follows.
    out += ", ";
  }
  out += "\"key_version\": ";
  out += record.key_version.text();
  out += '}';
  return out;
}

std::string wrong_type_message(int field, std::string_view type_name) {
  const std::string_view expected = field == kKeyVersionField ? "int" : "str";
  return std::string(kFieldNames.at(static_cast<std::size_t>(field))) + " must be " + std::string(expected) +
         ", not '" + std::string(type_name) + "'";
}

std::string not_a_mapping_message(std::string_view type_name) {
  return "data must be a mapping, not '" + std::string(type_name) + "'";
}

}  // namespace zel::recordcase
