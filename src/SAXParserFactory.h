#ifndef XMLNODES_SAXPARSERFACTORY_H
#define XMLNODES_SAXPARSERFACTORY_H

#include "SAXHandler.h"
#include "SAXParser.h"
#include "XmlNodesExport.h"

// Hands out parsers. It has no state, so any instance serves; the shared one
// from getInstance() lives until the program ends.
class XMLNODES_API SAXParserFactory
{
public:
    // The process-wide factory, made once on the first call, also when several
    // threads make it at the same time; never deleted.
    static SAXParserFactory* getInstance();

    // A new parser bound to i_Handler, never null; the caller owns it and
    // deletes it through the virtual destructor. Throws std::bad_alloc.
    SAXParser* getParser(SAXHandler& i_Handler);

    static SAXParserFactory* m_Singleton; // null until the first getInstance()
};

#endif
