#include "OptionNames.h"

#include <cwchar>
#include <string>

namespace
{

struct Renaming
{
    wchar_t const* m_Setting;
    wchar_t const* m_Option;
};

Renaming const RENAMINGS[] = {
    {L"m_ExternalAccess 0", L"--external all"},
    {L"m_ExternalAccess 1", L"--external local"},
    {L"m_ExternalAccess 2", L"--external none"},
    {L"m_ExternalAccess 3", L"--external dtd"},
    {L"m_MaxDepth", L"--max-depth"},
    {L"m_MaxEntityDepth", L"--max-entity-depth"},
    {L"m_FetchMaxBytes", L"--max-fetch"},
    {L" (m_FetchTimeoutMs)", L""},
    {L"m_MaxEntityText", L"--max-entity-text"},
};

// Xerces' own words for the expansion limit, which name no setting.
wchar_t const EXPANSIONS[] = L"entity expansions in the document; this is the limit imposed by "
                             L"the application";

} // namespace

namespace optionnames
{

String withOptionNames(String const& i_Message)
{
    std::wstring text(i_Message.getChars(), static_cast<std::size_t>(i_Message.length()));
    for (Renaming const& renaming : RENAMINGS)
    {
        std::wstring const setting = renaming.m_Setting;
        for (std::size_t at = text.find(setting); at != std::wstring::npos;
             at = text.find(setting, at))
        {
            text.replace(at, setting.size(), renaming.m_Option);
            at += std::wcslen(renaming.m_Option);
        }
    }
    if (text.find(EXPANSIONS) != std::wstring::npos)
        text += L" (a larger --max-expansions allows it)";
    return String(text.c_str(), static_cast<int>(text.size()));
}

} // namespace optionnames
