"""The cryptographic layer of ZEL (encryption algorithm version 1.0).

Each module of this package is a native extension: import the one you need by
name, for example ``zel.domain.crypto_layer.anchorsplit``.
"""

from .sha256_core import sha256_hash

__all__ = ["sha256_hash"]
