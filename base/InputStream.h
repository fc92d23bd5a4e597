#ifndef XMLNODES_BASE_INPUTSTREAM_H
#define XMLNODES_BASE_INPUTSTREAM_H

#include <cstdint>

// An abstract byte stream.
class InputStream
{
public:
    virtual ~InputStream() = default;

    // Reads at most i_Size bytes into o_Buffer; returns the number placed, 0 at
    // the end, and a negative number when the content cannot be read.
    virtual int read(unsigned char* o_Buffer, int i_Size) = 0;
    // The size of the whole content in bytes.
    virtual std::int64_t size() = 0;
    // Releases what the stream holds; later reads deliver nothing.
    virtual void close() = 0;
    // Goes back to the first byte.
    virtual void rewind() = 0;

protected:
    InputStream() = default;
    InputStream(InputStream const&) = delete;
    InputStream& operator=(InputStream const&) = delete;
};

#endif
