// Sequences of edits on a tree and a few loose nodes: renaming, setting texts
// and attributes, inserting, removing and replacing children, with names and
// texts from a small alphabet that includes what no name may hold. After every
// edit each node is owned once (by the tree or the loose list), every element
// points to its parent and a refused edit changed nothing. At the end the tree
// is written, parsed again without a diagnostic, and gives the same elements,
// attributes and texts.
#include "FuzzBytes.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "ResultCodes.h"
#include "TextNode.h"

#include "String.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Aborting is what makes the fuzzer record the input as a failure. An i_Step of -1 stands for the
// checks made after the last edit.
[[noreturn]] void fail(char const* i_What, int i_Step)
{
    std::fprintf(stderr, "edit fuzzer: %s (edit %d)\n", i_What, i_Step);
    std::abort();
}

// Short texts: name characters, markup, a digit, blanks, a dropped control, a zero.
String textOf(FuzzBytes& io_Input)
{
    // The length is passed on to String because the array holds a zero character, so a text may
    // have one in its middle. A bound of 5 gives texts of 0 to 4 characters.
    static wchar_t const ALPHABET[] = {L'a', L'b', L':',   L'-',    L'1', L' ', L'<',  L'&',
                                       L'"', 0xE9, 0x3001, 0x1F600, 0x7,  0x0,  L'\n', L'.'};
    std::wstring const text = io_Input.text(ALPHABET, sizeof ALPHABET / sizeof ALPHABET[0], 5);
    return String(text.c_str(), static_cast<int>(text.size()));
}

// Every node of the tree in document order, and each element's parent check.
void collect(Node* i_Root, std::vector<Node*>& o_Nodes, int i_Step)
{
    // The root always comes first, so o_Nodes is never empty and the caller may take a byte modulo
    // its size. The pointers don't own anything and hold only until the next edit, which may
    // delete nodes.
    o_Nodes.clear();
    std::vector<Node*> pending{i_Root};
    while (!pending.empty())
    {
        Node* const node = pending.back();
        pending.pop_back();
        o_Nodes.push_back(node);
        auto const& children = node->getChildren();
        // Pushed in reverse, the first child is popped first, which gives document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            if ((*it)->getType() == Node::TYPE_ELEMENT && (*it)->getParent() != node)
                fail("an element does not point to its parent", i_Step);
            pending.push_back(*it);
        }
    }
}

// The tree as text: names, attributes in order and texts, white space left
// out (the writer's layout adds it) and what the escaping drops.
std::string shape(Node const& i_Root)
{
    // Characters are written as decimal codes: an element r with the attribute a="1" and the text
    // b gives 114,(@a=49,98,). An explicit stack replaces recursion, so a deep tree can't exhaust
    // the call stack.
    std::string out;
    std::vector<Node const*> pending{&i_Root};
    while (!pending.empty())
    {
        Node const* const node = pending.back();
        pending.pop_back();
        // A null entry marks the end of an element. It is pushed before the children, so it is
        // popped after the last of them and their subtrees.
        if (node == nullptr)
        {
            out += ")";
            continue;
        }
        for (wchar_t c : std::wstring(node->getName().getChars()))
            if (c != L' ' && c != L'\n' && c != 0x7)
                out += std::to_string(c) + ",";
        if (node->getType() == Node::TYPE_TEXT)
            continue;
        out += "(";
        if (Attributes const* set = node->findAttributes())
            for (int i = 0; i < set->m_Keys.m_NoOfEntries; ++i)
            {
                String key, value;
                set->getEntry(i, key, value);
                out += std::string("@") + static_cast<char const*>(key) + "=";
                // White space in attribute values is kept, unlike in names and texts, since layout
                // adds none there; a space or line feed lost in writing or parsing therefore shows
                // up as a difference.
                for (wchar_t c : std::wstring(value.getChars()))
                    if (c != 0x7)
                        out += std::to_string(c) + ",";
            }
        pending.push_back(nullptr);
        auto const& children = node->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back(*it);
    }
    return out;
}

// Texts without white space, merged where they meet, as a parse gives them.
void normalise(Node& io_Root)
{
    std::vector<Node*> pending{&io_Root};
    while (!pending.empty())
    {
        Node* const node = pending.back();
        pending.pop_back();
        // A copy of the child list, because removeChild below changes the list that is being
        // walked.
        std::vector<Node*> children(node->getChildren().begin(), node->getChildren().end());
        Node* previous = nullptr;
        for (Node* child : children)
        {
            if (child->getType() != Node::TYPE_TEXT)
            {
                // An element separates the texts around it, so merging starts anew after it.
                previous = nullptr;
                pending.push_back(child);
                continue;
            }
            std::wstring kept;
            for (wchar_t c : std::wstring(child->getName().getChars()))
                if (c != L' ' && c != L'\n' && c != L'\t' && c != 0x7)
                    kept += c;
            // The joined text goes into the earlier node and the later one is removed: "a ", " "
            // and "b" become a single "ab". A text left empty with nothing before it is removed as
            // well.
            if (previous != nullptr)
                kept = std::wstring(previous->getName().getChars()) + kept;
            // The returned owner is dropped at once, which deletes child; from here on child may
            // be used only when previous is null and kept is not empty.
            if (previous != nullptr || kept.empty())
                node->removeChild(child);
            if (!kept.empty())
            {
                Node* const target = previous != nullptr ? previous : child;
                target->setText(String(kept.c_str()));
                previous = target;
            }
        }
    }
}

class CollectingSink : public NodeSink
{
public:
    // Takes ownership of the node; a further one would delete the one before it.
    void onNode(Node* i_Node) override { m_Node.reset(i_Node); }
    void onWarning(String const&, int) override {}
    void onError(String const&, int) override { ++m_Diagnostics; }
    void onFatalError(String const&, int) override { ++m_Diagnostics; }
    std::unique_ptr<Node> m_Node;
    int m_Diagnostics = 0;
};

// The process id in the name keeps fuzzer processes running side by side from overwriting each
// other's file. Within one process the same file is written anew for each input.
std::string scratchPath()
{
    ::mkdir(XMLNODES_FUZZ_SCRATCH, 0777);
    return std::string(XMLNODES_FUZZ_SCRATCH) + "/" + std::to_string(::getpid()) + "-edited.xml";
}

} // namespace

// Each pass of the loop takes a target, a kind of edit and then its operands from the input,
// applies the edit and checks a refusal. The tree is checked for ownership and read back once the
// edits are done.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    FuzzBytes input(i_Data, i_Size);
    std::unique_ptr<Node> root(new Node(String(L"r"), nullptr, 0, 0, 0));
    // Nodes outside the tree, at most 8 of them. Whenever one enters the tree its pointer must be
    // released here, or it would be deleted twice.
    std::vector<std::unique_ptr<Node>> loose;
    std::vector<Node*> nodes;
    // The cap of 200 bounds a run, as every edit walks the whole tree several times. An edit begun
    // on the last bytes still completes, with zeros for the operands.
    for (int step = 0; input.more() && step < 200; ++step)
    {
        // Gathered anew for each edit, since the previous one may have deleted or moved nodes.
        collect(root.get(), nodes, step);
        Node* const target = nodes[input.byte() % nodes.size()];
        std::string const before = shape(*root);
        int result = XN_OK;
        switch (input.byte() % 8)
        {
        case 0:
            if (loose.size() < 8)
                loose.emplace_back(new Node(String(L"e"), nullptr, 0, 0, 0));
            break;
        case 1:
            if (loose.size() < 8)
                loose.emplace_back(new TextNode(textOf(input), 0, 0, 0));
            break;
        case 2:
        {
            // A loose node, or an element of the tree, which must be refused
            // (text nodes of a tree have no parent to tell, and are never tried).
            std::size_t const position = input.byte() % (target->getChildren().size() + 2);
            // Even picks a loose node, odd a node of the tree, and half the value is the index:
            // with 4 loose nodes, 6 gives loose[3]. With no loose nodes an even value falls to the
            // tree too.
            unsigned int const pick = input.byte();
            Node* child = nullptr;
            std::size_t looseIndex = loose.size();
            if (pick % 2 == 0 && !loose.empty())
            {
                looseIndex = pick / 2 % loose.size();
                child = loose[looseIndex].get();
            }
            else
            {
                child = nodes[pick / 2 % nodes.size()];
                if (child->getType() == Node::TYPE_TEXT)
                    child = nullptr;
            }
            result = target->insertChild(position, child);
            if (result == XN_OK)
            {
                // looseIndex still equals the size only if no loose node was chosen, so accepting
                // a null child ends here as well.
                if (looseIndex == loose.size())
                    fail("an element of the tree was inserted again", step);
                // The tree owns the node now; without the release, erase would delete it.
                loose[looseIndex].release();
                loose.erase(loose.begin() + static_cast<long>(looseIndex));
            }
            break;
        }
        case 3:
        {
            // One more than the last index is possible, so removeChildAt is also asked for a child
            // that does not exist.
            std::size_t const index = input.byte() % (target->getChildren().size() + 1);
            unsigned int const how = input.byte() % 3;
            std::vector<std::unique_ptr<Node>> removed;
            if (how == 0)
                removed.push_back(target->removeChildAt(index));
            else if (how == 1)
                removed.push_back(target->removeChild(nodes[index % nodes.size()]));
            else
                removed = target->removeChildren(
                    [index](Node const& i_Child)
                    { return static_cast<std::size_t>(i_Child.getType()) == index % 2; });
            for (std::unique_ptr<Node>& child : removed)
            {
                if (child == nullptr)
                    continue;
                if (child->getParent() != nullptr)
                    fail("a removed child keeps its parent", step);
                // Once 8 nodes are loose, the rest are deleted together with removed.
                if (loose.size() < 8)
                    loose.push_back(std::move(child));
            }
            break;
        }
        case 4:
        {
            if (loose.empty() || target->getChildren().empty())
                break;
            std::size_t const at = input.byte() % target->getChildren().size();
            Node* const old = *std::next(target->getChildren().begin(), static_cast<long>(at));
            std::size_t const looseIndex = input.byte() % loose.size();
            std::unique_ptr<Node> replaced = target->replaceChild(old, loose[looseIndex].get());
            if (replaced.get() != old)
                fail("a loose node did not replace a child", step);
            // The order matters: the slot's old node now belongs to the tree, and assigning
            // without the release would delete it there. The replaced child takes over the slot.
            loose[looseIndex].release();
            loose[looseIndex] = std::move(replaced);
            break;
        }
        case 5:
            result = target->setText(textOf(input));
            break;
        case 6:
        {
            String const name = textOf(input);
            // The name is read first, then the choice: one value in four removes, the others read
            // a further text and set it.
            result = input.byte() % 4 == 0 ? target->removeAttribute(name)
                                           : target->setAttribute(name, textOf(input));
            break;
        }
        default:
            result = target->setName(textOf(input));
            break;
        }
        // Only inserting, setting texts, attributes and names report a result; for the other edits
        // it stays XN_OK and this check passes.
        if (result != XN_OK && shape(*root) != before)
            fail("a refused edit changed the tree", step);
    }
    // The loop collects before each edit, so the last one is checked for parents only here.
    collect(root.get(), nodes, -1);
    std::set<Node const*> const owned(nodes.begin(), nodes.end());
    if (owned.size() != nodes.size())
        fail("a node stands twice in the tree", -1);
    for (auto const& node : loose)
        if (owned.count(node.get()) != 0)
            fail("a loose node stands in the tree", -1);

    std::ostringstream written;
    root->toXML(written, 0);
    std::string const path = scratchPath();
    // The temporary stream closes at the end of this statement, so the whole document is on disk
    // before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << written.str();
    CollectingSink sink;
    NodeReader reader(sink);
    if (reader.process(String(path.c_str()), 0) != XN_OK || sink.m_Diagnostics != 0 ||
        sink.m_Node == nullptr)
    {
        std::fprintf(stderr, "%s\n", written.str().c_str());
        fail("the edited tree does not read back", -1);
    }
    // Both trees are reduced the same way before comparing: the edits can leave neighbouring or
    // blank texts that a parse would join or drop, and the written layout adds white space of its
    // own.
    normalise(*root);
    normalise(*sink.m_Node);
    if (shape(*root) != shape(*sink.m_Node))
    {
        std::fprintf(stderr, "%s\n", written.str().c_str());
        fail("the edited tree reads back otherwise", -1);
    }
    return 0;
}
