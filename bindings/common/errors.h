// Errors across the boundary: core errors raised as the package's exception
// classes or the built-in ones, Python exceptions carried through the core,
// and the texts Python's own messages are made of.
#pragma once

#include <nanobind/nanobind.h>

#include <string>
#include <string_view>

#include "zel/error.h"

namespace zel_py {

namespace nb = nanobind;

// A Python exception raised by a callable the core invoked. Inside the core it
// is a std::exception whose message is str(exception), so a guarded section
// wraps it with the text Python shows; leaving the core unchanged, it raises
// the original exception again.
class PythonCallError : public nb::python_error {
 public:
  PythonCallError();  // takes the current Python error
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Runs body (Python work, with the GIL taken if needed); a Python exception
// leaves as PythonCallError.
template <class Body>
auto call_python(Body&& body) {
  nb::gil_scoped_acquire gil;
  try {
    return body();
  } catch (nb::python_error& e) {
    e.restore();
    throw PythonCallError();
  }
}

// The type's name as Python's own error messages give it ('int', 'NoneType').
std::string python_type_name(nb::handle object);

// The TypeError of an argument that is no str: "<what> must be str, not '<type>'".
zel::Error not_str_error(std::string_view what, nb::handle value);

// str(exception) as UTF-8 (lone surrogates in three-byte form), or nullopt
// when str() itself fails; no Python error is left set.
std::optional<std::string> exception_text(nb::handle exception);

// Creates the module's exception class for core errors of `kind` (its name
// comes from the table in zel_py.cc), derived directly from Exception with
// `doc` as its docstring, and adds it to the module.
nb::object define_error(nb::module_& module, zel::ErrorKind kind, const char* doc);
// The same for a class the module offers but never raises.
nb::object define_error(nb::module_& module, const char* name, const char* doc);

// Registers the one translation of zel::Error into the module error classes
// and the built-in ones; init_module calls it once per interpreter.
void register_error_translator();

}  // namespace zel_py
