/*
 * Binds the salt functions of zel::pinchset. extract_pinchsets turns a personal key and a weight
 * into a dict salt1 to salt10, get_salt reads one of salts 1 to 5 from such a mapping, and
 * validate_salts checks all ten. The module's init builds salts_template before the functions are
 * defined, and extract_pinchsets copies it for each result.
 */
#include "common/zel_py.h"
#include "zel/pinchset.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::pinchset;

namespace {

// The ten keys, each with None, made at load: copying a dict that already has
// them skips the resizing that inserting them one by one costs.
nb::handle salts_template;

}  // namespace

NB_MODULE(pinchset, m) {
  m.doc() = "The ten dynamic salts derived from the root key.";
  zel_py::init_module();
  zel_py::define_error(m, zel::ErrorKind::pinchset, "动态盐提取异常");
  nb::dict keys;
  // One key per salt number, from 1 to kCount inclusive.
  for (int n = 1; n <= zel::Salts::kCount; ++n) keys[zel_py::salt_key(n)] = nb::none();
  // release keeps one reference for the life of the process, so the handle stays valid in every
  // later call.
  salts_template = keys.release();

  m.def(
      "extract_pinchsets",
      [](zel_py::TextArg personal_key, zel_py::NumberArg weight_param) {
        const core::SaltDigits digits = core::extract_pinchsets(personal_key.utf8, weight_param.value());
        // CPython's dict calls directly: this runs for every record, and nanobind's item proxies cost more.
        nb::dict salts = nb::steal<nb::dict>(PyDict_Copy(salts_template.ptr()));
        if (!salts.is_valid()) throw nb::python_error();
        for (int n = 1; n <= zel::Salts::kCount; ++n) {
          // Salt numbers start at 1 but the digits are zero-based, so salt3 gets digits[2]; each
          // call replaces an existing None, and a failed insert raises the pending Python error.
          if (PyDict_SetItem(salts.ptr(), zel_py::salt_key(n).ptr(), nb::int_(digits[n - 1]).ptr()) != 0) {
            throw nb::python_error();
          }
        }
        return salts;
      },
      "personal_key"_a, "weight_param"_a,
      nb::sig("def extract_pinchsets(personal_key: str, weight_param: int | float) -> dict[str, int]"),
      "The salts mapping salt1 ... salt10, each 1 to 9.");
  m.def(
      "get_salt",
      [](zel_py::SaltsArg salts, zel_py::NumberArg salt_number) -> nb::object {
        // When the core gives no value, the result is None rather than an error.
        const auto value = core::get_salt(salts.read({1, 2, 3, 4, 5}), salt_number.value());  // only these can be read
        return value ? zel_py::from_bigint(*value) : nb::none();
      },
      "salts"_a, "salt_number"_a,
      nb::sig("def get_salt(salts: collections.abc.Mapping[str, int | float], "
              "salt_number: int | float) -> int | None"),
      "The value of salt<salt_number>; only salts 1 to 5 can be read this way.");
  m.def(
      "validate_salts", [](zel_py::SaltsArg salts) { return core::validate_salts(salts.read()); }, "salts"_a,
      "True when salt1 ... salt10 are all present and within 1 to 9.");
  m.def(
      "extract_single_salt",
      [](zel_py::TextArg personal_key, zel_py::NumberArg weight_param, zel_py::NumberArg salt_number) {
        return core::extract_single_salt(personal_key.utf8, weight_param.value(), salt_number.value());
      },
      "personal_key"_a, "weight_param"_a, "salt_number"_a, "get_salt(extract_pinchsets(...), salt_number).");
}
