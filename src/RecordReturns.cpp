#include "RecordReturns.h"

#include "Attributes.h"
#include "Node.h"

#include <cstdint>
#include <mutex>

std::atomic<long> RecordReturns::s_Registered{0};

namespace
{

// Every bin's records, and the bins' content, under one lock: a record is
// taken back once per delete, which costs less than the free it saves.
std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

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
        std::size_t size = 64;
        while (size < 2 * (m_Used + i_More) + 16)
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
    // Withdraws every record of i_Bin.
    void withdraw(RecordReturns const* i_Bin)
    {
        for (Slot& slot : m_Slots)
            if (slot.m_Record != nullptr && slot.m_Record != gone() && slot.m_Bin == i_Bin)
            {
                slot.m_Record = gone();
                --m_Used;
                ++m_Gone;
            }
    }

private:
    struct Slot
    {
        Node const* m_Record = nullptr; // null: free; gone(): withdrawn
        RecordReturns* m_Bin = nullptr;
    };

    static Node const* gone() { return reinterpret_cast<Node const*>(&s_Gone); }
    static std::size_t hash(Node const* i_Record)
    {
        auto const bits = reinterpret_cast<std::uintptr_t>(i_Record);
        return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20);
    }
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

Registry& registry()
{
    static Registry records;
    return records;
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
    {
        std::lock_guard<std::mutex> const lock(registryLock());
        if (m_Adopted > 0)
        {
            registry().withdraw(this);
            s_Registered -= static_cast<long>(m_Adopted);
            m_Adopted = 0;
        }
    }
    reclaim();
}

void RecordReturns::adopt(Node* const* i_Records, std::size_t i_Count)
{
    if (i_Count == 0)
        return;
    std::lock_guard<std::mutex> const lock(registryLock());
    Registry& records = registry();
    // Room for the sets of all records registered, so that taking one back never allocates.
    m_Attributes.reserve(m_Attributes.size() + m_Adopted + i_Count);
    records.reserve(i_Count);
    for (std::size_t i = 0; i < i_Count; ++i)
        records.add(i_Records[i], this);
    m_Adopted += i_Count;
    s_Registered += static_cast<long>(i_Count);
}

void RecordReturns::reclaim() noexcept
{
    std::list<Node*> children;
    std::vector<Attributes*> attributes;
    {
        std::lock_guard<std::mutex> const lock(registryLock());
        children.splice(children.end(), m_Children);
        // The capacity stays, so that taking back never allocates.
        attributes.assign(m_Attributes.begin(), m_Attributes.end());
        m_Attributes.clear();
    }
    for (Node* const child : children)
        delete child;
    for (Attributes* const set : attributes)
        delete set;
}

bool RecordReturns::takeBack(Node const* i_Record, std::list<Node*>& io_Children,
                             Attributes*& io_Attributes, Attributes const* i_NotMade) noexcept
{
    std::lock_guard<std::mutex> const lock(registryLock());
    RecordReturns* const found = registry().take(i_Record);
    if (found == nullptr)
        return false;
    RecordReturns& bin = *found;
    --bin.m_Adopted;
    --s_Registered;
    bin.m_Children.splice(bin.m_Children.end(), io_Children);
    bool const hasSet = io_Attributes != nullptr && io_Attributes != i_NotMade;
    if (hasSet)
    {
        // adopt() made the room.
        bin.m_Attributes.push_back(io_Attributes);
        io_Attributes = nullptr;
    }
    return true;
}
