// CPython's calls directly where nanobind has no wrapper: exception classes
// with a docstring, and setting the error a translator raises.
#include "errors.h"

#include <stdexcept>

#include "host_messages.h"
#include "values.h"

namespace zel_py {
namespace {

// Where the class of each module error kind lives. One translator serves
// every module, so it finds any module's class here.
struct ModuleErrorClass {
  zel::ErrorKind kind;
  const char* module;
  const char* name;
};

constexpr ModuleErrorClass kModuleErrorClasses[] = {
    {zel::ErrorKind::weight_generation, "zel.domain.crypto_layer.tallymint", "WeightGenerationError"},
    {zel::ErrorKind::pinchset, "zel.domain.crypto_layer.pinchset", "PinchsetError"},
    {zel::ErrorKind::siteseal, "zel.domain.crypto_layer.siteseal", "SitesealError"},
    {zel::ErrorKind::password_generation, "zel.domain.crypto_layer.phrasemill", "PasswordGenerationError"},
    {zel::ErrorKind::credential_generation, "zel.domain.crypto_layer.passforge", "CredentialGenerationError"},
    {zel::ErrorKind::boxcrypt, "zel.domain.crypto_layer.boxcrypt", "BoxcryptError"},
};

const ModuleErrorClass& module_error_class(zel::ErrorKind kind) {
  for (const ModuleErrorClass& entry : kModuleErrorClasses) {
    if (entry.kind == kind) return entry;
  }
  throw std::logic_error("no Python class for this error kind");
}

PyObject* new_ref(PyObject* object) {
  Py_INCREF(object);
  return object;
}

// A new reference to the class errors of this kind are raised as, or null
// (with a Python error set) when its module cannot be found.
PyObject* python_class_for(zel::ErrorKind kind) {
  switch (kind) {
    case zel::ErrorKind::value: return new_ref(PyExc_ValueError);
    case zel::ErrorKind::type: return new_ref(PyExc_TypeError);
    case zel::ErrorKind::memory: return new_ref(PyExc_MemoryError);
    case zel::ErrorKind::overflow: return new_ref(PyExc_OverflowError);
    case zel::ErrorKind::index: return new_ref(PyExc_IndexError);
    case zel::ErrorKind::general: return new_ref(PyExc_Exception);
    default: break;
  }
  const ModuleErrorClass& entry = module_error_class(kind);
  PyObject* module = PyImport_ImportModule(entry.module);  // already loaded: the error came from it
  if (module == nullptr) return nullptr;
  PyObject* cls = PyObject_GetAttrString(module, entry.name);
  Py_DECREF(module);
  return cls;
}

nb::object new_error_class(nb::module_& module, const char* name, const char* doc) {
  const std::string qualified = nb::cast<std::string>(module.attr("__name__")) + "." + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, PyExc_Exception, nullptr);
  if (cls == nullptr) throw nb::python_error();
  nb::object result = nb::steal(cls);
  module.attr(name) = result;
  return result;
}

}  // namespace

PythonCallError::PythonCallError() {
  message_ = exception_text(value()).value_or("<exception str() failed>");
}

std::string python_type_name(nb::handle object) {
#ifdef Py_LIMITED_API
  // The limited API hides tp_name. A class statement's type has its bare name
  // there; a built-in or C type has "module.name", module dropped for builtins.
  PyTypeObject* type = Py_TYPE(object.ptr());
  nb::handle type_object(reinterpret_cast<PyObject*>(type));
  const std::string name = nb::cast<std::string>(type_object.attr("__name__"));
  if (PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE) return name;
  const std::string module = nb::cast<std::string>(type_object.attr("__module__"));
  return module == "builtins" ? name : module + "." + name;
#else
  return Py_TYPE(object.ptr())->tp_name;
#endif
}

zel::Error not_str_error(std::string_view what, nb::handle value) {
  return zel::Error(zel::ErrorKind::type, zel::host_messages::not_str(what, python_type_name(value)));
}

std::optional<std::string> exception_text(nb::handle exception) {
  nb::object text = nb::steal(PyObject_Str(exception.ptr()));
  nb::object bytes = text.is_valid() ? nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"))
                                     : nb::object();
  if (!bytes.is_valid()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(bytes_view(bytes.ptr()));
}

nb::object define_error(nb::module_& module, zel::ErrorKind kind, const char* doc) {
  const ModuleErrorClass& entry = module_error_class(kind);
  if (nb::cast<std::string>(module.attr("__name__")) != entry.module) {
    throw std::logic_error(std::string(entry.name) + " belongs to " + entry.module);
  }
  return new_error_class(module, entry.name, doc);
}

nb::object define_error(nb::module_& module, const char* name, const char* doc) {
  return new_error_class(module, name, doc);
}

void register_error_translator() {
  nb::register_exception_translator([](const std::exception_ptr& p, void*) {
    try {
      std::rethrow_exception(p);
    } catch (const zel::Error& e) {
      nb::object cls = nb::steal(python_class_for(e.kind()));
      if (!cls.is_valid()) return;
      // The message can carry a cause that came from Python, lone surrogates
      // included: they go back as they came, and the class stays the error's
      // own even for bytes that are no UTF-8 at all.
      const std::string_view message = e.what();
      PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "surrogatepass");
      if (text == nullptr) {
        PyErr_Clear();
        text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
      }
      if (text == nullptr) return;
      PyErr_SetObject(cls.ptr(), text);
      Py_DECREF(text);
    }
  });
}

}  // namespace zel_py
