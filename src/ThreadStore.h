#ifndef XMLNODES_THREADSTORE_H
#define XMLNODES_THREADSTORE_H

#include <type_traits>

// What a thread keeps for itself from one call to the next (freed blocks,
// spare list cells), as the type of a thread_local variable. The store has no
// destructor, so that reaching it takes no guard; its content is all zero
// until the thread first keeps something. The thread's first startKeeping()
// makes a reaper for it, which calls the content's reap() when the thread
// ends; from then on startKeeping() says no, and what the thread frees goes
// back to the general allocator. Content: trivially destructible, empty when
// zero, with a reap() that releases what it holds and leaves it empty.
// A library loaded with dlopen by a running program may use one: nothing
// asks for the static TLS model.
template <typename Content> class ThreadStore
{
    static_assert(std::is_trivially_destructible<Content>::value,
                  "a destructor would put a guard on every access");

public:
    // The content, owned by the store: empty before anything is kept and
    // again once reaped.
    Content& getContent() { return m_Content; }
    // Whether the thread keeps things now: after its first startKeeping()
    // and until the reaper has run.
    bool isKeeping() const { return m_State == State::KEEPING; }
    // Whether the content may take something now: makes the reaper on the
    // thread's first call; false once the reaper has run. Only for the
    // calling thread's own store.
    bool startKeeping() noexcept { return isKeeping() || makeReaper(); }

private:
    enum class State : unsigned char
    {
        NO_REAPER,
        KEEPING,
        REAPED
    };

    struct Reaper
    {
        ThreadStore& m_Store;

        ~Reaper()
        {
            m_Store.m_State = State::REAPED;
            m_Store.m_Content.reap();
        }
    };

    // Out of line: it runs once a thread.
    [[gnu::noinline]] bool makeReaper() noexcept
    {
        if (m_State == State::REAPED)
            return false;
        thread_local Reaper reaper{*this};
        (void)reaper;
        m_State = State::KEEPING;
        return true;
    }

    Content m_Content;
    State m_State;
};

#endif
