#ifndef XMLNODES_OUTPUTFILE_H
#define XMLNODES_OUTPUTFILE_H

#include <streambuf>
#include <string>

// The tool's output as a stream buffer over a file descriptor: standard
// output, or a file opened close-on-exec so that commands behind "|" do not
// inherit it. Keeps the system's reason for the first failed write.
class OutputFile : public std::streambuf
{
public:
    // Writes to standard output until open() is called.
    OutputFile();
    // Flushes what is left (a failure then goes unreported) and closes an opened file.
    ~OutputFile() override;
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;

    // Creates or truncates i_Path and writes there. False with the errno value
    // in o_Error when it cannot be opened.
    bool open(std::string const& i_Path, int& o_Error);
    // The errno value of the first write that failed; 0 while all succeeded.
    int writeError() const { return m_WriteError; }

protected:
    int_type overflow(int_type i_Char) override;
    int sync() override;

private:
    bool flushBuffer();

    int m_Descriptor;
    bool m_Owned = false;
    int m_WriteError = 0;
    char m_Buffer[1 << 16];
};

#endif
