#include "BlockCache.h"

#include "BlockCached.h"
#include "ThreadStore.h"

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

// A thread's lists, all empty at first and again once reaped: then objects
// deleted go straight back to the general allocator.
struct Lists
{
    FreeBlock* m_Head[CLASSES];
    int m_Count[CLASSES];
    void const* m_Forwarded; // the block whose next release goes to m_Taker
    BlockCache::Taker* m_Taker;

    // Releases every block kept.
    void reap() noexcept
    {
        for (std::size_t c = 0; c < CLASSES; ++c)
        {
            while (FreeBlock* block = m_Head[c])
            {
                XMLNODES_UNPOISON(block, bytesOf(c));
                m_Head[c] = block->m_Next;
                ::operator delete(block);
            }
            m_Count[c] = 0;
        }
    }
};

// The default model, so that the library can still be loaded with dlopen by
// a program that already runs threads. The build asks for TLS descriptors:
// in a library loaded at start they reach the lists through a tiny resolver
// instead of a call of __tls_get_addr.
thread_local ThreadStore<Lists> t_Lists;

// Puts i_Block at the head of list i_Class.
void keep(Lists& io_Lists, std::size_t i_Class, void* i_Block) noexcept
{
    FreeBlock* const block = static_cast<FreeBlock*>(i_Block);
    block->m_Next = io_Lists.m_Head[i_Class];
    io_Lists.m_Head[i_Class] = block;
    ++io_Lists.m_Count[i_Class];
    XMLNODES_POISON(block, bytesOf(i_Class));
}

bool isSmall(std::size_t i_Size)
{
    return i_Size > 0 && i_Size <= LARGEST;
}

// release() for a block the thread's lists do not take at once: out of line,
// so that the common case stays short.
[[gnu::noinline]] void releaseSlowly(void* i_Block, std::size_t i_Size) noexcept
{
    Lists& lists = t_Lists.getContent();
    if (i_Block == lists.m_Forwarded)
    {
        lists.m_Forwarded = nullptr;
        lists.m_Taker->takeBlock(i_Block, i_Size);
        return;
    }
    std::size_t const c = classOf(i_Size);
    if (!isSmall(i_Size) || lists.m_Count[c] >= KEPT_PER_CLASS || !t_Lists.startKeeping())
    {
        ::operator delete(i_Block);
        return;
    }
    keep(lists, c, i_Block);
}

} // namespace

void* BlockCache::allocate(std::size_t i_Size)
{
    if (!isSmall(i_Size))
        return ::operator new(i_Size);
    std::size_t const c = classOf(i_Size);
    // The lists are empty until a block is kept and again once they are reaped.
    Lists& lists = t_Lists.getContent();
    if (FreeBlock* const block = lists.m_Head[c])
    {
        XMLNODES_UNPOISON(block, bytesOf(c));
        lists.m_Head[c] = block->m_Next;
        --lists.m_Count[c];
        return block;
    }
    // Always the whole class, so that any thread's lists can take the block.
    return ::operator new(bytesOf(c));
}

void BlockCache::release(void* i_Block, std::size_t i_Size) noexcept
{
    if (i_Block == nullptr)
        return;
    Lists& lists = t_Lists.getContent();
    std::size_t const c = classOf(i_Size);
    if (isSmall(i_Size) && t_Lists.isKeeping() && lists.m_Count[c] < KEPT_PER_CLASS &&
        i_Block != lists.m_Forwarded)
    {
        keep(lists, c, i_Block);
        return;
    }
    releaseSlowly(i_Block, i_Size);
}

void BlockCache::forwardNextRelease(void const* i_Block, Taker* io_Taker) noexcept
{
    Lists& lists = t_Lists.getContent();
    lists.m_Forwarded = i_Block;
    lists.m_Taker = io_Taker;
}

// BlockCached's operators live beside the cache, so that the compiler can
// fold the two functions above into them: making a node costs one call, as
// it did when they were inline in BlockCached's header.
void* BlockCached::operator new(std::size_t i_Size)
{
    return BlockCache::allocate(i_Size);
}

void BlockCached::operator delete(void* i_Block, std::size_t i_Size) noexcept
{
    BlockCache::release(i_Block, i_Size);
}
