/*
 * Has the shell build a zip file in the scratch directory, opens its entry through
 * XmlZipInputSource and reads it to the end in 64 KiB chunks. The process's peak resident size is
 * taken before the source is opened and again after stream and source are gone, and the difference
 * is held against a fixed limit.
 */
#include "XmlZipInputSource.h"
#include "XmlZipInputStream.h"

#include "ScratchFiles.h"

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The peak resident size of this process in kB.
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The number follows the label after blanks, which stol skips, and it stops at the unit behind
    // the digits. Without such a line the result is -1, which the test's check for a positive
    // start value catches.
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return -1;
}

class LargeEntry : public scratch::DirectoryTest
{
protected:
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }
};

// A 1 GiB entry passes through in bounded memory: the peak resident size grows
// by far less than the entry, which is therefore never held whole.
TEST_F(LargeEntry, GigabyteEntryStreamsInBoundedMemory)
{
    std::uint64_t const size = std::uint64_t(1) << 30;
    std::string const command = "cd " + scratch::shellQuoted(m_Dir) + " && head -c " +
                                std::to_string(size) + " /dev/zero | zip -q -1 big.zip -";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // A peak does not fall again, so it is read just before the stream exists; the difference then
    // shows what reading added.
    long const before = peakResidentKb();
    ASSERT_GT(before, 0);
    std::uint64_t total = 0;
    bool allZero = true;
    {
        XmlZipInputSource const source(String(path("big.zip").c_str()));
        std::unique_ptr<xercesc::BinInputStream> stream(source.makeStream());
        ASSERT_NE(stream, nullptr);
        XmlZipInputStream& entry = dynamic_cast<XmlZipInputStream&>(*stream);
        EXPECT_EQ(entry.getSize(), size);

        std::vector<XMLByte> chunk(64 * 1024);
        for (;;)
        {
            XMLSize_t const count = entry.readBytes(chunk.data(), chunk.size());
            if (count == 0)
                break;
            // A read may fill less than the chunk, so just the first count bytes are checked.
            allZero = allZero && std::all_of(chunk.begin(), chunk.begin() + count,
                                             [](XMLByte b) { return b == 0; });
            total += count;
        }
        EXPECT_EQ(entry.curPos(), size);
    }
    long const growth = peakResidentKb() - before;

    EXPECT_EQ(total, size);
    EXPECT_TRUE(allZero);
    EXPECT_LT(growth, 64 * 1024) << "peak resident size grew by " << growth << " kB";
}

} // namespace
