"""Streams the records of large XML documents, each one an element with
ElementTree's read-only interface.

    for book in xmlnodes.records("books.xml"):
        print(book.get("id"), book.findtext("title"))
"""

from xml.etree import ElementPath as _ElementPath

from ._xmlnodes import Diagnostic, Element, ParseError, Piece, Records, Splitter, records

__all__ = ["Diagnostic", "Element", "ParseError", "Piece", "Records", "Splitter",
           "piece_document", "pieces", "records", "tostring"]


def _plain(path):
    # A child's name alone ("title", "{urn:x}title"), which the element
    # matches itself; anything else goes to ElementTree's path language.
    if not isinstance(path, str) or not path:
        return False
    if path[0] == "{":
        end = path.find("}")
        return end > 0 and _plain(path[end + 1:]) and "{" not in path[end + 1:]
    return not any(c in path for c in "/[]*.@()=:{}") and not path.isspace()


def _find(self, path, namespaces=None):
    """The first child element that path matches, or None."""
    if namespaces is None and _plain(path):
        return self._find_child(path)
    return _ElementPath.find(self, path, namespaces)


def _findall(self, path, namespaces=None):
    """Every element that path matches, in document order."""
    if namespaces is None and _plain(path):
        return self._find_children(path)
    return _ElementPath.findall(self, path, namespaces)


def _iterfind(self, path, namespaces=None):
    """The elements that path matches, as an iterator."""
    if namespaces is None and _plain(path):
        return iter(self._find_children(path))
    return _ElementPath.iterfind(self, path, namespaces)


def _findtext(self, path, default=None, namespaces=None):
    """The text of the first element that path matches ("" when it has
    none), or default when none matches."""
    found = _find(self, path, namespaces)
    if found is None:
        return default
    return found.text or ""


def _repr(self):
    return "<xmlnodes.Element %r at %#x>" % (self.tag, id(self))


Element.find = _find
Element.findall = _findall
Element.iterfind = _iterfind
Element.findtext = _findtext
Element.__repr__ = _repr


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
