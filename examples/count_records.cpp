// Prints one attribute of every record of a document (each child of its root
// element) and counts the records. Each record is freed as soon as it is
// seen, so a document of any size runs in little memory.
// Usage: count_records PATH ATTRIBUTE, e.g. count_records books.xml id
#include <xmlnodes/Node.h>
#include <xmlnodes/NodeReader.h>
#include <xmlnodes/ResultCodes.h>

#include <cstdio>

class RecordPrinter : public NodeSink
{
public:
    explicit RecordPrinter(char const* i_Attribute) : m_Attribute(i_Attribute) {}

    void onNode(Node* i_Node) override // the sink owns every record it is given
    {
        String value; // stays empty when the record has no such attribute
        i_Node->getAttributes()->getEntry(m_Attribute, value);
        std::printf("%s %s\n", static_cast<char const*>(i_Node->getName()),
                    static_cast<char const*>(value));
        ++m_Records;
        delete i_Node;
    }
    void onWarning(String const& i_Text, int i_Line) override { report(i_Text, i_Line); }
    void onError(String const& i_Text, int i_Line) override { report(i_Text, i_Line); }
    void onFatalError(String const& i_Text, int i_Line) override { report(i_Text, i_Line); }
    void report(String const& i_Text, int i_Line)
    {
        std::fprintf(stderr, "line %d: %s\n", i_Line, static_cast<char const*>(i_Text));
    }

    String m_Attribute;
    long m_Records = 0;
};

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: count_records PATH ATTRIBUTE\n");
        return 2;
    }
    RecordPrinter printer(argv[2]);
    NodeReader reader(printer);
    int result = reader.process(argv[1], 1); // depth 1: the children of the root element
    std::printf("%ld records\n", printer.m_Records);
    if (result != XN_OK)
        std::fprintf(stderr, "parse failed: %d, %s\n", result, xmlNodesResultText(result));
    return result != XN_OK ? 3 : reader.m_ErrorCount > 0 ? 1 : 0;
}
