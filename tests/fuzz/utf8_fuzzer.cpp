// utils::utf8ToWideChar on arbitrary bytes against a decoder written from the
// rules: one character per lead byte, the number of following bytes taken
// from the lead byte alone, a sequence cut by the terminating zero yields no
// character. The input is copied into an array that ends exactly at its
// terminating zero and the output into one of exactly the given size, so
// AddressSanitizer reports any read or write beyond them.
#include "utils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Following bytes of a lead byte from 0xC0 on.
unsigned int followingBytes(unsigned int i_Lead)
{
    if (i_Lead < 0xE0)
        return 1;
    if (i_Lead < 0xF0)
        return 2;
    if (i_Lead < 0xF8)
        return 3;
    if (i_Lead < 0xFC)
        return 4;
    if (i_Lead < 0xFE)
        return 5;
    return i_Lead == 0xFE ? 6 : 7;
}

std::vector<wchar_t> decodeModel(unsigned char const* i_Text, unsigned int i_Size)
{
    std::vector<wchar_t> out;
    if (i_Size == 0)
        return out;
    std::size_t const length = std::strlen(reinterpret_cast<char const*>(i_Text));
    std::size_t i = 0;
    while (i < length && out.size() < i_Size - 1)
    {
        unsigned int const b = i_Text[i++];
        if (b < 0x80)
        {
            out.push_back(static_cast<wchar_t>(b));
            continue;
        }
        if (b < 0xC0)
        {
            out.push_back(static_cast<wchar_t>(b & 0x3F));
            continue;
        }
        unsigned int const n = followingBytes(b);
        if (i + n > length)
            break;
        // The lead byte keeps the bits below its highest zero bit.
        std::uint64_t const leadBits = n <= 5 ? (b & ((0x40u >> n) - 1)) : 0;
        std::uint64_t value = 0;
        for (unsigned int k = 0; k < n; ++k)
            value = (value << 6) | (i_Text[i++] & 0x3Fu);
        if (6 * n < 32)
            value |= leadBits << (6 * n);
        out.push_back(static_cast<wchar_t>(static_cast<std::uint32_t>(value)));
    }
    return out;
}

[[noreturn]] void fail(char const* i_What)
{
    std::fprintf(stderr, "utf8ToWideChar: %s\n", i_What);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    if (i_Size < 1)
        return 0;
    // The first byte chooses the output size: mostly roomy, sometimes tight.
    unsigned int const choice = i_Data[0];
    std::uint8_t const* const text = i_Data + 1;
    std::size_t const available = i_Size - 1;
    std::size_t const length = std::find(text, text + available, 0) - text;
    unsigned int const size =
        choice >= 0x80 ? static_cast<unsigned int>(length + 1) : choice % 0x20;

    std::unique_ptr<unsigned char[]> input(new unsigned char[length + 1]);
    std::memcpy(input.get(), text, length);
    input[length] = 0;

    constexpr wchar_t SENTINEL = static_cast<wchar_t>(0x5A5A5A5A);
    std::unique_ptr<wchar_t[]> output(new wchar_t[size == 0 ? 1 : size]);
    for (unsigned int k = 0; k < (size == 0 ? 1 : size); ++k)
        output[k] = SENTINEL;

    unsigned int const count = utils::utf8ToWideChar(output.get(), size, input.get());
    std::vector<wchar_t> const expected = decodeModel(input.get(), size);
    if (count != expected.size())
        fail("count differs from the model");
    if (size == 0)
    {
        if (output[0] != SENTINEL)
            fail("wrote into a buffer of size 0");
        return 0;
    }
    if (!std::equal(expected.begin(), expected.end(), output.get()))
        fail("characters differ from the model");
    if (output[count] != L'\0')
        fail("no terminating zero behind the characters");
    for (unsigned int k = count + 1; k < size; ++k)
        if (output[k] != SENTINEL)
            fail("wrote behind the terminating zero");

    if (utils::utf8ToWideChar(nullptr, size, input.get()) != 0)
        fail("a null buffer gave a non-zero count");
    return 0;
}
