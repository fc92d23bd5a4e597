#ifndef XMLNODES_XERCESPARSER_H
#define XMLNODES_XERCESPARSER_H

#include "SAXHandler.h"
#include "SAXParser.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <xercesc/sax/InputSource.hpp>

#include <memory>
#include <string>

class EntityDepthParser;

// The parser on Xerces-C++: every parse takes a share of the process-wide
// Xerces initialisation, runs its SAX1 parser progressively over the document
// and gives the share back. Parses of different parsers may run on several
// threads at once.
class XMLNODES_API XercesParser : public SAXParser
{
public:
    // Binds i_Handler (not owned) with the initial settings.
    explicit XercesParser(SAXHandler& i_Handler);
    ~XercesParser() override;

    // One whole parse of i_Path ("|command", a ZIP archive or a local file),
    // asking i_Callback (may be null) before each further step, and while
    // the parse waits for a command's output, whether to stop. Returns 0, or -1003 Xerces could not
    // be initialised, -1004 an XMLException left the parse (among them Xerces' own when the
    // document cannot be opened: one onFatalError with the reason at line 0, and m_OpenFailed),
    // -1005 another exception did, -1010 stopped by the callback, -1011 no input source,
    // -1012 the document cannot be decoded. m_ErrorCount is
    // written on 0 and -1010 only; a text too long for a String ends the
    // parse as a fatal error that it counts. Running out of memory, in Xerces
    // too, throws std::bad_alloc; the exceptions of setting up the parse pass
    // to the caller.
    int process(String const& i_Path, bool (*i_Callback)()) override;

    // The parse of process() taken apart, for a caller that steps it itself:
    // begin(), then step() (and askToStop() between steps) until step()
    // returns false or the caller wants no more, then end(). process() is
    // these calls in a loop. A parse begun is ended by end() or the destructor.

    // Starts a parse of i_Path with the settings as they are now: takes a
    // share of the Xerces initialisation, sets up its parser and makes the
    // input source; the document is opened by the first step. i_Callback
    // (may be null) is asked during network fetches and while a command's
    // output is awaited. 0, or -1003 / -1011, and then nothing is held. A
    // parse still running is ended first, as stopped.
    int begin(String const& i_Path, bool (*i_Callback)());
    // One parse step, the first one included; true while the document goes
    // on. false at its end, after a fatal error, when an exception left the
    // step (end() gives its code), and when no parse runs.
    bool step();
    // Asks i_Callback (may be null: false) whether to stop; an exception it
    // throws ends the parse as one from a step does.
    bool askToStop(bool (*i_Callback)());
    // Ends the parse and releases the input, the Xerces parser and Xerces.
    // i_Stopped: the caller left before the end of the document. Returns the
    // result code as process() does and writes m_ErrorCount on 0 and -1010;
    // 0 when no parse runs.
    int end(bool i_Stopped);

    // A new input source for i_Path, owned by the caller, chosen by the
    // path's form and never null: after a leading "|" the command line, a
    // file that starts as a ZIP archive its entry m_ZipEntry (empty: its
    // first), else a local file. Nothing is reported here: a document that
    // cannot be opened shows when Xerces asks the source for its stream.
    xercesc::InputSource* getInputSource(String const& i_Path);
    // The same for a ZIP archive's entry i_ZipEntry, outside a parser.
    static xercesc::InputSource* getInputSource(String const& i_Path, String const& i_ZipEntry);

    // When set, the next begin() reads this source in place of the one
    // i_Path names, and takes it: a command whose output was begun by
    // another reader. It must have been made under an Initialisation that
    // outlives the parse.
    std::unique_ptr<xercesc::InputSource> m_Source;

    // A share of the process-wide Xerces initialisation, held for as long
    // as it lives: the parses that begin and end meanwhile, on any thread,
    // neither initialise nor terminate Xerces, which otherwise costs about
    // 2 ms whenever no other parse runs. For a thread that runs many short
    // parses, and for Xerces objects made outside a parse (a source handed
    // to m_Source). A failed initialisation leaves it without a share; the
    // parses then report the failure.
    class Initialisation
    {
    public:
        // Takes a share, never throwing.
        Initialisation() noexcept;
        // Gives the share back; Xerces objects made meanwhile must be gone.
        ~Initialisation();
        Initialisation(Initialisation const&) = delete;
        Initialisation& operator=(Initialisation const&) = delete;
        // Whether the share was taken.
        bool isActive() const { return m_Active; }

    private:
        bool m_Active = false;
    };

    // When set, the document's bytes, not owned and kept until the parse ends:
    // begin() reads them from memory, as they are, under the system id that
    // the local file i_Path would have, so that messages and relative
    // references read as for that file.
    std::string const* m_Bytes = nullptr;
    // With m_Bytes: the fault that ended the stream they were read from
    // after them, reported as that stream's would be; empty: none.
    String m_BytesFault;

    // The Xerces parser of the parse begun and not yet ended, null when none
    // runs; owned by the parse. For the library's own use: its entity counts.
    EntityDepthParser* entityParser() const;
    // For the library's own use, after begin(): the parse gives sequence
    // numbers from i_First on instead of 0.
    void numberFrom(long i_First);

private:
    class Session;

    // A source for m_Bytes under i_Path's system id, owned by the caller.
    xercesc::InputSource* getMemorySource(String const& i_Path);

    // Notes in io_Session how the exception being handled ends the parse,
    // called inside a catch block: a refusal (ParseEnd; the proxy has
    // reported it) or a stop (ParseEnd, told by whoever asked for it), an XMLException reported as
    // a fatal error (-1004, or -1012 when the document cannot be decoded; where the document could
    // not be opened, its source's reason with line 0), any other exception
    // (-1005). Running out of memory throws std::bad_alloc. Where the
    // document's stream ended early, its fault is reported instead (-1012).
    void noteFailure(Session& io_Session);
    // Reports the fault that ended the document's stream early as a fatal
    // error, unless it is reported already or Xerces stopped before it;
    // returns the number of errors reported.
    int reportStreamFault(Session& io_Session);

    std::unique_ptr<Session> m_Session; // the parse begun and not yet ended
};

#endif
