/*
 * Runs named benchmark cases over one XML document and fills a CaseResult with time, events,
 * output bytes and any error. A static table pairs a case's name with a function and an optional
 * setup step; runCase finds the entry, does the setup off the clock, times the function and turns
 * standard exceptions into an error text. The cases for the library under test hand the path to a
 * reader, which drives a handler or sink that counts and disposes of what it gets. The cases for
 * other parsers open the document through DocumentInput and report failures by throwing or by
 * setting the error. Output goes to counting targets instead of a device, except in the cases that
 * run the command-line tool.
 */
#include "cases.h"

#include "Attributes.h"
#include "DocumentSplitter.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "RecordReader.h"
#include "SAXHandler.h"
#include "XercesParser.h"

#include "String.h"

#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <pugixml.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/StdInInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{

// The cases read with white-space-only text dropped, as their figures were
// measured: the library's default now keeps it under xml:space="preserve",
// which looks for that attribute on every element.
constexpr int MEASURED_WHITE_SPACE = ParserSettings::SPACE_DROP;

using Clock = std::chrono::steady_clock;

// Counts what is written and throws it away. The put area makes single
// characters as cheap as with a file stream; bulk writes skip the copy.
class DiscardBuffer : public std::streambuf
{
public:
    // Offers the whole area at once, so a single character costs one store until 65,536 of them
    // have been put.
    DiscardBuffer() { setp(m_Area, m_Area + sizeof m_Area); }
    unsigned long long count() const
    {
        // Adds the characters still waiting in the put area, so a caller gets the full figure
        // without flushing the stream first.
        return m_Count + static_cast<unsigned long long>(pptr() - pbase());
    }

protected:
    int_type overflow(int_type i_Char) override
    {
        // Banks the pending characters before setp moves the put pointer back to the start; the
        // other way round they would be lost from the count. After 65,536 single characters the
        // next one lands here: m_Count becomes 65,536, then 65,537 for the character in hand, and
        // the area is empty again.
        m_Count += static_cast<unsigned long long>(pptr() - pbase());
        setp(m_Area, m_Area + sizeof m_Area);
        // The character that did not fit is counted here and never stored. End-of-file as the
        // argument means there is no character, only a request to make room.
        if (!traits_type::eq_int_type(i_Char, traits_type::eof()))
            ++m_Count;
        // Anything but end-of-file reports success; returning i_Char itself would look like a
        // failure when it is end-of-file.
        return traits_type::not_eof(i_Char);
    }
    std::streamsize xsputn(char const*, std::streamsize i_Count) override
    {
        // Bulk text goes past the put area and leaves its pointers alone. Ten single characters
        // followed by a block of 100 give m_Count 100 and count() 110.
        m_Count += static_cast<unsigned long long>(i_Count);
        return i_Count;
    }

private:
    char m_Area[1 << 16];
    unsigned long long m_Count = 0;
};

// The Xerces serializer's counterpart of DiscardBuffer.
class DiscardTarget : public xercesc::XMLFormatTarget
{
public:
    void writeChars(XMLByte const* const, XMLSize_t const i_Count,
                    xercesc::XMLFormatter* const) override
    {
        m_Count += i_Count;
    }
    unsigned long long m_Count = 0;
};

// The document for the peers, which know no "|command" paths: a command's
// output is read through a pipe, on standard input for Xerces.
class DocumentInput
{
public:
    explicit DocumentInput(std::string const& i_Path) : m_Path(i_Path)
    {
        if (!m_Path.empty() && m_Path[0] == '|')
        {
            // The command starts at once and runs while the object lives; the leading '|' is cut
            // off before the shell sees it. A null result means that the pipe or the process could
            // not be made.
            m_Pipe = popen(m_Path.c_str() + 1, "r");
            if (m_Pipe == nullptr)
                throw std::runtime_error("cannot start " + m_Path.substr(1));
        }
    }
    ~DocumentInput()
    {
        // pclose also waits for the command to end, so the destructor can block. The descriptor
        // from fd() is dead afterwards.
        if (m_Pipe != nullptr)
            pclose(m_Pipe);
    }
    DocumentInput(DocumentInput const&) = delete;
    DocumentInput& operator=(DocumentInput const&) = delete;

    bool isPipe() const { return m_Pipe != nullptr; }
    // Call this only when isPipe() is true, since there is no stream to ask otherwise. The
    // descriptor stays owned by m_Pipe and must not be closed by the caller.
    int fd() const { return fileno(m_Pipe); }
    char const* path() const { return m_Path.c_str(); }

    // A new source for Xerces, owned by the caller.
    xercesc::InputSource* makeXercesSource() const
    {
        if (isPipe())
        {
            // StdInInputSource reads descriptor 0, so the pipe is put in its place. This changes
            // standard input for the whole process, and it stays changed after the case has ended.
            if (dup2(fd(), STDIN_FILENO) < 0)
                throw std::runtime_error("cannot read the pipe on standard input");
            return new xercesc::StdInInputSource();
        }
        // Xerces wants the path in its own character type. The transcoded copy is released below,
        // once the source has taken what it needs from it.
        XMLCh* path = xercesc::XMLString::transcode(m_Path.c_str());
        xercesc::InputSource* source = new xercesc::LocalFileInputSource(path);
        xercesc::XMLString::release(&path);
        return source;
    }

private:
    std::string m_Path;
    std::FILE* m_Pipe = nullptr;
};

// Gives the text in the local code page, or an empty string for null. Xerces must be initialised
// at the time of the call, as its transcoder and its memory manager do the work.
std::string transcode(XMLCh const* i_Text)
{
    char* narrow = xercesc::XMLString::transcode(i_Text);
    std::string result = narrow != nullptr ? narrow : "";
    xercesc::XMLString::release(&narrow);
    return result;
}

// Runs i_Work with Xerces initialised, as the library does for each parse,
// and turns Xerces' exceptions into standard ones while their messages can
// still be transcoded.
template <class Work> void withXerces(Work&& i_Work)
{
    // Must be paired with Terminate on every way out. Parsers, sources and other Xerces objects
    // belong inside i_Work, so that they are destroyed before Terminate takes away what they rest
    // on.
    xercesc::XMLPlatformUtils::Initialize();
    std::string error;
    try
    {
        i_Work();
    }
    catch (xercesc::SAXParseException const& e)
    {
        // The message is copied into a std::string here because the exception must be gone before
        // Terminate runs. Only this type of exception knows a line number.
        error = "line " + std::to_string(e.getLineNumber()) + ": " + transcode(e.getMessage());
    }
    catch (xercesc::XMLException const& e)
    {
        error = transcode(e.getMessage());
    }
    catch (xercesc::DOMException const& e)
    {
        error = transcode(e.getMessage());
    }
    catch (...)
    {
        // Other exceptions, such as the runtime_error of a case, carry nothing of Xerces and can
        // travel on after Terminate.
        xercesc::XMLPlatformUtils::Terminate();
        throw;
    }
    xercesc::XMLPlatformUtils::Terminate();
    // Thrown only after Terminate, from the plain copy, so the caller needs no Xerces to read it.
    if (!error.empty())
        throw std::runtime_error(error);
}

// The settings the library gives its parser by default.
template <class Parser> void configureLikeLibrary(Parser& io_Parser)
{
    // Val_Never is taken from the parser's own class, which lets the one template serve both
    // SAXParser and XercesDOMParser. With validation, namespaces and schemas off, the Xerces cases
    // measure the same kind of parse whichever interface they use.
    io_Parser.setValidationScheme(Parser::Val_Never);
    io_Parser.setLoadExternalDTD(false);
    io_Parser.setDoNamespaces(false);
    io_Parser.setDoSchema(false);
    io_Parser.setValidationSchemaFullChecking(false);
}

// Throws on any diagnostic so that a broken document cannot pass for a fast one.
class StrictErrors : public xercesc::HandlerBase
{
public:
    // HandlerBase ignores warnings and errors by default, so these two are overridden. Its
    // fatalError already throws, which is why that one is left alone.
    void warning(xercesc::SAXParseException const& i_Exception) override { throw i_Exception; }
    void error(xercesc::SAXParseException const& i_Exception) override { throw i_Exception; }
};

enum class SaxMode
{
    Parse,
    Progressive
};

// Shared by the SAX cases. io_Handler gets both the content and the diagnostics, so a handler
// derived from StrictErrors ends the parse at the first complaint; withXerces then turns the
// exception into a runtime_error.
void runXercesSax(DocumentInput const& i_Input, SaxMode i_Mode, xercesc::HandlerBase& io_Handler)
{
    withXerces(
        [&]
        {
            xercesc::SAXParser parser;
            configureLikeLibrary(parser);
            parser.setDocumentHandler(&io_Handler);
            parser.setErrorHandler(&io_Handler);
            // Held inside the callback so that the source, like the parser, is gone before
            // withXerces terminates Xerces.
            std::unique_ptr<xercesc::InputSource> source(i_Input.makeXercesSource());
            if (i_Mode == SaxMode::Parse)
            {
                parser.parse(*source);
            }
            else
            {
                // parseFirst scans the prolog and parseNext then moves on by one piece of markup
                // per call, until it returns false at the end. The token ties the calls to this
                // one scan.
                xercesc::XMLPScanToken token;
                if (parser.parseFirst(*source, token))
                    while (parser.parseNext(token))
                    {
                    }
            }
            // Catches errors that were counted without an exception, as happens with a handler
            // that does not throw.
            if (parser.getErrorCount() != 0)
                throw std::runtime_error("the document has errors");
        });
}

// The price of any front end that hands out wide strings: every name,
// attribute and text becomes a String, and nothing else happens.
class WideStringHandler : public StrictErrors
{
public:
    void startElement(XMLCh const* const i_Name, xercesc::AttributeList& i_Attributes) override
    {
        // Names and values come null-terminated and have to be measured first, whereas
        // characters() is told its length. The measuring is part of the price of this case.
        keep(i_Name, xercesc::XMLString::stringLen(i_Name));
        XMLSize_t const n = i_Attributes.getLength();
        for (XMLSize_t i = 0; i < n; ++i)
        {
            XMLCh const* const name = i_Attributes.getName(i);
            XMLCh const* const value = i_Attributes.getValue(i);
            keep(name, xercesc::XMLString::stringLen(name));
            keep(value, xercesc::XMLString::stringLen(value));
        }
    }
    void endElement(XMLCh const* const i_Name) override
    {
        keep(i_Name, xercesc::XMLString::stringLen(i_Name));
    }
    void characters(XMLCh const* const i_Chars, XMLSize_t const i_Length) override
    {
        keep(i_Chars, i_Length);
    }

    // Counts the strings that were not empty; an attribute with an empty value is converted but
    // adds only its name. The case reports this as its events.
    unsigned long long m_Strings = 0;

private:
    void keep(XMLCh const* i_Text, XMLSize_t i_Length)
    {
        // Clearing keeps the capacity, so after the longest text so far no further allocation is
        // needed for the wide copy, only for the String made from it.
        m_Wide.clear();
        for (XMLSize_t i = 0; i < i_Length; ++i)
        {
            wchar_t c = static_cast<wchar_t>(i_Text[i]);
            // Joins a UTF-16 surrogate pair into one wchar_t, which takes a 32-bit wchar_t. For
            // D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++i steps over
            // the second half. The bound on i + 1 keeps a high surrogate at the end of the text
            // from reading past it; an unpaired half is passed on as it is.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < i_Length && i_Text[i + 1] >= 0xDC00 &&
                i_Text[i + 1] < 0xE000)
                c = static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (i_Text[++i] - 0xDC00));
            m_Wide.push_back(c);
        }
        String const text(m_Wide.data(), static_cast<int>(m_Wide.size()));
        // Asking the finished String for its length ties the count to the object that was built,
        // not to the input.
        m_Strings += text.length() > 0 ? 1 : 0;
    }

    std::wstring m_Wide;
};

// Keeps the first diagnostic of a parse, for a handler or a sink: the
// benchmark documents should have none.
template <class Receiver> class FirstDiagnostic : public Receiver
{
public:
    // The three severities are treated alike: any diagnostic at all makes the case report an
    // error, because checkResult looks only at whether m_Error is empty.
    void onWarning(String const& i_Message, int i_Line) override { keep(i_Message, i_Line); }
    void onError(String const& i_Message, int i_Line) override { keep(i_Message, i_Line); }
    void onFatalError(String const& i_Message, int i_Line) override { keep(i_Message, i_Line); }

    std::string m_Error;

private:
    void keep(String const& i_Message, int i_Line)
    {
        // Later diagnostics are often consequences of the first, so they are dropped. The "line N:
        // " in front keeps m_Error from being empty even when the message is, which the test above
        // relies on.
        if (m_Error.empty())
            m_Error = "line " + std::to_string(i_Line) + ": " + static_cast<char const*>(i_Message);
    }
};

// Counts the events and frees the attribute sets, which belong to the handler.
class CountingHandler : public FirstDiagnostic<SAXHandler>
{
public:
    void onStartDocument() override { ++m_Events; }
    void onEndDocument() override { ++m_Events; }
    void onStartElement(String const&, Attributes* i_Attributes, unsigned long, unsigned long,
                        long) override
    {
        // Ownership came with the call, so leaving this out would leak one set per element.
        // Deleting null is harmless.
        delete i_Attributes;
        ++m_Events;
    }
    void onEndElement(String const&) override { ++m_Events; }
    void onCharacters(String const&, unsigned long, unsigned long, long) override { ++m_Events; }

    unsigned long long m_Events = 0;
};

// The subclasses decide what happens to a node.
class BenchSink : public FirstDiagnostic<NodeSink>
{
public:
    // The base class does not count by itself: a subclass has to raise this for a node it handles.
    // readInPieces reads it through this type, whatever the sink.
    unsigned long long m_Nodes = 0;
};

class DeletingSink : public BenchSink
{
public:
    void onNode(Node* i_Node) override
    {
        // The node belongs to the sink from the moment of the call, so counting and freeing it
        // here keeps memory flat over a long document.
        ++m_Nodes;
        delete i_Node;
    }
};

class WritingSink : public BenchSink
{
public:
    explicit WritingSink(std::ostream& o_Out) : m_Out(o_Out) {}
    void onNode(Node* i_Node) override
    {
        ++m_Nodes;
        // The 1 matches the depth at which the cases using this sink read; caseDepth0Write passes
        // 0 for the same reason. The node must be written before it is deleted.
        i_Node->toXML(m_Out, 1);
        delete i_Node;
    }

private:
    std::ostream& m_Out;
};

// Writes each record where it is built (on the workers of a document read
// in pieces) and drops it there; the reading thread only writes the bytes.
class PreparingSink : public BenchSink
{
public:
    explicit PreparingSink(std::ostream& o_Out) : m_Out(o_Out) {}
    bool prepares() const override { return true; }
    // May run on several worker threads at once, so it touches nothing but its arguments: m_Nodes
    // and m_Out are left to onPrepared. The text is built in o_Prepared, which belongs to this
    // record alone.
    bool prepare(Node const& i_Node, std::vector<Node const*> const&, NamespaceScope const&,
                 std::string& o_Prepared) override
    {
        i_Node.appendXML(o_Prepared, 1);
        // False means that the node is not wanted any more; only the prepared bytes go on to
        // onPrepared.
        return false;
    }
    void onPrepared(Node* i_Node, std::string& io_Prepared) override
    {
        // Frees whatever node comes along with the bytes; null is fine here.
        delete i_Node;
        ++m_Nodes;
        m_Out.write(io_Prepared.data(), static_cast<std::streamsize>(io_Prepared.size()));
    }
    // A node that arrives by this road is dropped without being counted or written, so the figures
    // cover prepared records only.
    void onNode(Node* i_Node) override { delete i_Node; }

private:
    std::ostream& m_Out;
};

// Takes one attribute and one child's text of each record where it is built,
// as the Python case does, and drops the record there; the reading thread
// only adds up what came.
class ExtractingSink : public BenchSink
{
public:
    bool prepares() const override { return true; }
    bool prepare(Node const& i_Node, std::vector<Node const*> const&, NamespaceScope const&,
                 std::string& o_Prepared) override
    {
        // A record without the attribute adds no bytes, since append ignores null.
        append(i_Node.getAttribute(String(L"id")), o_Prepared);
        // Only the first "date" element among the direct children counts; the break ends the
        // search there. Names are compared only for elements, because the type is tested first.
        for (Node const* child : i_Node.getChildren())
            if (child->getType() == Node::TYPE_ELEMENT && child->getName() == String(L"date"))
            {
                String const* const text = child->getText();
                // An element without text gives a null String pointer, which must not be followed;
                // append takes the null instead.
                append(text != nullptr ? text->getChars() : nullptr, o_Prepared);
                break;
            }
        return false;
    }
    void onPrepared(Node* i_Node, std::string& io_Prepared) override
    {
        delete i_Node;
        ++m_Nodes;
        m_Bytes += io_Prepared.size();
    }
    void onNode(Node* i_Node) override { delete i_Node; }

    unsigned long long m_Bytes = 0;

private:
    // Copies the wide characters as raw bytes, with no conversion to UTF-8. Where wchar_t has four
    // bytes, a ten-character date adds 40 bytes, so the output figure of this case cannot be
    // compared with that of the writing cases.
    static void append(wchar_t const* i_Text, std::string& o_Out)
    {
        if (i_Text != nullptr)
            o_Out.append(reinterpret_cast<char const*>(i_Text),
                         std::wcslen(i_Text) * sizeof(wchar_t));
    }
};

// Takes ownership and holds the trees until m_Roots is cleared or the sink dies, so the case can
// walk them after the parse has returned.
class KeepingSink : public BenchSink
{
public:
    void onNode(Node* i_Node) override
    {
        ++m_Nodes;
        m_Roots.emplace_back(i_Node);
    }
    std::vector<std::unique_ptr<Node>> m_Roots;
};

void checkResult(int i_Code, std::string const& i_Error, CaseResult& o_Result)
{
    if (i_Code != 0)
        o_Result.m_Error = "result " + std::to_string(i_Code);
    if (!i_Error.empty())
        o_Result.m_Error += (o_Result.m_Error.empty() ? "" : ", ") + i_Error;
}

// Sets no figures of its own: the time taken is the whole result, and a failure comes out as an
// exception.
void caseSaxParse(std::string const& i_Path, CaseResult&)
{
    DocumentInput input(i_Path);
    StrictErrors handler;
    runXercesSax(input, SaxMode::Parse, handler);
}

// Differs from caseSaxParse only in the mode, so the gap between the two times is the cost of
// stepping through the scan from outside.
void caseSaxProgressive(std::string const& i_Path, CaseResult&)
{
    DocumentInput input(i_Path);
    StrictErrors handler;
    runXercesSax(input, SaxMode::Progressive, handler);
}

void caseSaxWide(std::string const& i_Path, CaseResult& o_Result)
{
    DocumentInput input(i_Path);
    WideStringHandler handler;
    runXercesSax(input, SaxMode::Progressive, handler);
    o_Result.m_Events = handler.m_Strings;
}

void caseFrontEnd(std::string const& i_Path, CaseResult& o_Result)
{
    CountingHandler handler;
    // The parser keeps calling the handler, which is therefore declared first and outlives it. The
    // path goes in unchanged, because the library understands "|command" itself.
    XercesParser parser(handler);
    parser.m_WhiteSpace = MEASURED_WHITE_SPACE;
    int const code = parser.process(String(i_Path.c_str()), nullptr);
    o_Result.m_Events = handler.m_Events;
    checkResult(code, handler.m_Error, o_Result);
}

void caseDepth1Delete(std::string const& i_Path, CaseResult& o_Result)
{
    DeletingSink sink;
    NodeReader reader(sink);
    reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
    int const code = reader.process(String(i_Path.c_str()), 1);
    o_Result.m_Events = sink.m_Nodes;
    checkResult(code, sink.m_Error, o_Result);
}

void caseRecordsDepth1(std::string const& i_Path, CaseResult& o_Result)
{
    RecordReader reader(String(i_Path.c_str()), 1);
    reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
    unsigned long long records = 0;
    // The record lives for one turn of the loop and is deleted before the next is asked for. Null
    // ends the loop after a failure as well as at the end of the document, so getResult and the
    // diagnostics are looked at only afterwards.
    while (std::unique_ptr<Node> record = reader.next())
        ++records;
    o_Result.m_Events = records;
    std::string error;
    if (!reader.getDiagnostics().empty())
    {
        Diagnostic const& first = reader.getDiagnostics().front();
        error = "line " + std::to_string(first.m_Line) + ": " +
                static_cast<char const*>(first.m_Message);
    }
    checkResult(reader.getResult(), error, o_Result);
}

void caseDepth1Write(std::string const& i_Path, CaseResult& o_Result)
{
    DiscardBuffer buffer;
    std::ostream out(&buffer);
    WritingSink sink(out);
    NodeReader reader(sink);
    reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
    int const code = reader.process(String(i_Path.c_str()), 1);
    o_Result.m_Events = sink.m_Nodes;
    // No flush is needed, as count() includes what still sits in the buffer's put area.
    o_Result.m_OutputBytes = buffer.count();
    checkResult(code, sink.m_Error, o_Result);
}

void caseDepth0Write(std::string const& i_Path, CaseResult& o_Result)
{
    DiscardBuffer buffer;
    std::ostream out(&buffer);
    KeepingSink sink;
    NodeReader reader(sink);
    reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
    int const code = reader.process(String(i_Path.c_str()), 0);
    // Nothing is written until the parse is over, so the whole tree is in memory at this point.
    // That is the peak this case is about.
    for (auto const& root : sink.m_Roots)
        root->toXML(out, 0);
    // Frees the trees within the timed call, so their destruction is part of the result.
    sink.m_Roots.clear();
    o_Result.m_Events = sink.m_Nodes;
    o_Result.m_OutputBytes = buffer.count();
    checkResult(code, sink.m_Error, o_Result);
}

// Every attribute of every element read by row and then by name, the tree
// kept whole: what the lookup by key costs on a large attribute set.
void caseDepth0ByName(std::string const& i_Path, CaseResult& o_Result)
{
    KeepingSink sink;
    NodeReader reader(sink);
    reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
    int const code = reader.process(String(i_Path.c_str()), 0);
    // A stack of its own instead of recursion, so a deeply nested document does not use up the
    // call stack. Nodes come off in another order than in the document, which does not matter for
    // a count.
    std::vector<Node const*> open;
    for (auto const& root : sink.m_Roots)
        open.push_back(root.get());
    String key, value, byName;
    while (!open.empty())
    {
        Node const* node = open.back();
        open.pop_back();
        // A node may have no attribute set at all and is then passed over. An attribute counts as
        // an event only when both lookups succeed and agree on the value, so the event count also
        // shows that the lookup by key found the right entry.
        if (Attributes const* attributes = node->getAttributes())
            for (int i = 0; i < attributes->m_Keys.m_NoOfEntries; ++i)
                if (attributes->getEntry(i, key, value) == 0 &&
                    attributes->getEntry(key, byName) == 0 && byName == value)
                    ++o_Result.m_Events;
        std::list<Node*> const* children = nullptr;
        node->getChildren(&children);
        for (Node const* child : *children)
            open.push_back(child);
    }
    checkResult(code, sink.m_Error, o_Result);
}

// Reads i_Path at depth 1 in pieces on i_Threads threads into io_Sink; the
// pieces are BENCH_PIECE bytes when that is set, else the reader's default.
void readInPieces(std::string const& i_Path, int i_Threads, BenchSink& io_Sink,
                  CaseResult& o_Result)
{
    NodeReader reader(io_Sink);
    reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
    // Only a request: the reader may fall back to fewer threads, which is why m_ThreadsUsed is
    // compared with it after the parse.
    reader.m_Threads = i_Threads;
    if (char const* const piece = std::getenv("BENCH_PIECE"))
        reader.m_PieceSize = std::strtoull(piece, nullptr, 10);
    int const code = reader.process(String(i_Path.c_str()), 1);
    o_Result.m_Events = io_Sink.m_Nodes;
    checkResult(code, io_Sink.m_Error, o_Result);
    // A document the parallel parse does not take would pass for a slow one.
    if (o_Result.m_Error.empty() && reader.m_ThreadsUsed != i_Threads)
        o_Result.m_NotApplicable = "the parse in pieces declined the document (read on " +
                                   std::to_string(reader.m_ThreadsUsed) + " thread)";
}

// One document on Threads threads, depth 1, each record deleted.
template <int Threads> void caseParallelDelete(std::string const& i_Path, CaseResult& o_Result)
{
    DeletingSink sink;
    readInPieces(i_Path, Threads, sink, o_Result);
}

// One document on Threads threads, depth 1, each record written by a Sink
// (WritingSink: with toXML in onNode; PreparingSink: where it is built).
template <int Threads, class Sink>
void caseParallelWritten(std::string const& i_Path, CaseResult& o_Result)
{
    DiscardBuffer buffer;
    std::ostream out(&buffer);
    // Any Sink will do that derives from BenchSink and is built from a stream. Buffer, stream and
    // sink are declared in this order so that they go in reverse, none before its user.
    Sink sink(out);
    readInPieces(i_Path, Threads, sink, o_Result);
    o_Result.m_OutputBytes = buffer.count();
}

// One document on Threads threads, depth 1, one attribute and one child's
// text of each record taken where it is built.
template <int Threads> void caseParallelExtract(std::string const& i_Path, CaseResult& o_Result)
{
    ExtractingSink sink;
    readInPieces(i_Path, Threads, sink, o_Result);
    // These are the bytes taken out of the records, not XML written.
    o_Result.m_OutputBytes = sink.m_Bytes;
}

// The document gzipped beside itself, made on the first call and kept: the
// compression is no part of the time of a case.
std::string gzipped(std::string const& i_Path)
{
    std::string const packed = i_Path + ".gz";
    struct stat info;
    // Only the presence of the file is tested, so a .gz that is already there is used as it
    // stands.
    if (stat(packed.c_str(), &info) == 0)
        return packed;
    // Written under another name and renamed when complete, so a run that is cut off cannot leave
    // half a file that a later call would take for the finished one.
    std::string const partial = packed + ".part";
    std::ifstream in(i_Path, std::ios::binary);
    std::vector<char> block(1 << 20);
    // Opened last, so that every road past here closes it.
    gzFile out = in ? gzopen(partial.c_str(), "wb6") : nullptr;
    if (out == nullptr)
        throw std::runtime_error("cannot gzip " + i_Path);
    bool ok = true;
    while (ok && in)
    {
        // The last read is usually short and sets the end-of-file state, but gcount still tells
        // how much came, and that is written before the loop tests the stream again. A file of 2.5
        // MiB takes three reads; one of exactly 1 MiB takes two, the second with nothing in it.
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        unsigned const got = static_cast<unsigned>(in.gcount());
        ok = got == 0 || gzwrite(out, block.data(), got) == static_cast<int>(got);
    }
    // gzclose comes first in the expression so that it runs even when a write has failed; it also
    // flushes, so its own result matters. in.eof() tells a real end from a read error, which would
    // stop the loop as well.
    ok = gzclose(out) == Z_OK && ok && in.eof();
    if (!ok || std::rename(partial.c_str(), packed.c_str()) != 0)
    {
        std::remove(partial.c_str());
        throw std::runtime_error("cannot gzip " + i_Path);
    }
    return packed;
}

// MANY_DOCUMENTS parses of the document, depth 1 written, on i_Threads
// threads in this one process: each thread takes the next document to do.
void runManyDocuments(std::string const& i_Path, int i_Threads, CaseResult& o_Result)
{
    // The ticket counter: fetch_add hands out each number once, so no document is done twice or
    // left out. Every thread draws one number too many before it stops, so the counter ends at
    // MANY_DOCUMENTS plus the number of threads.
    std::atomic<int> next{0};
    std::atomic<unsigned long long> nodes{0};
    std::atomic<unsigned long long> bytes{0};
    std::mutex errorLock;
    auto work = [&]
    {
        for (int document; (document = next.fetch_add(1)) < MANY_DOCUMENTS;)
        {
            // On the heap, which keeps the 64 KiB area off the worker's stack.
            std::unique_ptr<DiscardBuffer> buffer(new DiscardBuffer);
            std::ostream out(buffer.get());
            WritingSink sink(out);
            NodeReader reader(sink);
            reader.m_WhiteSpace = MEASURED_WHITE_SPACE;
            int const code = reader.process(String(i_Path.c_str()), 1);
            // The shared totals are touched once per document, not once per node, so the threads
            // hardly disturb one another while they parse.
            nodes += sink.m_Nodes;
            bytes += buffer->count();
            CaseResult result;
            checkResult(code, sink.m_Error, result);
            // o_Result is shared between the threads, so its error text is tested and set under
            // the lock. The first failure to get here stays; a good document puts an empty text
            // over an empty one.
            std::lock_guard<std::mutex> const lock(errorLock);
            if (o_Result.m_Error.empty())
                o_Result.m_Error = result.m_Error;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < i_Threads; ++t)
        threads.emplace_back(work);
    // After the joins no worker is left that could change the totals, and the lambda's references
    // to the locals are no longer in use.
    for (std::thread& thread : threads)
        thread.join();
    o_Result.m_Events = nodes;
    o_Result.m_OutputBytes = bytes;
}

template <int Threads> void caseManyDocuments(std::string const& i_Path, CaseResult& o_Result)
{
    runManyDocuments(i_Path, Threads, o_Result);
}

// Runs the tool with i_Arguments (its path first, null last); the peak
// memory of the children so far to o_Result. Throws when it fails.
void runTool(std::vector<char const*> const& i_Arguments, CaseResult& o_Result)
{
    pid_t const pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot start the tool");
    if (pid == 0)
    {
        // execv returns only on failure. _exit then leaves the child without flushing stream
        // buffers copied from the parent, which would write their contents twice; 127 is the
        // shell's code for a command that cannot be run.
        execv(XMLNODES_TOOL, const_cast<char* const*>(i_Arguments.data()));
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so that one error is
    // retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The number in the message is the raw wait status, not the exit code: on Linux an exit code
    // of 1 appears as 256. A child killed by a signal fails the first test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the tool failed with status " + std::to_string(status));
    rusage usage;
    // The system keeps the largest child waited for up to now, so a bigger one from earlier in
    // this process would still show here. Linux counts ru_maxrss in KiB.
    if (getrusage(RUSAGE_CHILDREN, &usage) == 0)
        o_Result.m_PeakKiB = usage.ru_maxrss;
}

// The tool over MANY_DOCUMENTS copies of the document, depth 1 written to
// /dev/null, with --jobs Jobs and one thread per document: the parses of the
// in-process case plus the tool's own work of holding later documents and
// writing them in order.
template <int Jobs> void caseToolJobs(std::string const& i_Path, CaseResult& o_Result)
{
    // Kept in a named variable because the argument list holds only a pointer to its characters,
    // which must last until the tool has been started.
    std::string const jobs = std::to_string(Jobs);
    std::vector<char const*> arguments = {
        XMLNODES_TOOL, "--quiet",  "--depth",   "1",       "--jobs", jobs.c_str(), "--threads",
        "1",           "--output", "/dev/null", "--space", "drop",   "--layout",   "indent"};
    for (int document = 0; document < MANY_DOCUMENTS; ++document)
        arguments.push_back(i_Path.c_str());
    // execv finds the end of the list by this null, so nothing may be added after it.
    arguments.push_back(nullptr);
    runTool(arguments, o_Result);
    // The events here are documents, not nodes: the parent cannot see what the tool counts.
    o_Result.m_Events = MANY_DOCUMENTS;
}

// The tool on the one document, depth 1 written to a file, with --threads
// Threads and its safe defaults: the parallel parse under the entity limits,
// with the writing of a real file.
template <int Threads> void caseToolThreads(std::string const& i_Path, CaseResult& o_Result)
{
    std::string const threads = std::to_string(Threads);
    // The process id in the name keeps benchmarks that run side by side from writing to the same
    // file.
    std::string const output =
        (std::filesystem::temp_directory_path() / ("xmlnodes-bench-" + std::to_string(getpid())))
            .string();
    std::vector<char const*> const arguments = {
        XMLNODES_TOOL,  "--quiet", "--depth", "1",        "--threads", threads.c_str(), "--output",
        output.c_str(), "--space", "drop",    "--layout", "indent",    i_Path.c_str(),  nullptr};
    // Made before the tool runs, so the output file is removed even when runTool throws. It refers
    // to output, which is declared earlier and so outlives it.
    struct Remover
    {
        std::string const& m_File;
        ~Remover() { std::remove(m_File.c_str()); }
    } const remover{output};
    runTool(arguments, o_Result);
    struct stat status;
    // The size has to be taken here, while the file still exists; remover deletes it when the
    // function returns.
    if (::stat(output.c_str(), &status) == 0)
        o_Result.m_OutputBytes = static_cast<unsigned long long>(status.st_size);
    o_Result.m_Events = 1;
}

void caseXercesDom(std::string const& i_Path, CaseResult& o_Result)
{
    DocumentInput input(i_Path);
    withXerces(
        [&]
        {
            // Declared before the parser, which holds a pointer to it, and inside the callback so
            // that both are gone before Xerces is terminated.
            StrictErrors errors;
            xercesc::XercesDOMParser parser;
            configureLikeLibrary(parser);
            parser.setErrorHandler(&errors);
            std::unique_ptr<xercesc::InputSource> source(input.makeXercesSource());
            parser.parse(*source);
            if (parser.getErrorCount() != 0)
                throw std::runtime_error("the document has errors");

            // The feature name "LS" spelled in Xerces' own character type, for which an ordinary
            // string literal would not do. It asks for an implementation that can load and save,
            // which the serializer needs.
            static XMLCh const features[] = {xercesc::chLatin_L, xercesc::chLatin_S,
                                             xercesc::chNull};
            xercesc::DOMImplementation* const implementation =
                xercesc::DOMImplementationRegistry::getDOMImplementation(features);
            DiscardTarget target;
            xercesc::DOMLSSerializer* const serializer = implementation->createLSSerializer();
            xercesc::DOMLSOutput* const output = implementation->createLSOutput();
            output->setEncoding(xercesc::XMLUni::fgUTF8EncodingString);
            output->setByteStream(&target);
            // The document still belongs to the parser, so it is written while the parser lives
            // and is not released here.
            bool const written = serializer->write(parser.getDocument(), output);
            // Both objects are released before the result is tested, so the throw below leaves
            // neither behind.
            output->release();
            serializer->release();
            if (!written)
                throw std::runtime_error("the serializer failed");
            o_Result.m_OutputBytes = target.m_Count;
        });
}

void caseLibxml2Reader(std::string const& i_Path, CaseResult& o_Result)
{
    DocumentInput input(i_Path);
    // Without XML_PARSE_HUGE libxml2 refuses texts above 10 MB.
    int const options = XML_PARSE_HUGE | XML_PARSE_NONET;
    // A pipe is read straight from its descriptor, which stays open and owned by input; a plain
    // path is left to libxml2.
    xmlTextReaderPtr const reader = input.isPipe()
                                        ? xmlReaderForFd(input.fd(), nullptr, nullptr, options)
                                        : xmlReaderForFile(input.path(), nullptr, options);
    if (reader == nullptr)
        throw std::runtime_error("libxml2 cannot open the document");
    xmlBufferPtr const buffer = xmlBufferCreate();
    // 1 means that a node is at hand, 0 the end of the document and a negative value an error. The
    // loop keeps this meaning to the end, where the sign decides about the error.
    int step = xmlTextReaderRead(reader);
    while (step == 1)
    {
        int const type = xmlTextReaderNodeType(reader);
        // Depth 1 holds the direct children of the root element. End tags, comments and nodes of
        // pure white space also turn up at this depth but are of other types, so they are read
        // past.
        if (xmlTextReaderDepth(reader) == 1 &&
            (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_TEXT ||
             type == XML_READER_TYPE_CDATA))
        {
            // Builds the complete subtree below the current node. It belongs to the reader and
            // lasts only until the reader moves on, so it is dumped first and not freed here.
            xmlNodePtr const node = xmlTextReaderExpand(reader);
            if (node == nullptr)
            {
                step = -1;
                break;
            }
            xmlNodeDump(buffer, xmlTextReaderCurrentDoc(reader), node, 1, 0);
            o_Result.m_OutputBytes += static_cast<unsigned long long>(xmlBufferLength(buffer));
            // Emptied for each node, so that the length added above is that of one subtree and the
            // buffer does not grow with the document.
            xmlBufferEmpty(buffer);
            ++o_Result.m_Events;
            // Jumps over the subtree just dumped. xmlTextReaderRead would go down into it and
            // visit its nodes once more.
            step = xmlTextReaderNext(reader);
        }
        else
        {
            step = xmlTextReaderRead(reader);
        }
    }
    xmlBufferFree(buffer);
    xmlFreeTextReader(reader);
    xmlCleanupParser();
    if (step < 0)
        o_Result.m_Error = "libxml2 failed to read the document";
}

// Reads the document's bytes in chunks of 1 MiB, as a stream hands them on,
// and gives each to i_Consume.
template <class Consume> void readChunks(std::string const& i_Path, Consume&& i_Consume)
{
    DocumentInput input(i_Path);
    // Only the descriptor from open belongs to this function; that of a pipe is closed by
    // DocumentInput.
    int const fd = input.isPipe() ? input.fd() : ::open(input.path(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + i_Path);
    std::vector<char> chunk(1 << 20);
    ssize_t got = 0;
    // A chunk may be shorter than 1 MiB, above all from a pipe, so i_Consume has to go by the size
    // it is given. Zero ends the loop at the end of the data, a negative value on an error.
    while ((got = ::read(fd, chunk.data(), chunk.size())) > 0)
        i_Consume(chunk.data(), static_cast<std::size_t>(got));
    if (!input.isPipe())
        ::close(fd);
    // Looked at only after the descriptor is closed, so the exception leaves nothing open.
    if (got < 0)
        throw std::runtime_error("cannot read " + i_Path);
}

// Counts what pugixml writes and throws it away.
class DiscardWriter : public pugi::xml_writer
{
public:
    void write(void const*, size_t i_Size) override { m_Count += i_Size; }
    unsigned long long m_Count = 0;
};

// pugixml: the whole document loaded into its tree, then saved indented.
void casePugixml(std::string const& i_Path, CaseResult& o_Result)
{
    DocumentInput input(i_Path);
    pugi::xml_document document;
    pugi::xml_parse_result loaded;
    if (input.isPipe())
    {
        std::string bytes;
        readChunks(i_Path,
                   [&](char const* i_Bytes, std::size_t i_Size) { bytes.append(i_Bytes, i_Size); });
        // load_buffer makes its own copy, so the tree does not depend on bytes, which ends with
        // this block.
        loaded = document.load_buffer(bytes.data(), bytes.size());
    }
    else
    {
        loaded = document.load_file(input.path());
    }
    if (!loaded)
        throw std::runtime_error(std::string("pugixml: ") + loaded.description());
    for (pugi::xml_node record : document.document_element().children())
    {
        (void)record;
        ++o_Result.m_Events;
    }
    DiscardWriter writer;
    document.save(writer);
    o_Result.m_OutputBytes = writer.m_Count;
}

// The floor of the splitter: memchr finding every '<' of the same chunks.
void caseMemchr(std::string const& i_Path, CaseResult& o_Result)
{
    readChunks(i_Path,
               [&](char const* i_Bytes, std::size_t i_Size)
               {
                   // The search goes on one past each hit until memchr finds nothing more. In
                   // "<a><b" it hits offsets 0 and 3, two events. A '<' as the last byte leaves a
                   // length of 0 and so a null result. A single character cannot straddle two
                   // chunks, so nothing is carried over.
                   char const* const end = i_Bytes + i_Size;
                   for (char const* at = i_Bytes;
                        (at = static_cast<char const*>(
                             std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr;
                        ++at)
                       ++o_Result.m_Events;
               });
}

// DocumentSplitter at depth 1 with pieces of 4 MiB; the events are the pieces.
void caseSplitter(std::string const& i_Path, CaseResult& o_Result)
{
    DocumentSplitter splitter(1, 4 << 20);
    DocumentPiece piece;
    readChunks(i_Path,
               [&](char const* i_Bytes, std::size_t i_Size)
               {
                   // Pieces are taken out after each chunk, as soon as they are complete; what is
                   // still open stays in the splitter until more bytes come.
                   splitter.feed(i_Bytes, i_Size);
                   while (splitter.next(piece))
                       ++o_Result.m_Events;
               });
    // Tells the splitter that no more bytes will come. The last pieces may become available only
    // now, hence the second loop.
    splitter.finish();
    while (splitter.next(piece))
        ++o_Result.m_Events;
    // A null reason means that the splitter went through the document; otherwise its text becomes
    // the error, and the events count the pieces up to there.
    if (splitter.getStopReason() != nullptr)
        o_Result.m_Error = splitter.getStopReason();
}

struct CaseEntry
{
    CaseInfo m_Info;
    // A plain function pointer, which is why the cases take their thread count and sink type as
    // template arguments instead of parameters. m_Setup is null unless an entry names a function.
    void (*m_Run)(std::string const&, CaseResult&);
    // The document the case reads, made from the given one before the clock starts.
    std::string (*m_Setup)(std::string const&) = nullptr;
};

// Built at the first call and kept for the life of the process. Its order is the order in which
// benchCases lists the cases; names must be unique, because runCase stops at the first match.
std::vector<CaseEntry> const& entries()
{
    static std::vector<CaseEntry> const all = {
        {{"sax-parse", "floor: Xerces SAXParser::parse, empty HandlerBase", true}, caseSaxParse},
        {{"sax-progressive", "Xerces SAXParser parseFirst/parseNext, empty HandlerBase", true},
         caseSaxProgressive},
        {{"sax-wide", "progressive SAX, every name, value and text made a String", true},
         caseSaxWide},
        {{"front-end", "XercesParser, a SAXHandler counting events", true}, caseFrontEnd},
        {{"depth1-delete", "NodeReader depth 1, sink deletes each node", true}, caseDepth1Delete},
        {{"records-depth1", "RecordReader depth 1, each record deleted", true}, caseRecordsDepth1},
        {{"depth1-write", "NodeReader depth 1, toXML of each subtree, then delete", true},
         caseDepth1Write},
        {{"depth0-write", "NodeReader depth 0, one toXML of the whole tree", false},
         caseDepth0Write},
        {{"depth0-by-name", "NodeReader depth 0, every attribute read by row, then by name", false},
         caseDepth0ByName},
        {{"parallel-delete-2", "NodeReader depth 1, one document on 2 threads, deleted", true},
         caseParallelDelete<2>},
        {{"parallel-delete-4", "NodeReader depth 1, one document on 4 threads, deleted", true},
         caseParallelDelete<4>},
        {{"parallel-delete-8", "NodeReader depth 1, one document on 8 threads, deleted", true},
         caseParallelDelete<8>},
        {{"parallel-write-2", "NodeReader depth 1, one document on 2 threads, toXML", true},
         caseParallelWritten<2, WritingSink>},
        {{"parallel-write-4", "NodeReader depth 1, one document on 4 threads, toXML", true},
         caseParallelWritten<4, WritingSink>},
        {{"parallel-write-8", "NodeReader depth 1, one document on 8 threads, toXML", true},
         caseParallelWritten<8, WritingSink>},
        {{"parallel-prepare-1", "NodeReader depth 1, toXML in prepare(), 1 thread", true},
         caseParallelWritten<1, PreparingSink>},
        {{"parallel-prepare-8", "NodeReader depth 1, one document on 8 threads, toXML in prepare()",
          true},
         caseParallelWritten<8, PreparingSink>},
        {{"parallel-extract-1",
          "NodeReader depth 1, an attribute and a text in prepare(), 1 thread", true},
         caseParallelExtract<1>},
        {{"parallel-extract-8",
          "NodeReader depth 1, one document on 8 threads, an attribute and a text in prepare()",
          true},
         caseParallelExtract<8>},
        {{"gzip-prepare-1", "as parallel-prepare-1, the document gzipped", false},
         caseParallelWritten<1, PreparingSink>,
         gzipped},
        {{"gzip-prepare-8", "as parallel-prepare-8, the document gzipped", false},
         caseParallelWritten<8, PreparingSink>,
         gzipped},
        {{"many-1", "32 documents, depth 1 written, 1 thread", false, 1}, caseManyDocuments<1>},
        {{"many-2", "32 documents, depth 1 written, 2 threads", false, 2}, caseManyDocuments<2>},
        {{"many-4", "32 documents, depth 1 written, 4 threads", false, 4}, caseManyDocuments<4>},
        {{"many-8", "32 documents, depth 1 written, 8 threads", false, 8}, caseManyDocuments<8>},
        {{"tool-jobs-1", "the tool on 32 documents, depth 1 written, --jobs 1", false, 1},
         caseToolJobs<1>},
        {{"tool-jobs-2", "the tool on 32 documents, depth 1 written, --jobs 2", false, 2},
         caseToolJobs<2>},
        {{"tool-jobs-4", "the tool on 32 documents, depth 1 written, --jobs 4", false, 4},
         caseToolJobs<4>},
        {{"tool-jobs-8", "the tool on 32 documents, depth 1 written, --jobs 8", false, 8},
         caseToolJobs<8>},
        {{"tool-threads-8", "the tool, depth 1 written to a file, --threads 8", true},
         caseToolThreads<8>},
        {{"xerces-dom", "XercesDOMParser + DOMLSSerializer", false}, caseXercesDom},
        {{"memchr", "memchr finding every '<' in chunks of 1 MiB, the splitter's floor", true},
         caseMemchr},
        {{"splitter", "DocumentSplitter, depth 1, pieces of 4 MiB, chunks of 1 MiB", true},
         caseSplitter},
        {{"libxml2-reader", "xmlTextReader, Expand + xmlNodeDump per depth-1 subtree", true},
         caseLibxml2Reader},
        {{"pugixml", "pugixml load into its tree + save indented", false}, casePugixml},
    };
    return all;
}

} // namespace

// Hands out only the descriptions, copied once in table order, so that callers never see the
// functions behind them.
std::vector<CaseInfo> const& benchCases()
{
    static std::vector<CaseInfo> const infos = []
    {
        std::vector<CaseInfo> result;
        for (CaseEntry const& entry : entries())
            result.push_back(entry.m_Info);
        return result;
    }();
    return infos;
}

// Returns false only when no case has this name. A case that fails still returns true, with the
// reason in m_Error, so the caller has to look at both.
bool runCase(std::string const& i_Name, std::string const& i_Path, CaseResult& o_Result)
{
    for (CaseEntry const& entry : entries())
    {
        if (i_Name != entry.m_Info.m_Name)
            continue;
        std::string path = i_Path;
        try
        {
            // Runs before the clock starts, so making the gzipped copy costs the case nothing.
            // When it fails, the case is not run and m_Seconds is left as it was.
            if (entry.m_Setup != nullptr)
                path = entry.m_Setup(i_Path);
        }
        catch (std::exception const& e)
        {
            o_Result.m_Error = e.what();
            return true;
        }
        Clock::time_point const start = Clock::now();
        try
        {
            // The timed call covers opening the document and destroying the case's local objects,
            // trees included.
            entry.m_Run(path, o_Result);
        }
        catch (std::exception const& e)
        {
            // Replaces any error text set before the throw; events and bytes keep what the case
            // had stored by then.
            o_Result.m_Error = e.what();
        }
        // Set after a failure too, so a time by itself does not mean that the case succeeded.
        o_Result.m_Seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return true;
    }
    return false;
}
