#include "NodeReader.h"

#include "DefaultSAXHandler.h"
#include "ResultCodes.h"
#include "SAXParser.h"
#include "SAXParserFactory.h"

#include <memory>

NodeReader::NodeReader(NodeSink& i_Sink) : m_Sink(i_Sink) {}

NodeReader::~NodeReader() = default;

int NodeReader::process(String const& i_Path, int i_SkipDepth)
{
    // Declared in this order so that on every road, an exception included,
    // the parser goes first, then the factory, then the handler with whatever
    // unfinished subtree it still holds.
    DefaultSAXHandler handler(m_Sink, i_SkipDepth);
    std::unique_ptr<SAXParserFactory> factory(new SAXParserFactory());
    std::unique_ptr<SAXParser> parser(factory->getParser(handler));
    if (!parser)
        return XN_OK;
    copySettingsTo(*parser);
    int const result = parser->process(i_Path, m_Callback);
    m_ErrorCount = parser->m_ErrorCount;
    return result;
}
