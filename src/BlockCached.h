#ifndef XMLNODES_BLOCKCACHED_H
#define XMLNODES_BLOCKCACHED_H

#include "XmlNodesExport.h"

#include <cstddef>
#include <new>

// A base that gives a class, and every class derived from it, its memory from
// the library's cache of freed blocks. Deleting passes the size of the
// object's own class, so a subclass too large for the cache simply gets its
// block from the general allocator and returns it there. A class aligned
// beyond what operator new gives gets its memory aligned as it asks, from the
// general allocator. The cache itself stays inside the library.
class XMLNODES_API BlockCached
{
public:
    // A block of the cache for i_Size bytes. Throws std::bad_alloc.
    static void* operator new(std::size_t i_Size);
    // Gives back (to the cache) i_Block, which operator new(i_Size) returned.
    static void operator delete(void* i_Block, std::size_t i_Size) noexcept;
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
