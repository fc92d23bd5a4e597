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
    parser->m_ValidationScheme = m_ValidationScheme;
    parser->m_DoNamespaces = m_DoNamespaces;
    parser->m_DoSchema = m_DoSchema;
    parser->m_ValidationSchemaFullChecking = m_ValidationSchemaFullChecking;
    parser->m_ExternalNoNamespaceSchemaLocation = m_ExternalNoNamespaceSchemaLocation;
    parser->m_ExternalSchemaLocation = m_ExternalSchemaLocation;
    parser->m_ExternalAccess = m_ExternalAccess;
    parser->m_EntityExpansionLimit = m_EntityExpansionLimit;
    parser->m_MaxDepth = m_MaxDepth;
    parser->m_Catalogs = m_Catalogs;
    parser->m_FetchTimeoutMs = m_FetchTimeoutMs;
    int const result = parser->process(i_Path, m_Callback);
    m_ErrorCount = parser->m_ErrorCount;
    return result;
}
