#ifndef XMLNODES_XERCESPARSER_H
#define XMLNODES_XERCESPARSER_H

#include "SAXHandler.h"
#include "SAXParser.h"

#include "String.h"

#include <xercesc/sax/InputSource.hpp>

// The parser on Xerces-C++: every process() call initialises Xerces, runs its
// SAX1 parser progressively over the document and terminates Xerces again, so
// calls must not overlap in one program.
class XercesParser : public SAXParser
{
public:
    // Binds i_Handler (not owned) with the initial settings.
    explicit XercesParser(SAXHandler& i_Handler);
    ~XercesParser() override;

    // One whole parse of i_Path ("|command", a ZIP archive or a local file),
    // asking i_Callback (may be null) before each further step whether to
    // stop. Returns 0, or -1003 Xerces could not be initialised, -1004 an
    // XMLException left the parse, -1005 another exception did, -1010
    // stopped by the callback, -1011 no input source (the reason went to
    // onFatalError), -1012 the document cannot be decoded. m_ErrorCount is
    // written on 0 and -1010 only; a text too long for a String ends the
    // parse as a fatal error that it counts. Running out of memory, in Xerces
    // too, throws std::bad_alloc; the exceptions of setting up the parse pass
    // to the caller.
    int process(String const& i_Path, bool (*i_Callback)()) override;

    // A new input source for i_Path, owned by the caller: after a leading "|"
    // the command line, a valid ZIP archive's first entry, else a local file.
    // Null when the archive gives no document or the file cannot be opened;
    // the reason then goes to the handler's onFatalError with line 0.
    xercesc::InputSource* getInputSource(String const& i_Path);
};

#endif
