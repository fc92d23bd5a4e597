#ifndef XMLNODES_OUTPUTFILE_H
#define XMLNODES_OUTPUTFILE_H

#include <sys/stat.h>
#include <unistd.h>

#include <streambuf>
#include <string>

// The tool's output as a stream buffer over a file descriptor: standard
// output, or the file of --output, or a temporary file that holds a
// document's output until its turn comes. Files are opened close-on-exec, so
// that commands behind "|" do not inherit them. Keeps the system's reason for
// the first failed write.
class OutputFile : public std::streambuf
{
public:
    // Writes to i_Descriptor (not owned; standard output by default) until
    // open() or holdInTemporaryFile() is called.
    explicit OutputFile(int i_Descriptor = STDOUT_FILENO);
    // Flushes what is left (a failure then goes unreported; held output is
    // dropped) and closes an opened file. An opened file that was not
    // committed leaves its target as it was and removes its temporary file.
    ~OutputFile() override;
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;

    // Prepares to write i_Path without touching it, so that a document that
    // reads it (a command among them) reads it whole. A regular file, or a
    // new one, is written beside it (through symbolic links: beside the file
    // they name) under a temporary name with the mode it has or would be
    // created with, and commit() renames it into place; where no file can be
    // made there, or the file has other hard links, the output is held in a
    // temporary file in $TMPDIR and commit() copies it in. Anything else (a
    // device, a FIFO) is opened and written at once. False with the errno
    // value in o_Error when i_Path cannot be written.
    bool open(std::string const& i_Path, int& o_Error);
    // Puts the output of open() in place of its target: by a rename, or by
    // copying it into the target when the rename is refused (a sticky
    // directory). True at once for the other outputs. False with the errno
    // value in o_Error; the target stays as it was unless the copy failed.
    bool commit(int& o_Error);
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
    // Where temporary files are made: $TMPDIR, else /tmp.
    static std::string temporaryDirectory();

protected:
    int_type overflow(int_type i_Char) override;
    int sync() override;

private:
    bool flushBuffer();
    bool createTemporaryFile();
    // Creates the temporary file beside m_Target; 0, or the errno value.
    int createBeside(struct stat const* i_Existing);
    // Copies what was written into i_Target; false with the errno value in o_Error.
    bool copyInto(int i_Target, int& o_Error);
    // Appends the whole temporary file to o_Target; false with the errno value
    // in o_Error when it cannot be read, or with o_Error as it was when
    // o_Target took less than all.
    bool readBack(std::streambuf& o_Target, int& o_Error);
    void closeOwned();

    int m_Descriptor;
    bool m_Owned = false;
    bool m_Held = false;
    int m_WriteError = 0;
    std::string m_Target;    // what commit() replaces; empty: nothing to commit
    std::string m_Temporary; // the temporary file beside m_Target; empty when unnamed
    char m_Buffer[1 << 16];
};

#endif
