#ifndef XMLNODES_TESTS_SCRATCHFILES_H
#define XMLNODES_TESTS_SCRATCHFILES_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace scratch
{

// i_Text in single quotes for the shell.
inline std::string shellQuoted(std::string const& i_Text)
{
    std::string result = "'";
    for (char c : i_Text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

inline void writeFile(std::string const& i_Path, std::string const& i_Content)
{
    std::ofstream out(i_Path, std::ios::binary | std::ios::trunc);
    out << i_Content;
}

inline std::string readFile(std::string const& i_Path)
{
    std::ifstream in(i_Path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A fixture with a fresh directory of its own per test, as ctest runs tests in
// parallel; removed again afterwards.
class DirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::mkdir(XMLNODES_TEST_TMP, 0755);
        ::testing::TestInfo const* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = std::string(XMLNODES_TEST_TMP) + "/" + test->test_suite_name() + "_" + test->name();
        std::string const command =
            "rm -rf " + shellQuoted(m_Dir) + " && mkdir -p " + shellQuoted(m_Dir);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + shellQuoted(m_Dir)).c_str()); }

    std::string path(std::string const& i_Name) const { return m_Dir + "/" + i_Name; }

    // Makes or extends i_Archive in the test directory with the zip tool, from
    // files there, in the order given.
    void zip(std::string const& i_Options, std::string const& i_Archive, std::string const& i_Files)
    {
        std::string const command = "cd " + shellQuoted(m_Dir) + " && zip -q -X " + i_Options +
                                    " " + shellQuoted(i_Archive) + " " + i_Files;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Makes i_Archive of the files i_First and i_Second, whose names are of
    // one length and appear in neither file, stored; then names the second
    // entry as the first: two entries of one name, which the zip tool never
    // makes.
    void zipTwins(std::string const& i_Archive, std::string const& i_First,
                  std::string const& i_Second)
    {
        ASSERT_EQ(i_First.size(), i_Second.size());
        zip("-0", i_Archive, i_First + " " + i_Second);
        std::string bytes = readFile(path(i_Archive));
        for (std::size_t at = bytes.find(i_Second); at != std::string::npos;
             at = bytes.find(i_Second, at))
            bytes.replace(at, i_Second.size(), i_First);
        writeFile(path(i_Archive), bytes);
    }

    std::string m_Dir;
};

} // namespace scratch

#endif
