/*
 * Exposes the weight-parameter functions to Python: making one from the current or a given
 * millisecond time, splitting one back into its parts, reading single digits and checking its
 * length. The module installs the error translator and interpreter-int handling before defining
 * any function. Each wrapper converts its Python argument with a zel_py argument type and hands
 * the value to the core function.
 */
#include <optional>

#include "common/zel_py.h"
#include "zel/tallymint.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::tallymint;

NB_MODULE(tallymint, m) {
  m.doc() = "The weight parameter: installation time in milliseconds and three random digits.";
  zel_py::install_error_translator();
  zel_py::use_interpreter_int();
  zel_py::define_error(m, zel::ErrorKind::weight_generation, "权重参数生成异常");

  m.def("generate_weight_parameter", &core::generate_weight_parameter,
        "A new weight parameter from the current time.");
  m.def(
      "generate_weight_parameter_with_timestamp",
      [](std::optional<zel_py::IntArg> timestamp_ms) {
        std::optional<zel::BigInt> timestamp;
        // None leaves the optional empty, so the core function picks the time itself; otherwise
        // the Python int becomes a BigInt.
        if (timestamp_ms) timestamp = timestamp_ms->value();
        return core::generate_weight_parameter_with_timestamp(timestamp);
      },
      "timestamp_ms"_a = nb::none(), "A weight parameter from the given millisecond timestamp (now when None).");
  m.def(
      "parse_weight_parameter",
      [](zel_py::StrictIntArg weight_param) {
        const core::ParsedWeight parsed = core::parse_weight_parameter(weight_param.value());
        // Static, so the three key strings are made once and reused by every call.
        static constexpr zel_py::InternedStr kTimestamp("timestamp_ms"), kRandom("random_num"),
            kLength("total_length");
        nb::dict result;
        result[kTimestamp.get()] = parsed.timestamp_ms;
        result[kRandom.get()] = parsed.random_num;
        result[kLength.get()] = parsed.total_length;
        return result;
      },
      "weight_param"_a, nb::sig("def parse_weight_parameter(weight_param: int) -> dict[str, int]"),
      "The mapping timestamp_ms, random_num, total_length.");
  m.def(
      "get_weight_digit",
      [](zel_py::NumberArg weight_param, zel_py::NumberArg position) {
        return core::get_weight_digit(weight_param.value(), position.value());
      },
      "weight_param"_a, "position"_a, "The digit at a position counted from 1 from the left.");
  m.def(
      "get_weight_digit_from_end",
      [](zel_py::NumberArg weight_param, zel_py::NumberArg position) {
        return core::get_weight_digit_from_end(weight_param.value(), position.value());
      },
      "weight_param"_a, "position"_a, "The digit at a position counted from 1 from the right.");
  // A 13-digit millisecond time plus three random digits gives 16 digits, the shortest length
  // accepted.
  m.def(
      "validate_weight_parameter",
      [](zel_py::NumberArg weight_param) { return core::validate_weight_parameter(weight_param.value()); },
      "weight_param"_a, "True for a positive value of 16 to 20 digits.");
}
