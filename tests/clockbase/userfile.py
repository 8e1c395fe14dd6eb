"""The placement file as a user reads it and saves it: its encoding by its mark, its text, its
first [Form] section and the values there; and text saved back in the encodings people use.

This is a reader of the file's plain shape for checks over random edits, not the clock's store:
it takes a section's keys as written, the first of each name, without the store's conversions.
"""

from __future__ import annotations

import dataclasses
from typing import Optional

from clockbase.clock import BOM_UTF8, UTF16_MARKS


@dataclasses.dataclass(frozen=True)
class FileView:
    encoding: str          # "utf-8-sig", "utf-8" (no mark) or a UTF-16 codec name
    text: str
    form: Optional[dict[str, str]]   # the first [Form] section's entries, upper-cased keys


def view_file(data: bytes) -> FileView:
    """The file's encoding by its mark, its text, and its first [Form] section."""
    for mark, codec in UTF16_MARKS.items():
        if data.startswith(mark):
            return _view(codec, data[2:].decode(codec))
    if data.startswith(BOM_UTF8):
        return _view("utf-8-sig", data[3:].decode("utf-8"))
    return _view("utf-8", data.decode("utf-8"))


def _view(encoding: str, text: str) -> FileView:
    form: Optional[dict[str, str]] = None
    inside = False
    for raw in text.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            if inside:
                break
            inside = line[1:-1].strip().lower() == "form"
            if inside:
                form = {}
            continue
        if inside and "=" in line:
            name, _, value = line.partition("=")
            form.setdefault(name.strip().upper(), value.strip())
    return FileView(encoding, text, form)


def saved_values(view: FileView) -> Optional[tuple[int, int, int, int]]:
    """X, Y, W, H as a close writes them: four decimal integers; None if any is not."""
    if view.form is None:
        return None
    values = []
    for key in "XYWH":
        value = view.form.get(key, "")
        if not value.lstrip("-").isdigit():
            return None
        values.append(int(value))
    return tuple(values)


def encode(text: str, encoding: str) -> bytes:
    """The text in the file as saved in ``encoding``, with its mark where it has one."""
    if encoding == "utf-8-sig":
        return BOM_UTF8 + text.encode("utf-8")
    for mark, codec in UTF16_MARKS.items():
        if encoding == codec:
            return mark + text.encode(codec)
    return text.encode("utf-8")
