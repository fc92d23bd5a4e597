/*
 * Checks ZipFile against archives built on disk: which entries it lists, what their streams
 * deliver, and how it answers for input that is no usable archive. The tests write plain files
 * into a scratch directory and pack them with the zip helper, and some then cut or patch the
 * archive's bytes before opening it. From an opened ZipFile, getEntryStream turns a listed entry
 * into an InputStream, which the test owns and readAll drains, so that both the bytes and the
 * result that ended the reading can be compared. Files must be written before they are packed, and
 * damage must be written back before the archive is opened.
 */
#include "ZipFile.h"

#include "ScratchFiles.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

namespace
{

struct StreamContent
{
    std::string bytes;
    int last = 0; // the result that ended the reading: 0 at the end, negative on failure
};

// Short reads are fine, since the loop goes on until a result of zero or less. Bytes delivered
// before a failure stay in the content, so callers tell a full read from a broken one by its last
// result.
StreamContent readAll(InputStream& io_Stream, int i_Chunk = 4096)
{
    StreamContent content;
    std::string chunk(static_cast<std::size_t>(i_Chunk), '\0');
    for (;;)
    {
        content.last = io_Stream.read(reinterpret_cast<unsigned char*>(&chunk[0]), i_Chunk);
        if (content.last <= 0)
            return content;
        // Only the first part of the chunk is fresh; what lies behind it may be left from an
        // earlier read.
        content.bytes.append(chunk, 0, static_cast<std::size_t>(content.last));
    }
}

using ZipFileTest = scratch::DirectoryTest;
using scratch::readFile;
using scratch::writeFile;

std::string const FIRST = "<first>one</first>\n";
// Long enough to need at least 25 reads of the default 4096 bytes, and uniform enough to deflate
// to almost nothing.
std::string const SECOND(100000, 'x');
std::string const THIRD = "third entry, stored";

TEST_F(ZipFileTest, ListsEntriesInDirectoryOrderAndStreamsEach)
{
    writeFile(path("b-first.xml"), FIRST);
    writeFile(path("a-second.xml"), SECOND);
    writeFile(path("c-third.txt"), THIRD);
    zip("", "doc.zip", "b-first.xml a-second.xml");
    // Adds to the archive made just before. The -0 option stores without compressing, so one
    // archive holds both deflated and stored entries.
    zip("-0", "doc.zip", "c-third.txt");

    ASSERT_EQ(ZipFile::isValid(path("doc.zip").c_str()), 0);
    ZipFile const archive(path("doc.zip").c_str());
    ASSERT_EQ(archive.m_Entries.m_NoOfElements, 3);
    // The names follow the order of packing, with b before a, so a listing sorted by name would
    // fail.
    std::string const names[] = {"b-first.xml", "a-second.xml", "c-third.txt"};
    std::string const contents[] = {FIRST, SECOND, THIRD};
    for (int i = 0; i < 3; ++i)
    {
        ZipEntry const* entry = archive.m_Entries[i];
        EXPECT_EQ(std::string(static_cast<char const*>(entry->getName())), names[i]);
        EXPECT_EQ(entry->getIndex(), static_cast<std::uint64_t>(i));
        EXPECT_EQ(entry->getSize(), static_cast<std::int64_t>(contents[i].size()));

        std::unique_ptr<InputStream> stream(archive.getEntryStream(entry));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->size(), static_cast<std::int64_t>(contents[i].size()));
        StreamContent const content = readAll(*stream, 1000);
        EXPECT_EQ(content.last, 0);
        EXPECT_EQ(content.bytes, contents[i]);
    }
    // The deflated entry takes far less room than it delivers.
    EXPECT_LT(readFile(path("doc.zip")).size(), SECOND.size() / 10);
}

TEST_F(ZipFileTest, StreamOutlivesItsZipFileAndRewinds)
{
    writeFile(path("big.xml"), SECOND);
    zip("", "doc.zip", "big.xml");

    // Declared outside the block so that the ZipFile is gone before the first read; the stream
    // must not depend on it.
    std::unique_ptr<InputStream> stream;
    {
        ZipFile const archive(path("doc.zip").c_str());
        ASSERT_EQ(archive.m_Entries.m_NoOfElements, 1);
        stream.reset(archive.getEntryStream(archive.m_Entries[0]));
    }
    ASSERT_NE(stream, nullptr);
    unsigned char head[300];
    // Stops in the middle of the entry, so a rewind that did nothing would leave 99700 bytes
    // instead of all 100000.
    ASSERT_EQ(stream->read(head, 300), 300);

    stream->rewind();
    EXPECT_EQ(readAll(*stream).bytes, SECOND);
    EXPECT_EQ(stream->read(head, 300), 0);

    // A closed stream reads like one at its end, with 0 and not a failure, and rewind makes it
    // readable again.
    stream->close();
    EXPECT_EQ(stream->read(head, 300), 0);
    stream->rewind();
    EXPECT_EQ(readAll(*stream).bytes, SECOND);
}

// Anything but a readable archive is refused and lists no entries.
TEST_F(ZipFileTest, RefusesWhatIsNoReadableArchive)
{
    writeFile(path("doc.xml"), "<?xml version=\"1.0\"?><doc/>");
    writeFile(path("empty"), "");
    writeFile(path("entry.xml"), SECOND + "tail");
    zip("", "doc.zip", "entry.xml doc.xml");
    std::string const archive = readFile(path("doc.zip"));
    writeFile(path("half.zip"), archive.substr(0, archive.size() / 2));
    // One missing byte is enough, as it belongs to the end-of-central-directory record that closes
    // the archive.
    writeFile(path("cut-end.zip"), archive.substr(0, archive.size() - 1));
    // The directory points beyond the data that is left.
    writeFile(path("cut-data.zip"),
              archive.substr(0, 20) + archive.substr(archive.size() - 120, std::string::npos));
    // The directory no longer agrees with the first entry's local header.
    writeFile(path("bad-local.zip"), std::string("PK\x07\x08", 4) + archive.substr(4));
    ::mkdir(path("folder").c_str(), 0755);
    // Opening a fifo for reading normally waits for a writer, and none comes here, so a check that
    // simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);

    char const* const refused[] = {"missing.zip",  "folder",        "doc.xml",
                                   "empty",        "half.zip",      "cut-end.zip",
                                   "cut-data.zip", "bad-local.zip", "fifo"};
    for (char const* name : refused)
    {
        EXPECT_NE(ZipFile::isValid(path(name).c_str()), 0) << name;
        ZipFile const file(path(name).c_str());
        EXPECT_EQ(file.m_Entries.m_NoOfElements, 0) << name;
    }
    // The intact source still passes, so the refusals above come from the damage and not from how
    // the archive was made.
    EXPECT_EQ(ZipFile::isValid(path("doc.zip").c_str()), 0);
}

// A file that starts as an archive is one, readable or not; libzip's reason
// for refusing it is told in words that fit.
TEST_F(ZipFileTest, TellsAnArchiveThatLibzipRefusesFromOtherFiles)
{
    writeFile(path("a.xml"), "<a>1</a>");
    writeFile(path("b.xml"), "<b>2</b>");
    zip("", "doc.zip", "a.xml b.xml");
    zipTwins("twins.zip", "a.xml", "b.xml");
    std::string const archive = readFile(path("doc.zip"));
    writeFile(path("half.zip"), archive.substr(0, archive.size() / 2));
    // The marker in front counts as a signature, but it moves all that follows by four bytes, so
    // the recorded offsets no longer fit.
    writeFile(path("spanned.zip"), std::string("PK\x07\x08", 4) + archive);
    // Four signature bytes and 18 zeros make the 22 bytes of an end record that counts no entries.
    writeFile(path("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // A central header first, or a signature cut short, starts no archive.
    writeFile(path("central.zip"), archive.substr(archive.find("PK\x01\x02")));
    writeFile(path("pk"), "PK\x03");
    writeFile(path("empty"), "");
    ::mkdir(path("folder").c_str(), 0755);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);

    // Signature and validity are separate answers: half.zip has the signature yet is refused,
    // while central.zip lacks it and gets ZIP_ER_INCONS rather than ZIP_ER_NOZIP.
    struct SignatureRow
    {
        char const* name;
        bool signature;
        int valid; // what isValid gives
    };
    SignatureRow const rows[] = {
        {"doc.zip", true, ZIP_ER_OK},     {"twins.zip", true, ZIP_ER_EXISTS},
        {"half.zip", true, ZIP_ER_NOZIP}, {"spanned.zip", true, ZIP_ER_NOZIP},
        {"empty.zip", true, ZIP_ER_OK},   {"central.zip", false, ZIP_ER_INCONS},
        {"pk", false, ZIP_ER_NOZIP},      {"a.xml", false, ZIP_ER_NOZIP},
        {"empty", false, ZIP_ER_NOZIP},   {"folder", false, ZIP_ER_NOZIP},
        {"fifo", false, ZIP_ER_NOZIP},    {"missing", false, ZIP_ER_NOENT},
    };
    for (SignatureRow const& row : rows)
    {
        EXPECT_EQ(ZipFile::hasSignature(path(row.name).c_str()), row.signature) << row.name;
        EXPECT_EQ(ZipFile::isValid(path(row.name).c_str()), row.valid) << row.name;
    }
    // The one of two entries of a name is not listed either.
    EXPECT_EQ(ZipFile(path("twins.zip").c_str()).m_Entries.m_NoOfElements, 0);

    EXPECT_EQ(ZipFile::errorText(ZIP_ER_EXISTS),
              "File already exists (two of its entries have the same name)");
    EXPECT_EQ(ZipFile::errorText(ZIP_ER_NOZIP),
              "Not a zip archive (its central directory is missing: cut short?)");
    EXPECT_EQ(ZipFile::errorText(ZIP_ER_INCONS),
              "Zip archive inconsistent (its central directory disagrees with its entries: cut "
              "short or damaged?)");
    EXPECT_EQ(ZipFile::errorText(ZIP_ER_MEMORY), "Malloc failure");
    // A code alone says nothing of the system's error, whatever errno holds.
    errno = ENOENT;
    EXPECT_EQ(ZipFile::errorText(ZIP_ER_READ), "Read error");
    // The system's error is told only when passed as the second argument.
    EXPECT_EQ(ZipFile::errorText(ZIP_ER_OPEN, EACCES), "Can't open file: Permission denied");
}

TEST_F(ZipFileTest, ArchiveWithoutEntriesIsValidAndEmpty)
{
    // An empty archive is its end-of-central-directory record alone.
    writeFile(path("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_EQ(ZipFile::isValid(path("empty.zip").c_str()), 0);
    ZipFile const archive(path("empty.zip").c_str());
    EXPECT_EQ(archive.m_Entries.m_NoOfElements, 0);
    EXPECT_EQ(archive.getEntryStream(nullptr), nullptr);
}

TEST_F(ZipFileTest, NoStreamForDirectoriesOrEncryptedEntries)
{
    ::mkdir(path("dir").c_str(), 0755);
    writeFile(path("dir/inner.xml"), FIRST);
    writeFile(path("secret.xml"), FIRST);
    zip("-r", "doc.zip", "dir");
    // Encrypts just the entry added by this call, so dir/inner.xml stays readable. The entries are
    // then the directory itself, its file and the encrypted one.
    zip("-P password", "doc.zip", "secret.xml");

    ZipFile const archive(path("doc.zip").c_str());
    ASSERT_EQ(archive.m_Entries.m_NoOfElements, 3);
    EXPECT_EQ(std::string(static_cast<char const*>(archive.m_Entries[0]->getName())), "dir/");
    EXPECT_EQ(archive.getEntryStream(archive.m_Entries[0]), nullptr);
    std::unique_ptr<InputStream> inner(archive.getEntryStream(archive.m_Entries[1]));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(readAll(*inner).bytes, FIRST);
    EXPECT_EQ(archive.getEntryStream(archive.m_Entries[2]), nullptr);
}

// Damaged content fails the read instead of delivering wrong bytes.
TEST_F(ZipFileTest, CorruptEntryFailsTheRead)
{
    writeFile(path("stored.txt"), THIRD);
    writeFile(path("deflated.xml"), SECOND);
    zip("-0", "stored.zip", "stored.txt");
    zip("", "deflated.zip", "deflated.xml");

    std::string stored = readFile(path("stored.zip"));
    std::size_t const at = stored.find(THIRD);
    ASSERT_NE(at, std::string::npos);
    // Turns the r of "third" into an s. The length stays right, so only the checksum can reveal
    // the change.
    stored[at + 3] ^= 0x01;
    writeFile(path("stored.zip"), stored);

    // Local header: 30 bytes, then the name and the extra field.
    std::string deflated = readFile(path("deflated.zip"));
    // The extra field's length is stored low byte first at offsets 28 and 29. With a 12-byte name
    // and lengths bytes of 28 and 0, the data would start at 30 + 12 + 28 = 70. The casts keep
    // bytes from 0x80 up from counting as negative.
    std::size_t const data = 30 + std::string("deflated.xml").size() +
                             static_cast<unsigned char>(deflated[28]) +
                             256 * static_cast<unsigned char>(deflated[29]);
    // Only compressed data is changed; headers and directory stay intact, so the archive still
    // opens and the damage shows on reading.
    deflated[data + 5] ^= 0x55;
    deflated[data + 6] ^= 0x55;
    writeFile(path("deflated.zip"), deflated);

    for (char const* name : {"stored.zip", "deflated.zip"})
    {
        ZipFile const archive(path(name).c_str());
        ASSERT_EQ(archive.m_Entries.m_NoOfElements, 1) << name;
        std::unique_ptr<InputStream> stream(archive.getEntryStream(archive.m_Entries[0]));
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_LT(readAll(*stream).last, 0) << name;
        unsigned char byte;
        // The failure lasts: a later read must not return 0, which would pass for a normal end.
        EXPECT_LT(stream->read(&byte, 1), 0) << name;
        stream->rewind();
        EXPECT_LT(readAll(*stream).last, 0) << name;
    }
}

} // namespace
