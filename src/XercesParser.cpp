#include "XercesParser.h"

#include "EntityDepthParser.h"
#include "ExternalResolver.h"
#include "ParseEnd.h"
#include "ResultCodes.h"
#include "XercesProxy.h"
#include "XmlCrono.h"
#include "XmlDocumentInputSource.h"
#include "XmlFileInputSource.h"
#include "XmlPipeInputSource.h"
#include "XmlZipInputSource.h"

#include "ZipFile.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TranscodingException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace
{

// One parse's share of the process-wide Xerces initialisation. Xerces counts
// its Initialize and Terminate calls, so the first parse to start initialises
// it and the last to end terminates it; but the calls themselves are not safe
// to run at the same time, so they all go through one lock. An application
// that initialised Xerces itself only raises the count.
class XercesInitialisation
{
public:
    // Initialises Xerces for one parse; throws the XMLException of a failed initialisation.
    XercesInitialisation() { take(); }
    ~XercesInitialisation() { terminate(); }
    XercesInitialisation(XercesInitialisation const&) = delete;
    XercesInitialisation& operator=(XercesInitialisation const&) = delete;

    // Gives the share back early, where the order of release matters.
    void terminate() noexcept
    {
        if (m_Active)
        {
            m_Active = false;
            giveBack();
        }
    }

    // Takes a share; throws as Xerces' initialisation does.
    static void take()
    {
        std::lock_guard<std::mutex> const lock(s_Lock);
        xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale);
    }
    // Gives a share taken back.
    static void giveBack() noexcept
    {
        std::lock_guard<std::mutex> const lock(s_Lock);
        xercesc::XMLPlatformUtils::Terminate();
    }

private:
    static std::mutex s_Lock;
    bool m_Active = true;
};

std::mutex XercesInitialisation::s_Lock;

struct FreeXMLCh
{
    void operator()(XMLCh* i_Text) const { std::free(i_Text); }
};

// A command that failed by itself after its whole output was read is an error
// of the document that Xerces cannot see. Xerces closes the stream when it
// reaches the end of the input, so by the end of the parse its status is known.
// Returns the number of errors reported.
int reportCommandFailure(XmlDocumentInputSource const& i_Source, SAXHandler& io_Handler)
{
    auto const* pipe = dynamic_cast<XmlPipeInputSource const*>(&i_Source.inner());
    if (pipe == nullptr)
        return 0;
    String const failure = pipe->commandFailure();
    if (failure.length() == 0)
        return 0;
    io_Handler.onError(failure, 0);
    return 1;
}

// Why the document's source gave Xerces no stream, in the source's words;
// empty when it gave one. Xerces itself would only say that it cannot open
// the document.
String openProblem(XmlDocumentInputSource const& i_Source)
{
    xercesc::InputSource const& inner = i_Source.inner();
    if (auto const* const file = dynamic_cast<XmlFileInputSource const*>(&inner))
        return file->openProblem();
    if (auto const* const archive = dynamic_cast<XmlZipInputSource const*>(&inner))
        return archive->openProblem();
    return String();
}

// Transcoding failures are faults of the document's bytes, not of the
// machinery, even though Xerces throws them instead of reporting them.
bool isDecodingFailure(xercesc::XMLException const& i_Exception)
{
    return dynamic_cast<xercesc::TranscodingException const*>(&i_Exception) != nullptr;
}

} // namespace

// What one parse holds from its begin to its end, declared in the reverse
// order of release: source, parser, proxy, then Xerces itself, which must
// outlive every Xerces object.
class XercesParser::Session
{
public:
    XercesInitialisation m_Initialisation;
    std::unique_ptr<XercesProxy> m_Proxy;
    std::unique_ptr<ExternalResolver> m_Resolver; // installed on m_Parser
    std::unique_ptr<EntityDepthParser> m_Parser;
    std::unique_ptr<XmlDocumentInputSource> m_Source;
    xercesc::XMLPScanToken m_Token;
    bool m_First = true;    // the next step is parseFirst
    bool m_More = true;     // Xerces has not reported the end yet
    bool m_Refused = false; // a refusal ended the parse; the proxy reported it
    int m_Failure = XN_OK;  // the code of an exception that ended the parse
};

XercesParser::Initialisation::Initialisation() noexcept
{
    try
    {
        XercesInitialisation::take();
        m_Active = true;
    }
    catch (...)
    {
        // Without a share each parse initialises Xerces itself, and reports
        // the failure where it fails again.
    }
}

XercesParser::Initialisation::~Initialisation()
{
    if (m_Active)
        XercesInitialisation::giveBack();
}

XercesParser::XercesParser(SAXHandler& i_Handler) : SAXParser(i_Handler)
{
    XmlCronoInitialize();
}

XercesParser::~XercesParser() {}

EntityDepthParser* XercesParser::entityParser() const
{
    return m_Session ? m_Session->m_Parser.get() : nullptr;
}

void XercesParser::numberFrom(long i_First)
{
    if (m_Session)
        m_Session->m_Proxy->m_SequenceCounter = i_First;
}

int XercesParser::process(String const& i_Path, bool (*i_Callback)())
{
    int const started = begin(i_Path, i_Callback);
    if (started != XN_OK)
        return started;
    bool stop = false;
    try
    {
        if (step())
        {
            bool more = true;
            while (more && !stop)
            {
                stop = askToStop(i_Callback);
                more = step();
            }
        }
    }
    catch (...)
    {
        m_Session.reset();
        throw;
    }
    return end(stop);
}

// Xerces turns a failed allocation into its own OutOfMemoryException; the
// caller gets the standard one, after every object of the parse is released.
int XercesParser::begin(String const& i_Path, bool (*i_Callback)())
try
{
    end(true);
    m_OpenFailed = false;
    // The session's first member takes the share of the Xerces initialisation.
    std::unique_ptr<Session> session;
    try
    {
        session.reset(new Session());
    }
    catch (xercesc::XMLException const& e)
    {
        String message;
        XercesProxy::convertToString(e.getMessage(), message);
        m_Handler.onFatalError(message, static_cast<int>(e.getSrcLine()));
        XmlCronoPrintResults();
        return XN_ER_INIT;
    }
    // The proxy reports every refusal, so it comes first.
    session->m_Proxy.reset(new XercesProxy(m_Handler));
    session->m_Parser.reset(new EntityDepthParser(m_EntityExpansionLimit, m_MaxEntityDepth,
                                                  m_MaxEntityText, *session->m_Proxy));
    xercesc::SAXParser* const parser = session->m_Parser.get();
    // Xerces' default scanner keeps every child of an element until the
    // element ends, so memory grows with the records under the root; the
    // DTD-only scanner keeps them only to validate. Without validation both
    // read a document alike; validating, their messages and their order
    // differ, and XML Schema needs the default one. Chosen first, so that
    // every setting below reaches the scanner in use.
    bool const validates =
        m_ValidationScheme == VALIDATION_ALWAYS || m_ValidationScheme == VALIDATION_AUTO;
    if (!validates && !m_DoSchema)
        parser->useScanner(xercesc::XMLUni::fgDGXMLScanner);

    switch (m_ValidationScheme)
    {
    case VALIDATION_NEVER:
        parser->setValidationScheme(xercesc::SAXParser::Val_Never);
        parser->setLoadExternalDTD(false);
        break;
    case VALIDATION_ALWAYS:
        parser->setValidationScheme(xercesc::SAXParser::Val_Always);
        break;
    case VALIDATION_AUTO:
        parser->setValidationScheme(xercesc::SAXParser::Val_Auto);
        break;
    default:
        break;
    }
    session->m_Resolver.reset(new ExternalResolver(*this, i_Callback));
    session->m_Resolver->install(*session->m_Parser, *session->m_Proxy);
    parser->setDoNamespaces(m_DoNamespaces);
    parser->setDoSchema(m_DoSchema);
    parser->setValidationSchemaFullChecking(m_ValidationSchemaFullChecking);
    if (m_ExternalNoNamespaceSchemaLocation.length() > 0)
        parser->setExternalNoNamespaceSchemaLocation(
            static_cast<char const*>(m_ExternalNoNamespaceSchemaLocation));
    if (m_ExternalSchemaLocation.length() > 0)
        parser->setExternalSchemaLocation(static_cast<char const*>(m_ExternalSchemaLocation));

    std::unique_ptr<xercesc::InputSource> source(m_Bytes != nullptr ? getMemorySource(i_Path)
                                                 : m_Source         ? m_Source.release()
                                                                    : getInputSource(i_Path));
    if (!source)
    {
        session.reset();
        XmlCronoPrintResults();
        return XN_ER_NOSOURCE;
    }
    // A command may keep its output back for as long as it likes; the stop
    // callback is asked while the parse waits for it.
    if (auto* const pipe = dynamic_cast<XmlPipeInputSource*>(source.get()))
        pipe->m_Callback = i_Callback;
    // A ZIP entry is read as it is; other documents may be compressed.
    bool const archive =
        m_Bytes != nullptr || dynamic_cast<XmlZipInputSource*>(source.get()) != nullptr;
    session->m_Source.reset(new XmlDocumentInputSource(std::move(source), !archive));
    if (m_Bytes != nullptr)
        session->m_Source->faultAtEnd(m_BytesFault);
    session->m_Proxy->m_StreamFault = &session->m_Source->fault();
    session->m_Proxy->limitDepth(m_MaxDepth);
    session->m_Proxy->m_WhiteSpace = m_WhiteSpace;
    parser->setDocumentHandler(session->m_Proxy.get());
    parser->setErrorHandler(session->m_Proxy.get());
    m_Session = std::move(session);
    return XN_OK;
}
catch (xercesc::OutOfMemoryException const&)
{
    throw std::bad_alloc();
}

bool XercesParser::step()
{
    Session* const session = m_Session.get();
    if (session == nullptr || !session->m_More)
        return false;
    try
    {
        if (session->m_First)
        {
            session->m_First = false;
            session->m_More = session->m_Parser->parseFirst(*session->m_Source, session->m_Token);
        }
        else
            session->m_More = session->m_Parser->parseNext(session->m_Token);
    }
    catch (...)
    {
        session->m_More = false;
        noteFailure(*session);
    }
    return session->m_More;
}

bool XercesParser::askToStop(bool (*i_Callback)())
{
    Session* const session = m_Session.get();
    if (i_Callback == nullptr || session == nullptr || !session->m_More)
        return false;
    try
    {
        return i_Callback();
    }
    catch (...)
    {
        session->m_More = false;
        noteFailure(*session);
        return false;
    }
}

int XercesParser::end(bool i_Stopped)
{
    if (!m_Session)
        return XN_OK;
    std::unique_ptr<Session> const session(std::move(m_Session));
    // A stop while a command's output is awaited ends its step with ParseEnd;
    // whatever left the step, it is a stop.
    auto const* const pipe = dynamic_cast<XmlPipeInputSource const*>(&session->m_Source->inner());
    if (pipe != nullptr && pipe->stoppedWhileWaiting())
    {
        i_Stopped = true;
        session->m_Failure = XN_OK;
    }
    if (!session->m_Refused && session->m_Failure == XN_OK)
    {
        try
        {
            // A stop request leaves the text read so far pending.
            session->m_Proxy->flushText();
            int const streamErrors = i_Stopped ? 0 : reportStreamFault(*session);
            int const commandErrors =
                i_Stopped ? 0 : reportCommandFailure(*session->m_Source, m_Handler);
            m_ErrorCount =
                static_cast<int>(session->m_Parser->getErrorCount()) + streamErrors + commandErrors;
        }
        catch (...)
        {
            noteFailure(*session);
        }
    }
    int result = i_Stopped ? XN_ER_STOPPED : XN_OK;
    if (session->m_Refused)
    {
        // Reported by the proxy, outside Xerces' count; it ends the parse as
        // a fatal error of the document does, and counts as one.
        m_ErrorCount = static_cast<int>(session->m_Parser->getErrorCount()) + 1;
        result = XN_OK;
    }
    else if (session->m_Failure != XN_OK)
        result = session->m_Failure;
    if (session->m_Resolver->stopped())
        result = XN_ER_STOPPED;
    session->m_Source.reset();
    session->m_Parser.reset();
    session->m_Resolver.reset();
    session->m_Proxy.reset();
    session->m_Initialisation.terminate();
    XmlCronoPrintResults();
    return result;
}

int XercesParser::reportStreamFault(Session& io_Session)
{
    StreamFault& fault = io_Session.m_Source->fault();
    if (fault.m_Message.length() == 0 || !fault.m_Ended || fault.m_Reported || fault.m_Superseded)
        return 0;
    fault.m_Reported = true;
    m_Handler.onFatalError(fault.m_Message, static_cast<int>(fault.m_Located ? fault.m_Line : 0));
    return 1;
}

void XercesParser::noteFailure(Session& io_Session)
{
    try
    {
        throw;
    }
    catch (ParseEnd const& e)
    {
        // A stop is told by the source or the resolver that asked for it.
        if (!e.m_Stopped)
            io_Session.m_Refused = true;
    }
    catch (xercesc::XMLException const& e)
    {
        // Xerces throws when the document's source gives it no stream; the
        // source knows why, and nothing of the document was read.
        String const problem = openProblem(*io_Session.m_Source);
        if (problem.length() > 0)
        {
            m_OpenFailed = true;
            m_Handler.onFatalError(problem, 0);
            io_Session.m_Failure = XN_ER_XMLEXCEPTION;
            return;
        }
        io_Session.m_Proxy->flushText();
        // Xerces may throw where the bytes end early, instead of reporting.
        if (reportStreamFault(io_Session) != 0)
        {
            io_Session.m_Failure = XN_ER_UNDECODABLE;
            return;
        }
        String message;
        XercesProxy::convertToString(e.getMessage(), message);
        m_Handler.onFatalError(message, static_cast<int>(e.getSrcLine()));
        io_Session.m_Failure = isDecodingFailure(e) ? XN_ER_UNDECODABLE : XN_ER_XMLEXCEPTION;
    }
    catch (std::bad_alloc const&)
    {
        throw;
    }
    catch (xercesc::OutOfMemoryException const&)
    {
        throw std::bad_alloc();
    }
    catch (...)
    {
        io_Session.m_Failure = XN_ER_EXCEPTION;
    }
}

xercesc::InputSource* XercesParser::getInputSource(String const& i_Path)
{
    return getInputSource(i_Path, m_ZipEntry);
}

xercesc::InputSource* XercesParser::getInputSource(String const& i_Path, String const& i_ZipEntry)
{
    if (i_Path.charAt(0) == L'|')
        return new XmlPipeInputSource(String(i_Path.getChars() + 1));
    // Also an archive that libzip refuses: its source says why it gives no
    // document, where Xerces would read its bytes as XML ("invalid byte").
    if (ZipFile::isValid(i_Path) == 0 || ZipFile::hasSignature(i_Path))
        return new XmlZipInputSource(i_Path, i_ZipEntry);
    XMLCh* converted = 0;
    XercesProxy::convertToXMLCh(i_Path, converted);
    std::unique_ptr<XMLCh, FreeXMLCh> guard(converted);
    try
    {
        return new XmlFileInputSource(i_Path, converted);
    }
    catch (xercesc::XMLException const&)
    {
        // Xerces makes a relative path whole with the current directory, which
        // may be gone; the path is opened as it is all the same.
        XMLCh const none[] = {0};
        return new XmlFileInputSource(none, i_Path, converted);
    }
}

xercesc::InputSource* XercesParser::getMemorySource(String const& i_Path)
{
    XMLCh* converted = 0;
    XercesProxy::convertToXMLCh(i_Path, converted);
    std::unique_ptr<XMLCh, FreeXMLCh> guard(converted);
    // The file's source only gives the system id Xerces makes of the path.
    xercesc::LocalFileInputSource const file(converted);
    return new xercesc::MemBufInputSource(reinterpret_cast<XMLByte const*>(m_Bytes->data()),
                                          m_Bytes->size(), file.getSystemId());
}
