#ifndef XMLNODES_ATTRIBUTES_H
#define XMLNODES_ATTRIBUTES_H

#include "StringMap.h"
#include "XmlNodesExport.h"

// The attributes of one element: name as key, value as value, and the
// attribute's sequence number as decimal text in the third column: "0" in
// every copy of a node, "-1" for one the application added with
// Node::setAttribute.
class XMLNODES_API Attributes : public StringMap
{
public:
    explicit Attributes(int i_BlockSize) : StringMap(i_BlockSize) {}
};

#endif
