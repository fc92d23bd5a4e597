// Reads a document at depth 1 twice, once pushed to a sink and once pulled
// from a RecordReader, writes every record with toXML and checks that both
// roads give the same text. It also builds nodes of its own, so that the
// library's allocator and its classes' type information serve code outside it.
#include <xmlnodes/Node.h>
#include <xmlnodes/NodeReader.h>
#include <xmlnodes/NodeSink.h>
#include <xmlnodes/RecordReader.h>
#include <xmlnodes/ResultCodes.h>
#include <xmlnodes/TextNode.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The text nodes under i_Node, found by their class and by their type code:
// the two agree only if the type information of the library's classes is
// the application's too.
void countTexts(Node const& i_Node, long& io_ByClass, long& io_ByType)
{
    for (Node const* child : i_Node.getChildren())
    {
        io_ByClass += dynamic_cast<TextNode const*>(child) != nullptr ? 1 : 0;
        io_ByType += child->getType() == 1 ? 1 : 0;
        countTexts(*child, io_ByClass, io_ByType);
    }
}

std::string written(Node const& i_Node)
{
    std::ostringstream out;
    i_Node.toXML(out, 0);
    return out.str();
}

class Collector : public NodeSink
{
public:
    void onNode(Node* i_Node) override
    {
        std::unique_ptr<Node> const record(i_Node);
        m_Records.push_back(written(*record));
        countTexts(*record, m_TextsByClass, m_TextsByType);
    }
    void onWarning(String const& i_Message, int i_Line) override { report(i_Message, i_Line); }
    void onError(String const& i_Message, int i_Line) override { report(i_Message, i_Line); }
    void onFatalError(String const& i_Message, int i_Line) override { report(i_Message, i_Line); }

    std::vector<std::string> m_Records;
    long m_TextsByClass = 0;
    long m_TextsByType = 0;
    long m_Diagnostics = 0;

private:
    void report(String const& i_Message, int i_Line)
    {
        std::fprintf(stderr, "line %d: %s\n", i_Line, static_cast<char const*>(i_Message));
        ++m_Diagnostics;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: consumer DOCUMENT\n");
        return 2;
    }
    Collector collector;
    NodeReader reader(collector);
    int const pushed = reader.process(argv[1], 1);

    RecordReader records(argv[1], 1);
    std::size_t same = 0;
    std::size_t pulled = 0;
    while (std::unique_ptr<Node> record = records.next())
    {
        if (pulled < collector.m_Records.size() && written(*record) == collector.m_Records[pulled])
            ++same;
        ++pulled;
    }

    // A tree of the application's own, deleted by it.
    std::unique_ptr<Node> own(new Node("note", nullptr, 0, 0, 0));
    own->setAttribute("by", "consumer");
    own->addChild(new TextNode(String("written here"), 0, 0, 0));

    std::printf("pushed %zu records, result %d, %ld diagnostics\n", collector.m_Records.size(),
                pushed, collector.m_Diagnostics);
    std::printf("text nodes: %ld by class, %ld by type\n", collector.m_TextsByClass,
                collector.m_TextsByType);
    std::printf("pulled %zu records, %zu written alike, result %d\n", pulled, same,
                records.getResult());
    std::printf("%s", written(*own).c_str());
    bool const agree =
        collector.m_TextsByClass == collector.m_TextsByType && collector.m_TextsByClass > 0;
    return pushed == XN_OK && records.getResult() == XN_OK && same == pulled &&
                   pulled == collector.m_Records.size() && agree
               ? 0
               : 1;
}
