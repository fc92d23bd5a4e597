#include "NodeStack.h"

#include "BlockCache.h"

void* NodeStack::Cell::operator new(std::size_t i_Size)
{
    return BlockCache::allocate(i_Size);
}

void NodeStack::Cell::operator delete(void* i_Block, std::size_t i_Size) noexcept
{
    BlockCache::release(i_Block, i_Size);
}

NodeStack::~NodeStack()
{
    flush();
}

void NodeStack::push(Node* i_Node)
{
    m_Top = new Cell{m_Top, i_Node};
}

Node* NodeStack::pop()
{
    if (m_Top == nullptr)
        return nullptr;
    Cell* const cell = m_Top;
    Node* const node = cell->m_Node;
    m_Top = cell->m_Next;
    delete cell;
    return node;
}

Node* NodeStack::top() const
{
    return m_Top == nullptr ? nullptr : m_Top->m_Node;
}

void NodeStack::flush()
{
    while (m_Top != nullptr)
        pop();
}

void NodeStack::reset()
{
    // The cells are the stack's own; dropping them unreleased would leak.
    flush();
}
