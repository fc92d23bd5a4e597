#include "RecordReturns.h"

#include "Attributes.h"
#include "BlockCache.h"
#include "Node.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

std::atomic<long> RecordReturns::s_Registered{0};

namespace
{

// The registered records and their bins: open addressing, so that
// registering and taking back allocate nothing per record.
class Registry
{
public:
    // Room for i_More records more. Throws std::bad_alloc, with nothing changed.
    void reserve(std::size_t i_More)
    {
        std::size_t const needed = 2 * (m_Used + m_Gone + i_More) + 16;
        if (needed <= m_Slots.size())
            return;
        // Half empty at least once rebuilt, so that the next rebuild comes
        // only after as many records again have come and gone.
        std::size_t size = 64;
        while (size < 4 * (m_Used + i_More) + 16)
            size *= 2;
        std::vector<Slot> slots(size);
        for (Slot const& slot : m_Slots)
            if (slot.m_Record != nullptr && slot.m_Record != gone())
                place(slots, slot);
        m_Slots.swap(slots);
        m_Gone = 0;
    }
    // After reserve(): registers i_Record to io_Bin.
    void add(Node const* i_Record, RecordReturns* io_Bin)
    {
        place(m_Slots, Slot{i_Record, io_Bin});
        ++m_Used;
    }
    // Withdraws i_Record: its bin, or null when it is not registered.
    RecordReturns* take(Node const* i_Record)
    {
        if (m_Used == 0)
            return nullptr;
        std::size_t const mask = m_Slots.size() - 1;
        for (std::size_t at = hash(i_Record) & mask;; at = (at + 1) & mask)
        {
            Slot& slot = m_Slots[at];
            if (slot.m_Record == nullptr)
                return nullptr;
            if (slot.m_Record == i_Record)
            {
                slot.m_Record = gone();
                --m_Used;
                ++m_Gone;
                return slot.m_Bin;
            }
        }
    }
    // Withdraws every record of i_Bin: how many there were.
    std::size_t withdraw(RecordReturns const* i_Bin)
    {
        std::size_t withdrawn = 0;
        for (Slot& slot : m_Slots)
            if (slot.m_Record != nullptr && slot.m_Record != gone() && slot.m_Bin == i_Bin)
            {
                slot.m_Record = gone();
                --m_Used;
                ++m_Gone;
                ++withdrawn;
            }
        return withdrawn;
    }
    static std::size_t hash(Node const* i_Record)
    {
        auto const bits = reinterpret_cast<std::uintptr_t>(i_Record);
        return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20);
    }

private:
    struct Slot
    {
        Node const* m_Record = nullptr; // null: free; gone(): withdrawn
        RecordReturns* m_Bin = nullptr;
    };

    static Node const* gone() { return reinterpret_cast<Node const*>(&s_Gone); }
    static void place(std::vector<Slot>& io_Slots, Slot const& i_Slot)
    {
        std::size_t const mask = io_Slots.size() - 1;
        std::size_t at = hash(i_Slot.m_Record) & mask;
        while (io_Slots[at].m_Record != nullptr)
            at = (at + 1) & mask;
        io_Slots[at] = i_Slot;
    }

    static char const s_Gone;
    std::vector<Slot> m_Slots;
    std::size_t m_Used = 0; // records registered
    std::size_t m_Gone = 0; // slots withdrawn, which still end no search
};

char const Registry::s_Gone = 0;

// The registered records in shards, each under its own lock: the thread
// that deletes the records and the workers that register them seldom meet.
// Lock order: a shard, then a bin.
struct alignas(64) Shard
{
    std::mutex m_Lock;
    Registry m_Records;
};

constexpr std::size_t SHARDS = 64;

Shard* shards()
{
    static Shard all[SHARDS];
    return all;
}

std::size_t shardIndex(Node const* i_Record)
{
    // The high bits of the hash: the shard's table uses the low ones.
    return (Registry::hash(i_Record) >> 16) % SHARDS;
}

Shard& shardOf(Node const* i_Record)
{
    return shards()[shardIndex(i_Record)];
}

thread_local bool t_Reclaiming = false;

} // namespace

void RecordReturns::startReclaiming() noexcept
{
    t_Reclaiming = true;
}

bool RecordReturns::isReclaiming() noexcept
{
    return t_Reclaiming;
}

RecordReturns::~RecordReturns()
{
    // Once each shard is passed, no takeBack() is inside this bin.
    std::size_t withdrawn = 0;
    for (std::size_t i = 0; i < SHARDS; ++i)
    {
        Shard& shard = shards()[i];
        std::lock_guard<std::mutex> const lock(shard.m_Lock);
        withdrawn += shard.m_Records.withdraw(this);
    }
    s_Registered -= static_cast<long>(withdrawn);
    // A record taken back is in the last steps of its destructor: its
    // memory comes at once.
    for (;;)
    {
        {
            std::lock_guard<std::mutex> const lock(m_Lock);
            if (m_Coming == 0)
                break;
        }
        std::this_thread::yield();
    }
    m_Adopted = 0;
    reclaim();
}

void RecordReturns::adopt(Node* const* i_Records, std::size_t i_Count)
{
    if (i_Count == 0)
        return;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        // Room for all records registered, so that taking one back never allocates.
        m_Attributes.reserve(m_Attributes.size() + m_Adopted + i_Count);
        m_Names.reserve(m_Names.size() + m_Adopted + i_Count);
        m_Blocks.reserve(m_Blocks.size() + m_Adopted + i_Count);
        m_Adopted += i_Count;
    }
    // Grouped by shard, so that each shard is locked once.
    std::size_t starts[SHARDS + 1] = {};
    std::vector<Node const*> grouped;
    try
    {
        grouped.resize(i_Count);
    }
    catch (...)
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Adopted -= i_Count;
        throw;
    }
    for (std::size_t i = 0; i < i_Count; ++i)
        ++starts[shardIndex(i_Records[i]) + 1];
    for (std::size_t shard = 0; shard < SHARDS; ++shard)
        starts[shard + 1] += starts[shard];
    {
        std::size_t at[SHARDS];
        std::copy(starts, starts + SHARDS, at);
        for (std::size_t i = 0; i < i_Count; ++i)
            grouped[at[shardIndex(i_Records[i])]++] = i_Records[i];
    }
    std::size_t shard = 0;
    try
    {
        for (; shard < SHARDS; ++shard)
        {
            std::size_t const count = starts[shard + 1] - starts[shard];
            if (count == 0)
                continue;
            Shard& part = shards()[shard];
            std::lock_guard<std::mutex> const lock(part.m_Lock);
            part.m_Records.reserve(count);
            for (std::size_t i = starts[shard]; i < starts[shard + 1]; ++i)
                part.m_Records.add(grouped[i], this);
            s_Registered += static_cast<long>(count);
        }
    }
    catch (...)
    {
        // reserve() threw with the shard unchanged: the shards before it are undone.
        for (std::size_t undo = 0; undo < shard; ++undo)
        {
            Shard& part = shards()[undo];
            std::lock_guard<std::mutex> const lock(part.m_Lock);
            for (std::size_t i = starts[undo]; i < starts[undo + 1]; ++i)
                part.m_Records.take(grouped[i]);
            s_Registered -= static_cast<long>(starts[undo + 1] - starts[undo]);
        }
        std::lock_guard<std::mutex> const lock(m_Lock);
        m_Adopted -= i_Count;
        throw;
    }
}

void RecordReturns::reclaim() noexcept
{
    std::list<Node*> children;
    std::vector<Attributes*> attributes;
    {
        std::lock_guard<std::mutex> const lock(m_Lock);
        children.splice(children.end(), m_Children);
        // The capacities stay, so that taking back never allocates.
        attributes.assign(m_Attributes.begin(), m_Attributes.end());
        m_Attributes.clear();
        // Freed where they stand: a name is mostly inside its String, and a
        // block goes to this thread's lists.
        m_Names.clear();
        for (Block const& block : m_Blocks)
            BlockCache::release(block.m_Block, block.m_Size);
        m_Blocks.clear();
    }
    for (Node* const child : children)
        delete child;
    for (Attributes* const set : attributes)
        delete set;
}

void RecordReturns::takeBlock(void* i_Block, std::size_t i_Size) noexcept
{
    std::lock_guard<std::mutex> const lock(m_Lock);
    // adopt() made the room.
    m_Blocks.push_back(Block{i_Block, i_Size});
    --m_Coming;
}

bool RecordReturns::takeBack(Node const* i_Record, std::list<Node*>& io_Children,
                             Attributes*& io_Attributes, String& io_Name,
                             Attributes const* i_NotMade) noexcept
{
    Shard& shard = shardOf(i_Record);
    std::lock_guard<std::mutex> const lock(shard.m_Lock);
    RecordReturns* const found = shard.m_Records.take(i_Record);
    if (found == nullptr)
        return false;
    --s_Registered;
    RecordReturns& bin = *found;
    std::lock_guard<std::mutex> const binLock(bin.m_Lock);
    --bin.m_Adopted;
    bin.m_Children.splice(bin.m_Children.end(), io_Children);
    if (io_Attributes != nullptr && io_Attributes != i_NotMade)
    {
        // adopt() made the room.
        bin.m_Attributes.push_back(io_Attributes);
        io_Attributes = nullptr;
    }
    bin.m_Names.push_back(std::move(io_Name));
    ++bin.m_Coming;
    BlockCache::forwardNextRelease(i_Record, &bin);
    return true;
}
