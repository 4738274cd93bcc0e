"""Default HashCrypto of the host application.

A stand-in for the tests and for trying ``zel.domain.crypto_layer.mindlock``
out; the package does not ship it, the host application has its own
``zel.core.crypto.hash_crypto``.
"""

import hashlib

__all__ = ["HashCrypto"]


class HashCrypto:
    """Text digests for the record encryptor."""

    def hash(self, text: str) -> str:
        """Lower-case hexadecimal SHA-256 of the UTF-8 bytes of ``text``."""
        return hashlib.sha256(text.encode("utf-8")).hexdigest()
