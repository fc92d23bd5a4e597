// Operation sequences on StringVector and StringMap against a model: a
// std::vector of texts per column, and the pool counters worked out the way
// the block rules of the list compute them. After every operation the result
// code, the entries, the three counters and the pool's characters (entries
// back to back, each with its zero, then zeros) must agree with the model.
#include "FuzzBytes.h"
#include "ResultCodes.h"
#include "StringMap.h"
#include "StringVector.h"

#include "String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Aborting turns a mismatch into a crash, which libFuzzer reports together with the input that led
// to it. Because this never returns, code after a failed check may rely on the condition, as
// compare does when it reads the pool after its null check.
[[noreturn]] void fail(char const* i_What, int i_Step)
{
    std::fprintf(stderr, "string tables: %s (operation %d)\n", i_What, i_Step);
    std::abort();
}

class Input : public FuzzBytes
{
public:
    using FuzzBytes::FuzzBytes;
    // Short texts over a small alphabet, so that equal entries and keys are common.
    std::wstring text()
    {
        // None of the characters is zero, which matters because the texts are handed over as
        // zero-terminated strings. The last two lie above 0xFFFF and need a wchar_t of 32 bits, as
        // on Linux. The 8 passed below is the element count, so the two must change together.
        static wchar_t const ALPHABET[] = {L'a', L'b', L'c', L' ', 0xE9, 0x20AC, 0x1F600, 0x10FFFF};
        return FuzzBytes::text(ALPHABET, 8, 6);
    }
    // Mostly valid indexes of a list of i_Count entries, sometimes just outside.
    int index(int i_Count)
    {
        // The result runs from -1 to i_Count + 1: for 3 entries the remainder is 0 to 5 and the
        // index -1 to 4, of which 0 to 2 are valid. The cast comes before the subtraction, since
        // an unsigned 0 minus 1 would wrap.
        return static_cast<int>(byte() % static_cast<unsigned int>(i_Count + 3)) - 1;
    }
};

// One list as the rules see it.
struct ListModel
{
    // The block size is a divisor in increase and decrease, so it must be at least 1.
    explicit ListModel(int i_BlockSize) : m_BlockSize(i_BlockSize) {}

    int size() const { return static_cast<int>(m_Entries.size()); }

    // Makes sure at least i_Chars characters are free by adding whole blocks. With block size 4, 1
    // free and 6 wanted, k starts as 5 / 4 = 1, which gives only 5, so it becomes 2 and 9 are free
    // afterwards. Zero or negative requests change nothing, because m_FreeChars is never negative.
    int increase(int i_Chars)
    {
        if (m_FreeChars >= i_Chars)
            return XN_OK;
        int k = (i_Chars - m_FreeChars) / m_BlockSize;
        if (m_FreeChars + k * m_BlockSize < i_Chars)
            ++k;
        m_NoOfBlocks += k;
        m_FreeChars += k * m_BlockSize;
        return XN_OK;
    }
    // Gives back only the whole blocks that fit into i_Chars, not every block that is free. With
    // block size 4 and 9 free, a request for 7 returns one block and leaves 5 free.
    int decrease(int i_Chars)
    {
        if (i_Chars > m_FreeChars)
            return XN_ER_NOROOM;
        int const k = i_Chars / m_BlockSize;
        // Also catches negative requests: a negative k would add blocks in the lines below.
        if (k <= 0)
            return XN_OK;
        m_NoOfBlocks -= k;
        m_FreeChars -= k * m_BlockSize;
        return XN_OK;
    }
    int add(int i_Position, std::wstring const& i_Text)
    {
        // A position equal to size() is valid and appends.
        if (i_Position < 0 || i_Position > size())
            return XN_ER_RANGE;
        // The terminating zero takes up room too, so even an empty text costs one character.
        int const n = static_cast<int>(i_Text.size()) + 1;
        increase(n);
        m_FreeChars -= n;
        m_Entries.insert(m_Entries.begin() + i_Position, i_Text);
        return XN_OK;
    }
    // Returns the entry's characters to the free ones, then offers all of them to decrease, so
    // fewer than one block stays free. With block size 4 and 3 free, removing "abc" makes 7 free,
    // of which one block goes and 3 remain. Removing the last entry therefore leaves no blocks at
    // all.
    int remove(int i_Index)
    {
        if (i_Index < 0 || i_Index >= size())
            return XN_ER_RANGE;
        // The length has to be read before the entry is erased below.
        m_FreeChars += static_cast<int>(m_Entries[static_cast<std::size_t>(i_Index)].size()) + 1;
        decrease(m_FreeChars);
        m_Entries.erase(m_Entries.begin() + i_Index);
        return XN_OK;
    }
    // Goes through remove and add rather than editing in place, which shows in the counters: spare
    // blocks from an earlier increase are lost. With block size 4, "ab" and 9 free in 3 blocks, an
    // update to "b" first drops to 0 blocks, then takes one and leaves 2 free. A bad index changes
    // nothing.
    int update(int i_Index, std::wstring const& i_Text)
    {
        int const result = remove(i_Index);
        return result != XN_OK ? result : add(i_Index, i_Text);
    }
    // A list may hold equal texts; the lowest index wins.
    int find(std::wstring const& i_Text) const
    {
        for (int i = 0; i < size(); ++i)
            if (m_Entries[static_cast<std::size_t>(i)] == i_Text)
                return i;
        return -1;
    }
    void empty()
    {
        m_Entries.clear();
        m_NoOfBlocks = m_FreeChars = 0;
    }

    int m_BlockSize;
    std::vector<std::wstring> m_Entries;
    // Blocks times block size always equals the characters of all entries, zeros included, plus
    // m_FreeChars. Each operation has to keep this balance.
    int m_NoOfBlocks = 0;
    int m_FreeChars = 0;
};

void compare(StringVector const& i_List, ListModel const& i_Model, int i_Step)
{
    if (i_List.m_BlockSize != i_Model.m_BlockSize)
        fail("block size changed", i_Step);
    if (i_List.m_NoOfEntries != i_Model.size())
        fail("m_NoOfEntries differs", i_Step);
    // The counters are checked before the pool, since the number of characters read from m_Data
    // below is worked out from them.
    if (i_List.m_NoOfBlocks != i_Model.m_NoOfBlocks)
        fail("m_NoOfBlocks differs", i_Step);
    if (i_List.m_FreeChars != i_Model.m_FreeChars)
        fail("m_FreeChars differs", i_Step);
    // Without blocks there can be no entries, as each needs at least one character, so nothing is
    // left to compare.
    if (i_Model.m_NoOfBlocks == 0)
        return;
    if (i_List.m_Data == nullptr)
        fail("no pool behind the blocks", i_Step);
    std::wstring pool;
    for (std::wstring const& entry : i_Model.m_Entries)
        pool.append(entry).push_back(L'\0');
    // By the balance of the counters this only ever appends, exactly m_FreeChars zeros. The list
    // must therefore clear the characters an entry leaves behind.
    pool.resize(static_cast<std::size_t>(i_Model.m_NoOfBlocks * i_Model.m_BlockSize), L'\0');
    // Compares by length and so does not stop at the zeros between the entries.
    if (pool.compare(0, pool.size(), i_List.m_Data, pool.size()) != 0)
        fail("the pool's characters differ", i_Step);
    for (int i = 0; i < i_Model.size(); ++i)
    {
        // A fresh marker for each entry: its letters are not all in ALPHABET, so an at() that
        // reports success without writing is noticed.
        String entry(L"unchanged");
        if (i_List.at(i, entry) != XN_OK ||
            std::wstring(entry.getChars()) != i_Model.m_Entries[static_cast<std::size_t>(i)])
            fail("at() differs", i_Step);
    }
}

void expectResult(int i_Actual, int i_Expected, int i_Step)
{
    if (i_Actual != i_Expected)
        fail("result code differs", i_Step);
}

void runListStep(Input& io_Input, StringVector* io_Lists, ListModel* io_Models, int i_Step)
{
    int const which = static_cast<int>(io_Input.byte() % 2);
    StringVector& list = io_Lists[which];
    ListModel& model = io_Models[which];
    switch (io_Input.byte() % 11)
    {
    // Two of the eleven values add, so that lists tend to fill up.
    case 0:
    case 1:
    {
        int const position = io_Input.index(model.size() + 1);
        std::wstring const text = io_Input.text();
        // The two calls may run in either order, which does no harm because list and model share
        // no state.
        expectResult(list.add(position, text.c_str()), model.add(position, text), i_Step);
        break;
    }
    case 2:
    {
        int const position = io_Input.index(model.size() + 1);
        // Null is expected to win over a bad position, and the model stays as it is because
        // nothing may be added.
        int const expected = XN_ER_NULL;
        expectResult(list.add(position, nullptr), expected, i_Step);
        break;
    }
    case 3:
    {
        int const index = io_Input.index(model.size());
        expectResult(list.remove(index), model.remove(index), i_Step);
        break;
    }
    case 4:
    {
        int const index = io_Input.index(model.size());
        std::wstring const text = io_Input.text();
        expectResult(list.update(index, String(text.c_str())), model.update(index, text), i_Step);
        break;
    }
    case 5:
    {
        int const index = io_Input.index(model.size());
        String out(L"unchanged");
        int const result = list.at(index, out);
        bool const valid = index >= 0 && index < model.size();
        expectResult(result, valid ? XN_OK : XN_ER_RANGE, i_Step);
        std::wstring const expected =
            valid ? model.m_Entries[static_cast<std::size_t>(index)] : L"unchanged";
        if (std::wstring(out.getChars()) != expected)
            fail("at() output differs", i_Step);
        break;
    }
    case 6:
    {
        std::wstring const text = io_Input.text();
        // A value that no search yields, so a find() that writes the index although it found
        // nothing is noticed.
        int index = -7;
        int const result = list.find(String(text.c_str()), index);
        int const expected = model.find(text);
        expectResult(result, expected >= 0 ? XN_OK : XN_ER_NOENT, i_Step);
        if (index != (expected >= 0 ? expected : -7))
            fail("find() index differs", i_Step);
        break;
    }
    case 7:
    {
        // Gives -4 to 35, so negative requests are covered as well as ones spanning several
        // blocks.
        int const chars = static_cast<int>(io_Input.byte() % 40) - 4;
        expectResult(list.increase(chars), model.increase(chars), i_Step);
        break;
    }
    case 8:
    {
        int const chars = static_cast<int>(io_Input.byte() % 40) - 4;
        expectResult(list.decrease(chars), model.decrease(chars), i_Step);
        break;
    }
    case 9:
        expectResult(list.empty(), XN_OK, i_Step);
        model.empty();
        if (list.m_Data != nullptr)
            fail("empty() kept a pool", i_Step);
        break;
    default:
    {
        // Copies: assignment between the two lists, to itself, and construction.
        unsigned int const kind = io_Input.byte() % 3;
        if (kind == 0)
        {
            io_Lists[1 - which] = list;
            io_Models[1 - which] = model;
        }
        else if (kind == 1)
        {
            // Both names mean the same object: an assignment that released the pool before copying
            // from it would lose the entries.
            StringVector& self = list;
            list = self;
        }
        else
        {
            // The copy is destroyed before the compares at the end, so a pool shared with the
            // original would be gone by then.
            StringVector const copy(list);
            compare(copy, model, i_Step);
        }
        break;
    }
    }
    // Both lists are checked although one was chosen: after an assignment, a shared pool would
    // show up as a change in the other list.
    compare(io_Lists[0], io_Models[0], i_Step);
    compare(io_Lists[1], io_Models[1], i_Step);
}

// A table as three list models kept in step.
struct MapModel
{
    explicit MapModel(int i_BlockSize)
        : m_Keys(i_BlockSize), m_Values(i_BlockSize), m_Extras(i_BlockSize)
    {
    }
    // Keys are unique, since rows are added only after a failed find. The three lists always have
    // equal length, so the size of this one serves as the row count.
    ListModel m_Keys;
    ListModel m_Values;
    ListModel m_Extras;
};

void compare(StringMap const& i_Map, MapModel const& i_Model, int i_Step)
{
    compare(i_Map.m_Keys, i_Model.m_Keys, i_Step);
    compare(i_Map.m_Values, i_Model.m_Values, i_Step);
    compare(i_Map.m_Extras, i_Model.m_Extras, i_Step);
}

void runMapStep(Input& io_Input, StringMap& io_Map, MapModel& io_Model, int i_Step)
{
    int const rows = io_Model.m_Keys.size();
    switch (io_Input.byte() % 7)
    {
    case 0:
    case 1:
    {
        std::wstring const key = io_Input.text();
        std::wstring const value = io_Input.text();
        std::wstring const extra = io_Input.text();
        int expected = XN_ER_EXISTS;
        // An existing key leaves all three lists untouched, the new value and extra included.
        if (io_Model.m_Keys.find(key) < 0)
        {
            expected = io_Model.m_Keys.add(rows, key);
            io_Model.m_Values.add(rows, value);
            io_Model.m_Extras.add(rows, extra);
        }
        expectResult(
            io_Map.addEntry(String(key.c_str()), String(value.c_str()), String(extra.c_str())),
            expected, i_Step);
        break;
    }
    case 2:
    {
        std::wstring const key = io_Input.text();
        std::wstring const value = io_Input.text();
        std::wstring const extra = io_Input.text();
        // An update leaves the key list alone, so its counters must not move either.
        int const row = io_Model.m_Keys.find(key);
        int expected = XN_ER_NOENT;
        if (row >= 0)
        {
            expected = io_Model.m_Values.update(row, value);
            io_Model.m_Extras.update(row, extra);
        }
        expectResult(
            io_Map.updateEntry(String(key.c_str()), String(value.c_str()), String(extra.c_str())),
            expected, i_Step);
        break;
    }
    case 3:
    {
        int const row = io_Input.index(rows);
        // An invalid row is refused by all three lists alike, so one result stands for the whole
        // row.
        int const expected = io_Model.m_Keys.remove(row);
        io_Model.m_Values.remove(row);
        io_Model.m_Extras.remove(row);
        expectResult(io_Map.removeEntry(row), expected, i_Step);
        break;
    }
    case 4:
    {
        std::wstring const key = io_Input.text();
        int const row = io_Model.m_Keys.find(key);
        int expected = XN_ER_NOENT;
        if (row >= 0)
        {
            expected = io_Model.m_Keys.remove(row);
            io_Model.m_Values.remove(row);
            io_Model.m_Extras.remove(row);
        }
        expectResult(io_Map.removeEntry(String(key.c_str())), expected, i_Step);
        break;
    }
    case 5:
    {
        int const row = io_Input.index(rows);
        bool const valid = row >= 0 && row < rows;
        // Markers outside ALPHABET show whether a failed call left its outputs alone. The second
        // pair is for the overload without the extra text.
        String key(L"k"), value(L"v"), extra(L"x"), key2(L"k"), value2(L"v");
        expectResult(io_Map.getEntry(row, key, value, extra), valid ? XN_OK : XN_ER_RANGE, i_Step);
        expectResult(io_Map.getEntry(row, key2, value2), valid ? XN_OK : XN_ER_RANGE, i_Step);
        // For row -1 this wraps to a huge number, but it is used as an index only where the row is
        // valid.
        std::size_t const r = static_cast<std::size_t>(row);
        if (std::wstring(key.getChars()) != (valid ? io_Model.m_Keys.m_Entries[r] : L"k") ||
            std::wstring(value.getChars()) != (valid ? io_Model.m_Values.m_Entries[r] : L"v") ||
            std::wstring(extra.getChars()) != (valid ? io_Model.m_Extras.m_Entries[r] : L"x") ||
            key2 != key || value2 != value)
            fail("getEntry by index differs", i_Step);
        break;
    }
    default:
    {
        std::wstring const key = io_Input.text();
        int const row = io_Model.m_Keys.find(key);
        String value(L"v"), extra(L"x"), value2(L"v");
        int const expected = row >= 0 ? XN_OK : XN_ER_NOENT;
        expectResult(io_Map.getEntry(String(key.c_str()), value, extra), expected, i_Step);
        expectResult(io_Map.getEntry(String(key.c_str()), value2), expected, i_Step);
        std::size_t const r = static_cast<std::size_t>(row);
        if (std::wstring(value.getChars()) != (row >= 0 ? io_Model.m_Values.m_Entries[r] : L"v") ||
            std::wstring(extra.getChars()) != (row >= 0 ? io_Model.m_Extras.m_Entries[r] : L"x") ||
            value2 != value)
            fail("getEntry by key differs", i_Step);
        break;
    }
    }
    // Runs after refused operations too, which must leave the table unchanged.
    compare(io_Map, io_Model, i_Step);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* i_Data, std::size_t i_Size)
{
    Input input(i_Data, i_Size);
    // Gives 1 to 8, never the 0 that the model could not divide by.
    int const blockSize = static_cast<int>(input.byte() % 8) + 1;
    StringVector lists[2] = {StringVector(blockSize), StringVector(blockSize)};
    ListModel models[2] = {ListModel(blockSize), ListModel(blockSize)};
    StringMap map(blockSize);
    MapModel mapModel(blockSize);
    // Lists and table live through all steps, so later operations meet the state left by earlier
    // ones; the cap bounds the time spent on long inputs.
    for (int step = 0; input.more() && step < 2000; ++step)
    {
        if (input.byte() % 2 == 0)
            runListStep(input, lists, models, step);
        else
            runMapStep(input, map, mapModel, step);
    }
    return 0;
}
