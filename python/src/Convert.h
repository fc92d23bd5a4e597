#ifndef XMLNODES_PYTHON_CONVERT_H
#define XMLNODES_PYTHON_CONVERT_H

#include <xmlnodes/xmlnodes.h>

#include <pybind11/pybind11.h>

#include <string>

// Texts between the library's String (one 32-bit character per code point)
// and Python's str, which keeps wide text in the same form.
namespace convert
{

// A Python str of i_Length characters at i_Chars.
pybind11::str toPython(wchar_t const* i_Chars, std::size_t i_Length);
inline pybind11::str toPython(String const& i_Text)
{
    return toPython(i_Text.getChars(), static_cast<std::size_t>(i_Text.length()));
}
inline pybind11::str toPython(std::wstring const& i_Text)
{
    return toPython(i_Text.data(), i_Text.size());
}
// The characters of a Python str; TypeError for any other object.
std::wstring toWide(pybind11::handle i_Text);
// A path as given to open: str (file system encoding), bytes or os.PathLike.
String toPath(pybind11::handle i_Path);

} // namespace convert

#endif
