"""Streams the records of large XML documents, each one an element with
ElementTree's read-only interface.

    for book in xmlnodes.records("books.xml"):
        print(book.get("id"), book.findtext("title"))
"""

from ._xmlnodes import Diagnostic, Element, ParseError, Piece, Records, Splitter, records

__all__ = ["Diagnostic", "Element", "ParseError", "Piece", "Records", "Splitter",
           "piece_document", "pieces", "records", "tostring"]


def _repr(self):
    return "<xmlnodes.Element %r at %#x>" % (self.tag, id(self))


def _unpickled(copy):
    return copy


def _reduce(self):
    # Sent to another process, an element arrives as its ElementTree copy:
    # its record and reader stay where they are.
    return (_unpickled, (self.to_etree(),))


Element.__repr__ = _repr
Element.__reduce__ = _reduce


def tostring(element, layout="pretty"):
    """The element and its subtree as the library writes them, UTF-8 bytes
    without an XML declaration: layout "pretty", "indent" or "none" (one
    line). The namespace declarations its names need are on its root."""
    if not isinstance(element, Element):
        raise TypeError("tostring() takes an xmlnodes.Element, not %s" % type(element).__name__)
    return element._tostring(layout)


def pieces(path, depth, piece_size, chunk_size=1 << 20):
    """The pieces a Splitter cuts the file at path into (records at depth,
    about piece_size bytes each), in document order."""
    splitter = Splitter(depth, piece_size)
    found = []
    with open(path, "rb") as document:
        while True:
            chunk = document.read(chunk_size)
            if not chunk:
                break
            found.extend(splitter.feed(chunk))
    found.extend(splitter.finish())
    return found


def piece_document(path, piece):
    """The small document of piece: its prefix, its bytes of the file at
    path and its suffix."""
    with open(path, "rb") as document:
        document.seek(piece.offset)
        body = document.read(piece.length)
    if len(body) != piece.length:
        raise ValueError("%s is shorter than the piece at %d" % (path, piece.offset))
    return piece.prefix() + body + piece.suffix()
