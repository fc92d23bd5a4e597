#ifndef XMLNODES_NODESTACK_H
#define XMLNODES_NODESTACK_H

#include "BlockCached.h"
#include "XmlNodesExport.h"

class Node;

// A last-in, first-out stack of node pointers in a chain of cells. The stack
// owns its cells only: it never deletes or changes the nodes.
class XMLNODES_API NodeStack
{
public:
    // An empty stack.
    NodeStack() = default;
    // Releases the cells.
    ~NodeStack();
    NodeStack(NodeStack const&) = delete;
    NodeStack& operator=(NodeStack const&) = delete;

    // Puts i_Node on top.
    void push(Node* i_Node);
    // Removes the top and returns its node; null when the stack is empty.
    Node* pop();
    // The node on top, left in place; null when the stack is empty.
    Node* top() const;
    // Releases every cell, from the top down; the nodes are not deleted.
    void flush();
    // Makes the stack empty, as after construction; the nodes are not deleted.
    void reset();

private:
    // A cell for every open element: from BlockCache, as nodes are.
    struct Cell : BlockCached
    {
        Cell(Cell* i_Next, Node* i_Node) : m_Next(i_Next), m_Node(i_Node) {}

        Cell* m_Next;
        Node* m_Node;
    };

    Cell* m_Top = nullptr;
};

#endif
