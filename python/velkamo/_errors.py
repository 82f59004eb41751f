"""velkamo.Error and its OSError kinds.

The extension raises what :func:`from_library` makes of the library's
failure: always a :class:`Error` with the tool's message and the file it is
about; for a file that the system refused to open, read or save, also the
matching :class:`OSError` subclass, with ``errno``, ``strerror`` and
``filename`` as :func:`open` would give them (``filename`` bytes for a path
given as bytes), so that ``except FileNotFoundError`` and ``except
velkamo.Error`` both catch it.
"""

from __future__ import annotations

import errno as _errno
import os
from typing import Any, Optional, Union


class Error(Exception):
    """A run that could not do its job, with the tool's own message.

    ``str(error)`` is the message the command-line tool prints after
    ``Fatal error:``. A failure to open, read or save a file is also an
    :class:`OSError` of the matching kind (:class:`FileNotFoundError`,
    :class:`PermissionError`, :class:`IsADirectoryError`, else
    :class:`OSError` itself, as for ``EIO``) with ``errno`` and
    ``strerror`` set.

    Parameters
    ----------
    message : str
        The tool's message.
    filename : str or bytes, optional
        The file the failure is about.

    Attributes
    ----------
    filename : str, bytes or None
        The file the failure is about (the input, or the output of a failed
        save), as the caller named it: bytes for a path given as bytes, as
        :func:`open` gives it; None when there is none.
    """

    filename: Union[str, bytes, None]

    def __init__(self, message: str, filename: Union[str, bytes, None] = None) -> None:
        super().__init__(message)
        self.filename = filename

    def __str__(self) -> str:
        # OSError would show "[Errno N] ...": the tool's message stays.
        return str(self.args[0]) if self.args else ""

    def __reduce__(self) -> tuple[Any, ...]:
        # Pickled whole (a Dask worker's failure reaches the client with its
        # kind, errno and file), which OSError's own pickling would not do.
        return (_rebuild, (type(self), str(self), self.filename, getattr(self, "errno", None)))


class _OSError(Error, OSError):
    """A file the system refused to open, read or save: also an OSError."""


class _FileNotFoundError(_OSError, FileNotFoundError):
    pass


class _PermissionError(_OSError, PermissionError):
    pass


class _IsADirectoryError(_OSError, IsADirectoryError):
    pass


_BY_ERRNO = {_errno.ENOENT: _FileNotFoundError, _errno.EACCES: _PermissionError, _errno.EPERM: _PermissionError,
             _errno.EISDIR: _IsADirectoryError}

for _kind in (Error, _OSError, _FileNotFoundError, _PermissionError, _IsADirectoryError):
    # Shown as velkamo.Error and its kinds in tracebacks and reprs, and
    # pickled by those names (velkamo imports them).
    _kind.__module__ = "velkamo"


def _rebuild(kind: type[Error], message: str, filename: Union[str, bytes, None], number: Optional[int]) -> Error:
    error = kind(message, filename)
    if number is not None and isinstance(error, OSError):
        error.errno = number
        error.strerror = os.strerror(number)
    return error


def from_library(message: str, path: bytes, kind: str, number: int, bytes_name: bool = False) -> Error:
    """The exception for a library failure.

    Parameters
    ----------
    message : str
        The tool's message.
    path : bytes
        The file the failure is about; empty when none, or when the caller
        named the empty path (an open or a save then names it).
    kind : str
        The library's kind of failure: "open" (also a failed read),
        "decode", "truncated", "too large", "no pixels" or "save".
    number : int
        The system's errno for an open, read or save failure, 0 otherwise.
    bytes_name : bool
        Whether the caller gave the path as bytes: ``filename`` is then
        `path` itself, else ``os.fsdecode(path)``.

    Returns
    -------
    Error
        Of an OSError kind when `kind` is "open" or "save" and `number` is
        not 0.
    """
    named: Union[str, bytes] = path if bytes_name else os.fsdecode(path)
    if kind in ("open", "save") and number != 0:
        return _rebuild(_BY_ERRNO.get(number, _OSError), message, named, number)
    return Error(message, named if path else None)
