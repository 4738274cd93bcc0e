/*
 * Exposes the root-key split to Python: parse hands the key's UTF-8 text to the core parser and
 * returns the personal key as a str and the weight parameter as a big integer. Each getter runs
 * the whole parse and keeps one half, so a call to either costs one full parse.
 */
#include <tuple>

#include "common/zel_py.h"
#include "zel/anchorsplit.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::anchorsplit;

namespace {

std::tuple<zel_py::Text, zel::BigInt> parse(zel_py::TextArg root_key) {
  // The parser reports through the Python log sink rather than raising on a bad weight parameter.
  auto parts = core::parse_root_key(root_key.utf8, zel_py::python_log_sink());
  return {zel_py::Text{std::move(parts.personal_key)}, std::move(parts.weight_param)};
}

}  // namespace

NB_MODULE(anchorsplit, m) {
  m.doc() = "Splitting a root key into its personal key and weight parameter.";
  zel_py::install_error_translator();
  zel_py::use_interpreter_int();
  m.attr("DEFAULT_WEIGHT_PARAM") = core::kDefaultWeightParam;

  // The docstring's DEFAULT_WEIGHT_PARAM is the module attribute set just above from the core
  // constant.
  m.def("parse_root_key", &parse, "root_key"_a,
        "Split '<personal key>_<weight parameter>' at the first underscore; a missing or "
        "non-numeric weight parameter gives DEFAULT_WEIGHT_PARAM.");
  m.def(
      "get_personal_key", [](zel_py::TextArg root_key) { return std::get<0>(parse(root_key)); }, "root_key"_a,
      "The personal key half of parse_root_key(root_key).");
  m.def(
      "get_weight_param", [](zel_py::TextArg root_key) { return std::get<1>(parse(root_key)); }, "root_key"_a,
      "The weight parameter half of parse_root_key(root_key).");
}
