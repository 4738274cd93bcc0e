/*
 * Exposes RecordCase, a record of seven fields, and RecordCaseBuilder, which assembles one from a
 * dict. Fields are numbered in kFieldNames order. Every write path (constructor, property setters,
 * from_dict, __setstate__, builder methods) goes through check_type, and every read path goes
 * through field_value and fields_dict. The builder keeps raw values and passes them through
 * from_dict on each build(). The module's init must set json_loads and bind RecordCase before
 * from_json or build() can run.
 */
#include <array>
#include <string>
#include <utility>

#include "common/zel_py.h"
#include "zel/recordcase.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::recordcase;
using core::Record;

namespace {

// Texts are indexed by field number, which only works because the key-version field comes after
// every text field, as the constructor's argument order has it; so this is also the number of text
// fields.
constexpr int kTextFields = core::kKeyVersionField;

// The field names as interned str, made on first use and kept.
nb::handle field_name(int field) {
  // The names are expanded over an index sequence into one InternedStr per field, and static keeps
  // the array for the process.
  static constexpr auto kNames = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{zel_py::InternedStr(core::kFieldNames[I].data())...};
  }(std::make_index_sequence<core::kFieldCount>());
  // field must lie in 0 to kFieldCount - 1; nothing checks it here.
  return kNames[static_cast<std::size_t>(field)].get();
}

// The type of the field's values as the stubs show it.
std::string python_type(int field) { return field == core::kKeyVersionField ? "int" : "str"; }

// Whether value has the type the field takes; bool is no key version.
bool fits(int field, nb::handle value) {
  // PyUnicode_Check also accepts subclasses of str.
  if (field != core::kKeyVersionField) return PyUnicode_Check(value.ptr());
  // bool is a subclass of int in Python, so it is excluded: True is rejected as a key version.
  return PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

void check_type(int field, nb::handle value) {
  // The error is of the type kind, and its message names the field and the type actually given.
  if (!fits(field, value)) throw zel::Error(zel::ErrorKind::type, core::wrong_type_message(field, zel_py::python_type_name(value)));
}

// The check is repeated here so that a property setter, which calls assign alone, is checked too.
void assign(Record& record, int field, nb::handle value) {
  check_type(field, value);
  if (field == core::kKeyVersionField) {
    record.key_version = zel_py::to_bigint(value);
  } else {
    record.texts[static_cast<std::size_t>(field)] = zel_py::utf8_of(value, "");
  }
}

// The record from the seven values in field order; an invalid handle takes
// the field's default. Every type is checked before anything is converted.
Record record_of(const std::array<nb::handle, core::kFieldCount>& values) {
  for (int field = 0; field < core::kFieldCount; ++field) {
    // A handle left invalid, as for an absent key, is skipped, so that field keeps its default.
    if (values[field].is_valid()) check_type(field, values[field]);
  }
  // The defaults come from Record's default constructor.
  Record record;
  for (int field = 0; field < core::kFieldCount; ++field) {
    if (values[field].is_valid()) assign(record, field, values[field]);
  }
  return record;
}

nb::object field_value(const Record& record, int field) {
  if (field == core::kKeyVersionField) return zel_py::from_bigint(record.key_version);
  return zel_py::str_of(record.texts[static_cast<std::size_t>(field)]);
}

// borrow turns the object returned by str_of into a typed str handle.
nb::str text(std::string_view utf8) { return nb::borrow<nb::str>(zel_py::str_of(utf8)); }

// CPython's dict call directly: to_dict runs for every record stored.
nb::dict fields_dict(const Record& record, int first, int last) {
  nb::dict out;
  // The range is half-open: (0, 3) yields the first three fields and (0, kFieldCount) yields all
  // of them, in field order, which is also the dict's insertion order.
  for (int field = first; field < last; ++field) {
    if (PyDict_SetItem(out.ptr(), field_name(field).ptr(), field_value(record, field).ptr()) != 0) throw nb::python_error();
  }
  return out;
}

nb::handle record_type() { return nb::type<Record>(); }

nb::object from_dict(nb::handle cls, nb::handle data) {
  // Anything that is no mapping raises a type error before any key is read.
  if (!zel_py::is_mapping(data)) throw zel::Error(zel::ErrorKind::type, core::not_a_mapping_message(zel_py::python_type_name(data)));
  std::array<nb::object, core::kFieldCount> present;
  // An absent key leaves an invalid object, which the code below reads as absent.
  for (int field = 0; field < core::kFieldCount; ++field) present[field] = zel_py::mapping_get(data, field_name(field));
  // Only the exact RecordCase class is built directly in C++; a subclass takes the path below.
  if (cls.is(record_type())) {
    std::array<nb::handle, core::kFieldCount> values;
    for (int field = 0; field < core::kFieldCount; ++field) values[field] = present[field];
    // The record is moved into a new Python object.
    return nb::cast(record_of(values), nb::rv_policy::move);
  }
  // A subclass gets all seven keywords, the defaults filled in.
  nb::dict kwargs = fields_dict(Record{}, 0, core::kFieldCount);
  for (int field = 0; field < core::kFieldCount; ++field) {
    if (present[field].is_valid()) kwargs[field_name(field)] = present[field];
  }
  // Calling cls runs the subclass's own __init__, so type checks happen there.
  return cls(**kwargs);
}

// json.loads, imported when the module loads rather than by a first call.
nb::handle json_loads;

// from_dict(json.loads(json_str)): malformed text raises json.JSONDecodeError.
nb::object from_json(nb::handle cls, nb::handle json_str) {
  // A non-str argument raises before json is called.
  if (!PyUnicode_Check(json_str.ptr())) throw zel_py::not_str_error("json_str", json_str);
  return from_dict(cls, json_loads(json_str));
}

// Makes fn a classmethod of cls: nanobind binds instance and static methods
// only, and from_dict and from_json build whichever class they are called on.
void def_classmethod(nb::handle cls, const char* name, nb::handle fn) {
  // The classmethod wrapper makes Python pass the class as the first argument, which from_dict and
  // from_json receive as cls.
  nb::setattr(cls, name, nb::module_::import_("builtins").attr("classmethod")(fn));
}

// Holds raw Python values keyed by field name; the with_ methods type-check them, and build() runs
// them through from_dict.
struct Builder {
  nb::dict data;
};

nb::dict default_data() { return fields_dict(Record{}, 0, core::kFieldCount); }

// Valid only for instances of RecordCaseBuilder.
Builder& builder_of(nb::handle self) { return *nb::inst_ptr<Builder>(self); }

// The builder's dict can hold the builder itself; let the collector see it.
int builder_traverse(PyObject* self, visitproc visit, void* arg) {
  // The instance's type is visited as well, since the type is itself an object the collector must
  // track.
  Py_VISIT(Py_TYPE(self));
  // Before __init__ has run, data is not constructed yet and must not be read.
  if (!nb::inst_ready(self)) return 0;
  Py_VISIT(builder_of(self).data.ptr());
  return 0;
}

int builder_clear(PyObject* self) {
  // Dropping the dict breaks a cycle through the builder; data is an invalid handle afterwards.
  builder_of(self).data.reset();
  return 0;
}

// A slot list must end with the {0, nullptr} entry.
PyType_Slot builder_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(builder_traverse)},
                               {Py_tp_clear, reinterpret_cast<void*>(builder_clear)},
                               {0, nullptr}};

void bind_record_case(nb::module_& m) {
  auto record = nb::class_<Record>(
      m, "RecordCase", nb::is_weak_referenceable(),
      "Storage record: plain-text fragment (info_type, info_owner, info_plaintext), ciphertext fragment\n"
      "(extract_account, extract_password, hardware_hash: hex SHA-256 digests computed by the caller)\n"
      "and key_version (1 in version 1.0).");
  // Every argument accepts None, so None reaches check_type and is reported as a wrong type; only
  // key_version has a default, 1.
  record.def(
      "__init__",
      [](Record* self, nb::handle info_type, nb::handle info_owner, nb::handle info_plaintext,
         nb::handle extract_account, nb::handle extract_password, nb::handle hardware_hash, nb::handle key_version) {
        // nanobind supplies uninitialized storage, so the record is built in place.
        new (self) Record(record_of(
            {info_type, info_owner, info_plaintext, extract_account, extract_password, hardware_hash, key_version}));
      },
      "info_type"_a.none(), "info_owner"_a.none(), "info_plaintext"_a.none(), "extract_account"_a.none(),
      "extract_password"_a.none(), "hardware_hash"_a.none(), "key_version"_a.none() = 1,
      nb::sig("def __init__(self, info_type: str, info_owner: str, info_plaintext: str, extract_account: str, "
              "extract_password: str, hardware_hash: str, key_version: int = 1) -> None"));
  // One property per field; each lambda captures its field number by value, and the stub
  // signatures are built from the name and the type.
  for (int field = 0; field < core::kFieldCount; ++field) {
    const std::string name(core::kFieldNames[static_cast<std::size_t>(field)]);
    const std::string type = python_type(field);
    record.def_prop_rw(
        name.c_str(), [field](const Record& r) { return field_value(r, field); },
        [field](Record& r, nb::handle value) { assign(r, field, value); },
        nb::for_getter(nb::sig(("def " + name + "(self, /) -> " + type).c_str())),
        nb::for_setter(nb::sig(("def " + name + "(self, value: " + type + ", /) -> None").c_str())),
        nb::for_setter(nb::arg("value").none()));
  }
  record
      .def(
          "to_dict", [](const Record& r) { return fields_dict(r, 0, core::kFieldCount); },
          nb::sig("def to_dict(self) -> dict[str, str | int]"), "The seven fields as a dict, in field order.")
      .def(
          "to_json", [](const Record& r) { return text(core::to_json(r)); },
          "to_dict() as one line of JSON, as json.dumps(..., ensure_ascii=False) writes it.")
      .def(
          "get_ciphertext_parts", [](const Record& r) { return fields_dict(r, 3, kTextFields); },
          nb::sig("def get_ciphertext_parts(self) -> dict[str, str]"),
          "extract_account, extract_password and hardware_hash as a dict.")
      .def(
          "get_plaintext_parts", [](const Record& r) { return fields_dict(r, 0, 3); },
          nb::sig("def get_plaintext_parts(self) -> dict[str, str]"),
          "info_type, info_owner and info_plaintext as a dict.")
      .def("validate", &core::validate,
           "False when a text is empty, a digest does not match HEX_PATTERN or key_version is not 1.")
      // Copies and pickles carry the seven fields in field order.
      .def("__getstate__", [](const Record& r) { return nb::tuple(fields_dict(r, 0, core::kFieldCount).values()); })
      .def("__setstate__",
           [](Record& r, nb::tuple state) {
             // The state must have exactly kFieldCount items, so a tuple of six raises a value
             // error.
             if (state.size() != core::kFieldCount) throw zel::Error(zel::ErrorKind::value, "bad RecordCase state");
             std::array<nb::handle, core::kFieldCount> values;
             // record_of type-checks each value before any is converted.
             for (int field = 0; field < core::kFieldCount; ++field) values[field] = state[field];
             // As in __init__, the instance is uninitialized here and is constructed in place.
             new (&r) Record(record_of(values));
           })
      .def("__str__", [](const Record& r) { return text(core::describe(r)); })
      .def("__repr__", [](const Record& r) { return text(core::describe(r)); });
  // from_dict is bound as a classmethod so that a subclass gets an instance of its own class.
  def_classmethod(record, "from_dict",
                  nb::cpp_function(&from_dict, nb::name("from_dict"), "cls"_a, "data"_a.none(),
                                   nb::sig("def from_dict(cls, data: collections.abc.Mapping[str, object]) -> RecordCase"),
                                   "A record from a mapping; absent keys take the defaults, present values are "
                                   "type-checked as given."));
  def_classmethod(record, "from_json",
                  nb::cpp_function(&from_json, nb::name("from_json"), "cls"_a, "json_str"_a.none(),
                                   nb::sig("def from_json(cls, json_str: str) -> RecordCase"),
                                   "from_dict(json.loads(json_str)); malformed JSON raises json.JSONDecodeError."));
}

void bind_builder(nb::module_& m) {
  auto builder = nb::class_<Builder>(
      m, "RecordCaseBuilder", nb::type_slots(builder_slots), nb::is_weak_referenceable(),
      "Chaining builder of RecordCase; build() can be called again after further changes.");
  // A new builder starts with every key present, holding the defaults.
  builder.def("__init__", [](Builder* self) { new (self) Builder{default_data()}; })
      .def_rw("data", &Builder::data, "The mapping build() passes to RecordCase.from_dict.")
      .def("__getstate__", [](const Builder& self) { return self.data; })
      .def("__setstate__", [](Builder& self, nb::dict data) { new (&self) Builder{data}; })
      .def(
          "build", [](Builder& self) { return from_dict(record_type(), self.data); },
          nb::sig("def build(self) -> RecordCase"), "RecordCase.from_dict(self.data): a new, independent record.");
  // One with_<field> method per field.
  for (int field = 0; field < core::kFieldCount; ++field) {
    const std::string name(core::kFieldNames[static_cast<std::size_t>(field)]);
    const std::string method = "with_" + name;
    builder.def(
        method.c_str(),
        [field](Builder& self, nb::handle value) {
          // The type is checked at once, so a wrong value fails at the with_ call rather than at
          // build().
          check_type(field, value);
          self.data[field_name(field)] = value;
          // nb::find returns the existing Python object of self, so calls can be chained.
          return nb::find(&self);
        },
        nb::arg(name.c_str()).none(),
        nb::sig(("def " + method + "(self, " + name + ": " + python_type(field) + ") -> RecordCaseBuilder").c_str()),
        "Sets the key in data and returns the same builder.");
  }
}

}  // namespace

NB_MODULE(recordcase, m) {
  m.doc() = "The lightweight storage record of version 1.0 and its builder.";
  zel_py::init_module();
  // release keeps the reference for the life of the process, which from_json relies on.
  json_loads = zel_py::import_from("json", "loads").release();
  // HEX_PATTERN is the core's pattern compiled with re.compile, for callers that want to check
  // digests themselves.
  m.attr("HEX_PATTERN") = zel_py::import_from("re", "compile")(zel_py::str_of(core::kHexPattern));
  bind_record_case(m);
  bind_builder(m);
}
