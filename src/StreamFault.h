#ifndef XMLNODES_STREAMFAULT_H
#define XMLNODES_STREAMFAULT_H

#include "String.h"

// Why a document's byte stream ended before its bytes did: a byte that is no
// UTF-8, or a compressed stream that cannot be decompressed. The streams of
// one document fill it in; the parse driver reports it once Xerces has read
// everything before it.
struct StreamFault
{
    // Clears the fault for a new stream.
    void clear() { *this = StreamFault(); }

    String m_Message;         // "invalid UTF-8: byte 0xE9 at line 3, column 17"; empty: no fault
    unsigned long m_Line = 0; // where the bytes before the fault end, when known
    unsigned long m_Column = 0;
    bool m_Located = false;    // m_Line and m_Column are known
    bool m_Ended = false;      // the stream has delivered every byte before the fault
    bool m_Reported = false;   // the fault has been passed on as a fatal error
    bool m_Superseded = false; // a fatal error before it ended the parse
};

#endif
