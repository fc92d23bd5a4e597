#include "InputStream.h"
#include "XercesProxy.h"
#include "XmlDescriptorInputStream.h"
#include "XmlPipeInputSource.h"
#include "XmlPipeInputStream.h"
#include "XmlZipInputSource.h"
#include "XmlZipInputStream.h"

#include "Sanitized.h"
#include "ScratchFiles.h"

#include <gtest/gtest.h>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace
{

using namespace xercesc;
using scratch::writeFile;

class XercesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { XMLPlatformUtils::Initialize(); }
    void TearDown() override { XMLPlatformUtils::Terminate(); }
};

::testing::Environment* const XERCES = ::testing::AddGlobalTestEnvironment(new XercesEnvironment);

struct Delivery
{
    std::string bytes;
    std::size_t reads = 0;
};

// Reads until a read delivers nothing, checking curPos after every read.
Delivery readAll(BinInputStream& io_Stream, std::size_t i_Chunk)
{
    Delivery delivery;
    std::string chunk(i_Chunk, '\0');
    for (;;)
    {
        XMLSize_t const count = io_Stream.readBytes(reinterpret_cast<XMLByte*>(&chunk[0]), i_Chunk);
        ++delivery.reads;
        if (count == 0)
            return delivery;
        EXPECT_LE(count, i_Chunk);
        delivery.bytes.append(chunk, 0, count);
        EXPECT_EQ(io_Stream.curPos(), delivery.bytes.size());
    }
}

std::string numbers(int i_From, int i_To)
{
    std::string text;
    for (int i = i_From; i <= i_To; ++i)
        text += std::to_string(i) + "\n";
    return text;
}

std::set<int> openDescriptors()
{
    std::set<int> descriptors;
    DIR* dir = ::opendir("/proc/self/fd");
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            descriptors.insert(std::atoi(entry->d_name));
    descriptors.erase(::dirfd(dir));
    ::closedir(dir);
    return descriptors;
}

void expectReadFailure(XMLPlatformUtilsException const& i_Error, char const* i_File,
                       unsigned int i_Line)
{
    std::string const file = i_Error.getSrcFile();
    EXPECT_GE(file.size(), std::strlen(i_File));
    EXPECT_EQ(file.substr(file.size() - std::strlen(i_File)), i_File);
    if (i_Line != 0)
    {
        EXPECT_EQ(i_Error.getSrcLine(), i_Line);
    }
    EXPECT_EQ(i_Error.getCode(), XMLExcepts::File_CouldNotReadFromFile);
    EXPECT_EQ(static_cast<int>(i_Error.getCode()), 34);
}

TEST(PipeStream, CommandWithoutOutputDeliversNothing)
{
    XmlPipeInputStream stream(String("true"));
    XMLByte buffer[16];
    EXPECT_EQ(stream.readBytes(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream.curPos(), 0u);
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(stream.getContentType(), nullptr);
}

// Megabytes written in several bursts arrive complete and in order, in reads of
// a size that matches no pipe buffer; only the end gives a short read.
TEST(PipeStream, SeveralMegabytesArriveCompleteAndInOrder)
{
    XmlPipeInputStream stream(
        String("seq 1 300000; sleep 0.05; seq 300001 700000; seq 700001 1000000"));
    Delivery const delivery = readAll(stream, 7777);
    std::string const expected = numbers(1, 1000000);
    ASSERT_EQ(delivery.bytes.size(), expected.size());
    EXPECT_TRUE(delivery.bytes == expected);
    EXPECT_EQ(delivery.reads, expected.size() / 7777 + 2);
    EXPECT_EQ(stream.curPos(), expected.size());
    EXPECT_EQ(stream.getSize(), 0u);
    XMLByte byte;
    EXPECT_EQ(stream.readBytes(&byte, 1), 0u);
}

TEST(PipeStream, CommandLineGoesToTheShellUnchanged)
{
    XmlPipeInputSource const source(String("printf '%s|%s|%s\\n'  \"a  b\" 'c \"d\"' $((6*7))"));
    std::unique_ptr<BinInputStream> stream(source.makeStream());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(*stream, 100).bytes, "a  b|c \"d\"|42\n");
}

TEST(PipeStream, ResetStartsTheCommandAnew)
{
    XmlPipeInputStream stream(String("seq 1 20000"));
    XMLByte head[10];
    ASSERT_EQ(stream.readBytes(head, sizeof head), 10u);
    stream.reset();
    EXPECT_EQ(stream.curPos(), 0u);
    EXPECT_EQ(readAll(stream, 4096).bytes, numbers(1, 20000));
}

class PipeLifetime : public scratch::DirectoryTest
{
};

// The command still writes when the stream goes; the destructor closes the pipe
// and waits, so the command's last step has run when it returns.
TEST_F(PipeLifetime, DestroyingTheStreamWaitsForTheCommand)
{
    std::string const marker = path("finished");
    std::string const command =
        "yes | head -c 50000000; echo done > " + scratch::shellQuoted(marker);
    {
        XmlPipeInputStream stream(String(command.c_str()));
        XMLByte buffer[1000];
        ASSERT_EQ(stream.readBytes(buffer, sizeof buffer), sizeof buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "y\ny\n");
    }
    EXPECT_EQ(scratch::readFile(marker), "done\n");
}

using testbuild::SANITIZED;

// With no descriptor left for the pipe, the command cannot start.
TEST(PipeStream, StartFailureThrowsWithLine49)
{
    if (SANITIZED)
        GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own for its checks";
    rlimit const saved = []
    {
        rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return limit;
    }();
    int const lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    bool thrown = false;
    try
    {
        XmlPipeInputStream stream(String("echo never"));
    }
    catch (XMLPlatformUtilsException const& error)
    {
        thrown = true;
        ::setrlimit(RLIMIT_NOFILE, &saved);
        expectReadFailure(error, "XmlPipeInputStream.cpp", 49);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(thrown);
}

// A pipe that fails before its end (here: its descriptor replaced by one that
// cannot be read) is an error, not the end of the document.
TEST(PipeStream, ReadFailureBeforeTheEndThrowsWithLine82)
{
    std::set<int> const before = openDescriptors();
    XmlPipeInputStream stream(String("echo text"));
    std::set<int> after = openDescriptors();
    for (int descriptor : before)
        after.erase(descriptor);
    ASSERT_EQ(after.size(), 1u);
    int const unreadable = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(unreadable, 0);
    ASSERT_EQ(::dup2(unreadable, *after.begin()), *after.begin());
    ::close(unreadable);

    XMLByte buffer[64];
    bool thrown = false;
    try
    {
        stream.readBytes(buffer, sizeof buffer);
    }
    catch (XMLPlatformUtilsException const& error)
    {
        thrown = true;
        expectReadFailure(error, "XmlPipeInputStream.cpp", 82);
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(stream.curPos(), 0u);
}

// The stop callback ends a read that waits for output; the status learns it,
// and the command, which would write nothing for long, is ended with the stream.
TEST(PipeStream, StopWhileWaitingEndsTheReadAndIsNoted)
{
    auto const status = std::make_shared<CommandStatus>();
    {
        XmlPipeInputStream stream(String("sleep 60"), status, []() { return true; });
        XMLByte buffer[16];
        EXPECT_ANY_THROW(stream.readBytes(buffer, sizeof buffer));
        EXPECT_TRUE(status->m_Stopped);
        EXPECT_EQ(stream.curPos(), 0u);
    }
    EXPECT_TRUE(status->m_Stopped);
    EXPECT_EQ(status->m_Failure.length(), 0u);
}

class DescriptorStream : public scratch::DirectoryTest
{
};

// A file arrives complete in reads of any size, each one filled but the last
// before the end; its size is known from the start.
TEST_F(DescriptorStream, FileArrivesCompleteInFilledReads)
{
    std::string const content = numbers(1, 30000);
    writeFile(path("doc.xml"), content);
    for (std::size_t const chunk : {std::size_t(1), std::size_t(4096), std::size_t(7777),
                                    content.size(), content.size() + 10})
    {
        SCOPED_TRACE(chunk);
        std::unique_ptr<XmlDescriptorInputStream> stream(
            XmlDescriptorInputStream::open(path("doc.xml").c_str()));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->getSize(), content.size());
        EXPECT_EQ(stream->getContentType(), nullptr);
        Delivery const delivery = readAll(*stream, chunk);
        EXPECT_TRUE(delivery.bytes == content);
        EXPECT_EQ(delivery.reads, (content.size() + chunk - 1) / chunk + 1);
        EXPECT_EQ(stream->curPos(), content.size());
    }
}

// What is opened is not inherited by commands; what cannot be opened gives no
// stream and leaves the reason in errno.
TEST_F(DescriptorStream, OpensCloseOnExecOrNotAtAll)
{
    writeFile(path("doc.xml"), "<doc/>");
    std::unique_ptr<XmlDescriptorInputStream> const stream(
        XmlDescriptorInputStream::open(path("doc.xml").c_str()));
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(::fcntl(stream->descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    errno = 0;
    EXPECT_EQ(XmlDescriptorInputStream::open(path("missing.xml").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Opened without blocking, a FIFO whose writer is slow is waited for: its
// empty moments are neither the end nor a failure, and what it writes is
// delivered as it comes, a document fed through a FIFO being read as it grows.
TEST_F(DescriptorStream, DescriptorWithoutBlockingWaitsForASlowWriter)
{
    std::string const fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::unique_ptr<XmlDescriptorInputStream> const stream(
        XmlDescriptorInputStream::open(fifo.c_str(), O_NONBLOCK));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getSize(), 0u);
    int const writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::thread slow(
        [writer]()
        {
            for (char const* part : {"first ", "second"})
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(::write(writer, part, std::strlen(part)),
                          static_cast<ssize_t>(std::strlen(part)));
            }
            ::close(writer);
        });
    Delivery const delivery = readAll(*stream, 64);
    slow.join();
    EXPECT_EQ(delivery.bytes, "first second");
    EXPECT_EQ(delivery.reads, 3u);
}

std::string const FIRST = "<?xml version=\"1.0\"?>\n<doc><a n=\"1\"/><a n=\"2\">text</a></doc>\n";
std::string const SECOND = "<other>never read</other>";

class ZipSource : public scratch::DirectoryTest
{
protected:
    // doc.zip with first.xml (deflated) before second.xml.
    void makeArchive()
    {
        std::string first;
        for (int i = 0; i < 2000; ++i)
            first += FIRST.substr(FIRST.find("<doc>"));
        writeFile(path("first.xml"), FIRST + "<!--" + first + "-->");
        writeFile(path("second.xml"), SECOND);
        zip("", "doc.zip", "first.xml second.xml");
    }

    std::unique_ptr<BinInputStream> streamOf(std::string const& i_Name) const
    {
        XmlZipInputSource const source(String(path(i_Name).c_str()));
        return std::unique_ptr<BinInputStream>(source.makeStream());
    }
};

TEST_F(ZipSource, DeliversTheFirstEntryOnly)
{
    makeArchive();
    std::string const expected = scratch::readFile(path("first.xml"));
    std::unique_ptr<BinInputStream> stream = streamOf("doc.zip");
    ASSERT_NE(stream, nullptr);
    XmlZipInputStream& zipStream = dynamic_cast<XmlZipInputStream&>(*stream);
    EXPECT_EQ(zipStream.getSize(), expected.size());
    EXPECT_EQ(zipStream.getContentType(), nullptr);
    EXPECT_EQ(readAll(zipStream, 1000).bytes, expected);
    EXPECT_EQ(zipStream.curPos(), expected.size());

    zipStream.reset();
    EXPECT_EQ(zipStream.curPos(), 0u);
    EXPECT_EQ(zipStream.getSize(), expected.size());
    EXPECT_EQ(readAll(zipStream, 65536).bytes, expected);
}

// Relative references of the document resolve against the system id, so it
// is the archive's whole path, also when the path given is relative.
TEST_F(ZipSource, SystemIdIsTheArchivesWholePath)
{
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    std::string upToRoot;
    for (char const* c = cwd; *c != '\0'; ++c)
        upToRoot += *c == '/' && c[1] != '\0' ? "../" : "";
    std::string const whole = path("doc.zip");
    for (std::string const& given : {whole, m_Dir + "/./doc.zip", upToRoot + whole.substr(1)})
    {
        XmlZipInputSource const source(String(given.c_str()), String(L"word/document.xml"));
        String systemId;
        XercesProxy::convertToString(source.getSystemId(), systemId);
        EXPECT_EQ(std::string(static_cast<char const*>(systemId)), whole) << given;
    }
}

// A first entry that is a directory has no content to parse.
TEST_F(ZipSource, NoStreamWithoutAReadableFirstEntry)
{
    writeFile(path("doc.xml"), FIRST);
    writeFile(path("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    ::mkdir(path("dir").c_str(), 0755);
    writeFile(path("dir/doc.xml"), FIRST);
    zip("-r", "dir-first.zip", "dir");
    zip("-P secret", "encrypted.zip", "doc.xml");
    for (char const* name :
         {"empty.zip", "dir-first.zip", "encrypted.zip", "doc.xml", "missing.zip", "dir"})
        EXPECT_EQ(streamOf(name), nullptr) << name;
}

// A corrupt entry throws instead of delivering bad bytes: from makeStream
// when the fault lies in the first bytes, which it reads ahead, so that
// Xerces' reader is never made on a stream whose first read fails; from a
// later read otherwise, after the bytes before it.
TEST_F(ZipSource, CorruptEntryThrowsInsteadOfDeliveringBadBytes)
{
    std::string const tail(200000, 'x');
    writeFile(path("doc.xml"), FIRST);
    writeFile(path("long.xml"), FIRST + "<!--" + tail + "text</a>-->");
    zip("-0", "doc.zip", "doc.xml");
    zip("-0", "long.zip", "long.xml");
    for (char const* name : {"doc.zip", "long.zip"})
    {
        SCOPED_TRACE(name);
        std::string archive = scratch::readFile(path(name));
        std::size_t const at = archive.rfind("text</a>");
        ASSERT_NE(at, std::string::npos);
        archive[at] = 'T';
        writeFile(path(name), archive);

        bool const early = std::string(name) == "doc.zip";
        bool thrown = false;
        std::size_t delivered = 0;
        try
        {
            std::unique_ptr<BinInputStream> stream = streamOf(name);
            ASSERT_NE(stream, nullptr);
            EXPECT_FALSE(early) << "makeStream did not throw";
            XMLByte chunk[4096];
            for (XMLSize_t n = 1; n != 0; delivered += n)
                n = stream->readBytes(chunk, sizeof chunk);
        }
        catch (XMLPlatformUtilsException const& error)
        {
            thrown = true;
            expectReadFailure(error, "XmlZipInputStream.cpp", 0);
        }
        EXPECT_TRUE(thrown);
        // The read-ahead bytes come before the fault is found in the rest.
        if (!early)
        {
            EXPECT_GE(delivered, 64u * 1024);
        }
    }
}

TEST(ZipStream, NullStreamViolatesThePrecondition)
{
    EXPECT_DEATH(XmlZipInputStream stream(nullptr), "i_InputStream != 0");
}

// Counts what Xerces reports while parsing one source.
class CountingHandler : public HandlerBase
{
public:
    void startElement(XMLCh const* const, AttributeList&) override { ++m_Elements; }
    void fatalError(SAXParseException const&) override { ++m_FatalErrors; }

    int m_Elements = 0;
    int m_FatalErrors = 0;
};

struct Counts
{
    int elements;
    int fatalErrors;
};

Counts parse(InputSource const& i_Source)
{
    CountingHandler handler;
    xercesc::SAXParser parser;
    parser.setDocumentHandler(&handler);
    parser.setErrorHandler(&handler);
    try
    {
        parser.parse(i_Source);
    }
    catch (XMLException const&)
    {
        ++handler.m_FatalErrors;
    }
    return Counts{handler.m_Elements, handler.m_FatalErrors};
}

TEST_F(ZipSource, XercesParsesPipesAndArchives)
{
    makeArchive();
    Counts const zipped = parse(XmlZipInputSource(String(path("doc.zip").c_str())));
    EXPECT_EQ(zipped.elements, 3);
    EXPECT_EQ(zipped.fatalErrors, 0);

    std::string const command = "cat " + scratch::shellQuoted(path("first.xml"));
    Counts const piped = parse(XmlPipeInputSource(String(command.c_str())));
    EXPECT_EQ(piped.elements, 3);
    EXPECT_EQ(piped.fatalErrors, 0);

    EXPECT_GT(parse(XmlPipeInputSource(String("true"))).fatalErrors, 0);
    EXPECT_GT(parse(XmlZipInputSource(String(path("second.xml").c_str()))).fatalErrors, 0);
}

} // namespace
