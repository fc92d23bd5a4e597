#include "BlockCache.h"

#include "Attributes.h"
#include "Node.h"
#include "TextNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Every size, small or not, gets a block it can fill; a small block freed is
// the next one of its size class, whichever exact size asks for it then.
TEST(BlockCache, BlocksHoldTheirSizeAndSmallOnesComeBack)
{
    for (std::size_t size : {1u, 8u, 16u, 17u, 100u, 255u, 256u, 257u, 5000u})
    {
        SCOPED_TRACE(size);
        void* block = BlockCache::allocate(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, size);
        BlockCache::release(block, size);
        // The largest size of the same class: classes end 8 past a multiple of 16.
        std::size_t const sameClass = std::min<std::size_t>((size + 7) / 16 * 16 + 8, 256);
        void* again = BlockCache::allocate(sameClass);
        std::memset(again, 0x5A, sameClass);
        if (size <= 256)
        {
            EXPECT_EQ(again, block);
        }
        BlockCache::release(again, sameClass);
    }
    BlockCache::release(nullptr, 16);
}

// A forwarded block goes to its taker on the thread's next release of it,
// once: other blocks, and the same block later, go to the cache.
TEST(BlockCache, AForwardedBlockGoesToItsTakerOnce)
{
    struct Taker : BlockCache::Taker
    {
        void takeBlock(void* i_Block, std::size_t i_Size) noexcept override
        {
            m_Taken.emplace_back(i_Block, i_Size);
        }
        std::vector<std::pair<void*, std::size_t>> m_Taken;
    } taker;
    void* forwarded = BlockCache::allocate(40);
    void* other = BlockCache::allocate(40);
    BlockCache::forwardNextRelease(forwarded, &taker);
    BlockCache::release(other, 40);
    EXPECT_TRUE(taker.m_Taken.empty());
    BlockCache::release(forwarded, 40);
    ASSERT_EQ(taker.m_Taken.size(), 1u);
    EXPECT_EQ(taker.m_Taken[0].first, forwarded);
    EXPECT_EQ(taker.m_Taken[0].second, 40u);
    // The taker gives it back as its owner would.
    BlockCache::release(forwarded, 40);
    EXPECT_EQ(taker.m_Taken.size(), 1u);
    EXPECT_EQ(BlockCache::allocate(40), forwarded);
    BlockCache::release(forwarded, 40);
}

// Nodes and attribute sets made on one thread and deleted on another end up
// in that thread's lists, which are released when it ends.
TEST(BlockCache, ObjectsMayDieOnAnotherThread)
{
    std::vector<Node*> made;
    std::thread maker(
        [&made]
        {
            for (int i = 0; i < 3000; ++i)
            {
                Node* node = new Node(String(L"r"), new Attributes(1), 1, 1, i);
                node->addChild(new TextNode(String(L"text of the record"), 1, 2, i));
                made.push_back(node);
            }
        });
    maker.join();
    std::thread deleter(
        [&made]
        {
            for (Node* node : made)
                delete node;
            // And the lists of this thread serve new objects at once.
            delete new Node(String(L"again"), new Attributes(1), 0, 0, 0);
        });
    deleter.join();
}

// A thread's cached blocks and kept cells are released when it ends, before
// the thread_local objects it made earlier go. A tree such an object still
// holds then is deleted into the general allocator: kept again, its blocks
// and cells would leak, which the leak checker of the sanitizer build reports.
TEST(BlockCache, ObjectsDeletedAfterTheThreadsStoresAreReleasedGoBack)
{
    struct Holder
    {
        std::unique_ptr<Node> m_Tree;
    };
    std::thread worker(
        []
        {
            // Made before the thread keeps anything, so it is destroyed after the stores.
            thread_local Holder holder;
            holder.m_Tree.reset(new Node(String(L"kept"), new Attributes(1), 0, 0, 0));
            for (int i = 0; i < 100; ++i)
            {
                Node* child = new Node(String(L"c"), new Attributes(1), 0, 0, i);
                child->addChild(new TextNode(String(L"text"), 0, 0, i));
                holder.m_Tree->addChild(child);
            }
            // Both stores start keeping: freed blocks and the cells of a deleted tree.
            std::unique_ptr<Node> gone(new Node(String(L"gone"), new Attributes(1), 0, 0, 0));
            gone->addChild(new TextNode(String(L"text"), 0, 0, 0));
            gone.reset();
        });
    worker.join();
}

// A subclass aligned beyond the cache's granule gets memory aligned as it
// asks, and goes back where it came from, also deleted through the base.
struct alignas(64) TaggedNode : Node
{
    TaggedNode() : Node(String(L"t"), nullptr, 0, 0, 0) {}
    char m_Tag[8] = {};
};

struct alignas(64) TaggedMap : StringMap
{
    TaggedMap() : StringMap(1) {}
};

TEST(BlockCache, OverAlignedSubclassesGetAlignedMemory)
{
    std::vector<Node*> nodes;
    std::vector<StringMap*> maps;
    for (int i = 0; i < 64; ++i)
    {
        nodes.push_back(new TaggedNode);
        maps.push_back(new TaggedMap);
        // Plain objects in between, so that the cache hands out its blocks too.
        delete new Node(String(L"n"), new Attributes(1), 0, 0, 0);
    }
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nodes[i]) % 64, 0u) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(maps[i]) % 64, 0u) << i;
        delete nodes[i];
        delete maps[i];
    }
}

#if defined(__SANITIZE_ADDRESS__)
// A block waiting in a list is poisoned: using a deleted node is still an error
// the address sanitizer reports.
TEST(BlockCacheDeathTest, UseAfterDeleteIsStillReported)
{
    EXPECT_DEATH(
        {
            Node* node = new Node(String(L"a"), nullptr, 1, 2, 3);
            // Through a volatile copy, so that the compiler sees no use after delete.
            Node* volatile same = node;
            delete node;
            std::printf("%lu\n", same->getLine());
        },
        "use-after-poison");
}
#endif

} // namespace
