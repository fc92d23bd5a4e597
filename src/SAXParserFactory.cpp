#include "SAXParserFactory.h"

#include "XercesParser.h"

SAXParserFactory* SAXParserFactory::m_Singleton = 0;

SAXParserFactory* SAXParserFactory::getInstance()
{
    if (m_Singleton == 0)
        m_Singleton = new SAXParserFactory();
    return m_Singleton;
}

SAXParser* SAXParserFactory::getParser(SAXHandler& i_Handler)
{
    return new XercesParser(i_Handler);
}
