#include "zel/recordcase.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "zel/error.h"

namespace zel::recordcase {
namespace {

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
  return (has_less(word, 0x20) | has_less(word ^ (kOnes * '"'), 1) | has_less(word ^ (kOnes * '\\'), 1)) != 0;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What one member of the top-level object held, named by the host type it
// becomes.
struct Member {
  enum class Kind { absent, text, integer, other };
  Kind kind = Kind::absent;
  std::string text;
  BigInt integer;
  std::string_view type_name;
};

// Collects the seven members of a top-level object and skips everything
// else. It never fails on content: wrong types are judged once the whole
// text has parsed, because the host only checks types after parsing and a
// later duplicate key replaces an earlier value.
class RecordReader {
 public:
  using json = nlohmann::json;

  bool null() { return scalar("NoneType"); }
  bool boolean(bool) { return scalar("bool"); }
  bool number_integer(json::number_integer_t value) { return integer(BigInt(value)); }
  bool number_unsigned(json::number_unsigned_t value) {
    return integer(BigInt::from_decimal(std::to_string(value)));
  }
  bool number_float(json::number_float_t, const json::string_t& raw) {
    // Integers past 64 bits arrive here with their digits; finite doubles
    // bound them to about 309 digits, well under the host's digit limit.
    if (raw.find_first_of(".eE") == json::string_t::npos) return integer(BigInt::from_decimal(raw));
    return scalar("float");
  }
  bool string(json::string_t& value) {
    if (Member* member = note(Member::Kind::text, "str")) member->text = std::move(value);
    return value_done();
  }
  bool binary(json::binary_t&) { return false; }  // never produced by the text reader

  bool start_object(std::size_t) { return open("dict"); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open("list"); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    if (depth_ == 1) {
      const auto found = std::find(kFieldNames.begin(), kFieldNames.end(), name);
      current_ = found == kFieldNames.end() ? -1 : static_cast<int>(found - kFieldNames.begin());
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::string_view top_type() const { return top_type_; }
  std::array<Member, kFieldCount>& members() { return members_; }

 private:
  // The member the value now being read belongs to, if it is one of ours.
  Member* top_member() {
    if (depth_ != 1 || current_ < 0) return nullptr;
    return &members_[static_cast<std::size_t>(current_)];
  }

  // Notes a value of the given host type; returns its member if it is one of
  // ours, for the caller to store the value in.
  Member* note(Member::Kind kind, std::string_view type_name) {
    if (depth_ == 0) top_type_ = type_name;
    Member* member = top_member();
    if (member != nullptr) {
      member->kind = kind;
      member->type_name = type_name;
    }
    return member;
  }

  bool scalar(std::string_view type_name) {
    note(Member::Kind::other, type_name);
    return value_done();
  }

  bool integer(BigInt value) {
    if (Member* member = note(Member::Kind::integer, "int")) member->integer = std::move(value);
    return value_done();
  }

  bool value_done() {
    if (depth_ == 1) current_ = -1;
    return true;
  }

  bool open(std::string_view type_name) {
    note(Member::Kind::other, type_name);
    if (depth_ >= kMaxJsonDepth) return false;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return value_done();
  }

  std::size_t depth_ = 0;
  int current_ = -1;
  std::string_view top_type_;
  std::array<Member, kFieldCount> members_{};
};

}  // namespace

bool matches_hex_pattern(std::string_view text) {
  if (text.size() == 65 && text.back() == '\n') text.remove_suffix(1);
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

bool validate(const Record& record) {
  for (const std::string& text : record.texts) {
    if (text.empty()) return false;
  }
  for (std::size_t digest = 3; digest < record.texts.size(); ++digest) {
    if (!matches_hex_pattern(record.texts[digest])) return false;
  }
  return record.key_version == BigInt(1);
}

std::string describe(const Record& record) {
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
    if (i == utf8.size()) break;
    const auto byte = static_cast<unsigned char>(utf8[i]);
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

std::optional<Record> from_json(std::string_view utf8) {
  // The host rejects a byte order mark, which this parser skips, and any raw
  // NUL, where this parser stops as if the text ended.
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF" || utf8.find('\0') != std::string_view::npos) return std::nullopt;
  RecordReader reader;
  if (!nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &reader)) return std::nullopt;
  if (reader.top_type() != "dict") throw Error(ErrorKind::type, not_a_mapping_message(reader.top_type()));

  Record record;
  auto& members = reader.members();
  for (int field = 0; field < kFieldCount; ++field) {
    const Member& member = members[static_cast<std::size_t>(field)];
    if (member.kind == Member::Kind::absent) continue;
    const Member::Kind expected = field == kKeyVersionField ? Member::Kind::integer : Member::Kind::text;
    if (member.kind != expected) throw Error(ErrorKind::type, wrong_type_message(field, member.type_name));
  }
  for (std::size_t field = 0; field < record.texts.size(); ++field) {
    record.texts[field] = std::move(members[field].text);
  }
  if (members[kKeyVersionField].kind == Member::Kind::integer) record.key_version = members[kKeyVersionField].integer;
  return record;
}

}  // namespace zel::recordcase
