#ifndef XMLNODES_OPTIONNAMES_H
#define XMLNODES_OPTIONNAMES_H

#include "String.h"

namespace optionnames
{

// i_Message with the name of the setting that refused (i_Setting, an
// XmlNodesSetting code) replaced by the tool option that sets it, so that a
// refusal names the option that would allow it. Other messages stay as they are.
String withOptionNames(String const& i_Message, int i_Setting);

} // namespace optionnames

#endif
