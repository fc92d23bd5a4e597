/*
 * Carries text across the Python boundary: wide characters become a str, a str becomes a wide
 * string, and a path argument becomes a String made from its file system bytes.
 */
#include "Convert.h"

namespace py = pybind11;

namespace convert
{

py::str toPython(wchar_t const* i_Chars, std::size_t i_Length)
{
    PyObject* text =
        PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, i_Chars, static_cast<Py_ssize_t>(i_Length));
    if (text == nullptr)
        throw py::error_already_set();
    // The call gave a new reference; borrowing it here would leak one.
    return py::reinterpret_steal<py::str>(text);
}

std::wstring toWide(py::handle i_Text)
{
    if (!PyUnicode_Check(i_Text.ptr()))
        throw py::type_error("expected str, got " +
                             std::string(py::str(py::type::handle_of(i_Text).attr("__name__"))));
    PyObject* text = i_Text.ptr();
    Py_ssize_t const length = PyUnicode_GET_LENGTH(text);
    int const kind = PyUnicode_KIND(text);
    void const* data = PyUnicode_DATA(text);
    // Four-byte text is copied whole; narrower storage, such as one byte per character for "abc",
    // is widened one character at a time below.
    if (kind == PyUnicode_4BYTE_KIND)
        return std::wstring(static_cast<wchar_t const*>(data), static_cast<std::size_t>(length));
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    for (Py_ssize_t i = 0; i < length; ++i)
        wide[static_cast<std::size_t>(i)] = static_cast<wchar_t>(PyUnicode_READ(kind, data, i));
    return wide;
}

String toPath(py::handle i_Path)
{
    // os.fsencode gives the bytes open() would get, undecodable ones
    // included; String keeps such bytes as they are.
    py::bytes encoded = py::module_::import("os").attr("fsencode")(i_Path);
    std::string bytes = encoded;
    // c_str() would end at the first null byte and so name another file.
    if (bytes.find('\0') != std::string::npos)
        throw py::value_error("embedded null byte in path");
    return String(bytes.c_str());
}

} // namespace convert
