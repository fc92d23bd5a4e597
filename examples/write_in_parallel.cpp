// Writes the id and the XML of every record of a document (each child of its
// root element), each record written on the worker thread that built it when
// the document is read in pieces, and printed in document order.
// Usage: write_in_parallel PATH, e.g. write_in_parallel books.xml
#include <xmlnodes/xmlnodes.h>

#include <iostream>
#include <string>
#include <vector>

// Writes the id and the XML of each record on the workers that build them.
class IdsAndXml : public xmlnodes::NodeSink
{
public:
    bool prepares() const override { return true; }
    bool prepare(xmlnodes::Node const& record, std::vector<xmlnodes::Node const*> const&,
                 xmlnodes::NamespaceScope const&, std::string& prepared) override
    {
        // On a worker, several at once: the record, and nothing shared that changes.
        if (wchar_t const* id = record.getAttribute(L"id"))
            prepared += static_cast<char const*>(xmlnodes::String(id));
        prepared += '\n';
        record.appendXML(prepared, 0);
        return false; // needed no more: deleted where it was built
    }
    void onPrepared(xmlnodes::Node*, std::string& prepared) override
    {
        std::cout << prepared; // in document order, on the thread of process()
    }
    void onNode(xmlnodes::Node* record) override { delete record; } // not called here
    void onWarning(xmlnodes::String const&, int) override {}
    void onError(xmlnodes::String const&, int) override {}
    void onFatalError(xmlnodes::String const& message, int line) override
    {
        std::cerr << line << ": " << message << '\n';
    }
};

int main(int argc, char** argv)
{
    IdsAndXml sink;
    xmlnodes::NodeReader reader(sink);
    reader.m_Threads = 8; // the document in pieces, where the result is the same
    int const result = reader.process(argc > 1 ? argv[1] : "orders.xml", 1);
    return result == XN_OK && reader.m_ErrorCount == 0 ? 0 : 1;
}
