/*
 * Turns the calls a NodeSink receives into lines of text, so that a test can compare the order of
 * nodes and messages with a table. The subtrees stay alive beside the log, for a test to look into
 * after the parse.
 */
#ifndef XMLNODES_TESTS_RECORDINGNODESINK_H
#define XMLNODES_TESTS_RECORDINGNODESINK_H

#include "Node.h"
#include "NodeSink.h"

#include "String.h"

#include <memory>
#include <string>
#include <vector>

// Keeps every subtree it receives and writes every call down in order:
// "node NAME", "warning TEXT @LINE", "error ...", "fatal ...".
class RecordingNodeSink : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        // The unique_ptr takes ownership here, so the subtree is deleted with this sink; i_Node
        // stays valid for the getName below.
        nodes.emplace_back(i_Node);
        log.push_back("node " + std::string(static_cast<char const*>(i_Node->getName())));
    }
    void onWarning(String const& i_Message, int i_Line) override
    {
        log.push_back("warning " + text(i_Message, i_Line));
    }
    void onError(String const& i_Message, int i_Line) override
    {
        log.push_back("error " + text(i_Message, i_Line));
    }
    void onFatalError(String const& i_Message, int i_Line) override
    {
        log.push_back("fatal " + text(i_Message, i_Line));
    }

    // The log without the node entries.
    std::vector<std::string> diagnostics() const
    {
        std::vector<std::string> result;
        // The blank belongs to the prefix. The other entries start with "warning ", "error " or
        // "fatal ", so a message that mentions a node is still kept.
        for (std::string const& entry : log)
            if (entry.compare(0, 5, "node ") != 0)
                result.push_back(entry);
        return result;
    }

    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::string> log;

private:
    static std::string text(String const& i_Message, int i_Line)
    {
        return std::string(static_cast<char const*>(i_Message)) + " @" + std::to_string(i_Line);
    }
};

#endif
