#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "common/zel_py.h"
#include "zel/error.h"
#include "zel/platform.h"
#include "rigmark_collectors.h"
#include "zel/rigmark.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace core = zel::rigmark;
using zel::platform::Cancelled;
using zel::platform::Failure;
using zel::platform::FailureKind;

namespace {

// str(exception), or its type name when even that fails.
std::string describe(nb::handle exception) {
  if (std::optional<std::string> text = zel_py::exception_text(exception)) return std::move(*text);
  return zel_py::python_type_name(exception);
}

FailureKind kind_of(const nb::python_error& e) {
  if (e.matches(PyExc_FileNotFoundError)) return FailureKind::not_found;
  if (e.matches(PyExc_TimeoutError)) return FailureKind::timeout;
  // subprocess.TimeoutExpired, which a substitute built on subprocess may let
  // through; none can be raised unless subprocess was imported, so it is only
  // looked up, never imported here.
  nb::object subprocess = nb::steal(PyImport_GetModule(nb::str("subprocess").ptr()));
  PyErr_Clear();
  if (!subprocess.is_valid()) return FailureKind::other;
  nb::object timeout_expired = nb::steal(PyObject_GetAttrString(subprocess.ptr(), "TimeoutExpired"));
  PyErr_Clear();
  return timeout_expired.is_valid() && e.matches(timeout_expired) ? FailureKind::timeout : FailureKind::other;
}

// UTF-8 of a str result; lone surrogates fail like an unencodable output.
std::string text_result(nb::handle o, const char* method) {
  if (!PyUnicode_Check(o.ptr())) {
    throw Failure(FailureKind::other, std::string(method) + "() returned " + zel_py::python_type_name(o) + ", not str");
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o.ptr(), &size);
  if (data == nullptr) throw nb::python_error();
  return std::string(data, static_cast<std::size_t>(size));
}

// The platform's operations answered by a Python object: the testing
// facility that stands in for another machine. Every method runs with the
// GIL, and whatever the object does wrong becomes a Failure, except an
// exception that is no Exception (KeyboardInterrupt, SystemExit): that one
// cancels the collection and reaches the caller.
class PythonPlatform final : public zel::platform::Platform {
 public:
  explicit PythonPlatform(nb::object object) : object_(std::move(object)) {}
  ~PythonPlatform() override {
    if (!Py_IsInitialized()) {
      object_.release();  // too late to touch Python
      return;
    }
    nb::gil_scoped_acquire gil;
    object_.reset();
  }

  nb::object object() const { return object_; }

  std::string system() override { return text_or_empty("system"); }
  std::string node() override { return text_or_empty("node"); }

  zel::platform::CommandResult run(const zel::platform::Command& command) override {
    return with_python([&] {
      nb::list args;
      for (const auto& a : command.args) args.append(zel_py::Text{a});
      nb::object timeout = command.timeout_seconds ? nb::object(nb::float_(*command.timeout_seconds)) : nb::none();
      nb::object result = object_.attr("run")(zel_py::Text{command.program}, args, command.merge_stderr, timeout);
      PyObject* r = result.ptr();
      if (!PyTuple_Check(r) || zel_py::tuple_size(r) != 2 || !PyLong_Check(zel_py::tuple_item(r, 0))) {
        throw Failure(FailureKind::other, "run() returned " + zel_py::python_type_name(result) + ", not tuple[int, str]");
      }
      int overflow = 0;
      const long long status = PyLong_AsLongLongAndOverflow(zel_py::tuple_item(r, 0), &overflow);
      if (overflow != 0) {
        throw Failure(FailureKind::other, "run() returned an exit status out of range");
      }
      zel::platform::CommandResult out;
      out.exit_status = status;
      out.output = text_result(zel_py::tuple_item(r, 1), "run");
      return out;
    });
  }

  bool exists(const std::string& path) override {
    return with_python([&] {
      nb::object result = object_.attr("exists")(zel_py::Text{path});
      if (!PyBool_Check(result.ptr())) {
        throw Failure(FailureKind::other, "exists() returned " + zel_py::python_type_name(result) + ", not bool");
      }
      return result.ptr() == Py_True;
    });
  }

  std::string read_text(const std::string& path) override {
    return with_python([&] { return text_result(object_.attr("read_text")(zel_py::Text{path}), "read_text"); });
  }

  std::string read_registry(const std::string& key, const std::string& value) override {
    return with_python([&] {
      return text_result(object_.attr("read_registry")(zel_py::Text{key}, zel_py::Text{value}), "read_registry");
    });
  }

 private:
  template <class Body>
  auto with_python(Body&& body) -> decltype(body()) {
    nb::gil_scoped_acquire gil;
    std::optional<Failure> failure;
    try {
      return body();
    } catch (const Failure&) {
      throw;
    } catch (const nb::python_error& e) {
      if (!e.matches(PyExc_Exception)) throw Cancelled(std::current_exception());
      failure.emplace(kind_of(e), describe(e.value()));
    } catch (const std::exception& e) {
      failure.emplace(FailureKind::other, zel::failure_message(e));
    }
    throw *failure;
  }

  // A name that cannot be had reads as the empty text, like an unknown system.
  std::string text_or_empty(const char* method) {
    try {
      return with_python([&] { return text_result(object_.attr(method)(), method); });
    } catch (const Failure&) {
      return std::string();
    }
  }

  nb::object object_;
};

// The platform collections use; empty means the machine itself. Shared by
// threads, so the pointer is copied under a lock, and no Python code runs
// while it is held (a thread waiting for it may hold the GIL); never
// destroyed, as it may hold a Python object past the interpreter's end.
struct CurrentPlatform {
  std::mutex mutex;
  std::shared_ptr<PythonPlatform> substitute;
};

CurrentPlatform& current() {
  static auto* holder = new CurrentPlatform();
  return *holder;
}

nb::object use_platform(nb::object platform) {
  std::shared_ptr<PythonPlatform> next;
  if (!platform.is_none()) next = std::make_shared<PythonPlatform>(std::move(platform));
  std::shared_ptr<PythonPlatform> previous;
  {
    std::lock_guard<std::mutex> lock(current().mutex);
    previous = std::exchange(current().substitute, std::move(next));
  }
  return previous ? previous->object() : nb::none();
}

// Lets Python run its signal handlers while a command runs; an exception one
// of them raises (KeyboardInterrupt for Ctrl-C) cancels the collection. In
// any thread but the main one, where Python runs no handlers, it finds none.
void check_signals() {
  nb::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) throw Cancelled(std::make_exception_ptr(nb::python_error()));
}

// Runs a core call on the current platform without the GIL: commands and
// file reads may take seconds, and the host's other threads keep going. A
// cancelled collection raises what cancelled it.
template <class Body>
auto collect(Body&& body) {
  std::shared_ptr<PythonPlatform> substitute;
  {
    std::lock_guard<std::mutex> lock(current().mutex);
    substitute = current().substitute;
  }
  std::unique_ptr<zel::platform::Platform> machine;
  if (!substitute) machine = zel::platform::make_native_platform(&check_signals);
  zel::platform::Platform& platform = substitute ? static_cast<zel::platform::Platform&>(*substitute) : *machine;
  try {
    nb::gil_scoped_release unlocked;  // released before `substitute` is dropped
    return body(platform, zel_py::python_log_sink());
  } catch (const Cancelled& cancelled) {
    if (cancelled.cause()) std::rethrow_exception(cancelled.cause());
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw nb::python_error();
  }
}

template <std::string (*Function)(zel::platform::Platform&, zel::LogSink&)>
zel_py::Text text_of() {
  return zel_py::Text{collect(Function)};
}

nb::dict item_dict(const core::ItemStatus& item) {
  nb::dict d;
  d["value"] = zel_py::Text{item.value};
  d["failed"] = item.failed;
  d["unknown"] = item.unknown;
  return d;
}

}  // namespace

NB_MODULE(rigmark, m) {
  m.doc() =
      "Hardware identity of this machine: CPU serial, system-disk identifier and motherboard serial (or "
      "fallback markers), the hardware fingerprint, sandbox mode, change detection and collection status.";
  zel_py::init_module();
  zel_py::define_error(m, "HardwareCollectionError", "硬件信息采集异常");
  zel_py::define_error(m, "HardwareChangeDetected", "检测到硬件变更");
  zel_py::create_logger(core::kLoggerName);

  m.def("get_cpu_serial", &text_of<&core::get_cpu_serial>, "The CPU serial, or a fallback marker.");
  m.def("get_disk_id", &text_of<&core::get_disk_id>, "The system disk's identifier, or a fallback marker.");
  m.def("get_motherboard_serial", &text_of<&core::get_motherboard_serial>,
        "The motherboard serial, or a fallback marker.");
  m.def(
      "get_hardware_info",
      [] {
        core::HardwareInfo info = collect(&core::get_hardware_info);
        return std::make_tuple(zel_py::Text{std::move(info.cpu_serial)}, zel_py::Text{std::move(info.disk_id)},
                               zel_py::Text{std::move(info.motherboard_serial)});
      },
      "(cpu_serial, disk_id, motherboard_serial), collected afresh.");
  m.def(
      "is_sandbox_mode", [] { return collect(&core::is_sandbox_mode); },
      "True when any item came from a degraded source (user SID, product id, machine GUID, unknown ...).");
  m.def("get_rigmark", &text_of<&core::get_rigmark>,
        "The 64-character hardware fingerprint; the sandbox fallback fingerprint after a total Windows failure.");
  m.def("get_sandbox_fallback_fingerprint", &text_of<&core::get_sandbox_fallback_fingerprint>,
        "A fingerprint from sources an unprivileged user can read.");
  m.def(
      "check_hardware_change",
      [](zel_py::TextArg stored_hash) {
        return collect([&](zel::platform::Platform& p, zel::LogSink& log) {
          return core::check_hardware_change(stored_hash.utf8, p, log);
        });
      },
      "stored_hash"_a, "True when the current fingerprint differs from stored_hash (an empty one always does).");
  m.def(
      "get_hardware_collection_status",
      [] {
        const core::CollectionStatus status = collect(&core::get_hardware_collection_status);
        nb::dict d;
        d["cpu"] = item_dict(status.cpu);
        d["disk"] = item_dict(status.disk);
        d["motherboard"] = item_dict(status.motherboard);
        return d;
      },
      nb::sig("def get_hardware_collection_status() -> dict[str, dict[str, str | bool]]"),
      "{'cpu'|'disk'|'motherboard': {'value': str, 'failed': bool, 'unknown': bool}}");

  m.def("_get_cpu_serial_linux", &text_of<&core::get_cpu_serial_linux>);
  m.def("_get_disk_id_linux", &text_of<&core::get_disk_id_linux>);
  m.def("_get_motherboard_serial_linux", &text_of<&core::get_motherboard_serial_linux>);
  m.def("_get_cpu_serial_darwin", &text_of<&core::get_cpu_serial_darwin>);
  m.def("_get_disk_id_darwin", &text_of<&core::get_disk_id_darwin>);
  m.def("_get_motherboard_serial_darwin", &text_of<&core::get_motherboard_serial_darwin>);
  m.def("_get_cpu_serial_windows", &text_of<&core::get_cpu_serial_windows>);
  m.def("_get_disk_id_windows", &text_of<&core::get_disk_id_windows>);
  m.def("_get_motherboard_serial_windows", &text_of<&core::get_motherboard_serial_windows>);
  m.def("_get_cpu_serial_windows_fallback", &text_of<&core::get_cpu_serial_windows_fallback>);
  m.def("_get_disk_id_windows_fallback", &text_of<&core::get_disk_id_windows_fallback>);
  m.def("_get_motherboard_serial_windows_fallback", &text_of<&core::get_motherboard_serial_windows_fallback>);

  m.def("use_platform", &use_platform, "platform"_a.none(),
        "Testing facility: run every collection against `platform` instead of this machine, to simulate "
        "another operating system, a sandbox or a hardware change. `platform` is any object with the methods\n"
        "  system() -> str, node() -> str,\n"
        "  run(program, args: list[str], merge_stderr: bool, timeout: float | None) -> tuple[int, str]\n"
        "    (raises FileNotFoundError for a missing program, TimeoutError on time-out, OSError otherwise),\n"
        "  exists(path) -> bool, read_text(path) -> str, read_registry(key, value) -> str (both raise OSError).\n"
        "Whatever these methods raise or return wrongly counts as a failed collection step, except exceptions "
        "that are not an Exception (KeyboardInterrupt, SystemExit): these end the collection and propagate. "
        "None restores the real platform. Returns the platform in use before (None for the real one).");
}
