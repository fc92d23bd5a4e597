#ifndef XMLNODES_RECORDRETURNS_H
#define XMLNODES_RECORDRETURNS_H

#include <atomic>
#include <cstddef>
#include <list>
#include <vector>

class Attributes;
class Node;

// Where the records a worker thread built come back when the application
// deletes them. Freeing memory on another thread than the one that allocated
// it costs the allocator several times an ordinary free, and the thread that
// receives the records of all workers would spend most of its time on it; so
// deleting a registered record only hands its children and attributes to the
// bin of its worker, which deletes them on its own thread with reclaim().
// Records still registered when the bin goes are deleted as any node from
// then on. Not copyable.
class RecordReturns
{
public:
    RecordReturns() = default;
    // Withdraws the records still registered and deletes what came back.
    ~RecordReturns();
    RecordReturns(RecordReturns const&) = delete;
    RecordReturns& operator=(RecordReturns const&) = delete;

    // Registers the i_Count records at i_Records (roots without a parent,
    // built on the calling thread), so that deleting one gives its content to
    // this bin. Throws std::bad_alloc, with none of them registered.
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
    // withdraws it and moves io_Children and io_Attributes (then empty and
    // null; a null set or i_NotMade is left behind) to its bin; false, with
    // nothing changed, when it is not or the bin cannot take them.
    static bool takeBack(Node const* i_Record, std::list<Node*>& io_Children,
                         Attributes*& io_Attributes, Attributes const* i_NotMade) noexcept;

private:
    std::list<Node*> m_Children;           // whose parents were deleted
    std::vector<Attributes*> m_Attributes; // of records deleted
    std::size_t m_Adopted = 0;             // records registered to this bin

    static bool isReclaiming() noexcept;

    static std::atomic<long> s_Registered;
};

#endif
