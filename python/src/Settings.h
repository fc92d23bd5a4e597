#ifndef XMLNODES_PYTHON_SETTINGS_H
#define XMLNODES_PYTHON_SETTINGS_H

#include <xmlnodes/xmlnodes.h>

#include <pybind11/pybind11.h>

// The keyword arguments of records(), checked and set on a reader's settings.
namespace settings
{

// Sets each of i_Keywords on o_Settings: TypeError for an unknown keyword or
// a value of the wrong type, ValueError for a value out of range.
void apply(pybind11::kwargs const& i_Keywords, ParserSettings& o_Settings);
// The keyword of i_Setting (an XmlNodesSetting), as a refusal names it; null for none.
char const* keywordOf(int i_Setting);

} // namespace settings

#endif
