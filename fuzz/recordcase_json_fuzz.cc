// The storage record's JSON reader against nlohmann's own document parser
// (a second reading of the same text), and record -> JSON -> record round
// trips.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "zel/error.h"
#include "zel/recordcase.h"

namespace {

using nlohmann::json;
using namespace zel;

std::size_t depth_of(const json& j) {
  std::size_t deepest = 0;
  if (j.is_structured()) {
    for (const auto& item : j) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
  }
  return 0;
}

bool is_int(const json& j) { return j.is_number_integer(); }

bool same_record(const recordcase::Record& a, const recordcase::Record& b) {
  return a.texts == b.texts && a.key_version == b.key_version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::optional<json> doc;
  try {
    doc = json::parse(input);
  } catch (const json::exception&) {
  }

  std::optional<recordcase::Record> record;
  try {
    record = recordcase::from_json(input);
  } catch (const Error& e) {
    FUZZ_CHECK(e.kind() == ErrorKind::type, e.message());
    FUZZ_CHECK(doc.has_value(), "type error for text the document parser rejects: " + fuzz::show(input));
    bool wrong = !doc->is_object();
    for (int f = 0; !wrong && f < recordcase::kFieldCount; ++f) {
      const std::string name(recordcase::kFieldNames[static_cast<std::size_t>(f)]);
      if (!doc->contains(name)) continue;
      const json& v = (*doc)[name];
      // Integer literals past 64 bits reach the document as floats, like
      // real float literals of that size: the document cannot tell which
      // the host sees, so a type error for such a key_version is right too.
      const bool big_number = v.is_number_float() && std::abs(v.get<double>()) >= 9.2e18;
      wrong = f == recordcase::kKeyVersionField ? !is_int(v) || big_number : !v.is_string();
    }
    FUZZ_CHECK(wrong, "type error without a wrong member: " + fuzz::show(input) + ": " + e.message());
    return 0;
  }

  if (!record) {
    // Left to the host: text the document parser rejects as well, a byte
    // order mark or a NUL (where the document parser stops reading), or
    // nesting past the reader's depth.
    FUZZ_CHECK(!doc || input.substr(0, 3) == "\xEF\xBB\xBF" || input.find('\0') != std::string_view::npos ||
                   depth_of(*doc) > recordcase::kMaxJsonDepth,
               "reader declined a document: " + fuzz::show(input));
    return 0;
  }

  FUZZ_CHECK(doc && doc->is_object(), "reader accepted what the document parser rejects: " + fuzz::show(input));
  for (int f = 0; f < recordcase::kFieldCount; ++f) {
    const std::string name(recordcase::kFieldNames[static_cast<std::size_t>(f)]);
    if (f == recordcase::kKeyVersionField) {
      if (!doc->contains(name)) {
        FUZZ_CHECK(record->key_version == BigInt(1), fuzz::show(input));
      } else if ((*doc)[name].is_number_integer()) {
        const json& v = (*doc)[name];
        const std::string want = v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                                        : std::to_string(v.get<std::int64_t>());
        FUZZ_CHECK(record->key_version.text() == want, fuzz::show(input) + " version " + record->key_version.text());
      } else {
        FUZZ_CHECK((*doc)[name].is_number_float() && record->key_version.text_length() > 19, fuzz::show(input));
      }
      continue;
    }
    const std::string want = doc->contains(name) ? (*doc)[name].get<std::string>() : std::string();
    FUZZ_CHECK(record->texts[static_cast<std::size_t>(f)] == want, fuzz::show(input) + " field " + name);
  }

  // What the record writes, it reads back unchanged, and the document parser
  // agrees on every member.
  const std::string written = recordcase::to_json(*record);
  const auto again = recordcase::from_json(written);
  FUZZ_CHECK(again && same_record(*again, *record), fuzz::show(written));
  const json rewritten = json::parse(written);
  for (std::size_t f = 0; f < record->texts.size(); ++f) {
    FUZZ_CHECK(rewritten[std::string(recordcase::kFieldNames[f])] == record->texts[f], fuzz::show(written));
  }
  return 0;
}
