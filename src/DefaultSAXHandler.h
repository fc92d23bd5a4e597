#ifndef XMLNODES_DEFAULTSAXHANDLER_H
#define XMLNODES_DEFAULTSAXHANDLER_H

#include "Attributes.h"
#include "NamespaceScope.h"
#include "NodeSink.h"
#include "NodeStack.h"
#include "SAXHandler.h"
#include "TextNode.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <memory>
#include <string>
#include <vector>

// Builds node trees from the events of one parse and hands each subtree whose
// root stands at the skip depth (the root element has depth 0) to the sink when
// that root closes. Of the elements above the skip depth, the open ones are
// kept without children (getAncestors); text whose innermost element was not
// built is dropped. Diagnostics go to the sink.
class XMLNODES_API DefaultSAXHandler : public SAXHandler
{
public:
    // Aborts on "m_SkipDepth >= 0" when i_SkipDepth is negative.
    DefaultSAXHandler(NodeSink& i_Sink, int i_SkipDepth);
    // Deletes the unfinished subtree that a parse stopped early left behind;
    // it never reached the sink.
    virtual ~DefaultSAXHandler();
    DefaultSAXHandler(DefaultSAXHandler const&) = delete;
    DefaultSAXHandler& operator=(DefaultSAXHandler const&) = delete;

    // The fatal error of a document that ends while elements are still open.
    static constexpr wchar_t const* INCONSISTENT_DEPTH =
        L"Malformed XML: inconsistent depth at end of document";

    // Does nothing.
    void onStartDocument() override;
    // Reports INCONSISTENT_DEPTH (line 0) to the sink when elements are still open.
    void onEndDocument() override;
    // Builds a node at or below the skip depth, taking i_Attributes; above it
    // keeps the element as an ancestor.
    void onStartElement(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
                        unsigned long i_Column, long i_SequenceNo) override;
    // Closes the innermost element; a root at the skip depth goes to the sink,
    // which owns it from then on. The name is not looked at.
    void onEndElement(String const& i_Name) override;
    // Appends a text node to the innermost built element, if there is one.
    void onCharacters(String const& i_Text, unsigned long i_Line, unsigned long i_Column,
                      long i_SequenceNo) override;
    // The same, taking the text into the node; in a subclass, which may watch
    // the texts, onCharacters is called instead.
    void takeCharacters(String& io_Text, unsigned long i_Line, unsigned long i_Column,
                        long i_SequenceNo) override;
    // Whether the text that starts now goes into a node; always true in a
    // subclass, which may watch the texts.
    bool keepsCharacters() const override;
    // Passed on to the sink unchanged.
    void onWarning(String const& i_Message, int i_Line) override;
    void onError(String const& i_Message, int i_Line) override;
    void onFatalError(String const& i_Message, int i_Line) override;
    // Passed on to the sink's onDiagnostic, column and setting with it; in a
    // subclass, which may watch the three above, the one of them for the
    // kind is called instead.
    void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                      int i_Setting) override;

    // The open elements above the skip depth, root first, with name,
    // attributes and position numbers and no children; owned by the handler.
    // During onNode they are the subtree's ancestors.
    std::vector<Node const*> const& getAncestors() const { return m_Ancestors; }
    // The namespace bindings in force inside the last of getAncestors(), one
    // level per ancestor, owned by the handler and valid while they are. Kept
    // level by level, so it costs each ancestor's declarations once.
    NamespaceScope const& getNamespaceScope() const;

private:
    static Attributes* keptSet(std::unique_ptr<Attributes>& io_Attributes);
    Node* textParent() const;
    static void addText(Node& io_Parent, TextNode* i_Text);
    // Hands a finished subtree to the sink, through prepare() where it prepares.
    void deliver(Node* i_Node);

protected:
    int m_Depth;       // open elements, built or not
    NodeStack m_Stack; // the open built elements, innermost on top
    NodeSink& m_Sink;
    int m_SkipDepth;
    std::vector<Node const*> m_Ancestors;
    // The declarations of the first getLevels() ancestors; the others enter
    // when it is asked for, so that a parse nobody asks pays nothing.
    mutable NamespaceScope m_Scope;
    bool m_Prepares; // the sink's prepares(), asked once
    // What prepare() made of the last subtree: its memory kept for the next.
    std::string m_Prepared;
};

#endif
