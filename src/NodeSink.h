#ifndef XMLNODES_NODESINK_H
#define XMLNODES_NODESINK_H

#include "ParserSettings.h"
#include "String.h"
#include "XmlNodesExport.h"

#include <string>
#include <vector>

class NamespaceScope;
class Node;

// Passes a diagnostic on to the one of io_Receiver's onWarning, onError and
// onFatalError that i_Kind (a DiagnosticKind) names: what a sink or a handler does with
// a diagnostic when it wants no more of it than those three take.
template <class Receiver>
void passDiagnosticOn(Receiver& io_Receiver, int i_Kind, String const& i_Message, int i_Line)
{
    if (i_Kind == DIAGNOSTIC_WARNING)
        io_Receiver.onWarning(i_Message, i_Line);
    else if (i_Kind == DIAGNOSTIC_ERROR)
        io_Receiver.onError(i_Message, i_Line);
    else
        io_Receiver.onFatalError(i_Message, i_Line);
}

// Implemented by the application: receives each finished subtree and the
// diagnostics of a parse.
class XMLNODES_API NodeSink
{
public:
    // The root of a finished subtree at the skip depth, with a null parent;
    // the sink owns it and its subtree from this call on.
    virtual void onNode(Node* i_Node) = 0;
    // A warning of the parse, with its text and line.
    virtual void onWarning(String const& i_Message, int i_Line) = 0;
    // An error of the parse.
    virtual void onError(String const& i_Message, int i_Line) = 0;
    // A fatal error of the parse, or an inconsistent depth at the end (line 0).
    virtual void onFatalError(String const& i_Message, int i_Line) = 0;
    // Every diagnostic of a single parse comes here first, with what the
    // three above leave out: i_Kind, a DiagnosticKind (0 warning, 1 error, 2
    // fatal error), the column (0 where there is none) and, when a setting refused the document,
    // which one (XmlNodesSetting in ParserSettings.h; XN_SETTING_NONE
    // otherwise). Passes it on to onWarning, onError or onFatalError unless
    // overridden, so a sink that needs neither overrides nothing.
    virtual void onDiagnostic(int i_Kind, String const& i_Message, int i_Line, int i_Column,
                              int i_Setting)
    {
        static_cast<void>(i_Column);
        static_cast<void>(i_Setting);
        passDiagnosticOn(*this, i_Kind, i_Message, i_Line);
    }

    // Work on each subtree that needs no other subtree (writing it, turning it
    // into another format) can run where the subtree is built: a sink that
    // returns true here, asked once as each parse begins, gets every subtree
    // in two steps, prepare() and then onPrepared(), in place of onNode().
    virtual bool prepares() const { return false; }
    // Where prepares(): the work on i_Node alone, with i_Ancestors and i_Scope
    // what NodeReader::getAncestors() and getNamespaceScope() give during
    // onNode; what it appends to o_Prepared comes to onPrepared() with the
    // subtree. A document read in pieces (m_Threads) calls it on the worker
    // that built the subtree, on several workers at once and in no set order,
    // before the subtree's sequence numbers are final (all else is as onNode
    // gets it), and also for subtrees past a stop or a fatal error, which are
    // never delivered; the single parse calls it just before onPrepared().
    // Returns false when the subtree itself is needed no more: it is deleted
    // there, and onPrepared() gets null in its place. An exception it throws
    // ends the parse with -1005 (XN_ER_EXCEPTION) after the subtrees before.
    virtual bool prepare(Node const& i_Node, std::vector<Node const*> const& i_Ancestors,
                         NamespaceScope const& i_Scope, std::string& o_Prepared)
    {
        static_cast<void>(i_Node);
        static_cast<void>(i_Ancestors);
        static_cast<void>(i_Scope);
        static_cast<void>(o_Prepared);
        return true;
    }
    // Where prepares(): in document order, the subtree (owned from this call
    // on; null where prepare() returned false) and what prepare() made for it.
    // Passes the subtree to onNode() unless overridden.
    virtual void onPrepared(Node* i_Node, std::string& io_Prepared)
    {
        static_cast<void>(io_Prepared);
        if (i_Node != nullptr)
            onNode(i_Node);
    }
    virtual ~NodeSink() = default;
};

// A NodeSink or SAXHandler (Receiver) that takes every diagnostic in
// onDiagnostic: the three plain operations, which a parse calls only where it
// has neither column nor setting to give, come there with both 0.
template <class Receiver> class DiagnosticsInOne : public Receiver
{
public:
    using Receiver::Receiver;
    void onWarning(String const& i_Message, int i_Line) override
    {
        this->onDiagnostic(DIAGNOSTIC_WARNING, i_Message, i_Line, 0, XN_SETTING_NONE);
    }
    void onError(String const& i_Message, int i_Line) override
    {
        this->onDiagnostic(DIAGNOSTIC_ERROR, i_Message, i_Line, 0, XN_SETTING_NONE);
    }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        this->onDiagnostic(DIAGNOSTIC_FATAL_ERROR, i_Message, i_Line, 0, XN_SETTING_NONE);
    }
};

#endif
