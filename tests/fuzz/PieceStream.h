/*
 * Hands an in-memory string to a Xerces reader a little at a time: each read copies the smallest
 * of the requested size, the piece size and what is left, and gives 0 once the string is used up.
 */
#ifndef XMLNODES_TESTS_FUZZ_PIECESTREAM_H
#define XMLNODES_TESTS_FUZZ_PIECESTREAM_H

#include <xercesc/util/BinInputStream.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

// Bytes in pieces of at most m_Piece, as a pipe may deliver them.
class PieceStream : public xercesc::BinInputStream
{
public:
    // i_Piece must be at least 1; with 0 every read would return 0, which Xerces takes for the end
    // of the input.
    PieceStream(std::string i_Bytes, std::size_t i_Piece)
        : m_Bytes(std::move(i_Bytes)), m_Piece(i_Piece)
    {
    }
    XMLFilePos curPos() const override { return m_Next; }
    XMLSize_t readBytes(XMLByte* o_Fill, XMLSize_t i_Max) override
    {
        std::size_t const count = std::min({i_Max, m_Piece, m_Bytes.size() - m_Next});
        std::memcpy(o_Fill, m_Bytes.data() + m_Next, count);
        m_Next += count;
        return count;
    }
    XMLCh const* getContentType() const override { return nullptr; }

private:
    std::string m_Bytes;
    std::size_t m_Piece;
    std::size_t m_Next = 0;
};

#endif
