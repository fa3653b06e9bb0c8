"""The one exception class for the layers' result codes, the one for a layer
that cannot be loaded, and the warning for results that are not failures."""

from .codes import describe_error


class KxError(Exception):
    """A layer's entry point returned a non-zero result code.

    Attributes
    ----------
    code : int
        The numeric ``KxeErrorCode``.
    name, meaning : str
        Its name and meaning, as ``KxeDescribeError`` gives them.
    entry_point : str
        The C entry point that returned it.

    Examples
    --------
    >>> err = KxError(8004, "MathProcessData")
    >>> err.code, err.name
    (8004, 'count mismatch')
    >>> str(err)
    'MathProcessData returned 8004 (count mismatch): element counts differ'
    """

    def __init__(self, code, entry_point=""):
        self.code = int(code)
        self.name, self.meaning = describe_error(self.code)
        self.entry_point = entry_point
        where = f"{entry_point} returned " if entry_point else ""
        super().__init__(f"{where}{self.code} ({self.name}): {self.meaning}")

    def __reduce__(self):
        # Dask workers send exceptions back pickled; keep code and entry point.
        return (type(self), (self.code, self.entry_point))


class LayerLoadError(OSError):
    """A layer could not be loaded: no file in the searched places, a file
    that is not a loadable library of this machine (another architecture, a
    damaged copy), one that lacks the layer's entry points, or a layer of
    another interface version. The message says which file and why, and
    where the package looked. An ``OSError``, as before there was this class.
    """


class DomainWarning(RuntimeWarning):
    """Some elements were outside an operation's domain (code 8003).

    The layer writes 0 for each such element (a zero divisor, the logarithm
    or square root of a value not above 0) and finishes the others, so the
    result is complete and is returned; this warning says that it happened.
    Silence or escalate it with the :mod:`warnings` module.
    """

