"""Default CognitionRule of the host application.

A stand-in for the tests and for trying ``zel.domain.crypto_layer.mindlock``
out; the package does not ship it, the host application has its own
``zel.models.cognition_model``.
"""

from typing import Any, List, Optional

__all__ = ["CognitionRule", "EXT_FIELD_COUNT"]

EXT_FIELD_COUNT = 30


class CognitionRule:
    """An information rule: what the encryptor turns into a storage record."""

    def __init__(
        self,
        rule_id: Any = "",
        rule_type: str = "",
        info_type: str = "",
        info_owner: str = "",
        content: str = "",
        diff1: str = "",
        diff2: str = "",
        diff3: str = "",
        ext_fields: Optional[List[str]] = None,
    ) -> None:
        self.rule_id = rule_id
        self.rule_type = rule_type
        self.info_type = info_type
        self.info_owner = info_owner
        self.content = content
        self.diff1 = diff1
        self.diff2 = diff2
        self.diff3 = diff3
        # Extension field i (1 ... 30) is ext_fields[i - 1]; missing ones are empty.
        self.ext_fields = list(ext_fields) if ext_fields is not None else []

    def get_ext_field(self, i: int) -> str:
        """Extension field ``i``, counted from 1 to 30; empty when not set."""
        if not 1 <= i <= EXT_FIELD_COUNT:
            raise ValueError(f"extension field number must be 1 to {EXT_FIELD_COUNT}, not {i}")
        return self.ext_fields[i - 1] if i <= len(self.ext_fields) else ""
