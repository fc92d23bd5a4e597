#ifndef XMLNODES_NODE_H
#define XMLNODES_NODE_H

#include "Attributes.h"
#include "BlockCached.h"
#include "UTF8XMLEncoding.h"
#include "WriteOptions.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// An element of an in-memory tree: name, attribute set, position numbers,
// parent and ordered children. A node owns its attribute set and children.
// Deleting, copying, cloning, assigning, writing and dumping a subtree take no
// call-stack depth for nodes of the classes Node and TextNode, so trees of any
// depth are safe; a subclass's own destructor, clone() and toXML() are still
// called for each node of that subclass. The const operations, clone(), the
// copy constructor and toXML() among them, may run on several threads at
// once on one tree that no thread changes. The editing operations change the
// tree: while one runs, no other thread may read or change that tree. Nodes
// take their memory from BlockCache.
class XMLNODES_API Node : public BlockCached
{
    // A parse in pieces renumbers what each piece's parse built.
    friend class ParallelParse;

public:
    // What getType() tells.
    enum Type : int
    {
        TYPE_ELEMENT = 0,
        TYPE_TEXT = 1 // a TextNode
    };

    // Copies the name and adopts i_Attributes (may be null).
    Node(String const& i_Name, Attributes* i_Attributes, unsigned long i_Line,
         unsigned long i_Column, long i_SequenceNo);
    // Deep copy; keeps sequence number and parent pointer, third column reads "0".
    Node(Node const& i_Other);
    // Makes this node a deep copy of i_Other, as the copy constructor does.
    Node& operator=(Node const& i_Other);
    // Deletes the subtree and the attribute set.
    virtual ~Node();

    // TYPE_ELEMENT for an element, TYPE_TEXT for a text.
    virtual int getType() const;
    // A new deep copy with sequence number 0 and null parents; the caller owns it.
    virtual Node* clone() const;
    // Writes the subtree as indented UTF-8 XML; 0, or a child's non-zero result.
    virtual int toXML(std::ostream& o_Out, int i_Indent) const;
    // The same in the layout of i_Options, with its attributes added to this
    // node's start tag; children of other classes still write themselves.
    int toXML(std::ostream& o_Out, int i_Indent, WriteOptions const& i_Options) const;
    // Appends to o_Out what toXML(out, i_Indent, i_Options) writes, as for a
    // subtree prepared where it is built (NodeSink::prepare). Returns as toXML.
    int appendXML(std::string& o_Out, int i_Indent,
                  WriteOptions const& i_Options = WriteOptions()) const;

    // Stores the address of the children list (never null) in *o_Children. Returns 0.
    int getChildren(std::list<Node*> const** o_Children) const;
    // The children in document order; the list stays the node's.
    std::list<Node*> const& getChildren() const { return m_Children; }
    Node* getParent() const { return m_Parent; }
    // Sets the parent pointer only.
    void setParent(Node* i_Parent) { m_Parent = i_Parent; }
    // Appends i_Child and takes ownership of it. Returns 0.
    int addChild(Node* i_Child);
    // Prints the node (and with i_Recursive its subtree) to standard output.
    void dump(int i_Indent, bool i_Recursive) const;

    String const& getName() const { return m_Name; }
    // The attribute set, owned by the node; null when the node has none. A set
    // not made yet (notMadeYet(): text nodes, elements read without attributes)
    // is made now; threads asking at the same time get the same one.
    Attributes* getAttributes() const;
    // The same without making a set not made yet: null then, as for none.
    Attributes const* findAttributes() const;
    unsigned long getLine() const { return m_Line; }
    unsigned long getColumn() const { return m_Column; }
    long getSequenceNo() const { return m_SequenceNo; }
    // The value of the attribute i_Name, zero-terminated, read in place in the
    // attribute set: valid until that set changes or the node goes. Null when
    // the node has no such attribute.
    wchar_t const* getAttribute(String const& i_Name) const;
    // A mark for the set given to the constructor: an empty set of block size
    // 1, made when getAttributes() is first called. Never to be deleted.
    static Attributes* notMadeYet() { return &s_NotMadeYet; }
    // The text of a text node; of an element whose only child is a text node,
    // that child's text. Null for any other node (no children, or an element
    // among them). Valid as long as the node that holds the text; it shows
    // what setText writes there later.
    String const* getText() const;

    // Editing. Each operation either succeeds or changes nothing, also when an
    // allocation throws std::bad_alloc. What these operations make has no
    // place in a document: a new text node has line 0, column 0 and sequence
    // number -1, a new attribute "-1" in the third column. m_NoOfChildren
    // follows the children list.

    // Renames the element. 0; XN_ER_NAME i_Name is no XML name; XN_ER_KIND a text node.
    int setName(String const& i_Name);
    // Sets a text node's text. Of an element: its only child, when that is a
    // text node, gets the text; otherwise every child is deleted and a new
    // text node holds it. getText() then gives i_Text. Returns 0.
    int setText(String const& i_Text);
    // Inserts i_Child before the child at i_Position (the number of children:
    // at the end) and owns it from then on; an element's parent becomes this
    // node, a text node's is not touched (null in trees read from a
    // document). On any other result the caller keeps it. 0; XN_ER_NULL
    // i_Child null; XN_ER_RANGE i_Position beyond the end; XN_ER_EXISTS
    // i_Child is this node, one of its parents or still a child of its own
    // parent; XN_ER_KIND this is a text node.
    int insertChild(std::size_t i_Position, Node* i_Child);
    // Takes i_Child out of the children and hands it to the caller, with a
    // null parent; null when i_Child is none of them (nothing changes).
    std::unique_ptr<Node> removeChild(Node const* i_Child);
    // The same for the child at i_Index; null when i_Index is not below the
    // number of children.
    std::unique_ptr<Node> removeChildAt(std::size_t i_Index);
    // Takes every child for which i_Take is true out, in one pass over the
    // children (i_Take, which must not change them, is asked once for each, in
    // order), and hands them to the caller in their order, with null parents.
    std::vector<std::unique_ptr<Node>>
    removeChildren(std::function<bool(Node const&)> const& i_Take);
    // Puts i_New where the child i_Old stands, as insertChild would, and hands
    // i_Old to the caller with a null parent. Null, nothing changed and i_New
    // still the caller's, when i_Old is no child or i_New could not be inserted.
    std::unique_ptr<Node> replaceChild(Node const* i_Old, Node* i_New);
    // Sets the value of the attribute i_Name; an attribute already there keeps
    // its place and its third column, a new one comes last with "-1" there.
    // The value ends at its first zero character, as every value in a set.
    // 0; XN_ER_NAME i_Name is no XML name; XN_ER_KIND a text node.
    int setAttribute(String const& i_Name, String const& i_Value);
    // Removes the attribute i_Name. 0; XN_ER_NOENT the node has no such attribute.
    int removeAttribute(String const& i_Name);

private:
    // A real empty set, so that a subclass reading m_Attributes directly reads
    // no rows; nothing ever writes to it.
    static Attributes s_NotMadeYet;
    Attributes* loadAttributes() const;
    // What insertChild checks before it changes anything.
    int checkInsertable(Node const* i_Child) const;
    // Takes the child at i_At out of the list and hands it over.
    std::unique_ptr<Node> detachChild(std::list<Node*>::iterator i_At);

    // Helpers of the walks over a subtree; they visit nodes in the order a
    // recursive walk would.
    // i_Source may be notMadeYet(), which the copy then holds as well.
    static Attributes* copyAttributes(Attributes const* i_Source);
    static void appendChildCopies(Node const& i_Source, Node& io_Copy);
    void deleteContent() noexcept;
    void writeStartTag(UTF8XMLEncoding::Output& o_Out, int i_Indent,
                       Attributes const* i_Added) const;
    static void writeAddedAttributes(UTF8XMLEncoding::Output& o_Out, Attributes const& i_Added);
    void writeEndTag(UTF8XMLEncoding::Output& o_Out, int i_Indent, bool i_LineFeed) const;
    static void writeTextKeepingLineFeeds(UTF8XMLEncoding::Output& o_Out, String const& i_Text);
    // What the children show when written, texts that write no character
    // taken for none: nothing, elements only, or some text; without
    // i_TextMatters only nothing and something (SHOWS_TEXT) are told apart.
    enum Shown
    {
        SHOWS_NOTHING,
        SHOWS_ELEMENTS,
        SHOWS_TEXT
    };
    Shown shownChildren(bool i_TextMatters) const;
    // toXML's walk, this node taken as an element whatever its class.
    int writeLaidOut(std::ostream& o_Out, int i_Indent, WriteOptions const& i_Options) const;

protected:
    String m_Name;
    unsigned long m_Column;
    unsigned long m_Line;
    long m_SequenceNo;
    // notMadeYet() stands for an empty set of block size 1 not made yet;
    // getAttributes() replaces it.
    mutable Attributes* m_Attributes;
    std::list<Node*> m_Children;
    // The children added (addChild, insertChild, setText) less those taken
    // out (removeChild, removeChildAt, removeChildren, setText): the list's
    // length when every child came through these operations.
    unsigned long m_NoOfChildren;
    Node* m_Parent;
};

#endif
