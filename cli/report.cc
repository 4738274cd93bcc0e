#include "report.h"

#include <algorithm>
#include <utility>

#include "zel/secret.h"
#include "zel/text.h"

namespace zelcrypt {
namespace {

void wipe_strings(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    zel::wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_strings(item);
  }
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
    // Texts from the machine may hold bytes that are not UTF-8; they are
    // replaced, not fatal. Written straight to the stream: a dumped text
    // would leave copies of the values behind as it grows.
    nlohmann::ordered_json object = to_json();
    nlohmann::detail::serializer<nlohmann::ordered_json>(nlohmann::detail::output_adapter<char>(out), ' ',
                                                         nlohmann::ordered_json::error_handler_t::replace)
        .dump(object, false, false, 0);
    out << '\n';
    wipe_strings(object);
  } else {
    print_entries(out, entries_, 0);
  }
}

}  // namespace zelcrypt
