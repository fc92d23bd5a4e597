#include "BlockCached.h"

#include "BlockCache.h"

// Each is a tail call: the cache's own functions do the work.
void* BlockCached::operator new(std::size_t i_Size)
{
    return BlockCache::allocate(i_Size);
}

void BlockCached::operator delete(void* i_Block, std::size_t i_Size) noexcept
{
    BlockCache::release(i_Block, i_Size);
}
