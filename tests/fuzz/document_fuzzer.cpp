// The whole road on arbitrary bytes: the bytes as a document (a file, or a
// ZIP archive when they happen to form one) read by NodeReader at depths 0
// and 1, every subtree written back with toXML, and the output parsed again.
// Whenever the first parse reported no error, the second must report none
// either and give the same elements, attributes and text (texts compared
// without white space, which the writer's layout adds, and without the
// control characters that the escaping drops). Copies, clones and
// assignments of the tree must write the same bytes as the tree itself, and
// the pretty and none layouts must be at their fixed point. Read with small
// entity bounds, a document is refused or reads the same.
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "ResultCodes.h"
#include "WriteOptions.h"

#include "String.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void fail(char const* i_What, std::string const& i_Output)
{
    std::fprintf(stderr, "document fuzzer: %s\n--- output ---\n%s\n--- end ---\n", i_What,
                 i_Output.c_str());
    std::abort();
}

class CollectingSink : public NodeSink
{
public:
    ~CollectingSink() override
    {
        for (Node* node : m_Nodes)
            delete node;
    }
    void onNode(Node* i_Node) override { m_Nodes.push_back(i_Node); }
    void onWarning(String const&, int) override {}
    void onError(String const& i_Message, int) override { note(i_Message); }
    void onFatalError(String const& i_Message, int) override { note(i_Message); }

    bool clean() const { return m_Diagnostics == 0; }

    std::vector<Node*> m_Nodes;
    int m_Diagnostics = 0;
    std::string m_FirstMessage;

private:
    void note(String const& i_Message)
    {
        if (m_Diagnostics++ == 0)
            m_FirstMessage = static_cast<char const*>(i_Message);
    }
};

std::string scratchPath(char const* i_Name)
{
    static std::string const prefix = []
    {
        ::mkdir(XMLNODES_FUZZ_SCRATCH, 0777);
        return std::string(XMLNODES_FUZZ_SCRATCH) + "/" + std::to_string(::getpid()) + "-";
    }();
    return prefix + i_Name;
}

void writeFile(std::string const& i_Path, char const* i_Data, std::size_t i_Size)
{
    std::ofstream out(i_Path, std::ios::binary | std::ios::trunc);
    out.write(i_Data, static_cast<std::streamsize>(i_Size));
}

// Reads the document at i_Path into o_Sink with the white-space setting
// i_WhiteSpace, and with small entity bounds when i_Bounded; returns the
// result code.
int readDocument(std::string const& i_Path, int i_SkipDepth, CollectingSink& o_Sink,
                 int i_WhiteSpace = 0, bool i_Bounded = false)
{
    NodeReader reader(o_Sink);
    reader.m_WhiteSpace = i_WhiteSpace;
    if (i_Bounded)
    {
        reader.m_EntityExpansionLimit = 1000;
        reader.m_MaxEntityDepth = 8;
        reader.m_MaxEntityText = 4096;
    }
    return reader.process(String(i_Path.c_str()), i_SkipDepth);
}

std::string toXML(Node const& i_Node)
{
    std::ostringstream out;
    if (i_Node.toXML(out, 0) != 0)
        fail("toXML reported a failure", out.str());
    return out.str();
}

std::string toXML(Node const& i_Node, WriteOptions::Layout i_Layout)
{
    WriteOptions options;
    options.m_Layout = i_Layout;
    std::ostringstream out;
    if (i_Node.toXML(out, 0, options) != 0)
        fail("toXML with options reported a failure", out.str());
    return out.str();
}

// The characters that the escaping rules drop (C0 controls other than tab,
// line feed and carriage return; they come only from XML 1.1 references).
bool isDropped(wchar_t i_Char)
{
    return i_Char < 0x20 && i_Char != L'\t' && i_Char != L'\n' && i_Char != L'\r';
}

// Whether a text of the tree is more than white space only by characters
// the writer drops: written, it is white space only, which a read that keeps
// only preserved white space drops in turn.
bool hasTextTurningToWhiteSpace(Node const& i_Tree)
{
    std::vector<Node const*> open(1, &i_Tree);
    while (!open.empty())
    {
        Node const* const node = open.back();
        open.pop_back();
        if (node->getType() == Node::TYPE_TEXT)
        {
            bool dropped = false;
            bool content = false;
            for (wchar_t const* p = node->getName().getChars(); *p != 0; ++p)
            {
                dropped = dropped || isDropped(*p);
                content = content || (!isDropped(*p) && !String::isXmlSpace(*p));
            }
            if (dropped && !content)
                return true;
        }
        for (Node const* child : node->getChildren())
            open.push_back(child);
    }
    return false;
}

// The pretty and none layouts are at their fixed point at once: what they
// write, read back with every white space kept or with the white space that
// xml:space preserves, is written as the same bytes; the latter not for a
// text that only dropped characters kept from being white space only.
void checkFixedPoints(Node const& i_Tree)
{
    bool const turnsToWhiteSpace = hasTextTurningToWhiteSpace(i_Tree);
    for (WriteOptions::Layout layout : {WriteOptions::PRETTY, WriteOptions::NONE})
    {
        std::string const once = toXML(i_Tree, layout);
        std::string const path = scratchPath("layout.xml");
        writeFile(path, once.data(), once.size());
        for (int whiteSpace : {2, 1})
        {
            if (whiteSpace == 1 && turnsToWhiteSpace)
                continue;
            CollectingSink again;
            if (readDocument(path, 0, again, whiteSpace) != XN_OK || !again.clean() ||
                again.m_Nodes.size() != 1)
                fail(("a laid-out tree does not read back: " + again.m_FirstMessage).c_str(), once);
            if (toXML(*again.m_Nodes.front(), layout) != once)
                fail(layout == WriteOptions::PRETTY ? "pretty is no fixed point"
                                                    : "none is no fixed point",
                     once);
        }
    }
}

// An attribute value as it can be written.
std::wstring writable(String const& i_Value)
{
    std::wstring out;
    for (wchar_t const* p = i_Value.getChars(); *p != 0; ++p)
        if (!isDropped(*p))
            out.push_back(*p);
    return out;
}

// A text as it can be written, without the white space the writer's layout
// may add around it.
std::wstring squeezed(String const& i_Text)
{
    std::wstring out;
    for (wchar_t const* p = i_Text.getChars(); *p != 0; ++p)
        if (*p > L' ')
            out.push_back(*p);
    return out;
}

// A canonical text of the tree: elements with their attributes, and per
// element its direct text joined and squeezed. Iterative, as trees may be deep.
std::wstring shape(Node const& i_Root)
{
    std::wstring out;
    struct Open
    {
        Node const* node;
        std::list<Node*>::const_iterator next;
        std::wstring text;
    };
    std::vector<Open> open;
    auto start = [&](Node const& i_Node)
    {
        out += L"<" + std::wstring(i_Node.getName().getChars());
        if (Attributes const* attributes = i_Node.getAttributes())
        {
            String key, value;
            for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
            {
                attributes->getEntry(i, key, value);
                out += L" " + std::wstring(key.getChars()) + L"=[" + writable(value) + L"]";
            }
        }
        out += L">";
        std::list<Node*> const* children = nullptr;
        i_Node.getChildren(&children);
        open.push_back({&i_Node, children->begin(), L""});
    };
    start(i_Root);
    while (!open.empty())
    {
        Open& top = open.back();
        std::list<Node*> const* children = nullptr;
        top.node->getChildren(&children);
        if (top.next == children->end())
        {
            out += L"{" + top.text + L"}</>";
            open.pop_back();
            continue;
        }
        Node const* child = *top.next++;
        if (child->getType() == Node::TYPE_TEXT)
            top.text += squeezed(child->getName());
        else
            start(*child);
    }
    return out;
}

std::wstring shapes(std::vector<Node*> const& i_Nodes)
{
    std::wstring out;
    for (Node const* node : i_Nodes)
        out += shape(*node);
    return out;
}

// The tree's copies must write exactly what the tree writes.
void checkCopies(Node const& i_Node, std::string const& i_Written)
{
    std::unique_ptr<Node> clone(i_Node.clone());
    if (toXML(*clone) != i_Written)
        fail("a clone writes other bytes", i_Written);
    Node copy(i_Node);
    if (toXML(copy) != i_Written)
        fail("a copy writes other bytes", i_Written);
    Node assigned(String(L"old"), nullptr, 0, 0, 0);
    assigned.addChild(new Node(String(L"child"), nullptr, 0, 0, 0));
    assigned = i_Node;
    if (toXML(assigned) != i_Written)
        fail("an assigned node writes other bytes", i_Written);
}

// Reads, writes and reads again; returns whether the first parse was clean.
bool roundTrip(std::string const& i_Path, int i_SkipDepth, CollectingSink& o_First)
{
    int const result = readDocument(i_Path, i_SkipDepth, o_First);
    if (result != XN_OK || !o_First.clean())
        return false;
    if (i_SkipDepth == 0 && o_First.m_Nodes.size() != 1)
        fail("a clean parse at depth 0 gave no single tree", "");

    std::string output = i_SkipDepth == 0 ? "" : "<r>";
    for (Node const* node : o_First.m_Nodes)
    {
        std::string const written = toXML(*node);
        checkCopies(*node, written);
        output += written;
    }
    if (i_SkipDepth != 0)
        output += "</r>";
    else
        checkFixedPoints(*o_First.m_Nodes.front());

    std::string const again = scratchPath("output.xml");
    writeFile(again, output.data(), output.size());
    CollectingSink second;
    int const secondResult = readDocument(again, i_SkipDepth, second);
    if (secondResult != XN_OK)
        fail("the written document gave a non-zero result", output);
    if (!second.clean())
        fail(("the written document does not parse: " + second.m_FirstMessage).c_str(), output);
    if (shapes(second.m_Nodes) != shapes(o_First.m_Nodes))
        fail("the written document reads back different", output);
    return true;
}

} // namespace

// Xerces counts its initialisations: one that lasts the whole run turns the
// initialisation and termination inside every parse into cheap counting,
// which makes the target many times faster.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    std::string const path = scratchPath("input.xml");
    writeFile(path, reinterpret_cast<char const*>(i_Data), i_Size);
    CollectingSink whole;
    CollectingSink parts;
    bool const clean = roundTrip(path, 0, whole);
    if (roundTrip(path, 1, parts) != clean)
        fail("depths 0 and 1 disagree on the diagnostics", "");
    // The entity bounds refuse a document or change nothing in it.
    CollectingSink bounded;
    if (readDocument(path, 0, bounded, 0, true) == XN_OK && bounded.clean() &&
        (!clean || shapes(bounded.m_Nodes) != shapes(whole.m_Nodes)))
        fail("the entity bounds changed a document they let in", "");
    if (!clean)
        return 0;
    // Depth 1 hands over exactly the element children of the root.
    std::vector<Node*> children;
    std::list<Node*> const* list = nullptr;
    whole.m_Nodes.front()->getChildren(&list);
    for (Node* child : *list)
        if (child->getType() == Node::TYPE_ELEMENT)
            children.push_back(child);
    if (shapes(children) != shapes(parts.m_Nodes))
        fail("depth 1 gave other subtrees than the children at depth 0", "");
    return 0;
}
