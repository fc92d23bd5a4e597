#ifndef XMLNODES_BLOCKCACHED_H
#define XMLNODES_BLOCKCACHED_H

#include "BlockCache.h"

#include <cstddef>
#include <new>

// A base that gives a class, and every class derived from it, its memory from
// BlockCache. Deleting passes the size of the object's own class, so a
// subclass too large for the cache simply gets its block from the general
// allocator and returns it there. A class aligned beyond what operator new
// gives gets its memory aligned as it asks, from the general allocator.
class BlockCached
{
public:
    // A block of BlockCache for i_Size bytes. Throws std::bad_alloc.
    static void* operator new(std::size_t i_Size) { return BlockCache::allocate(i_Size); }
    // Gives back (to BlockCache) i_Block, which operator new(i_Size) returned.
    static void operator delete(void* i_Block, std::size_t i_Size) noexcept
    {
        BlockCache::release(i_Block, i_Size);
    }
    // Memory aligned to i_Alignment from the general allocator. Throws std::bad_alloc.
    static void* operator new(std::size_t i_Size, std::align_val_t i_Alignment)
    {
        return ::operator new(i_Size, i_Alignment);
    }
    // Gives back i_Block, which operator new(i_Size, i_Alignment) returned.
    static void operator delete(void* i_Block, std::align_val_t i_Alignment) noexcept
    {
        ::operator delete(i_Block, i_Alignment);
    }

protected:
    // Only a base: objects are deleted through their own class.
    BlockCached() = default;
    ~BlockCached() = default;
};

#endif
