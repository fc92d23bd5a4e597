#include "NodeReader.h"

#include "DefaultSAXHandler.h"
#include "ParallelParse.h"
#include "ResultCodes.h"
#include "SAXParser.h"
#include "SAXParserFactory.h"
#include "XercesParser.h"

#include <memory>

NodeReader::NodeReader(NodeSink& i_Sink) : m_Sink(i_Sink) {}

NodeReader::~NodeReader() = default;

namespace
{

// Makes the running handler reachable through the reader for one call, and
// gives the slot back to the call it interrupted, if any: a sink may call
// process() again from inside onNode.
class RunningHandler
{
public:
    RunningHandler(DefaultSAXHandler const*& o_Slot, DefaultSAXHandler const& i_Handler)
        : m_Slot(o_Slot), m_Outer(o_Slot)
    {
        m_Slot = &i_Handler;
    }
    ~RunningHandler() { m_Slot = m_Outer; }
    RunningHandler(RunningHandler const&) = delete;
    RunningHandler& operator=(RunningHandler const&) = delete;

private:
    DefaultSAXHandler const*& m_Slot;
    DefaultSAXHandler const* m_Outer;
};

} // namespace

std::vector<Node const*> const& NodeReader::getAncestors() const
{
    static std::vector<Node const*> const none;
    return m_Handler != nullptr ? m_Handler->getAncestors() : none;
}

NamespaceScope const& NodeReader::getNamespaceScope() const
{
    static NamespaceScope const none;
    return m_Handler != nullptr ? m_Handler->getNamespaceScope() : none;
}

int NodeReader::process(String const& i_Path, int i_SkipDepth)
{
    // Declared in this order so that on every road, an exception included,
    // the parser goes first, then the factory, then the handler with whatever
    // unfinished subtree it still holds.
    DefaultSAXHandler handler(m_Sink, i_SkipDepth);
    RunningHandler const running(m_Handler, handler);
    m_ThreadsUsed = 1;
    int const threads = ParallelParse::threadsFor(*this, i_Path, i_SkipDepth);
    // Outlives the single parse, which may go on with the command output it began.
    std::unique_ptr<ParallelParse> parallel;
    if (threads > 1)
    {
        // The handler keeps the ancestors the pieces open and close, so that
        // getAncestors() and the scope answer as in the single parse.
        parallel.reset(new ParallelParse(*this, threads, m_PieceSize, m_TextPieceSize));
        int result = XN_OK;
        int errors = 0;
        if (parallel->run(i_Path, i_SkipDepth, m_Sink, handler, m_Callback, result, errors))
        {
            m_ThreadsUsed = parallel->threadsUsed();
            m_ErrorCount = errors;
            return result;
        }
    }
    std::unique_ptr<SAXParserFactory> factory(new SAXParserFactory());
    std::unique_ptr<SAXParser> parser(factory->getParser(handler));
    if (!parser)
        return XN_OK;
    copySettingsTo(*parser);
    if (parallel)
        if (auto* const xerces = dynamic_cast<XercesParser*>(parser.get()))
            xerces->m_Source = parallel->takeSource();
    int const result = parser->process(i_Path, m_Callback);
    m_ErrorCount = parser->m_ErrorCount;
    m_OpenFailed = parser->m_OpenFailed;
    return result;
}
