// CPython's calls directly: nanobind has no wrapper for the interpreter's
// state dictionary.
#include "interpreter.h"

#include <stdexcept>
#include <string>

#include "errors.h"
#include "values.h"

namespace zel_py {
namespace {

// The interpreter's own dictionary, where what every module of the package
// shares is kept: each module links its own copy of this file.
PyObject* interpreter_state() {
  PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
  if (state == nullptr) throw std::runtime_error("no interpreter state dictionary");
  return state;
}

std::string own_function_key(const char* module, const char* name) {
  return std::string("zel.domain.crypto_layer.own:") + module + "." + name;
}

// True for the first module of the package that loads in this interpreter.
// nanobind keeps its exception translators per interpreter, shared by every
// module built on it: the mark that the translator is registered lives in
// the interpreter too.
bool first_in_interpreter() {
  PyObject* state = interpreter_state();
  static constexpr const char* kMark = "zel.domain.crypto_layer.error_translator";
  PyObject* found = PyDict_GetItemString(state, kMark);  // borrowed
  if (found != nullptr) return false;
  if (PyDict_SetItemString(state, kMark, Py_True) != 0) throw nb::python_error();
  return true;
}

}  // namespace

bool OwnFunction::is(nb::handle function) const {
  if (object_ == nullptr) {
    // Registered functions live as long as the interpreter: the pointer is kept once found.
    object_ = PyDict_GetItemString(interpreter_state(), own_function_key(module_, name_).c_str());  // borrowed
  }
  return object_ != nullptr && function.ptr() == object_;
}

void register_own_functions(nb::module_& module, std::initializer_list<const char*> names) {
  const std::string module_name = nb::cast<std::string>(module.attr("__name__"));
  for (const char* name : names) {
    nb::object function = module.attr(name);
    if (PyDict_SetItemString(interpreter_state(), own_function_key(module_name.c_str(), name).c_str(),
                             function.ptr()) != 0) {
      throw nb::python_error();
    }
  }
}

void init_module() {
  init_values();
  if (first_in_interpreter()) register_error_translator();
}

}  // namespace zel_py
