/*
 * Turns a message that names a library setting into one that names the command-line option for it;
 * SubtreeWriter::report() passes diagnostics through here before writing them. The setting code
 * picks the rewrite, and a message without a setting comes back unchanged.
 */
#include "OptionNames.h"

#include "ToolOptions.h"

#include "ParserSettings.h"

#include <string>

namespace
{

std::wstring wide(std::string const& i_Text)
{
    return std::wstring(i_Text.begin(), i_Text.end());
}

void replaceAll(std::wstring& io_Text, std::wstring const& i_From, std::wstring const& i_To)
{
    // The search resumes behind the inserted text, so an i_To that contains i_From is not replaced
    // again without end.
    for (std::size_t at = io_Text.find(i_From); at != std::wstring::npos;
         at = io_Text.find(i_From, at + i_To.size()))
        io_Text.replace(at, i_From.size(), i_To);
}

} // namespace

namespace optionnames
{

String withOptionNames(String const& i_Message, int i_Setting)
{
    if (i_Setting == XN_SETTING_NONE)
        return i_Message;
    std::wstring text(i_Message.getChars(), static_cast<std::size_t>(i_Message.length()));
    std::wstring const setting = wide(xmlNodesSettingName(i_Setting));
    switch (i_Setting)
    {
    case XN_SETTING_ENTITY_EXPANSION_LIMIT:
        // Xerces' own words, which name no setting.
        text += L" (a larger " + wide(ToolOptions::limitOption(i_Setting)) + L" allows it)";
        break;
    case XN_SETTING_FETCH_TIMEOUT:
        // The tool has no option for it: the time is stated, the name dropped.
        replaceAll(text, L" (" + setting + L")", L"");
        break;
    // Name and value are replaced together, because each value has an option of its own.
    case XN_SETTING_EXTERNAL_ACCESS:
        for (int value = ParserSettings::EXTERNAL_ALL; value <= ParserSettings::EXTERNAL_DTD;
             ++value)
            replaceAll(text, setting + L" " + std::to_wstring(value),
                       wide(ToolOptions::externalOption(value)));
        break;
    default:
        // An empty option name means the tool has none for this setting; the message then keeps
        // the setting's name.
        if (!ToolOptions::limitOption(i_Setting).empty())
            replaceAll(text, setting, wide(ToolOptions::limitOption(i_Setting)));
        break;
    }
    return String(text.c_str(), static_cast<int>(text.size()));
}

} // namespace optionnames
