#include "OptionNames.h"

#include "ParserSettings.h"

#include <string>

namespace
{

// The option of each limit, by XmlNodesSetting code; the others are below.
wchar_t const* limitOption(int i_Setting)
{
    switch (i_Setting)
    {
    case XN_SETTING_MAX_DEPTH:
        return L"--max-depth";
    case XN_SETTING_MAX_ENTITY_DEPTH:
        return L"--max-entity-depth";
    case XN_SETTING_MAX_ENTITY_TEXT:
        return L"--max-entity-text";
    case XN_SETTING_FETCH_MAX_BYTES:
        return L"--max-fetch";
    default:
        return nullptr;
    }
}

// --external's word for each m_ExternalAccess value.
wchar_t const* const EXTERNAL_WORDS[] = {L"all", L"local", L"none", L"dtd"};

std::wstring wide(char const* i_Text)
{
    return std::wstring(i_Text, i_Text + std::char_traits<char>::length(i_Text));
}

void replaceAll(std::wstring& io_Text, std::wstring const& i_From, std::wstring const& i_To)
{
    for (std::size_t at = io_Text.find(i_From); at != std::wstring::npos;
         at = io_Text.find(i_From, at + i_To.size()))
        io_Text.replace(at, i_From.size(), i_To);
}

} // namespace

namespace optionnames
{

String withOptionNames(String const& i_Message, int i_Setting)
{
    std::wstring text(i_Message.getChars(), static_cast<std::size_t>(i_Message.length()));
    std::wstring const setting = wide(xmlNodesSettingName(i_Setting));
    switch (i_Setting)
    {
    case XN_SETTING_NONE:
        return i_Message;
    case XN_SETTING_ENTITY_EXPANSION_LIMIT:
        // Xerces' own words, which name no setting.
        text += L" (a larger --max-expansions allows it)";
        break;
    case XN_SETTING_FETCH_TIMEOUT:
        // The tool has no option for it: the time is stated, the name dropped.
        replaceAll(text, L" (" + setting + L")", L"");
        break;
    case XN_SETTING_EXTERNAL_ACCESS:
        for (int value = ParserSettings::EXTERNAL_ALL; value <= ParserSettings::EXTERNAL_DTD;
             ++value)
            replaceAll(text, setting + L" " + std::to_wstring(value),
                       std::wstring(L"--external ") + EXTERNAL_WORDS[value]);
        break;
    default:
        if (wchar_t const* const option = limitOption(i_Setting))
            replaceAll(text, setting, option);
        break;
    }
    return String(text.c_str(), static_cast<int>(text.size()));
}

} // namespace optionnames
