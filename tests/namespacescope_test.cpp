#include "NamespaceScope.h"

#include "NamespaceDeclarations.h"
#include "Node.h"
#include "NodeReader.h"
#include "RecordingNodeSink.h"
#include "ResultCodes.h"
#include "ScratchFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// An attribute set of (name, value) pairs.
std::unique_ptr<Attributes>
attributes(std::vector<std::pair<wchar_t const*, wchar_t const*>> i_Pairs)
{
    std::unique_ptr<Attributes> set(new Attributes(1));
    for (auto const& pair : i_Pairs)
        set->addEntry(String(pair.first), String(pair.second), String(L"0"));
    return set;
}

// What the default namespace and the prefixes a and b are bound to, "-" for nothing.
std::string bindings(NamespaceScope const& i_Scope)
{
    std::string line = std::to_string(i_Scope.getLevels()) + ":";
    for (wchar_t const* prefix : {L"", L"a", L"b"})
    {
        String uri;
        line += std::string(" ") + static_cast<char const*>(String(prefix)) + "=" +
                (i_Scope.lookUp(String(prefix), uri) ? static_cast<char const*>(uri) : "-");
    }
    return line;
}

// Levels come and go with the bindings they made: a hidden binding is back
// when the level that hid it closes, xmlns="" hides a default namespace for
// a level only, and a copy holds its bindings on its own.
TEST(NamespaceScope, LevelsTakeBackWhatTheyBound)
{
    std::unique_ptr<Attributes> const outer =
        attributes({{L"xmlns", L"urn:d"}, {L"xmlns:a", L"urn:1"}, {L"id", L"x"}});
    std::unique_ptr<Attributes> const inner =
        attributes({{L"xmlns", L""}, {L"xmlns:a", L"urn:2"}, {L"xmlns:b", L"urn:b"}});
    std::unique_ptr<Attributes> const again = attributes({{L"xmlns:a", L"urn:3"}});
    NamespaceScope scope;
    NamespaceScope copy;
    struct Step
    {
        std::function<void()> m_Do;
        char const* m_Scope; // bindings(scope) after it
        char const* m_Copy;  // bindings(copy) after it
    };
    Step const steps[] = {
        {[&] {}, "0: =- a=- b=-", "0: =- a=- b=-"},
        {[&] { scope.leave(); }, "0: =- a=- b=-", "0: =- a=- b=-"},
        {[&] { scope.enter(outer.get()); }, "1: =urn:d a=urn:1 b=-", "0: =- a=- b=-"},
        {[&] { scope.enter(nullptr); }, "2: =urn:d a=urn:1 b=-", "0: =- a=- b=-"},
        {[&] { scope.enter(inner.get()); }, "3: =- a=urn:2 b=urn:b", "0: =- a=- b=-"},
        {[&] { scope.declare(again.get()); }, "3: =- a=urn:3 b=urn:b", "0: =- a=- b=-"},
        {[&] { copy = scope; }, "3: =- a=urn:3 b=urn:b", "3: =- a=urn:3 b=urn:b"},
        {[&] { scope.leave(); }, "2: =urn:d a=urn:1 b=-", "3: =- a=urn:3 b=urn:b"},
        {[&] { copy.leave(); }, "2: =urn:d a=urn:1 b=-", "2: =urn:d a=urn:1 b=-"},
        {[&] { scope.leave(); }, "1: =urn:d a=urn:1 b=-", "2: =urn:d a=urn:1 b=-"},
        {[&] { scope.leave(); }, "0: =- a=- b=-", "2: =urn:d a=urn:1 b=-"},
        {[&] { scope.declare(outer.get()); }, "0: =urn:d a=urn:1 b=-", "2: =urn:d a=urn:1 b=-"},
        {[&] { scope.leave(); }, "0: =urn:d a=urn:1 b=-", "2: =urn:d a=urn:1 b=-"},
        {[&] { copy = NamespaceScope(copy); }, "0: =urn:d a=urn:1 b=-", "2: =urn:d a=urn:1 b=-"},
        {[&] { copy.leave(), copy.leave(); }, "0: =urn:d a=urn:1 b=-", "0: =- a=- b=-"},
    };
    for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i)
    {
        steps[i].m_Do();
        EXPECT_EQ(bindings(scope), steps[i].m_Scope) << "step " << i;
        EXPECT_EQ(bindings(copy), steps[i].m_Copy) << "step " << i;
    }
}

// Reads the records of a document at depth 1 and the declarations the
// reader's scope gives each.
class DeclarationsSink : public RecordingNodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        m_Declarations.push_back(neededDeclarations(m_Reader->getNamespaceScope(), *i_Node));
        RecordingNodeSink::onNode(i_Node);
    }

    NodeReader const* m_Reader = nullptr;
    std::vector<std::string> m_Declarations;
};

using NamespaceScopeValues = scratch::DirectoryTest;

// A prefixed name in an attribute value or a text keeps its prefix bound
// where the record is written; what only looks like one, or is bound by the
// record itself, or by nothing, adds nothing. The default namespace comes
// along, after the prefixes when no name uses it, unless the record declares
// its own.
TEST_F(NamespaceScopeValues, PrefixesInValuesAndTextsAreDeclared)
{
    struct Row
    {
        char const* m_Record;
        char const* m_Declarations;
    };
    Row const rows[] = {
        {"<e xsi:type=\"t:Order\"/>", "xmlns=urn:d xmlns:xsi=urn:xsi xmlns:t=urn:t "},
        {"<t:e>soap:Client</t:e>", "xmlns:t=urn:t xmlns:soap=urn:soap xmlns=urn:d "},
        {"<e select=\"t:a/@xs:b[soap:c]\"/>",
         "xmlns=urn:d xmlns:t=urn:t xmlns:xs=urn:xs xmlns:soap=urn:soap "},
        {"<e list=\"xs:int xs:string\">xs:date</e>", "xmlns=urn:d xmlns:xs=urn:xs "},
        {"<e href=\"http://x/t:\" at=\"10:30\" n=\"1t:x\" q=\"no:x\">xt:x t: :t</e>",
         "xmlns=urn:d "},
        {"<e xmlns:xs=\"urn:other\" v=\"xs:int\"><f>xs:a</f></e>", "xmlns=urn:d "},
        {"<e><f xmlns:xs=\"urn:other\">xs:a</f>xs:b</e>", "xmlns=urn:d xmlns:xs=urn:xs "},
        {"<e xmlns=\"\" v=\"t:x\"/>", "xmlns:t=urn:t "},
        {"<e xmlns:z=\"xs:Foo\"/>", "xmlns=urn:d "},
        {"<e v=\"\xc3\xa9:x\"/>", "xmlns=urn:d xmlns:\xc3\xa9=urn:\xc3\xa9 "},
        {"<e>xml:lang</e>", "xmlns=urn:d "},
    };
    std::string document = "<r xmlns=\"urn:d\" xmlns:t=\"urn:t\" xmlns:xs=\"urn:xs\" "
                           "xmlns:xsi=\"urn:xsi\" xmlns:http=\"urn:http\" xmlns:soap=\"urn:soap\" "
                           "xmlns:no=\"\" xmlns:\xc3\xa9=\"urn:\xc3\xa9\">";
    std::vector<std::string> expected;
    for (Row const& row : rows)
    {
        document += row.m_Record;
        expected.push_back(row.m_Declarations);
    }
    scratch::writeFile(path("values.xml"), document + "</r>");
    DeclarationsSink sink;
    NodeReader reader(sink);
    sink.m_Reader = &reader;
    ASSERT_EQ(reader.process(String(path("values.xml").c_str()), 1), XN_OK);
    EXPECT_TRUE(sink.diagnostics().empty());
    EXPECT_EQ(sink.m_Declarations, expected);
}

} // namespace
