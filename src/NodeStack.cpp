#include "NodeStack.h"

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
