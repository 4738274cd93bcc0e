#include <nanobind/stl/optional.h>

#include <string>
#include <utility>
#include <vector>

#include "common/zel_py.h"
#include "zel/tracehash.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::tracehash;
using zel_py::SaltsArg;
using zel_py::Text;
using zel_py::TextArg;

namespace {

// The extension fields: a mapping of str names to str values, read as UTF-8.
struct TextMappingArg {
  std::vector<std::pair<std::string_view, std::string_view>> items;
};

// The package helper as the extension module created it: calls that find it
// at the package root hash in C++ instead of going through Python.
PyObject* builtin_sha256_hash = nullptr;

// A host-supplied sha256_hash, called with the combined text (taking the GIL
// back if the text was built without it); it must return str.
zel::derivation::HashFunction python_hash(nb::handle function) {
  return [function](std::string_view combined) {
    return zel_py::call_python(
        [&] { return zel_py::utf8_of(function(zel_py::str_of(combined)), "sha256_hash result"); });
  };
}

// Whether the combined text is large: every field is written once, or up to
// a weight digit or salt times.
bool large_derivation(const core::InfoFields& fields) {
  std::size_t size = fields.info_type.size() + fields.info_owner.size() + fields.siteseal.value_or("").size();
  for (const auto* diff : {&fields.diff_1, &fields.diff_2, &fields.diff_3}) size += diff->value_or("").size();
  for (const auto& [name, value] : fields.ext_fields) size += value.size();
  return zel_py::large_work(size, fields.salts ? zel_py::most_repeats(*fields.salts) : 1);
}

}  // namespace

namespace nanobind::detail {

template <>
struct type_caster<TextMappingArg> {
  NB_TYPE_CASTER(TextMappingArg, const_name("collections.abc.Mapping[str, str]"))

  bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept {
    if (cleanup == nullptr) return false;
    PyObject* dict = src.ptr();
    if (!PyDict_Check(dict)) {
      try {
        if (!zel_py::is_mapping(src)) return false;
        dict = zel_py::dict_of_mapping(src).release().ptr();
      } catch (nb::python_error&) {
        return false;
      }
      cleanup->append(dict);
    }
    value.items.clear();
    value.items.reserve(zel_py::dict_size(dict));
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    make_caster<TextArg> name_caster;
    make_caster<TextArg> text_caster;
    while (PyDict_Next(dict, &pos, &key, &item)) {
      if (!name_caster.from_python(key, flags, cleanup) || !text_caster.from_python(item, flags, cleanup)) {
        return false;
      }
      // Held for the call, whatever happens to the mapping meanwhile.
      Py_INCREF(key);
      cleanup->append(key);
      Py_INCREF(item);
      cleanup->append(item);
      value.items.emplace_back(name_caster.value.utf8, text_caster.value.utf8);
    }
    return true;
  }
};

}  // namespace nanobind::detail

NB_MODULE(tracehash, m) {
  m.doc() = "The information full-hash cipher of a record and the virtual account and password cut from it.";
  zel_py::init_module();
  builtin_sha256_hash = zel_py::import_from("zel.domain.crypto_layer.sha256_core", "sha256_hash").release().ptr();

  m.def(
      "generate_tracehash",
      [](TextArg info_type, TextArg info_owner, std::optional<TextArg> diff_1, std::optional<TextArg> diff_2,
         std::optional<TextArg> diff_3, std::optional<TextMappingArg> ext_fields, std::optional<TextArg> siteseal,
         std::optional<zel_py::IntArg> weight_param, std::optional<SaltsArg> salts) {
        const nb::object sha256_hash = zel_py::import_from("zel.domain.crypto_layer", "sha256_hash");

        core::InfoFields fields;
        fields.info_type = info_type.utf8;
        fields.info_owner = info_owner.utf8;
        const auto view = [](const std::optional<TextArg>& arg) {
          return arg ? std::optional<std::string_view>(arg->utf8) : std::nullopt;
        };
        fields.diff_1 = view(diff_1);
        fields.diff_2 = view(diff_2);
        fields.diff_3 = view(diff_3);
        if (ext_fields) fields.ext_fields = std::move(ext_fields->items);
        fields.siteseal = view(siteseal);
        if (weight_param) fields.weight_param = weight_param->value();
        // Up to three extension fields stay within salt3..salt5 of the cycle;
        // more may reach any salt.
        if (salts) fields.salts = fields.ext_fields.size() <= 3 ? salts->read({2, 3, 4, 5}) : salts->read();

        const bool builtin = sha256_hash.ptr() == builtin_sha256_hash;
        return Text{zel_py::without_gil_if(large_derivation(fields), [&] {
          return builtin ? core::generate_tracehash(fields) : core::generate_tracehash(fields, python_hash(sha256_hash));
        })};
      },
      "info_type"_a, "info_owner"_a, "diff_1"_a = nb::none(), "diff_2"_a = nb::none(), "diff_3"_a = nb::none(),
      "ext_fields"_a = nb::none(), "siteseal"_a = nb::none(), "weight_param"_a = nb::none(),
      "salts"_a = nb::none(),
      "The 64-hex-digit information cipher; ValueError when siteseal, weight_param or salts is missing.");
  m.def(
      "extract_account_password",
      [](TextArg tracehash, SaltsArg salts) {
        zel::derivation::CredentialPair pair =
            core::extract_account_password(tracehash.utf8, salts.read({1, 2, 4, 5}));
        return std::make_tuple(Text{std::move(pair.extract_account)}, Text{std::move(pair.extract_password)});
      },
      "tracehash"_a, "salts"_a, "(extract_account, extract_password) cut from an information cipher.");
}
