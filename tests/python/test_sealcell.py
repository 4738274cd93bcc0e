import zel.domain.crypto_layer.sealcell as sealcell
from zel.domain.crypto_layer.sealcell import SealcellManager


def test_module_defines_exactly_the_one_class():
    assert [name for name in vars(sealcell) if not name.startswith("_")] == ["SealcellManager"]


def test_manager_is_an_empty_object():
    manager = SealcellManager()
    assert vars(manager) == {}
    assert not [name for name in dir(manager) if not name.startswith("_")]
    assert SealcellManager.__bases__ == (object,)
