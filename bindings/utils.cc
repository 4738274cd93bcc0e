/*
 * Exposes safe_int to Python as two overloads: a text becomes the int that int() gives for it, and
 * an int is returned as it is.
 */
#include "common/zel_py.h"
#include "zel/safe_int.h"

namespace nb = nanobind;
using namespace nb::literals;

NB_MODULE(utils, m) {
  m.doc() = "Integer conversion helper of the package.";
  zel_py::init_module();
  m.def(
      "safe_int",
      [](zel_py::TextArg value) -> nb::int_ {
        if (const auto small = zel::plain_decimal(value.utf8)) {
          // The commonest texts, without a BigInt or its text.
          PyObject* number = PyLong_FromLongLong(*small);
          // A null result means Python has set an error, which python_error carries to the caller.
          if (number == nullptr) throw nb::python_error();
          return nb::steal<nb::int_>(number);
        }
        if (zel::safe_int_reads_itself(value.utf8)) {
          return nb::borrow<nb::int_>(zel_py::from_bigint(zel::safe_int(value.utf8)));
        }
        // The interpreter decides these; asked directly, the str needs no round trip.
        PyObject* number = zel_py::int_of_str(value.object.ptr());
        // int_of_str gets the original str object, so it is parsed without building a new str from
        // the UTF-8; null means it raised, as int() would.
        if (number == nullptr) throw nb::python_error();
        return nb::steal<nb::int_>(number);
      },
      "value"_a,
      "The integer that int(value) gives for a text; ValueError where int() raises one.");
  m.def(
      "safe_int", [](nb::int_ value) { return value; }, "value"_a, "An int comes back unchanged.");
}
