#include "SAXParserFactory.h"

#include "XercesParser.h"

#include <mutex>

SAXParserFactory* SAXParserFactory::m_Singleton = 0;

SAXParserFactory* SAXParserFactory::getInstance()
{
    // Threads asking at the same time for the first time get one factory. An
    // application that set m_Singleton before keeps its own.
    static std::once_flag made;
    std::call_once(made,
                   []
                   {
                       if (m_Singleton == 0)
                           m_Singleton = new SAXParserFactory();
                   });
    return m_Singleton;
}

SAXParser* SAXParserFactory::getParser(SAXHandler& i_Handler)
{
    return new XercesParser(i_Handler);
}
