"""Default UserWeight of the host application.

A stand-in for the tests and for trying ``zel.domain.crypto_layer.mindlock``
out; the package does not ship it, the host application has its own
``zel.core.weight.user_weight``, which knows the user's weight parameter and
salts.
"""

from typing import Any, Dict

__all__ = ["UserWeight"]


class UserWeight:
    """The personal weight parameters of the current user."""

    def get_weight(self) -> Dict[str, Any]:
        """A new mapping each call; callers may add keys to it.

        Without a ``dimensions`` entry the encryptor uses its default weight
        parameter, and without ``salts`` the salts it was given.
        """
        return {"version": "1.0"}
