// What the package's modules share within one interpreter. Each module links
// its own copy of the bindings' common code, so what must exist once per
// interpreter lives in the interpreter's own state dictionary.
#pragma once

#include <nanobind/nanobind.h>

#include <initializer_list>

namespace zel_py {

namespace nb = nanobind;

// A function of one of the package's modules, which a caller looks up by name
// at each call because a host may put another in its place. When the module
// loads it registers its own (register_own_functions); is() then tells
// whether the function found is that one, so that the caller may call the
// core directly, with the same result and errors.
class OwnFunction {
 public:
  constexpr OwnFunction(const char* module, const char* name) : module_(module), name_(name) {}
  const char* name() const { return name_; }
  bool is(nb::handle function) const;

 private:
  const char* module_;
  const char* name_;
  mutable PyObject* object_ = nullptr;  // the registered function, once found
};

// Registers the module's functions of these names as the package's own.
void register_own_functions(nb::module_& module, std::initializer_list<const char*> names);

// Call first from each module's init: makes the Python objects the
// conversions here use, so that no call imports or builds them on first use;
// makes the core's safe_int parse through this interpreter's int() wherever
// the core's Unicode tables or its fixed digit limit could disagree with it
// (non-ASCII or long texts; every module links its own copy of the core); and,
// for the first module loaded, registers the one translation of zel::Error
// into the module error classes and the built-in ones.
void init_module();

}  // namespace zel_py
