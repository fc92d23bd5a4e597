#ifndef XMLNODES_TESTS_FUZZ_FUZZBYTES_H
#define XMLNODES_TESTS_FUZZ_FUZZBYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of one fuzz input, read one after another; 0 once they run out,
// so that every input drives a whole run.
class FuzzBytes
{
public:
    FuzzBytes(std::uint8_t const* i_Data, std::size_t i_Size) : m_Data(i_Data), m_Size(i_Size) {}
    bool more() const { return m_Next < m_Size; }
    unsigned int byte() { return m_Next < m_Size ? m_Data[m_Next++] : 0u; }
    // Fewer than i_Lengths characters, each one of the i_Letters of i_Alphabet.
    std::wstring text(wchar_t const* i_Alphabet, unsigned int i_Letters, unsigned int i_Lengths)
    {
        unsigned int const length = byte() % i_Lengths;
        std::wstring out;
        for (unsigned int i = 0; i < length; ++i)
            out.push_back(i_Alphabet[byte() % i_Letters]);
        return out;
    }

private:
    std::uint8_t const* m_Data;
    std::size_t m_Size;
    std::size_t m_Next = 0;
};

#endif
