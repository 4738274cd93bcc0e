// What a subcommand prints: labelled values, in order, shown aligned for
// people or as one JSON object with stable keys for machines. The values are
// credentials and plain text, so they are wiped when the report goes.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelcrypt {

class Report {
 public:
  Report() = default;
  Report(const Report&) = default;
  Report& operator=(const Report&) = default;
  ~Report();

  // key: the JSON member; label: what people read.
  Report& add(std::string key, std::string label, nlohmann::ordered_json value);
  // A nested group of values (a JSON object; an indented block for people).
  Report& add(std::string key, std::string label, const Report& group);

  void print(std::ostream& out, bool json) const;
  nlohmann::ordered_json to_json() const;

 private:
  struct Entry {
    std::string key;
    std::string label;
    nlohmann::ordered_json value;
    std::vector<Entry> group;
    bool is_group = false;
  };
  static void print_entries(std::ostream& out, const std::vector<Entry>& entries, int indent);
  static nlohmann::ordered_json entries_to_json(const std::vector<Entry>& entries);
  static void wipe_entries(std::vector<Entry>& entries);
  std::vector<Entry> entries_;
};

}  // namespace zelcrypt
