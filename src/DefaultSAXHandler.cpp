/*
 * Turns the events of one parse into node trees and passes each to the sink when its root closes.
 * The depth of an element against m_SkipDepth decides its way: above it goes to m_Ancestors,
 * otherwise onto m_Stack and under the node below it. A start event reads m_Depth before raising
 * it and an end event after lowering it, so both see the element's own depth. A child belongs to
 * its parent, so only the bottom node of the stack is owned by the handler itself.
 */
#include "DefaultSAXHandler.h"

#include "Node.h"
#include "SubtreeDepth.h"

#include "Precondition.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

// The sink is held by reference and must outlive the handler. It is asked prepares() here, so it
// must be able to answer before the first event.
DefaultSAXHandler::DefaultSAXHandler(NodeSink& i_Sink, int i_SkipDepth)
    : m_Depth(0), m_Sink(i_Sink), m_SkipDepth(i_SkipDepth), m_Prepares(i_Sink.prepares())
{
    XMLNODES_REQUIRE(m_SkipDepth >= 0);
}

DefaultSAXHandler::~DefaultSAXHandler()
{
    // Every open node but the bottom one belongs to the node below it, so
    // deleting the bottom one releases them all.
    Node* bottom = nullptr;
    while (Node* node = m_Stack.pop())
        bottom = node;
    // Null when no subtree was open, which delete accepts.
    delete bottom;
    for (Node const* ancestor : m_Ancestors)
        delete ancestor;
}

void DefaultSAXHandler::onStartDocument() {}

void DefaultSAXHandler::onEndDocument()
{
    if (m_Depth != 0)
        m_Sink.onFatalError(String(DefaultSAXHandler::INCONSISTENT_DEPTH), 0);
}

// Takes ownership of i_Attributes, which must not be null, as keptSet reads through it. With skip
// depth 1, the root element (depth 0) becomes an ancestor, its child (depth 1) finds the stack
// empty and starts a subtree, and a grandchild (depth 2) is added to that child.
void DefaultSAXHandler::onStartElement(String const& i_Name, Attributes* i_Attributes,
                                       unsigned long i_Line, unsigned long i_Column,
                                       long i_SequenceNo)
{
    std::unique_ptr<Attributes> attributes(i_Attributes);
    if (SubtreeDepth::placeOf(m_Depth, m_SkipDepth) != SubtreeDepth::ABOVE)
    {
        std::unique_ptr<Node> node(
            new Node(i_Name, keptSet(attributes), i_Line, i_Column, i_SequenceNo));
        // Released only once the node exists: if making it throws, the set is still freed here.
        // After keptSet dropped the set this does nothing.
        attributes.release();
        Node* const parent = m_Stack.top();
        if (parent != nullptr)
        {
            node->setParent(parent);
            parent->addChild(node.get());
            // The parent owns the node since addChild, so it is released before the push; a push
            // that throws must not delete it a second time.
            m_Stack.push(node.release());
        }
        else
        {
            // Nobody else owns a subtree's root yet, so here the push comes first and the release
            // after it.
            m_Stack.push(node.get());
            node.release();
        }
    }
    else
    {
        std::unique_ptr<Node> ancestor(
            new Node(i_Name, keptSet(attributes), i_Line, i_Column, i_SequenceNo));
        attributes.release();
        m_Ancestors.push_back(ancestor.get());
        ancestor.release();
    }
    ++m_Depth;
}

void DefaultSAXHandler::onEndElement(String const&)
{
    // With skip depth 1, closing a child of the root lowers 2 to 1 and delivers it; closing the
    // root lowers 1 to 0 and drops the ancestor.
    --m_Depth;
    // Inside a subtree the popped node belongs to its parent; above the skip
    // depth the stack is empty and the pop yields null.
    Node* const node = m_Stack.pop();
    SubtreeDepth::Place const place = SubtreeDepth::placeOf(m_Depth, m_SkipDepth);
    if (place == SubtreeDepth::ROOT && node != nullptr)
        deliver(node);
    if (place == SubtreeDepth::ABOVE && !m_Ancestors.empty())
    {
        // The scope may lag behind the ancestors. With three ancestors and two levels entered, the
        // innermost has no level to leave. This comes before the delete, as the level was made
        // from that ancestor's attributes.
        if (m_Scope.getLevels() == m_Ancestors.size())
            m_Scope.leave();
        delete m_Ancestors.back();
        m_Ancestors.pop_back();
    }
}

void DefaultSAXHandler::deliver(Node* i_Node)
{
    if (!m_Prepares)
    {
        m_Sink.onNode(i_Node);
        return;
    }
    // Owned here while prepare() runs, so that an exception frees the subtree.
    std::unique_ptr<Node> node(i_Node);
    m_Prepared.clear();
    // When prepare() returns false the subtree is deleted at once, and the sink gets a null node
    // along with m_Prepared.
    if (!m_Sink.prepare(*node, getAncestors(), getNamespaceScope(), m_Prepared))
        node.reset();
    m_Sink.onPrepared(node.release(), m_Prepared);
}

NamespaceScope const& DefaultSAXHandler::getNamespaceScope() const
{
    // Enters just the missing levels, outermost first: with one level and three ancestors, those
    // at index 1 and 2.
    while (m_Scope.getLevels() < m_Ancestors.size())
        m_Scope.enter(m_Ancestors[m_Scope.getLevels()]->findAttributes());
    return m_Scope;
}

void DefaultSAXHandler::onCharacters(String const& i_Text, unsigned long i_Line,
                                     unsigned long i_Column, long i_SequenceNo)
{
    if (Node* const parent = textParent())
        addText(*parent, new TextNode(i_Text, i_Line, i_Column, i_SequenceNo));
}

void DefaultSAXHandler::takeCharacters(String& io_Text, unsigned long i_Line,
                                       unsigned long i_Column, long i_SequenceNo)
{
    // Only the exact class moves the text out; when no node is built, io_Text stays as it was.
    if (typeid(*this) != typeid(DefaultSAXHandler))
        onCharacters(io_Text, i_Line, i_Column, i_SequenceNo);
    else if (Node* const parent = textParent())
        addText(*parent, new TextNode(std::move(io_Text), i_Line, i_Column, i_SequenceNo));
}

bool DefaultSAXHandler::keepsCharacters() const
{
    // Must use the same test as textParent, or text would be skipped that a node should hold.
    return SubtreeDepth::holdsText(m_Depth, m_SkipDepth) ||
           typeid(*this) != typeid(DefaultSAXHandler);
}

// The set a node keeps: an empty one as the parser makes it is dropped, and
// the node makes one when it is asked for (most never are, and an empty set
// is as big as a short name). io_Attributes is then empty.
Attributes* DefaultSAXHandler::keptSet(std::unique_ptr<Attributes>& io_Attributes)
{
    Attributes const& set = *io_Attributes;
    // Only a plain, untouched set with block size 1 counts as fresh; one that differs in any of
    // this is kept, as it may carry something a set made later would lack.
    bool const fresh = set.m_Keys.m_Data == nullptr && set.m_Values.m_Data == nullptr &&
                       set.m_Extras.m_Data == nullptr && set.m_Keys.m_NoOfEntries == 0 &&
                       set.m_Values.m_NoOfEntries == 0 && set.m_Extras.m_NoOfEntries == 0 &&
                       set.m_BlockSize == 1 && typeid(set) == typeid(Attributes);
    if (!fresh)
        return io_Attributes.get();
    io_Attributes.reset();
    return Node::notMadeYet();
}

// The element a text goes into; null when the text is not built.
Node* DefaultSAXHandler::textParent() const
{
    return SubtreeDepth::holdsText(m_Depth, m_SkipDepth) ? m_Stack.top() : nullptr;
}

void DefaultSAXHandler::addText(Node& io_Parent, TextNode* i_Text)
{
    std::unique_ptr<Node> text(i_Text);
    io_Parent.addChild(text.get());
    text.release();
}

void DefaultSAXHandler::onWarning(String const& i_Message, int i_Line)
{
    m_Sink.onWarning(i_Message, i_Line);
}

void DefaultSAXHandler::onError(String const& i_Message, int i_Line)
{
    m_Sink.onError(i_Message, i_Line);
}

void DefaultSAXHandler::onFatalError(String const& i_Message, int i_Line)
{
    m_Sink.onFatalError(i_Message, i_Line);
}

void DefaultSAXHandler::onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                                     int i_Setting)
{
    // Through the base class an override of onWarning, onError or onFatalError sees the
    // diagnostic, but without column and setting, which those three do not take.
    if (typeid(*this) != typeid(DefaultSAXHandler))
        SAXHandler::onDiagnostic(i_Kind, i_Message, i_Line, i_Column, i_Setting);
    else
        m_Sink.onDiagnostic(i_Kind, i_Message, i_Line, i_Column, i_Setting);
}
