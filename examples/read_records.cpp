// Prints one attribute of every record of a document (each child of its root
// element) and counts the records, pulling them one by one from a
// RecordReader. Each record is freed as soon as it is seen, so a document of
// any size runs in little memory. Does what count_records does with a sink.
// Usage: read_records PATH ATTRIBUTE, e.g. read_records books.xml id
#include <xmlnodes/xmlnodes.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: read_records PATH ATTRIBUTE\n");
        return 2;
    }
    xmlnodes::String const attribute(argv[2]);
    xmlnodes::RecordReader reader(argv[1], 1); // depth 1: the children of the root element
    long records = 0;
    while (std::unique_ptr<xmlnodes::Node> record = reader.next())
    {
        wchar_t const* value = record->getAttribute(attribute); // null when absent
        std::printf("%s %s\n", static_cast<char const*>(record->getName()),
                    static_cast<char const*>(xmlnodes::String(value)));
        ++records;
    }
    std::printf("%ld records\n", records);
    for (xmlnodes::Diagnostic const& diagnostic : reader.getDiagnostics())
        std::fprintf(stderr, "line %d: %s\n", diagnostic.m_Line,
                     static_cast<char const*>(diagnostic.m_Message));
    int const result = reader.getResult();
    if (result != XN_OK)
        std::fprintf(stderr, "parse failed: %d, %s\n", result, xmlNodesResultText(result));
    return result != XN_OK ? 3 : reader.m_ErrorCount > 0 ? 1 : 0;
}
