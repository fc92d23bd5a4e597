#include "BlockCache.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block that waits in a list is poisoned, so that the address sanitizer
// still reports a use after delete.
#define XMLNODES_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define XMLNODES_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define XMLNODES_POISON(block, size) ((void)(block), (void)(size))
#define XMLNODES_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace
{

// Sizes are rounded up to the next class, 8 bytes past a multiple of 16: the
// general allocator hands out such sizes without waste (its header takes the
// other 8), where a multiple of 16 would cost it 16 bytes more. Larger blocks
// are not kept.
constexpr std::size_t GRANULE = 16;
constexpr std::size_t LARGEST = 256;
constexpr std::size_t CLASSES = (LARGEST + 7) / GRANULE + 1;
// Enough for the records of any usual document; what a whole tree frees
// beyond that goes back to the general allocator.
constexpr int KEPT_PER_CLASS = 1024;

struct FreeBlock
{
    FreeBlock* m_Next;
};

std::size_t classOf(std::size_t i_Size)
{
    return (i_Size + 7) / GRANULE;
}

std::size_t bytesOf(std::size_t i_Class)
{
    return i_Class * GRANULE + 8;
}

// A thread's lists. They have no destructor, so that reaching them takes no
// guard; the first block kept makes a Reaper for the thread, which releases
// the blocks when the thread ends. Objects deleted after that go straight
// back to the general allocator.
struct Lists
{
    FreeBlock* m_Head[CLASSES];
    int m_Count[CLASSES];
    bool m_Reaped;
    bool m_ReaperMade;
};

// The default model, so that the library can still be loaded with dlopen by
// a program that already runs threads. The build asks for TLS descriptors:
// in a library loaded at start they reach the lists through a tiny resolver
// instead of a call of __tls_get_addr.
thread_local Lists t_Lists;

struct Reaper
{
    ~Reaper()
    {
        Lists& lists = t_Lists;
        lists.m_Reaped = true;
        for (std::size_t c = 0; c < CLASSES; ++c)
        {
            while (FreeBlock* block = lists.m_Head[c])
            {
                XMLNODES_UNPOISON(block, bytesOf(c));
                lists.m_Head[c] = block->m_Next;
                ::operator delete(block);
            }
            lists.m_Count[c] = 0;
        }
    }
};

void makeReaper()
{
    thread_local Reaper reaper;
    (void)reaper;
    t_Lists.m_ReaperMade = true;
}

bool isSmall(std::size_t i_Size)
{
    return i_Size > 0 && i_Size <= LARGEST;
}

} // namespace

void* BlockCache::allocate(std::size_t i_Size)
{
    if (!isSmall(i_Size))
        return ::operator new(i_Size);
    std::size_t const c = classOf(i_Size);
    Lists& lists = t_Lists;
    if (!lists.m_Reaped)
    {
        if (FreeBlock* const block = lists.m_Head[c])
        {
            XMLNODES_UNPOISON(block, bytesOf(c));
            lists.m_Head[c] = block->m_Next;
            --lists.m_Count[c];
            return block;
        }
    }
    // Always the whole class, so that any thread's lists can take the block.
    return ::operator new(bytesOf(c));
}

void BlockCache::release(void* i_Block, std::size_t i_Size) noexcept
{
    if (i_Block == nullptr)
        return;
    Lists& lists = t_Lists;
    if (!isSmall(i_Size) || lists.m_Reaped)
    {
        ::operator delete(i_Block);
        return;
    }
    std::size_t const c = classOf(i_Size);
    if (lists.m_Count[c] >= KEPT_PER_CLASS)
    {
        ::operator delete(i_Block);
        return;
    }
    if (!lists.m_ReaperMade)
        makeReaper();
    FreeBlock* const block = static_cast<FreeBlock*>(i_Block);
    block->m_Next = lists.m_Head[c];
    lists.m_Head[c] = block;
    ++lists.m_Count[c];
    XMLNODES_POISON(block, bytesOf(c));
}
