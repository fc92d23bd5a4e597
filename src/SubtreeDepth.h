#ifndef XMLNODES_SUBTREEDEPTH_H
#define XMLNODES_SUBTREEDEPTH_H

// Where an element or a text stands against the skip depth: the one meaning of
// "the subtrees at depth N" for every handler that reads a document by them
// (the tree builder, the tool's counter). An element's depth is the number of
// elements open when it starts, which is again the number open once it has
// closed: the root element has depth 0, its children depth 1.
class SubtreeDepth
{
public:
    SubtreeDepth() = delete;

    // Where an element stands.
    enum Place
    {
        ABOVE,  // above the skip depth: in no subtree, an ancestor of those below it
        ROOT,   // at the skip depth: the root of a subtree
        INSIDE, // deeper: inside the subtree of its ancestor at the skip depth
    };

    // Where the element of depth i_Depth stands against i_SkipDepth.
    static Place placeOf(int i_Depth, int i_SkipDepth)
    {
        return i_Depth < i_SkipDepth ? ABOVE : i_Depth == i_SkipDepth ? ROOT : INSIDE;
    }
    // Whether a text that comes while i_Open elements are open belongs to a
    // subtree: whether its innermost element is a subtree's root or inside
    // one. Text directly in the element above the skip depth belongs to none.
    static bool holdsText(int i_Open, int i_SkipDepth) { return i_Open > i_SkipDepth; }
};

#endif
