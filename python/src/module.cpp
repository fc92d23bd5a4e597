// The Python module: records(), the elements it gives, tostring() and the
// document splitter.
#include "Convert.h"
#include "Element.h"
#include "Records.h"

#include <xmlnodes/xmlnodes.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;

namespace
{

// Passes the length explicitly, so a zero byte inside the text does not cut it short. The result
// is bytes, not str, so the document's encoding is left as it is.
py::bytes toBytes(std::string const& i_Text)
{
    return py::bytes(i_Text.data(), i_Text.size());
}

// A piece as a tuple of plain values, for pickling: pieces are cut on one
// machine and read on another.
py::tuple pieceState(DocumentPiece const& i_Piece)
{
    // A null prolog becomes None and an empty one b"", so pieceFromState can tell the two apart.
    py::object prolog = i_Piece.m_Prolog ? py::object(toBytes(*i_Piece.m_Prolog)) : py::none();
    py::list startTags;
    for (std::string const& tag : i_Piece.m_StartTags)
        startTags.append(toBytes(tag));
    py::list openAtEnd;
    for (std::string const& name : i_Piece.m_OpenAtEnd)
        openAtEnd.append(toBytes(name));
    // The position of each value is the contract with pieceFromState, which reads by index: 0 to 3
    // place the piece, 4 is the prolog, 5 and 6 are the lists, 7 to 9 the rest. A field added,
    // dropped or moved here must change there too, along with the count of 10.
    return py::make_tuple(i_Piece.m_Offset, i_Piece.m_Length, i_Piece.m_Line, i_Piece.m_Column,
                          prolog, startTags, openAtEnd, i_Piece.m_PrefixLineBreaks,
                          i_Piece.m_PrefixTailChars, i_Piece.m_InText);
}

// Reads the tuple of pieceState back by position. A value of the wrong type makes its cast throw,
// so a half-filled piece is not returned.
DocumentPiece pieceFromState(py::tuple const& i_State)
{
    // Checked before the first index is used; Python sees a RuntimeError.
    if (i_State.size() != 10)
        throw std::runtime_error("not the state of a piece");
    DocumentPiece piece;
    piece.m_Offset = i_State[0].cast<unsigned long long>();
    piece.m_Length = i_State[1].cast<unsigned long long>();
    piece.m_Line = i_State[2].cast<long long>();
    piece.m_Column = i_State[3].cast<long long>();
    // None leaves the pointer null. Otherwise the piece gets a prolog string of its own, shared
    // with no other piece read back.
    if (!i_State[4].is_none())
        piece.m_Prolog = std::make_shared<std::string const>(i_State[4].cast<std::string>());
    for (py::handle tag : i_State[5])
        piece.m_StartTags.push_back(tag.cast<std::string>());
    for (py::handle name : i_State[6])
        piece.m_OpenAtEnd.push_back(name.cast<std::string>());
    piece.m_PrefixLineBreaks = i_State[7].cast<long long>();
    piece.m_PrefixTailChars = i_State[8].cast<long long>();
    piece.m_InText = i_State[9].cast<bool>();
    return piece;
}

// A splitter that hands its pieces out as a list after each feed.
class Splitter
{
public:
    Splitter(int i_Depth, unsigned long long i_PieceSize) : m_Splitter(i_Depth, i_PieceSize) {}
    py::list feed(py::buffer i_Bytes)
    {
        // The view keeps the caller's memory exported while it is scanned, so a bytearray, for
        // one, cannot be resized meanwhile. It is declared outside the inner block because giving
        // it back needs the interpreter lock, which is held again by then.
        py::buffer_info info = i_Bytes.request();
        {
            // Other Python threads run during the scan, which touches no Python object. The block
            // must close before ready(), which builds a list.
            py::gil_scoped_release unlocked;
            // The size counts items, not bytes: an array of 100 four-byte integers is 400 bytes to
            // scan.
            m_Splitter.feed(static_cast<char const*>(info.ptr),
                            static_cast<std::size_t>(info.size * info.itemsize));
        }
        return ready();
    }
    // Unlike feed, this keeps the interpreter lock throughout.
    py::list finish()
    {
        m_Splitter.finish();
        return ready();
    }
    py::object stopReason() const
    {
        char const* reason = m_Splitter.getStopReason();
        return reason != nullptr ? py::object(py::str(reason)) : py::none();
    }
    unsigned long long stopOffset() const { return m_Splitter.getStopOffset(); }

private:
    // Drains the splitter until next() has no more. The caller must hold the interpreter lock.
    // Append copies the piece into a new Python object, so the one local can be filled again on
    // each turn without changing those already in the list.
    py::list ready()
    {
        py::list pieces;
        DocumentPiece piece;
        while (m_Splitter.next(piece))
            pieces.append(piece);
        return pieces;
    }

    DocumentSplitter m_Splitter;
};

// Element's find, findall or iterfind, given the Python object as well.
template <py::object (Element::*FIND)(py::object, py::object, py::object) const>
py::object findIn(py::object i_Self, py::object i_Path, py::object i_Namespaces)
{
    // The reference is to the element inside i_Self, not a copy, and i_Self keeps it alive during
    // the call. The method is a template argument, so each use of findIn is a plain function that
    // def() can bind.
    return (i_Self.cast<Element const&>().*FIND)(i_Self, i_Path, i_Namespaces);
}

} // namespace

// Runs when the module is first imported. An exception thrown here makes the import fail.
PYBIND11_MODULE(_xmlnodes, m)
{
    m.doc() = "Streams the records of large XML documents (the xmlnodes library).";
    // Xerces stays initialised while the interpreter runs rather than
    // starting anew for each document (about 2 ms a document). Never
    // released: a terminate at exit could meet a parse still running on a
    // daemon thread.
    static XercesParser::Initialisation* const xerces = new XercesParser::Initialisation();
    // Only tells the compiler that the variable is left unused on purpose.
    static_cast<void>(xerces);

    // PyErr_NewException returns a new reference, which steal takes over without counting it
    // again. As a subclass of SyntaxError the exception has lineno already, and code that catches
    // SyntaxError catches it too.
    py::object parseError = py::reinterpret_steal<py::object>(
        PyErr_NewException("xmlnodes.ParseError", PyExc_SyntaxError, nullptr));
    parseError.attr("__doc__") =
        "A fatal error of the document; lineno is its line, code the result code.";
    m.attr("ParseError") = parseError;
    // The field order is also the order in which a diagnostic unpacks, so code that builds or
    // unpacks one by position depends on it.
    py::object diagnostic =
        py::module_::import("collections")
            .attr("namedtuple")("Diagnostic",
                                py::make_tuple("kind", "line", "message", "column", "setting"));
    // namedtuple takes the module from the calling Python frame, which is not this module's. Since
    // repr of the class and pickle use what is recorded, it is set by hand.
    diagnostic.attr("__module__") = "xmlnodes";
    m.attr("Diagnostic") = diagnostic;
    // Must come before a Records can be made from Python, so that both types are in place for the
    // first parse.
    Records::setTypes(parseError, diagnostic);

    // No constructor is bound, so Python code cannot make an element itself. Overloads are tried
    // in the order given: an index goes to child, a slice to the lambda. The second __eq__ takes
    // whatever is not an Element and answers False, where a failed match would raise TypeError.
    // With __eq__ defined, __hash__ is needed for elements to serve in sets and as dictionary
    // keys.
    py::class_<Element>(m, "Element",
                        "An element of a record, with ElementTree's read-only interface.")
        .def_property_readonly("tag", &Element::tag)
        .def_property_readonly("attrib", &Element::attrib)
        .def_property_readonly("text", &Element::text)
        .def_property_readonly("tail", &Element::tail)
        .def_property_readonly("sourceline", &Element::line)
        .def_property_readonly("sourcecolumn", &Element::column)
        .def_property_readonly("sequence", &Element::sequence)
        .def("__len__", &Element::length)
        .def("__iter__", [](Element const& e) { return py::iter(e.children()); })
        .def("__getitem__", &Element::child)
        .def("__getitem__",
             [](Element const& e, py::slice i_Slice)
             {
                 // Slicing a list of the children gives Python's own rules: with three children,
                 // e[1:9] is a list of the last two, and e[5:] is empty.
                 py::list children = e.children();
                 return py::object(children[i_Slice]);
             })
        .def("__eq__", [](Element const& a, Element const& b) { return a == b; })
        .def("__eq__", [](Element const&, py::object) { return false; })
        .def("__hash__", &Element::hash)
        .def("get", &Element::get, py::arg("key"), py::arg("default") = py::none())
        .def("keys", &Element::keys)
        .def("items", &Element::items)
        .def("find", &findIn<&Element::find>, py::arg("path"), py::arg("namespaces") = py::none())
        .def("findall", &findIn<&Element::findall>, py::arg("path"),
             py::arg("namespaces") = py::none())
        .def("iterfind", &findIn<&Element::iterfind>, py::arg("path"),
             py::arg("namespaces") = py::none())
        .def(
            "findtext",
            [](py::object i_Self, py::object i_Path, py::object i_Default, py::object i_Namespaces)
            {
                // findtext takes a default besides path and namespaces, so it does not fit
                // findIn's signature and passes the Python object along itself.
                return i_Self.cast<Element const&>().findtext(i_Self, i_Path, i_Default,
                                                              i_Namespaces);
            },
            py::arg("path"), py::arg("default") = py::none(), py::arg("namespaces") = py::none())
        .def("iter", &Element::iter, py::arg("tag") = py::none())
        .def("itertext", [](Element const& e) { return py::iter(e.itertext()); })
        .def("to_etree", &Element::toEtree)
        .def("_tostring", &Element::toString);

    // __iter__ and __enter__ return a reference to an instance pybind11 already knows, so Python
    // gets the same object back, not a copy; a second loop goes on where the first stopped.
    // __exit__ returns None, so an exception raised in the with block still propagates after
    // close.
    py::class_<Records>(m, "Records",
                        "The records of a document; records() makes one. Diagnostics collect "
                        "as it goes, result and error_count are set at its end.")
        .def("__iter__", [](Records& r) -> Records& { return r; })
        .def("__next__", &Records::next)
        .def("close", &Records::close, "Ends the parse and releases it.")
        .def("__enter__", [](Records& r) -> Records& { return r; })
        .def("__exit__", [](Records& r, py::args) { r.close(); })
        .def_property_readonly("diagnostics", &Records::diagnostics)
        .def_property_readonly("result", &Records::result)
        .def_property_readonly("error_count", &Records::errorCount)
        .def_property_readonly("path", &Records::path);

    // path and depth are matched first and the other keywords are collected: records(p, depth=2,
    // x=1) arrives as depth 2 and a dictionary holding only x. The unique_ptr hands the new object
    // over to Python.
    m.def(
        "records",
        [](py::object i_Path, int i_Depth, py::kwargs i_Keywords)
        { return std::make_unique<Records>(i_Path, i_Depth, i_Keywords); },
        py::arg("path"), py::arg("depth") = 1,
        "Iterates the records of the document at path: the elements at depth (1: each child of "
        "the root element). Settings as keyword arguments.");

    // Pieces come from a splitter or from unpickling; no constructor is bound. The prolog, start
    // tags, names open at the end and prefix tail count are not attributes, but they do travel in
    // the pickled state.
    py::class_<DocumentPiece>(m, "Piece", "A piece of a document and the context to read it alone.")
        .def_readonly("offset", &DocumentPiece::m_Offset)
        .def_readonly("length", &DocumentPiece::m_Length)
        .def_readonly("line", &DocumentPiece::m_Line)
        .def_readonly("column", &DocumentPiece::m_Column)
        .def_readonly("prefix_line_breaks", &DocumentPiece::m_PrefixLineBreaks)
        .def_readonly("in_text", &DocumentPiece::m_InText)
        .def("prefix", [](DocumentPiece const& p) { return toBytes(p.prefix()); })
        .def("suffix", [](DocumentPiece const& p) { return toBytes(p.suffix()); })
        .def(
            "to_document_position",
            [](DocumentPiece const& p, long long i_Line, long long i_Column)
            {
                // Rewrites both numbers in place. They are the lambda's own copies, and Python
                // integers cannot change, so the result goes back as a tuple.
                p.toDocumentPosition(i_Line, i_Column);
                return py::make_tuple(i_Line, i_Column);
            },
            py::arg("line"), py::arg("column") = 1)
        .def("__repr__",
             [](DocumentPiece const& p)
             {
                 return "<Piece offset=" + std::to_string(p.m_Offset) +
                        " length=" + std::to_string(p.m_Length) + ">";
             })
        .def(py::pickle(&pieceState, &pieceFromState));

    // Call feed for each chunk in order, then finish. The returned lists must be kept: a piece
    // handed out has left the splitter and is not returned again.
    py::class_<Splitter>(m, "Splitter",
                         "Cuts a document fed as bytes into pieces at the records of a depth.")
        .def(py::init<int, unsigned long long>(), py::arg("depth"), py::arg("piece_size"))
        .def("feed", &Splitter::feed, "Scans the next bytes; returns the pieces now finished.")
        .def("finish", &Splitter::finish, "Ends the document; returns the last pieces.")
        .def_property_readonly("stop_reason", &Splitter::stopReason)
        .def_property_readonly("stop_offset", &Splitter::stopOffset);
}
