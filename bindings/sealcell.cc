#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace {

// Reserved for the full-encryption unit model of later versions.
struct SealcellManager {};

}  // namespace

NB_MODULE(sealcell, m) {
  m.doc() = "Reserved place of the full-encryption unit manager of version 2.0 and later.";
  nb::class_<SealcellManager>(m, "SealcellManager", nb::dynamic_attr(), nb::is_weak_referenceable(), "Sealcell 管理器 (v2.0+)\nv1.0 版本请勿使用。")
      .def(nb::init<>());
}
