/*
 * Turns Python keyword arguments into parser settings, and maps a setting's number back to the
 * keyword that controls it. Both directions read one table, which pairs each keyword with a setter
 * and, for some, the setting a refusal is reported under. apply() looks up each argument and runs
 * its setter, which checks the value through the small converters at the top before storing it. A
 * wrong type raises TypeError and an unusable value ValueError, with the keyword's name in the
 * message. keywordOf() searches the same table by setting, so a new entry serves both.
 */
#include "Settings.h"

#include "Convert.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace
{

// The bare class name for error messages: True gives "bool", 3 gives "int".
std::string typeName(py::handle i_Value)
{
    return py::str(py::type::handle_of(i_Value).attr("__name__"));
}

// Takes only True and False; 1, 0 or None raise TypeError instead of being judged by truthiness.
bool toBool(std::string const& i_Name, py::handle i_Value)
{
    if (!PyBool_Check(i_Value.ptr()))
        throw py::type_error(i_Name + " must be True or False, not " + typeName(i_Value));
    // Python has just one True object, so comparing pointers settles it once the type is known.
    return i_Value.ptr() == Py_True;
}

// A count that 0 leaves unlimited; bool is refused, though Python takes it for an int.
unsigned long toCount(std::string const& i_Name, py::handle i_Value)
{
    if (PyBool_Check(i_Value.ptr()) || !PyLong_Check(i_Value.ptr()))
        throw py::type_error(i_Name + " must be an int, not " + typeName(i_Value));
    // An int beyond the range of long long makes the cast throw; it is not wrapped.
    long long const value = i_Value.cast<long long>();
    if (value < 0)
        throw py::value_error(i_Name + " must be 0 or more, not " + std::to_string(value));
    return static_cast<unsigned long>(value);
}

// None is refused like any other non-string, so a text setting is left unset by omitting its
// keyword.
String toText(std::string const& i_Name, py::handle i_Value)
{
    if (!PyUnicode_Check(i_Value.ptr()))
        throw py::type_error(i_Name + " must be a str, not " + typeName(i_Value));
    std::wstring const text = convert::toWide(i_Value);
    return String(text.c_str(), static_cast<int>(text.size()));
}

// Returns the position of the value in i_Choices, which callers use as an index into a parallel
// array. The match is exact, case included.
int toChoice(std::string const& i_Name, py::handle i_Value,
             std::vector<std::string> const& i_Choices)
{
    // Built before the checks because both errors quote it, for example 'drop', 'preserve',
    // 'keep'.
    std::string list;
    for (std::string const& choice : i_Choices)
        list += (list.empty() ? "'" : ", '") + choice + "'";
    if (!PyUnicode_Check(i_Value.ptr()))
        throw py::type_error(i_Name + " must be one of " + list + ", not " + typeName(i_Value));
    std::string const value = i_Value.cast<std::string>();
    for (std::size_t i = 0; i < i_Choices.size(); ++i)
        if (value == i_Choices[i])
            return static_cast<int>(i);
    throw py::value_error(i_Name + " must be one of " + list + ", not '" + value + "'");
}

// A file name or a list of them, as the blank-separated list the parser takes.
String toFileList(std::string const& i_Name, py::handle i_Value)
{
    // A single path goes to the parser as converted; the check for blanks below applies to list
    // items only.
    if (PyUnicode_Check(i_Value.ptr()) || PyBytes_Check(i_Value.ptr()) ||
        py::isinstance(i_Value, py::module_::import("os").attr("PathLike")))
        return convert::toPath(i_Value);
    if (!py::isinstance<py::list>(i_Value) && !py::isinstance<py::tuple>(i_Value))
        throw py::type_error(i_Name + " must be a path or a list of paths, not " +
                             typeName(i_Value));
    std::string joined;
    for (py::handle item : i_Value)
    {
        // toPath's result is a temporary, so its characters are copied into a string before the
        // statement ends.
        std::string const one = static_cast<char const*>(convert::toPath(item));
        // A blank separates entries in the joined list, so "my cat.xml" would be read as two
        // files.
        if (one.find_first_of(" \t\n") != std::string::npos)
            throw py::value_error(i_Name + ": a path with a blank cannot be in the list: '" + one +
                                  "'");
        joined += (joined.empty() ? "" : " ") + one;
    }
    // An empty list or tuple arrives here as an empty string.
    return String(joined.c_str());
}

// A keyword's setter and the setting a refusal names it for.
struct Keyword
{
    // A template, so that a bare lambda in the table becomes a Keyword in one implicit conversion.
    // With a std::function parameter it would take two, which the language does not allow.
    template <class Set>
    Keyword(Set i_Set, int i_Setting = XN_SETTING_NONE)
        : m_Set(std::move(i_Set)), m_Setting(i_Setting)
    {
    }
    std::function<void(py::handle, ParserSettings&)> m_Set;
    int m_Setting;
};

// Built on the first call and kept until the program ends, so pointers to its keys stay valid
// after a function returns.
std::map<std::string, Keyword> const& keywords()
{
    static std::map<std::string, Keyword> const table = {
        {"validate",
         [](py::handle v, ParserSettings& s)
         {
             // Accepted as the tool's words, or True and False for always and never.
             static int const schemes[] = {ParserSettings::VALIDATION_NEVER,
                                           ParserSettings::VALIDATION_ALWAYS,
                                           ParserSettings::VALIDATION_AUTO};
             // Tested before toChoice, which refuses anything but a str. True picks index 1,
             // always, and False index 0, never.
             if (PyBool_Check(v.ptr()))
                 s.m_ValidationScheme = schemes[v.ptr() == Py_True ? 1 : 0];
             else
                 s.m_ValidationScheme =
                     schemes[toChoice("validate", v, {"never", "always", "auto"})];
         }},
        {"namespaces",
         [](py::handle v, ParserSettings& s) { s.m_DoNamespaces = toBool("namespaces", v); }},
        {"schema",
         [](py::handle v, ParserSettings& s)
         {
             s.m_DoSchema = toBool("schema", v);
             // Only True touches the namespaces setting; schema=False leaves it as it was.
             if (s.m_DoSchema)
                 s.m_DoNamespaces = true; // a schema needs namespaces, as the tool's --schema
         }},
        {"schema_full_checking", [](py::handle v, ParserSettings& s)
         { s.m_ValidationSchemaFullChecking = toBool("schema_full_checking", v); }},
        {"schema_location", [](py::handle v, ParserSettings& s)
         { s.m_ExternalSchemaLocation = toText("schema_location", v); }},
        {"no_namespace_schema_location", [](py::handle v, ParserSettings& s)
         { s.m_ExternalNoNamespaceSchemaLocation = toText("no_namespace_schema_location", v); }},
        {"space",
         [](py::handle v, ParserSettings& s)
         {
             // Same order as the words given to toChoice: "preserve" is index 1 in both. Change
             // one list and the other must follow.
             static int const spaces[] = {ParserSettings::SPACE_DROP,
                                          ParserSettings::SPACE_PRESERVE,
                                          ParserSettings::SPACE_KEEP};
             s.m_WhiteSpace = spaces[toChoice("space", v, {"drop", "preserve", "keep"})];
         }},
        {"external",
         {[](py::handle v, ParserSettings& s)
          {
              // Parallel to the four words below: "dtd" gives index 2 and so EXTERNAL_DTD.
              static int const values[] = {
                  ParserSettings::EXTERNAL_ALL, ParserSettings::EXTERNAL_LOCAL,
                  ParserSettings::EXTERNAL_DTD, ParserSettings::EXTERNAL_NONE};
              s.m_ExternalAccess = values[toChoice("external", v, {"all", "local", "dtd", "none"})];
          },
          XN_SETTING_EXTERNAL_ACCESS}},
        {"max_expansions",
         {[](py::handle v, ParserSettings& s)
          { s.m_EntityExpansionLimit = toCount("max_expansions", v); },
          XN_SETTING_ENTITY_EXPANSION_LIMIT}},
        {"max_depth",
         {[](py::handle v, ParserSettings& s) { s.m_MaxDepth = toCount("max_depth", v); },
          XN_SETTING_MAX_DEPTH}},
        {"max_entity_depth",
         {[](py::handle v, ParserSettings& s)
          { s.m_MaxEntityDepth = toCount("max_entity_depth", v); },
          XN_SETTING_MAX_ENTITY_DEPTH}},
        {"max_entity_text",
         {[](py::handle v, ParserSettings& s)
          { s.m_MaxEntityText = toCount("max_entity_text", v); },
          XN_SETTING_MAX_ENTITY_TEXT}},
        {"max_fetch",
         {[](py::handle v, ParserSettings& s) { s.m_FetchMaxBytes = toCount("max_fetch", v); },
          XN_SETTING_FETCH_MAX_BYTES}},
        {"fetch_timeout_ms",
         {[](py::handle v, ParserSettings& s)
          { s.m_FetchTimeoutMs = toCount("fetch_timeout_ms", v); },
          XN_SETTING_FETCH_TIMEOUT}},
        {"catalogs",
         [](py::handle v, ParserSettings& s) { s.m_Catalogs = toFileList("catalogs", v); }},
        {"threads",
         [](py::handle v, ParserSettings& s)
         {
             unsigned long const threads = toCount("threads", v);
             // Checked while still unsigned long, so the narrowing to int below cannot overflow. 0
             // is let through.
             if (threads > 1024)
                 throw py::value_error("threads must be 1024 or fewer, not " +
                                       std::to_string(threads));
             s.m_Threads = static_cast<int>(threads);
         }},
        {"entry", [](py::handle v, ParserSettings& s) { s.m_ZipEntry = toText("entry", v); }},
    };
    return table;
}

} // namespace

namespace settings
{

// Settings whose keyword is absent keep the value they came with. If a keyword is refused, those
// before it have already been written; the Records constructor therefore passes a local
// ParserSettings and copies it to the reader only after this returns.
void apply(py::kwargs const& i_Keywords, ParserSettings& o_Settings)
{
    for (auto item : i_Keywords)
    {
        std::string const name = py::str(item.first);
        auto keyword = keywords().find(name);
        // TypeError is what Python itself raises for an unknown keyword argument.
        if (keyword == keywords().end())
            throw py::type_error("records() got an unexpected keyword argument '" + name + "'");
        keyword->second.m_Set(item.second, o_Settings);
    }
}

// Null when no keyword stands for the setting, which the caller shows as None. The pointer belongs
// to the table and must not be freed.
char const* keywordOf(int i_Setting)
{
    // Entries without a setting of their own, such as "catalogs", also hold XN_SETTING_NONE;
    // without this test the search would return the first of them.
    if (i_Setting == XN_SETTING_NONE)
        return nullptr;
    // A linear search is enough for so small a table. Should two keywords share a setting, the
    // alphabetically first would be named, since the map is sorted.
    for (auto const& keyword : keywords())
        if (keyword.second.m_Setting == i_Setting)
            return keyword.first.c_str();
    return nullptr;
}

} // namespace settings
