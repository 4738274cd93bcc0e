#include "zel_py.h"

#include <nanobind/eval.h>

#include "zel/safe_int.h"
#include "zel/secret.h"

#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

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

// Python objects the conversions use, made by init_module when the module
// loads and kept for the life of the process. Never made on first use: a
// function-local static whose initialiser runs Python code (an import) can
// let another thread take the GIL and then wait on the static's guard while
// holding it, so neither thread goes on.
PyObject* mapping_abc = nullptr;  // collections.abc.Mapping
PyObject* absent = nullptr;       // object(), the default that tells an absent key
PyObject* unpack_2 = nullptr;     // def unpack_2(value): a, b = value
PyObject* unpack_3 = nullptr;     // def unpack_3(value): a, b, c = value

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

// True for the first module of the package that loads in this interpreter.
// nanobind keeps its exception translators per interpreter, shared by every
// module built on it, while each module carries its own copy of this file:
// the mark that the translator is registered lives in the interpreter too.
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

bool first_in_interpreter() {
  PyObject* state = interpreter_state();
  static constexpr const char* kMark = "zel.domain.crypto_layer.error_translator";
  PyObject* found = PyDict_GetItemString(state, kMark);  // borrowed
  if (found != nullptr) return false;
  if (PyDict_SetItemString(state, kMark, Py_True) != 0) throw nb::python_error();
  return true;
}

nb::object new_error_class(nb::module_& module, const char* name, const char* doc) {
  const std::string qualified = nb::cast<std::string>(module.attr("__name__")) + "." + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, PyExc_Exception, nullptr);
  if (cls == nullptr) throw nb::python_error();
  nb::object result = nb::steal(cls);
  module.attr(name) = result;
  return result;
}

// The stored value of one salt: read lazily by the core, so a bad value in
// an entry that a derivation never reads causes no error.
zel::Salts::Value salt_value(nb::handle value, int number) {
  PyObject* o = value.ptr();
  if (o == Py_None) return zel::Salts::None{};
  if (PyFloat_Check(o)) {
    const double d = float_value(o);
    if (std::isinf(d)) return zel::Error(zel::ErrorKind::overflow, "cannot convert float infinity to integer");
    if (std::isnan(d)) return zel::Error(zel::ErrorKind::value, "cannot convert float NaN to integer");
  }
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0 && !(small == -1 && PyErr_Occurred())) return static_cast<std::int64_t>(small);
    PyErr_Clear();
  }
  if (PyLong_Check(o) || PyFloat_Check(o)) {
    try {
      return to_bigint(value);
    } catch (nb::python_error& e) {
      return zel::Error(zel::ErrorKind::value, e.what());
    }
  }
  return zel::Error(zel::ErrorKind::type, zel::Salts::key(number) + " must be an int or float, not '" +
                                              python_type_name(o) + "'");
}

class PythonLogSink final : public zel::LogSink {
 public:
  bool enabled(std::string_view name, zel::LogLevel level) const override {
    nb::gil_scoped_acquire gil;
    return nb::cast<bool>(logger(name).attr("isEnabledFor")(static_cast<int>(level)));
  }

  void write(std::string_view name, zel::LogLevel level, std::string_view message) override {
    nb::gil_scoped_acquire gil;
    logger(name).attr("log")(static_cast<int>(level), Text{std::string(message)});
  }

 private:
  // Loggers live as long as the process; guarded by the GIL.
  static nb::handle logger(std::string_view name) {
    static auto* cache = new std::vector<std::pair<std::string, nb::object>>();
    for (const auto& [known, object] : *cache) {
      if (known == name) return object;
    }
    nb::object object = nb::module_::import_("logging").attr("getLogger")(std::string(name));
    cache->emplace_back(std::string(name), object);
    return object;
  }
};

}  // namespace

zel::BigInt to_bigint(nb::handle number) {
  PyObject* o = number.ptr();
  nb::object owned;
  if (!PyLong_Check(o)) {
    owned = nb::steal(PyNumber_Long(o));  // floats: truncation, OverflowError, ValueError
    if (!owned.is_valid()) throw nb::python_error();
    o = owned.ptr();
  }
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow == 0) {
    if (small == -1 && PyErr_Occurred()) throw nb::python_error();
    return zel::BigInt(static_cast<std::int64_t>(small));
  }
  // str() of an int: raises ValueError past the interpreter's digit limit.
  nb::object text = nb::steal(PyObject_Str(o));
  if (!text.is_valid()) throw nb::python_error();
  return zel::BigInt::from_decimal(PyUnicode_AsUTF8AndSize(text.ptr(), nullptr));
}

nb::object from_bigint(const zel::BigInt& value) {
  return nb::steal(nb::detail::type_caster<zel::BigInt>::from_cpp(value, nb::rv_policy::move, nullptr));
}

nb::handle InternedStr::get() const {
  if (object_ == nullptr) {
    object_ = PyUnicode_InternFromString(text_);
    if (object_ == nullptr) throw nb::python_error();
  }
  return object_;
}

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

nb::handle salt_key(int number) {
  static constexpr InternedStr kKeys[zel::Salts::kCount] = {
      InternedStr("salt1"), InternedStr("salt2"), InternedStr("salt3"), InternedStr("salt4"), InternedStr("salt5"),
      InternedStr("salt6"), InternedStr("salt7"), InternedStr("salt8"), InternedStr("salt9"), InternedStr("salt10")};
  return kKeys[number - 1].get();
}

zel::BigInt NumberArg::value() const { return to_bigint(object); }

PythonCallError::PythonCallError() {
  nb::object text = nb::steal(PyObject_Str(value().ptr()));
  nb::object bytes = text.is_valid() ? nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"))
                                     : nb::object();
  if (bytes.is_valid()) {
    message_ = bytes_view(bytes.ptr());
  } else {
    PyErr_Clear();
    message_ = "<exception str() failed>";
  }
}

nb::object import_from(const char* module, const char* name) {
  nb::str module_name(module);
  nb::object owner = nb::steal(PyImport_GetModule(module_name.ptr()));
  if (!owner.is_valid()) {
    if (PyErr_Occurred()) throw nb::python_error();
    owner = nb::steal(PyImport_Import(module_name.ptr()));
    if (!owner.is_valid()) throw nb::python_error();
  }
  if (PyObject* value = PyObject_GetAttrString(owner.ptr(), name)) return nb::steal(value);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
  PyErr_Clear();
  // The wording of the import statement's own failure.
  nb::object path = nb::getattr(owner, "__file__", nb::none());
  const std::string location = path.is_none() ? "unknown location" : nb::cast<std::string>(nb::str(path));
  const std::string message =
      std::string("cannot import name '") + name + "' from '" + module + "' (" + location + ")";
  nb::str text(message.c_str());
  PyErr_SetImportError(text.ptr(), module_name.ptr(), path.is_none() ? nullptr : path.ptr());
  throw nb::python_error();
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

std::string utf8_of(nb::handle str, const char* what) {
  if (!PyUnicode_Check(str.ptr())) {
    throw zel::Error(zel::ErrorKind::type,
                     std::string(what) + " must be str, not '" + python_type_name(str) + "'");
  }
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(str.ptr(), &size)) {
    return std::string(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  nb::object bytes = nb::steal(PyUnicode_AsEncodedString(str.ptr(), "utf-8", "surrogatepass"));
  if (!bytes.is_valid()) throw nb::python_error();
  return std::string(bytes_view(bytes.ptr()));
}

nb::object str_of(std::string_view utf8) {
  nb::object text = nb::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
  if (!text.is_valid()) throw nb::python_error();
  return text;
}

std::optional<nb::str> str_of_secret(std::string_view utf8) {
  PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass");
  if (text != nullptr) return nb::steal<nb::str>(text);
  if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw nb::python_error();
  nb::python_error error;  // takes the error over
  nb::object copy = nb::steal(PyUnicodeDecodeError_GetObject(error.value().ptr()));
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (copy.is_valid() && PyBytes_Check(copy.ptr()) && PyBytes_AsStringAndSize(copy.ptr(), &data, &size) == 0) {
    zel::wipe_bytes(data, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  return std::nullopt;
}

bool is_mapping(nb::handle object) {
  if (PyDict_Check(object.ptr())) return true;
  const int found = PyObject_IsInstance(object.ptr(), mapping_abc);
  if (found < 0) throw nb::python_error();
  return found == 1;
}

nb::object mapping_get(nb::handle mapping, nb::handle key) {
  if (PyDict_CheckExact(mapping.ptr())) {
    PyObject* value = PyDict_GetItemWithError(mapping.ptr(), key.ptr());  // borrowed
    if (value == nullptr && PyErr_Occurred()) throw nb::python_error();
    return nb::borrow(value);
  }
  nb::object value = mapping.attr("get")(key, nb::handle(absent));
  return value.is(absent) ? nb::object() : value;
}

zel::Salts SaltsArg::read() const { return read({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }

zel::Salts SaltsArg::read(std::initializer_list<int> numbers) const {
  nb::object mapping = nb::borrow(object);
  if (!PyDict_Check(mapping.ptr())) {
    // Any other Mapping is read once, as dict(mapping) reads it.
    mapping = nb::steal(PyDict_New());
    if (PyDict_Merge(mapping.ptr(), object.ptr(), 1) != 0) throw nb::python_error();
  }
  zel::Salts salts;
  salts.set_size(dict_size(mapping.ptr()));
  for (const int n : numbers) {
    PyObject* value = PyDict_GetItemWithError(mapping.ptr(), salt_key(n).ptr());  // borrowed
    if (value != nullptr) {
      salts.set(n, salt_value(value, n));
    } else if (PyErr_Occurred()) {
      throw nb::python_error();
    }
  }
  return salts;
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

namespace {

// int(text) of the running interpreter: its Unicode database, its current
// sys.set_int_max_str_digits() limit. Core calls may come without the GIL.
zel::BigInt interpreter_int(std::string_view utf8) {
  nb::gil_scoped_acquire gil;
  nb::object text = nb::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "surrogatepass"));
  if (!text.is_valid()) throw nb::python_error();
  nb::object value = nb::steal(int_of_str(text.ptr()));
  if (!value.is_valid()) {
    nb::python_error error;
    if (!error.matches(PyExc_ValueError)) throw error;
    throw zel::Error(zel::ErrorKind::value, nb::cast<std::string>(nb::str(error.value())));
  }
  return to_bigint(value);
}

}  // namespace

nb::tuple unpack(nb::handle value, int count) {
  PyObject* unpacker = count == 2 ? unpack_2 : count == 3 ? unpack_3 : nullptr;
  if (unpacker == nullptr) throw std::logic_error("no unpacker for this count");
  return nb::borrow<nb::tuple>(nb::handle(unpacker)(value));
}

void init_module() {
  zel::set_host_int_parser(&interpreter_int);
  if (unpack_2 == nullptr) {
    nb::dict scope;
    nb::exec(
        "def unpack_2(value):\n"
        "    a, b = value\n"
        "    return a, b\n"
        "def unpack_3(value):\n"
        "    a, b, c = value\n"
        "    return a, b, c\n",
        scope);
    unpack_2 = nb::object(scope["unpack_2"]).release().ptr();
    unpack_3 = nb::object(scope["unpack_3"]).release().ptr();
  }
  if (mapping_abc == nullptr) mapping_abc = import_from("collections.abc", "Mapping").release().ptr();
  if (absent == nullptr) absent = nb::handle(reinterpret_cast<PyObject*>(&PyBaseObject_Type))().release().ptr();
  if (!first_in_interpreter()) return;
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



zel::LogSink& python_log_sink() {
  static auto* sink = new PythonLogSink();
  return *sink;
}

}  // namespace zel_py

namespace nanobind::detail {

bool type_caster<zel_py::TextArg>::from_python(handle src, uint8_t, cleanup_list* cleanup) noexcept {
  if (!PyUnicode_Check(src.ptr())) return false;
  value.object = src;
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(src.ptr(), &size)) {
    value.utf8 = std::string_view(data, static_cast<std::size_t>(size));
    return true;
  }
  // Lone surrogates: encode them as three bytes, kept alive for the call.
  PyErr_Clear();
  if (cleanup == nullptr) return false;
  PyObject* bytes = PyUnicode_AsEncodedString(src.ptr(), "utf-8", "surrogatepass");
  if (bytes == nullptr) {
    PyErr_Clear();
    return false;
  }
  cleanup->append(bytes);
  value.utf8 = zel_py::bytes_view(bytes);
  return true;
}

handle type_caster<zel_py::Text>::from_cpp(const zel_py::Text& text, rv_policy, cleanup_list*) noexcept {
  return PyUnicode_DecodeUTF8(text.utf8.data(), static_cast<Py_ssize_t>(text.utf8.size()), "surrogatepass");
}

handle type_caster<zel::BigInt>::from_cpp(const zel::BigInt& value, rv_policy, cleanup_list*) noexcept {
  if (const auto small = value.to_int64()) return PyLong_FromLongLong(*small);
  return PyLong_FromString(value.text().c_str(), nullptr, 10);
}

bool type_caster<zel_py::SaltsArg>::from_python(handle src, uint8_t, cleanup_list*) noexcept {
  try {
    if (!zel_py::is_mapping(src)) return false;
  } catch (python_error&) {
    return false;  // an isinstance() that raises: not a mapping we can read
  }
  value.object = src;
  return true;
}

}  // namespace nanobind::detail
