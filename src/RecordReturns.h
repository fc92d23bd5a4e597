#ifndef XMLNODES_RECORDRETURNS_H
#define XMLNODES_RECORDRETURNS_H

#include "BlockCache.h"
#include "String.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

class Attributes;
class Node;

// Where the records a worker thread built come back when the application
// deletes them. Freeing memory on another thread than the one that allocated
// it costs the allocator several times an ordinary free, and the thread that
// receives the records of all workers would spend most of its time on it; so
// deleting a registered record only hands its children, attributes, name and
// memory to the bin of its worker, which frees them on its own thread with
// reclaim(). The records are found under locks of their own, not one lock,
// so that the thread that deletes them and the workers seldom wait.
// Records still registered when the bin goes are deleted as any node from
// then on. Not copyable.
class RecordReturns final : private BlockCache::Taker
{
public:
    RecordReturns() = default;
    // Withdraws the records still registered and deletes what came back,
    // once the memory of the records being deleted has come too.
    ~RecordReturns();
    RecordReturns(RecordReturns const&) = delete;
    RecordReturns& operator=(RecordReturns const&) = delete;

    // Registers the i_Count records at i_Records (roots without a parent,
    // built on the calling thread), so that deleting one gives its content
    // to this bin. Throws std::bad_alloc, with none of them registered.
    void adopt(Node* const* i_Records, std::size_t i_Count);
    // Deletes what the application gave back, on the calling thread.
    void reclaim() noexcept;

    // Whether a node deleted on this thread may be a registered record: a
    // cheap test before takeBack(). Never on a thread that reclaims, as
    // workers delete only what came back.
    static bool mayTakeBack() noexcept
    {
        return s_Registered.load(std::memory_order_relaxed) > 0 && !isReclaiming();
    }
    // Marks the calling thread as one that reclaims: its deletes are never looked up.
    static void startReclaiming() noexcept;
    // For the destructor of i_Record: when it is a registered record,
    // withdraws it and moves io_Children, io_Attributes and io_Name (then
    // empty, null and empty; a null set or i_NotMade is left behind) to its
    // bin, and has the thread's next release of i_Record's memory go there
    // too. False, with nothing changed, when it is not.
    static bool takeBack(Node const* i_Record, std::list<Node*>& io_Children,
                         Attributes*& io_Attributes, String& io_Name,
                         Attributes const* i_NotMade) noexcept;

private:
    std::mutex m_Lock;                     // over the members below
    std::list<Node*> m_Children;           // whose parents were deleted
    std::vector<Attributes*> m_Attributes; // of records deleted
    std::vector<String> m_Names;           // of records deleted
    struct Block
    {
        void* m_Block;
        std::size_t m_Size;
    };
    std::vector<Block> m_Blocks; // the memory of records deleted
    std::size_t m_Adopted = 0;   // records registered to this bin
    std::size_t m_Coming = 0;    // records taken back whose memory has not come

    void takeBlock(void* i_Block, std::size_t i_Size) noexcept override;

    static bool isReclaiming() noexcept;

    static std::atomic<long> s_Registered;
};

#endif
