#ifndef XMLNODES_BLOCKCACHE_H
#define XMLNODES_BLOCKCACHE_H

#include <cstddef>

// Memory for the small objects that reading makes and deletes in great
// numbers (nodes, attribute sets, stack cells). Reading a document a record
// at a time frees the same few kinds of block over and over, and a general
// allocator spends more on that than on anything else in tree building; so
// each thread keeps a bounded list of freed blocks per size for its next
// allocations. A block may be released on another thread than the one that
// allocated it. What a thread keeps is released when it ends.
class BlockCache
{
public:
    BlockCache() = delete;

    // A block of at least i_Size bytes, aligned as operator new aligns. Throws std::bad_alloc.
    static void* allocate(std::size_t i_Size);
    // Takes back i_Block (may be null), which allocate(i_Size) returned.
    static void release(void* i_Block, std::size_t i_Size) noexcept;

    // Who takes a block instead of the cache.
    class Taker
    {
    public:
        // Takes i_Block of i_Size bytes, to release it later.
        virtual void takeBlock(void* i_Block, std::size_t i_Size) noexcept = 0;

    protected:
        ~Taker() = default;
    };
    // Has the calling thread's next release of i_Block give it to io_Taker
    // (not owned), which must stay until then: for a block that should go
    // back to the thread that allocated it, as freeing it here costs that
    // thread.
    static void forwardNextRelease(void const* i_Block, Taker* io_Taker) noexcept;
};

#endif
