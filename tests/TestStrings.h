#ifndef XMLNODES_TESTSTRINGS_H
#define XMLNODES_TESTSTRINGS_H

#include "String.h"

#include <cstddef>
#include <string>

// The characters of a String as a standard wide string, for comparisons that
// show both texts when they differ.
inline std::wstring chars(String const& i_Text)
{
    return std::wstring(i_Text.getChars(), static_cast<std::size_t>(i_Text.length()));
}

#endif
