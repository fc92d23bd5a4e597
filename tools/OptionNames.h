#ifndef XMLNODES_OPTIONNAMES_H
#define XMLNODES_OPTIONNAMES_H

#include "String.h"

namespace optionnames
{

// i_Message with the library's setting names replaced by the tool options
// that set them, so that a refusal names the option that would allow it.
String withOptionNames(String const& i_Message);

} // namespace optionnames

#endif
