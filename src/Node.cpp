#include "Node.h"

#include "RecordReturns.h"
#include "ResultCodes.h"
#include "TextNode.h"
#include "ThreadStore.h"
#include "UTF8XMLEncoding.h"
#include "xmltools.h"

#include <algorithm>
#include <cwchar>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <typeinfo>
#include <vector>

// Trees from real documents can be nested far deeper than the call stack
// allows (a million levels is a few kilobytes of input), so no walk over a
// subtree recurses. Nodes of exactly the classes Node and TextNode are visited
// in a loop, in the order a recursive walk would take. Any other class may
// override the virtual operations, so a node of such a class is always handed
// to its own destructor, clone() or toXML(); only chains of such nodes still
// nest calls, one per node of that class.

namespace
{

bool isElement(Node const& i_Node)
{
    return typeid(i_Node) == typeid(Node);
}

// Whether the element says xml:space="preserve": white space added inside it
// would be data to whoever reads it so.
bool preservesSpace(Node const& i_Element)
{
    static String const name(L"xml:space");
    wchar_t const* const value = i_Element.getAttribute(name);
    return value != nullptr && std::wcscmp(value, L"preserve") == 0;
}

// Whether deleting the node does nothing beyond Node's own destructor.
bool hasPlainDestructor(Node const& i_Node)
{
    return typeid(i_Node) == typeid(Node) || typeid(i_Node) == typeid(TextNode);
}

// One space per level up to this one and no more: a small input nested deep
// would otherwise write output that grows with the square of its depth.
constexpr int MAX_INDENT = 60;
constexpr wchar_t INDENT_SPACES[] = L"                                                            ";
static_assert(sizeof INDENT_SPACES / sizeof INDENT_SPACES[0] == MAX_INDENT + 1, "one per level");

void writeIndent(UTF8XMLEncoding::Output& o_Out, int i_Indent)
{
    if (i_Indent > 0)
        o_Out.escaped(INDENT_SPACES, static_cast<std::size_t>(std::min(i_Indent, MAX_INDENT)));
}

void writeEscaped(UTF8XMLEncoding::Output& o_Out, String const& i_Name)
{
    o_Out.escaped(i_Name.getChars(), static_cast<std::size_t>(i_Name.length()));
}

// Cells of children lists taken from deleted nodes, kept for the next
// children added on the same thread: reading records deletes and adds about
// as many children as the allocator's own cache holds of a size several times
// over, and moving a cell from list to list costs a fraction of freeing and
// allocating one. At most this many are kept.
constexpr std::size_t KEPT_CELLS = 1024;

// A thread's kept cells, made when the thread first deletes a child; the
// list is on the heap, as a list has a destructor.
struct SpareCells
{
    std::list<Node*>* m_Cells;

    // Frees the cells kept.
    void reap() noexcept
    {
        delete m_Cells;
        m_Cells = nullptr;
    }
};

thread_local ThreadStore<SpareCells> t_SpareCells;

// The thread's kept cells, made on first use; null once they are reaped, and
// without memory for them, as deleting must not throw. Out of line, as it
// runs once per thread.
[[gnu::noinline]] std::list<Node*>* makeSpareCells() noexcept
{
    if (!t_SpareCells.startKeeping())
        return nullptr;
    auto* const cells = new (std::nothrow) std::list<Node*>();
    t_SpareCells.getContent().m_Cells = cells;
    return cells;
}

// A thread's spare slice for toXML's walk: a record written after another
// takes the slice the other gave back instead of a block of the allocator's
// slow path, which a thread that also frees memory of other sizes pays dearly.
struct SpareSlice
{
    void* m_Memory;

    // Frees the slice kept.
    void reap() noexcept
    {
        ::operator delete(m_Memory);
        m_Memory = nullptr;
    }
};

thread_local ThreadStore<SpareSlice> t_SpareSlice;

// A slice writing to o_Out, from the thread's spare memory when it has one;
// a walk nested in another gets memory of its own. Throws std::bad_alloc.
class SliceHolder
{
public:
    explicit SliceHolder(std::ostream& o_Out)
    {
        void* memory = t_SpareSlice.getContent().m_Memory;
        if (memory != nullptr)
            t_SpareSlice.getContent().m_Memory = nullptr;
        else
            memory = ::operator new(sizeof(UTF8XMLEncoding::Output));
        m_Output = new (memory) UTF8XMLEncoding::Output(o_Out);
    }
    ~SliceHolder()
    {
        m_Output->~Output();
        SpareSlice& spare = t_SpareSlice.getContent();
        if (spare.m_Memory == nullptr && t_SpareSlice.startKeeping())
            spare.m_Memory = m_Output;
        else
            ::operator delete(m_Output);
    }
    SliceHolder(SliceHolder const&) = delete;
    SliceHolder& operator=(SliceHolder const&) = delete;

    UTF8XMLEncoding::Output& get() { return *m_Output; }

private:
    UTF8XMLEncoding::Output* m_Output;
};

void dumpIndent(int i_Indent)
{
    for (int i = 0; i < i_Indent; ++i)
        std::cout << UTF8XMLEncoding(L"  ");
}

} // namespace

Node::Node(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
           unsigned long i_Column, long i_SequenceNo)
    : m_Name(i_Name), m_Column(i_Column), m_Line(i_Line), m_SequenceNo(i_SequenceNo),
      m_Attributes(i_Attributes), m_NoOfChildren(0), m_Parent(nullptr)
{
}

Node::Node(Node const& i_Other)
    : m_Name(i_Other.m_Name), m_Column(i_Other.m_Column), m_Line(i_Other.m_Line),
      m_SequenceNo(i_Other.m_SequenceNo), m_Attributes(nullptr), m_NoOfChildren(0),
      m_Parent(i_Other.m_Parent)
{
    try
    {
        m_Attributes = copyAttributes(i_Other.loadAttributes());
        appendChildCopies(i_Other, *this);
    }
    catch (...)
    {
        // The destructor does not run for an unfinished object.
        deleteContent();
        throw;
    }
}

Node& Node::operator=(Node const& i_Other)
{
    if (&i_Other == this)
        return *this;
    // Copy first: i_Other may lie inside this node's subtree, and a failed
    // copy then leaves this node as it was.
    Node copy(i_Other);
    deleteContent();
    m_Name = std::move(copy.m_Name);
    m_Column = copy.m_Column;
    m_Line = copy.m_Line;
    m_SequenceNo = copy.m_SequenceNo;
    m_Parent = copy.m_Parent;
    m_Attributes = copy.m_Attributes;
    copy.m_Attributes = nullptr;
    m_Children.swap(copy.m_Children);
    m_NoOfChildren = copy.m_NoOfChildren;
    copy.m_NoOfChildren = 0;
    return *this;
}

Node::~Node()
{
    // A record a worker thread built goes back to that thread to be freed.
    if (m_Parent == nullptr && RecordReturns::mayTakeBack() &&
        RecordReturns::takeBack(this, m_Children, m_Attributes, m_Name, notMadeYet()))
        m_NoOfChildren = 0;
    deleteContent();
}

int Node::getType() const
{
    return TYPE_ELEMENT;
}

Node* Node::clone() const
{
    std::unique_ptr<Node> copy(new Node(m_Name, nullptr, m_Line, m_Column, 0));
    copy->m_Attributes = copyAttributes(loadAttributes());
    appendChildCopies(*this, *copy);
    return copy.release();
}

int Node::getChildren(std::list<Node*> const** o_Children) const
{
    *o_Children = &m_Children;
    return 0;
}

Attributes Node::s_NotMadeYet(1);

// Atomic, since const readers on several threads may make the set at once;
// the field keeps its plain type for subclasses.
Attributes* Node::loadAttributes() const
{
    return __atomic_load_n(&m_Attributes, __ATOMIC_ACQUIRE);
}

Attributes* Node::getAttributes() const
{
    Attributes* current = loadAttributes();
    if (current != notMadeYet())
        return current;
    std::unique_ptr<Attributes> made(new Attributes(1));
    if (__atomic_compare_exchange_n(&m_Attributes, &current, made.get(), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return made.release();
    return current;
}

Attributes const* Node::findAttributes() const
{
    Attributes const* const current = loadAttributes();
    return current != notMadeYet() ? current : nullptr;
}

wchar_t const* Node::getAttribute(String const& i_Name) const
{
    Attributes const* const attributes = findAttributes();
    return attributes != nullptr ? attributes->findValue(i_Name) : nullptr;
}

String const* Node::getText() const
{
    if (getType() == TYPE_TEXT)
        return &m_Name;
    if (m_Children.size() != 1 || m_Children.front()->getType() != TYPE_TEXT)
        return nullptr;
    return &m_Children.front()->m_Name;
}

int Node::addChild(Node* i_Child)
{
    // A cell that a deleted node gave up serves first.
    std::list<Node*>* const spare = t_SpareCells.getContent().m_Cells;
    if (spare != nullptr && !spare->empty())
    {
        spare->front() = i_Child;
        m_Children.splice(m_Children.end(), *spare, spare->begin());
    }
    else
    {
        m_Children.push_back(i_Child);
    }
    ++m_NoOfChildren;
    return 0;
}

// Editing a tree.

int Node::setName(String const& i_Name)
{
    if (getType() == TYPE_TEXT)
        return XN_ER_KIND;
    // An element written under a name that is none would make the output no XML.
    if (!xmltools::isName(i_Name))
        return XN_ER_NAME;
    m_Name = i_Name;
    return XN_OK;
}

int Node::setText(String const& i_Text)
{
    if (getType() == TYPE_TEXT)
    {
        m_Name = i_Text;
        return XN_OK;
    }
    if (m_Children.size() == 1 && m_Children.front()->getType() == TYPE_TEXT)
    {
        m_Children.front()->m_Name = i_Text;
        return XN_OK;
    }
    // Everything that can throw comes before the first change; the holder
    // then deletes the old children as any node deletes its subtree.
    Node holder(String(), nullptr, 0, 0, 0);
    std::unique_ptr<Node> made(new TextNode(i_Text, 0, 0, -1));
    holder.m_Children.push_back(made.get());
    made.release();
    m_Children.swap(holder.m_Children);
    m_NoOfChildren = 1;
    return XN_OK;
}

int Node::checkInsertable(Node const* i_Child) const
{
    if (getType() == TYPE_TEXT)
        return XN_ER_KIND;
    if (i_Child == nullptr)
        return XN_ER_NULL;
    // A node below itself would make a cycle that no walk ends; one that
    // another list still holds would be deleted twice. Only a node with
    // children can be one of this node's parents: a tree built top down, leaf
    // by leaf, walks no parents, which would take the square of its depth.
    if (i_Child == this)
        return XN_ER_EXISTS;
    if (!i_Child->m_Children.empty())
        for (Node const* up = m_Parent; up != nullptr; up = up->m_Parent)
            if (up == i_Child)
                return XN_ER_EXISTS;
    Node const* const parent = i_Child->m_Parent;
    if (parent != nullptr && std::find(parent->m_Children.begin(), parent->m_Children.end(),
                                       i_Child) != parent->m_Children.end())
        return XN_ER_EXISTS;
    return XN_OK;
}

int Node::insertChild(std::size_t i_Position, Node* i_Child)
{
    int const result = checkInsertable(i_Child);
    if (result != XN_OK)
        return result;
    if (i_Position > m_Children.size())
        return XN_ER_RANGE;
    auto const at = i_Position == m_Children.size()
                        ? m_Children.end()
                        : std::next(m_Children.begin(), static_cast<long>(i_Position));
    m_Children.insert(at, i_Child);
    if (i_Child->getType() != TYPE_TEXT)
        i_Child->m_Parent = this;
    ++m_NoOfChildren;
    return XN_OK;
}

std::unique_ptr<Node> Node::detachChild(std::list<Node*>::iterator i_At)
{
    std::unique_ptr<Node> child(*i_At);
    m_Children.erase(i_At);
    // A subclass may have filled the list itself, without counting.
    if (m_NoOfChildren > 0)
        --m_NoOfChildren;
    if (child != nullptr)
        child->m_Parent = nullptr;
    return child;
}

std::unique_ptr<Node> Node::removeChild(Node const* i_Child)
{
    if (i_Child == nullptr)
        return nullptr;
    auto const at = std::find(m_Children.begin(), m_Children.end(), i_Child);
    if (at == m_Children.end())
        return nullptr;
    return detachChild(at);
}

std::unique_ptr<Node> Node::removeChildAt(std::size_t i_Index)
{
    if (i_Index >= m_Children.size())
        return nullptr;
    return detachChild(std::next(m_Children.begin(), static_cast<long>(i_Index)));
}

std::vector<std::unique_ptr<Node>>
Node::removeChildren(std::function<bool(Node const&)> const& i_Take)
{
    // The children to take are found first and the result made room for, so
    // that nothing changes when i_Take or an allocation throws; taking them
    // out then cannot fail.
    std::vector<std::list<Node*>::iterator> taken;
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it)
        if (*it != nullptr && i_Take(**it))
            taken.push_back(it);
    std::vector<std::unique_ptr<Node>> removed;
    removed.reserve(taken.size());
    for (auto const& at : taken)
        removed.push_back(detachChild(at));
    return removed;
}

std::unique_ptr<Node> Node::replaceChild(Node const* i_Old, Node* i_New)
{
    if (i_Old == nullptr || i_New == i_Old || checkInsertable(i_New) != XN_OK)
        return nullptr;
    auto const at = std::find(m_Children.begin(), m_Children.end(), i_Old);
    if (at == m_Children.end())
        return nullptr;
    std::unique_ptr<Node> old(*at);
    *at = i_New;
    if (i_New->getType() != TYPE_TEXT)
        i_New->m_Parent = this;
    old->m_Parent = nullptr;
    return old;
}

int Node::setAttribute(String const& i_Name, String const& i_Value)
{
    if (getType() == TYPE_TEXT)
        return XN_ER_KIND;
    if (!xmltools::isName(i_Name))
        return XN_ER_NAME;
    Attributes* const attributes = getAttributes();
    if (attributes == nullptr)
    {
        std::unique_ptr<Attributes> made(new Attributes(1));
        made->addEntry(i_Name, i_Value, String(L"-1"));
        m_Attributes = made.release();
        return XN_OK;
    }
    String value;
    String extra;
    if (attributes->getEntry(i_Name, value, extra) == XN_OK)
        return attributes->updateEntry(i_Name, i_Value, extra);
    return attributes->addEntry(i_Name, i_Value, String(L"-1"));
}

int Node::removeAttribute(String const& i_Name)
{
    Attributes* const attributes = loadAttributes();
    if (attributes == nullptr || attributes == notMadeYet())
        return XN_ER_NOENT;
    return attributes->removeEntry(i_Name);
}

Attributes* Node::copyAttributes(Attributes const* i_Source)
{
    // A set not made yet stays so in the copy.
    if (i_Source == nullptr)
        return nullptr;
    if (i_Source == notMadeYet())
        return notMadeYet();
    std::unique_ptr<Attributes> copy(new Attributes(i_Source->m_BlockSize));
    String const zero = String::valueOf(0);
    String key;
    String value;
    int const rows = i_Source->m_Keys.m_NoOfEntries;
    for (int i = 0; i < rows; ++i)
    {
        i_Source->getEntry(i, key, value);
        copy->addEntry(key, value, zero);
    }
    return copy.release();
}

void Node::appendChildCopies(Node const& i_Source, Node& io_Copy)
{
    if (i_Source.m_Children.empty())
        return;
    struct Pending
    {
        Node const* source;
        std::list<Node*>::const_iterator next;
        Node* copy;
    };
    std::vector<Pending> pending{{&i_Source, i_Source.m_Children.begin(), &io_Copy}};
    while (!pending.empty())
    {
        Pending& top = pending.back();
        if (top.next == top.source->m_Children.end())
        {
            pending.pop_back();
            continue;
        }
        Node const* child = *top.next++;
        Node* parent = top.copy;
        bool const element = isElement(*child);
        std::unique_ptr<Node> copy;
        if (element)
        {
            // What Node::clone() makes, without a nested call.
            copy.reset(new Node(child->m_Name, nullptr, child->m_Line, child->m_Column, 0));
            copy->m_Attributes = copyAttributes(child->loadAttributes());
        }
        else
        {
            copy.reset(child->clone());
        }
        parent->addChild(copy.get());
        Node* added = copy.release();
        if (element && !child->m_Children.empty())
            pending.push_back({child, child->m_Children.begin(), added});
    }
}

void Node::deleteContent() noexcept
{
    // A child whose destructor is Node's own first hands its children up into
    // this list, right before itself; so every node still goes after its
    // descendants, in the order of a recursive walk, with no stack at all.
    std::list<Node*>* spare = nullptr;
    if (!m_Children.empty())
    {
        spare = t_SpareCells.getContent().m_Cells;
        if (spare == nullptr)
            spare = makeSpareCells();
    }
    auto it = m_Children.begin();
    while (it != m_Children.end())
    {
        Node* child = *it;
        if (child != nullptr && !child->m_Children.empty() && hasPlainDestructor(*child))
        {
            auto first = child->m_Children.begin();
            m_Children.splice(it, child->m_Children);
            it = first;
            continue;
        }
        if (spare != nullptr && spare->size() < KEPT_CELLS)
        {
            // The child leaves the list as erase() would take it out.
            auto const next = std::next(it);
            spare->splice(spare->begin(), m_Children, it);
            it = next;
        }
        else
        {
            it = m_Children.erase(it);
        }
        delete child;
    }
    m_NoOfChildren = 0;
    if (m_Attributes != notMadeYet())
        delete m_Attributes;
    m_Attributes = nullptr;
}

// Names are escaped from the String itself: the road through its narrow form
// and back gives the very same characters, and skips making the narrow form.
void Node::writeStartTag(UTF8XMLEncoding::Output& o_Out, int i_Indent,
                         Attributes const* i_Added) const
{
    writeIndent(o_Out, i_Indent);
    o_Out.markup("<");
    writeEscaped(o_Out, m_Name);
    if (i_Added != nullptr)
        writeAddedAttributes(o_Out, *i_Added);
    Attributes const* const attributes = findAttributes();
    if (attributes == nullptr)
        return;
    // The rows are read straight from the pools, in order, instead of being
    // copied out one by one; a value column shorter than the keys leaves the
    // value before, as getEntry does.
    StringVector const& keys = attributes->m_Keys;
    StringVector const& values = attributes->m_Values;
    wchar_t const* nextKey = keys.m_Data;
    wchar_t const* nextValue = values.m_Data;
    wchar_t const* value = L"";
    std::size_t valueLength = 0;
    for (int i = 0; i < keys.m_NoOfEntries; ++i)
    {
        wchar_t const* const key = nextKey;
        std::size_t const keyLength = std::wcslen(key);
        nextKey += keyLength + 1;
        if (i < values.m_NoOfEntries)
        {
            value = nextValue;
            valueLength = std::wcslen(value);
            nextValue += valueLength + 1;
        }
        o_Out.markup(" ");
        o_Out.escaped(key, keyLength);
        o_Out.markup("=\"");
        o_Out.escaped(value, valueLength);
        o_Out.markup("\"");
    }
}

// The few rows a caller adds to a root, read the plain way.
void Node::writeAddedAttributes(UTF8XMLEncoding::Output& o_Out, Attributes const& i_Added)
{
    String key;
    String value;
    for (int i = 0; i < i_Added.m_Keys.m_NoOfEntries; ++i)
    {
        i_Added.getEntry(i, key, value);
        o_Out.markup(" ");
        writeEscaped(o_Out, key);
        o_Out.markup("=\"");
        writeEscaped(o_Out, value);
        o_Out.markup("\"");
    }
}

void Node::writeEndTag(UTF8XMLEncoding::Output& o_Out, int i_Indent, bool i_LineFeed) const
{
    writeIndent(o_Out, i_Indent);
    o_Out.markup("</");
    writeEscaped(o_Out, m_Name);
    if (i_LineFeed)
        o_Out.markup(">\n");
    else
        o_Out.markup(">");
}

// A text read back from pretty output holds the line feeds that layout
// added; written as references, they would change the bytes on every pass.
void Node::writeTextKeepingLineFeeds(UTF8XMLEncoding::Output& o_Out, String const& i_Text)
{
    wchar_t const* chars = i_Text.getChars();
    wchar_t const* const end = chars + i_Text.length();
    while (true)
    {
        wchar_t const* lineEnd = std::find(chars, end, L'\n');
        o_Out.escaped(chars, static_cast<std::size_t>(lineEnd - chars));
        if (lineEnd == end)
            return;
        o_Out.markup("\n");
        chars = lineEnd + 1;
    }
}

int Node::toXML(std::ostream& o_Out, int i_Indent) const
{
    return writeLaidOut(o_Out, i_Indent, WriteOptions());
}

int Node::toXML(std::ostream& o_Out, int i_Indent, WriteOptions const& i_Options) const
{
    if (getType() != TYPE_TEXT)
        return writeLaidOut(o_Out, i_Indent, i_Options);
    if (typeid(*this) != typeid(TextNode) || i_Options.m_Layout != WriteOptions::PRETTY)
        return toXML(o_Out, i_Indent);
    UTF8XMLEncoding::Output output(o_Out);
    writeTextKeepingLineFeeds(output, m_Name);
    output.flush();
    return 0;
}

namespace
{

// Appends what a stream writes to a string.
class AppendingBuffer : public std::streambuf
{
public:
    explicit AppendingBuffer(std::string& o_Text) : m_Text(o_Text) {}

protected:
    int_type overflow(int_type i_Char) override
    {
        if (!traits_type::eq_int_type(i_Char, traits_type::eof()))
            m_Text.push_back(traits_type::to_char_type(i_Char));
        return traits_type::not_eof(i_Char);
    }
    std::streamsize xsputn(char const* i_Bytes, std::streamsize i_Count) override
    {
        m_Text.append(i_Bytes, static_cast<std::size_t>(i_Count));
        return i_Count;
    }

private:
    std::string& m_Text;
};

} // namespace

int Node::appendXML(std::string& o_Out, int i_Indent, WriteOptions const& i_Options) const
{
    AppendingBuffer buffer(o_Out);
    std::ostream out(&buffer);
    return toXML(out, i_Indent, i_Options);
}

// A text that writes no character counts as none. What a node of another
// class writes is its own toXML's affair, so it always counts.
inline Node::Shown Node::shownChildren(bool i_TextMatters) const
{
    Shown shown = SHOWS_NOTHING;
    for (Node const* child : m_Children)
    {
        // The first character of a name or text nearly always decides, and
        // costs less than the class.
        String const& name = child->m_Name;
        if (xmltools::escapesToNothing(name.getChars(), static_cast<std::size_t>(name.length())) &&
            typeid(*child) == typeid(TextNode))
            continue;
        if (!i_TextMatters || child->getType() == TYPE_TEXT)
            return SHOWS_TEXT;
        shown = SHOWS_ELEMENTS;
    }
    return shown;
}

int Node::writeLaidOut(std::ostream& o_Out, int i_Indent, WriteOptions const& i_Options) const
{
    // Where an element stands decides its layout: among indented lines, on
    // a line of its own (pretty), or inside text, where nothing is added.
    enum Place
    {
        INDENTED,
        OWN_LINE,
        IN_TEXT
    };
    // Element children of exactly the class Node are written in this loop,
    // one entry per open element; every other child through its own toXML().
    struct OpenElement
    {
        Node const* node;
        std::list<Node*>::const_iterator next;
        int indent;
        Place childPlace;
        int endIndent; // before the end tag; 0: none
        bool endLineFeed;
    };
    bool const pretty = i_Options.m_Layout == WriteOptions::PRETTY;
    std::vector<OpenElement> open;
    // The pieces of many elements and texts go out together, one sputn a slice.
    // The slice lives on the heap: a chain of nodes of other classes nests one
    // walk per node, and the call stack must not carry a slice for each.
    SliceHolder slice(o_Out);
    UTF8XMLEncoding::Output& output = slice.get();
    int result = 0;
    Node const* element = this;
    int indent = i_Indent;
    Place place = i_Options.m_Layout == WriteOptions::INDENT ? INDENTED
                  : pretty                                   ? OWN_LINE
                                                             : IN_TEXT;
    while (element != nullptr)
    {
        element->writeStartTag(output, place == IN_TEXT ? 0 : indent,
                               element == this ? i_Options.m_RootAttributes : nullptr);
        // The indented layout takes every child as it stands; the others
        // promise a fixed point, and a text that writes no character is not
        // there when their output is read back.
        Shown const shown = place != INDENTED ? element->shownChildren(place == OWN_LINE)
                            : element->m_Children.empty() ? SHOWS_NOTHING
                                                          : SHOWS_TEXT;
        if (shown == SHOWS_NOTHING)
        {
            if (place == OWN_LINE)
                output.markup("/>\n");
            else
                output.markup("/>");
        }
        else
        {
            OpenElement entry{element, element->m_Children.begin(), indent, IN_TEXT, 0, false};
            if (place == INDENTED)
            {
                // The first child alone chooses the layout of the whole element.
                bool const textFirst = element->m_Children.front()->getType() == TYPE_TEXT;
                entry.childPlace = INDENTED;
                entry.endIndent = textFirst ? 0 : indent;
                entry.endLineFeed = true;
                if (textFirst)
                    output.markup(">");
                else
                    output.markup(">\n");
            }
            else if (place == OWN_LINE && shown == SHOWS_ELEMENTS && !preservesSpace(*element))
            {
                entry.childPlace = OWN_LINE;
                entry.endIndent = indent;
                entry.endLineFeed = true;
                output.markup(">\n");
            }
            else
            {
                entry.endLineFeed = place == OWN_LINE;
                output.markup(">");
            }
            // Records nest a few levels: one allocation instead of one per doubling.
            if (open.capacity() == 0)
                open.reserve(16);
            open.push_back(entry);
        }
        element = nullptr;
        while (element == nullptr && !open.empty())
        {
            OpenElement& top = open.back();
            if (result == 0 && top.next != top.node->m_Children.end())
            {
                Node const* child = *top.next++;
                if (isElement(*child))
                {
                    element = child;
                    indent = top.indent + 1;
                    place = top.childPlace;
                }
                else if (typeid(*child) == typeid(TextNode))
                {
                    // What TextNode::toXML writes, without a slice of its own.
                    if (pretty)
                        writeTextKeepingLineFeeds(output, child->m_Name);
                    else
                        writeEscaped(output, child->m_Name);
                }
                else
                {
                    output.flush();
                    result = child->toXML(o_Out, top.indent + 1);
                }
            }
            else
            {
                // A non-zero result stops the further children, but every
                // open element is still closed.
                top.node->writeEndTag(output, top.endIndent, top.endLineFeed);
                open.pop_back();
            }
        }
    }
    output.flush();
    return result;
}

void Node::dump(int i_Indent, bool i_Recursive) const
{
    struct OpenNode
    {
        Node const* node;
        std::list<Node*>::const_iterator next;
        int indent;
    };
    std::vector<OpenNode> open;
    Node const* node = this;
    int indent = i_Indent;
    while (node != nullptr)
    {
        dumpIndent(indent);
        std::cout << static_cast<char const*>(node->m_Name) << std::endl << std::flush;
        dumpIndent(indent);
        std::cout << "{" << std::endl;
        Attributes const* attributes = node->findAttributes();
        int const rows = attributes == nullptr ? 0 : attributes->m_Keys.m_NoOfEntries;
        if (rows <= 0)
        {
            dumpIndent(indent + 1);
            std::cout << "<no attributes>" << std::endl;
        }
        String key;
        String value;
        for (int i = 0; i < rows; ++i)
        {
            attributes->getEntry(i, key, value);
            dumpIndent(indent + 1);
            std::cout << static_cast<char const*>(key) << "=" << static_cast<char const*>(value)
                      << std::endl
                      << std::flush;
        }
        bool opened = false;
        if (node->m_Children.empty())
        {
            dumpIndent(indent + 1);
            std::cout << "<no children>" << std::endl;
        }
        else if (i_Recursive)
        {
            open.push_back({node, node->m_Children.begin(), indent});
            opened = true;
        }
        else
        {
            dumpIndent(indent + 1);
            std::cout << node->m_Children.size() << " children" << std::endl;
        }
        if (!opened)
        {
            dumpIndent(indent);
            std::cout << "}" << std::endl;
        }
        node = nullptr;
        while (node == nullptr && !open.empty())
        {
            OpenNode& top = open.back();
            if (top.next != top.node->m_Children.end())
            {
                node = *top.next++;
                indent = top.indent + 1;
            }
            else
            {
                dumpIndent(top.indent);
                std::cout << "}" << std::endl;
                open.pop_back();
            }
        }
    }
}
