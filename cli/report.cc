#include "report.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "zel/secret.h"
#include "zel/text.h"

namespace zelcrypt {
namespace {

// JSON whose texts keep their characters in buffers wiped as they are freed,
// so that dumping it, which grows the text as it goes, leaves no copies of
// the values behind.
using WipedJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, zel::SecretString::String>;

// Wipes each text where it is: inside the string itself for a short one,
// where no allocator sees it.
template <class Json>
void wipe_strings(Json& value) {
  if (value.is_string()) {
    auto& text = value.template get_ref<typename Json::string_t&>();
    zel::wipe_bytes(text.data(), text.capacity());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_strings(item);
  }
}

// Wipes a text just written out by copying zeros over it. memcpy, which
// copied the text into the stream, picks its registers by length: a copy
// of as many zeros leaves zeros in every register that carried the text,
// which a call bound lazily on the way out would save onto the stack. The
// zeros come from wipe_bytes, where the compiler cannot see them and turn
// the copy into a fill.
void wipe_written(WipedJson::string_t& text) {
  const std::unique_ptr<char[]> zeros(new char[text.size()]);
  zel::wipe_bytes(zeros.get(), text.size());
  std::memcpy(text.data(), zeros.get(), text.size());
  zel::wipe_bytes(text.data(), text.capacity());
}

}  // namespace

void Report::wipe_entries(std::vector<Entry>& entries) {
  for (Entry& entry : entries) {
    wipe_strings(entry.value);
    wipe_entries(entry.group);
  }
}

Report::~Report() { wipe_entries(entries_); }

Report& Report::add(std::string key, std::string label, nlohmann::ordered_json value) {
  entries_.push_back({std::move(key), std::move(label), std::move(value), {}, false});
  return *this;
}

Report& Report::add(std::string key, std::string label, const Report& group) {
  entries_.push_back({std::move(key), std::move(label), nullptr, group.entries_, true});
  return *this;
}

nlohmann::ordered_json Report::entries_to_json(const std::vector<Entry>& entries) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const Entry& entry : entries) object[entry.key] = entry.is_group ? entries_to_json(entry.group) : entry.value;
  return object;
}

nlohmann::ordered_json Report::to_json() const { return entries_to_json(entries_); }

void Report::print_entries(std::ostream& out, const std::vector<Entry>& entries, int indent) {
  // Values line up after the longest label of their block, counted in characters.
  std::int64_t width = 0;
  for (const Entry& entry : entries) {
    if (!entry.is_group) width = std::max(width, zel::text::length(entry.label));
  }
  for (const Entry& entry : entries) {
    out << std::string(static_cast<std::size_t>(indent), ' ') << entry.label;
    if (entry.is_group) {
      out << '\n';
      print_entries(out, entry.group, indent + 2);
      continue;
    }
    out << std::string(static_cast<std::size_t>(width - zel::text::length(entry.label) + 2), ' ');
    if (entry.value.is_string()) {
      out << entry.value.get_ref<const std::string&>();
    } else if (entry.value.is_boolean()) {
      out << (entry.value.get<bool>() ? "yes" : "no");
    } else if (entry.value.is_array() && std::all_of(entry.value.begin(), entry.value.end(),
                                                     [](const auto& item) { return item.is_string(); })) {
      // A list of names, as people write one.
      const char* separator = "";
      for (const auto& item : entry.value) out << std::exchange(separator, ", ") << item.get_ref<const std::string&>();
      if (entry.value.empty()) out << "none";
    } else {
      out << entry.value.dump();
    }
    out << '\n';
  }
}

void Report::print(std::ostream& out, bool json) const {
  if (json) {
    nlohmann::ordered_json object = to_json();
    WipedJson wiped(object);
    wipe_strings(object);
    // Texts from the machine may hold bytes that are not UTF-8; they are
    // replaced, not fatal. The text grows as it is dumped, in buffers wiped
    // as they are freed.
    WipedJson::string_t text = wiped.dump(-1, ' ', false, WipedJson::error_handler_t::replace);
    wipe_strings(wiped);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out << '\n';
    wipe_written(text);
  } else {
    print_entries(out, entries_, 0);
  }
}

}  // namespace zelcrypt
