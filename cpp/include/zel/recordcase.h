// The lightweight storage record: three plain fields, three caller-computed
// SHA-256 digests and a key version, with its JSON text and its checks.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "zel/bigint.h"

namespace zel::recordcase {

inline constexpr int kFieldCount = 7;
// Field order: constructor order, mapping order and JSON member order.
inline constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "info_type", "info_owner", "info_plaintext", "extract_account", "extract_password", "hardware_hash",
    "key_version"};
inline constexpr int kKeyVersionField = 6;
inline constexpr std::string_view kHexPattern = "^[0-9a-fA-F]{64}$";

struct Record {
  // UTF-8; lone surrogates travel in their three-byte form.
  std::array<std::string, kKeyVersionField> texts;
  BigInt key_version{1};

  std::string& info_type() { return texts[0]; }
  std::string& info_owner() { return texts[1]; }
  std::string& info_plaintext() { return texts[2]; }
  std::string& extract_account() { return texts[3]; }
  std::string& extract_password() { return texts[4]; }
  std::string& hardware_hash() { return texts[5]; }
};

// Whether the text matches kHexPattern as Python's re.match does: 64 hex
// digits, optionally followed by one final line feed (what "$" allows).
bool matches_hex_pattern(std::string_view text);

// Completeness and form: no empty text, three hex digests, version 1.
[[nodiscard]] bool validate(const Record& record);

// "RecordCase(type=..., owner=..., version=...)": no content, no digests.
std::string describe(const Record& record);

// Appends the text as a JSON string the way Python's json.dumps writes it
// with ensure_ascii=False: quote, backslash and control characters escaped,
// everything else, non-ASCII included, copied byte for byte.
void append_json_string(std::string& out, std::string_view utf8);

// The record as json.dumps(record.to_dict(), ensure_ascii=False) writes it.
std::string to_json(const Record& record);

// The TypeError text for a value of Python type `type_name` given for a field.
std::string wrong_type_message(int field, std::string_view type_name);
// The TypeError text for something other than a mapping given as the data.
std::string not_a_mapping_message(std::string_view type_name);

}  // namespace zel::recordcase
