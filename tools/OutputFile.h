#ifndef XMLNODES_OUTPUTFILE_H
#define XMLNODES_OUTPUTFILE_H

#include <unistd.h>

#include <streambuf>
#include <string>

// The tool's output as a stream buffer over a file descriptor: standard
// output, or a file opened close-on-exec so that commands behind "|" do not
// inherit it, or a temporary file that holds a document's output until its
// turn comes. Keeps the system's reason for the first failed write.
class OutputFile : public std::streambuf
{
public:
    // Writes to i_Descriptor (not owned; standard output by default) until
    // open() or holdInTemporaryFile() is called.
    explicit OutputFile(int i_Descriptor = STDOUT_FILENO);
    // Flushes what is left (a failure then goes unreported; held output is
    // dropped) and closes an opened file.
    ~OutputFile() override;
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;

    // Creates or truncates i_Path and writes there. False with the errno value
    // in o_Error when it cannot be opened.
    bool open(std::string const& i_Path, int& o_Error);
    // Keeps what is written for copyTo(): in the buffer while it fits, then in
    // a temporary file in $TMPDIR (else /tmp), unlinked at once and
    // close-on-exec, so that nothing is left behind and commands do not see it.
    void holdInTemporaryFile();
    // Appends everything held to o_Target; called once, when the writing is
    // done. False when the temporary file could not be written or read back
    // (writeError() then says why) or o_Target took less than all.
    bool copyTo(std::streambuf& o_Target);
    // The errno value of the first write that failed; 0 while all succeeded.
    int writeError() const { return m_WriteError; }

protected:
    int_type overflow(int_type i_Char) override;
    int sync() override;

private:
    bool flushBuffer();
    bool createTemporaryFile();

    int m_Descriptor;
    bool m_Owned = false;
    bool m_Held = false;
    int m_WriteError = 0;
    char m_Buffer[1 << 16];
};

#endif
