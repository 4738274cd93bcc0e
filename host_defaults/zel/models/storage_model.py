"""Default storage-model RecordCase of the host application.

A stand-in for the tests and for trying ``zel.domain.crypto_layer.mindlock``
out; the package does not ship it, the host application has its own
``zel.models.storage_model``. It is not the RecordCase of
``zel.domain.crypto_layer.recordcase``.
"""

from typing import Any, Dict, List, Optional

__all__ = ["RecordCase"]


class RecordCase:
    """A stored information record, as the encryptor builds it."""

    def __init__(
        self,
        *,
        unit_id: str,
        version: str,
        extract_account: str,
        extract_password: str,
        hardware_hash: str,
        info_type: Any,
        info_owner: Any,
        content: Any,
        created_at: float,
        updated_at: float,
        agent_uuid: str = "",
        metadata: Optional[Dict[str, Any]] = None,
        diff1: Any = "",
        diff2: Any = "",
        diff3: Any = "",
        ext_fields: Optional[List[Any]] = None,
    ) -> None:
        self.unit_id = unit_id
        self.version = version
        self.extract_account = extract_account
        self.extract_password = extract_password
        self.hardware_hash = hardware_hash
        self.info_type = info_type
        self.info_owner = info_owner
        self.content = content
        self.created_at = created_at
        self.updated_at = updated_at
        self.agent_uuid = agent_uuid
        self.metadata = metadata if metadata is not None else {}
        self.diff1 = diff1
        self.diff2 = diff2
        self.diff3 = diff3
        self.ext_fields = ext_fields if ext_fields is not None else []

    def __repr__(self) -> str:
        return f"RecordCase(unit_id={self.unit_id!r}, version={self.version!r})"
