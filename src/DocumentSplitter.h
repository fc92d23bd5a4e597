#ifndef XMLNODES_DOCUMENTSPLITTER_H
#define XMLNODES_DOCUMENTSPLITTER_H

#include "XmlNodesExport.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One piece of a document as the splitter cut it: a byte range and the context
// that makes it a small document of its own. prefix() + the range's bytes +
// suffix() is well-formed where the whole document is, and its subtrees at the
// skip depth are exactly those whose start tag lies in the range, with the
// same names, attributes (namespaces, xml:space, xml:lang and defaulted ones
// included) and texts. Sequence numbers cannot be known without a parse:
// attributes, texts and white space before the piece take numbers too.
struct XMLNODES_API DocumentPiece
{
    unsigned long long m_Offset = 0; // of the first byte in the document
    unsigned long long m_Length = 0; // bytes; the pieces follow each other without a gap
    long long m_Line = 1;            // the line of the first byte, as the parser counts lines
    long long m_Column = 1;          // its column, in characters
    // The document's bytes before the root's start tag, as written (XML
    // declaration, DOCTYPE with its internal subset, comments, PIs); null
    // for the first piece, which holds them itself.
    std::shared_ptr<std::string const> m_Prolog;
    // The start tags of the elements open at the first byte, as written, root first.
    std::vector<std::string> m_StartTags;
    // The names of the elements still open after the last byte, root first.
    std::vector<std::string> m_OpenAtEnd;
    // The piece begins inside a text outside the records that the piece
    // before ends in: a long text is cut too, so that no piece holds it
    // whole. Its two parts take two sequence numbers where the whole text
    // takes one, when both are numbered.
    bool m_InText = false;

    // The bytes to put before the range: the prolog and the start tags.
    std::string prefix() const;
    // The bytes to put after it: the end tags of m_OpenAtEnd, innermost first.
    std::string suffix() const;
    // Turns a line and column of the small document (the parser's numbers)
    // into those of the whole document; lines of the prefix stay as they are,
    // and so does a column of 0 (none known).
    void toDocumentPosition(long long& io_Line, long long& io_Column) const;

    long long m_PrefixLineBreaks = 0; // line breaks in prefix()
    long long m_PrefixTailChars = 0;  // characters after its last line break
};

// Cuts a document, fed as bytes in any chunks, into pieces of about a given
// size at the boundaries between the subtrees at a skip depth, with a light
// scan that knows comments, CDATA sections, processing instructions, the
// DOCTYPE and its internal subset and quoted attribute values. It holds the
// prolog (8 MiB at most), the open ancestors' start tags and the start of at
// most one unfinished tag, never the document. A text outside the records
// longer than a piece is cut inside, between two characters that no reference
// or "]]>" spans. Where it cannot promise that
// the pieces parse as the whole document does (an encoding that is not
// ASCII-compatible, XML 1.1, a reference to an entity whose text may hold
// markup, markup it does not understand, a longer prolog), it stops cutting:
// everything from the piece then begun to the end is one piece, so a parse of
// it reports any error where it stands. Not copyable.
class XMLNODES_API DocumentSplitter
{
public:
    static constexpr unsigned long long DEFAULT_TEXT_PIECE_SIZE = 1ull << 16;

    // Contexts this long or longer make pieces long (i_ContextFactor below).
    static constexpr unsigned long long LONG_CONTEXT = 16 << 10;

    // Cuts at depth i_SkipDepth (1 or more; 0 or less gives the whole document
    // as one piece) before the first start tag there at or after i_PieceSize bytes
    // from the piece's start; a subtree longer than that is one piece. A text
    // outside the records is cut after max(i_PieceSize, i_TextPieceSize)
    // bytes, so that a piece holds no more of it. i_MaxRecords (0: any)
    // also cuts before a start tag at that depth once the piece holds that
    // many records: many small records take much more memory once parsed
    // than their bytes. i_ContextFactor (0: none) makes every piece after
    // the first at least that many times as long as its context (prolog and
    // ancestors' start tags), which each piece's parse reads again, where
    // that context holds LONG_CONTEXT bytes or more: a root with thousands of
    // declarations then costs that share at most.
    DocumentSplitter(int i_SkipDepth, unsigned long long i_PieceSize,
                     unsigned long long i_TextPieceSize = DEFAULT_TEXT_PIECE_SIZE,
                     unsigned long long i_MaxRecords = 0, unsigned long long i_ContextFactor = 0);
    DocumentSplitter(DocumentSplitter const&) = delete;
    DocumentSplitter& operator=(DocumentSplitter const&) = delete;

    // Scans the next i_Size bytes of the document; the caller keeps them.
    void feed(char const* i_Bytes, std::size_t i_Size);
    // Ends the document: the last piece becomes ready. Feeding after it does nothing.
    void finish();
    // Takes the next finished piece, in document order; false when none is ready.
    bool next(DocumentPiece& o_Piece);
    // Why cutting stopped, a static text; null while it goes on. No piece
    // starts after getStopOffset() then.
    char const* getStopReason() const { return m_StopReason; }
    unsigned long long getStopOffset() const { return m_StopOffset; }

private:
    enum class State
    {
        Prolog,  // before the root's start tag: the bytes are held
        Text,    // in content, outside markup
        Carry,   // in a tag, a reference or a markup opener begun in an earlier chunk
        Comment, // looking for "-->"
        CData,   // looking for "]]>"
        PI,      // looking for "?>"
        Stopped  // no more cuts: bytes are only counted
    };
    enum class CarryKind
    {
        Opener,   // "<" and too few bytes to tell what follows
        Tag,      // a start or end tag without its ">"
        Reference // "&" without its ";"
    };
    // One open element: its name and, above the skip depth, its start tag.
    struct Open
    {
        std::string m_Name;
        std::string m_StartTag;
    };

    void tryProlog(bool i_Final);
    void scan(char const* i_Begin, char const* i_End, unsigned long long i_Offset);
    // Goes on with the token in m_Carry; returns where the chunk goes on, or
    // i_End when the token is still unfinished.
    char const* resumeCarry(char const* i_Begin, char const* i_End);
    // Handles the markup or reference at i_At; returns where scanning goes on,
    // or null when the token runs past i_End (it is then carried).
    char const* token(char const* i_At, char const* i_End);
    char const* markup(char const* i_At, char const* i_End, bool i_Carried);
    void startTag(char const* i_At, char const* i_End, bool i_Empty);
    void endTag(char const* i_At, char const* i_End);
    void reference(char const* i_At, char const* i_End);
    // Follows the text from i_At to i_End, outside the records, and cuts it
    // where it has run a piece's length.
    void textRun(char const* i_At, char const* i_End);
    // A text outside markup begins at i_At.
    void beginText(char const* i_At);
    // Searches i_Terminator ("-->", "]]>" or "?>") from i_Begin; returns the
    // byte after it or null.
    char const* findTerminator(char const* i_Begin, char const* i_End, char const* i_Terminator,
                               std::size_t i_Length);
    // Ends the current piece before the byte at i_Offset, a start tag or a
    // character of a text (i_InText), and begins the next there, on the line
    // and column the counts before it give, inside the elements open there.
    void cut(unsigned long long i_Offset, long long i_LineBreaks, long long i_ColumnChars,
             bool i_InText = false);
    void stop(char const* i_Reason, unsigned long long i_Offset);
    // Counts the line breaks and the column from m_Counted up to i_To.
    void countTo(char const* i_To);
    unsigned long long offsetOf(char const* i_At) const
    {
        return m_BufferOffset + static_cast<unsigned long long>(i_At - m_Buffer);
    }

    int m_SkipDepth;
    unsigned long long m_PieceSize;
    unsigned long long m_TextPieceSize; // the larger of the two sizes
    unsigned long long m_MaxRecords;    // 0: any
    unsigned long long m_ContextFactor; // 0: a context lengthens no piece
    unsigned long long m_Least = 0;     // the current piece's least length for its context
    unsigned long long m_Records = 0;   // start tags at the skip depth in the current piece
    State m_State = State::Prolog;
    char const* m_StopReason = nullptr;
    unsigned long long m_StopOffset = 0;
    unsigned long long m_Fed = 0; // bytes fed so far
    bool m_Finished = false;

    std::string m_Held; // the prolog so far, while in State::Prolog
    std::size_t m_NextPrologTry = 0;
    std::shared_ptr<std::string const> m_Prolog;
    bool m_WatchReferences = false;         // an entity reference may change the depth
    std::map<std::string, bool> m_Entities; // internal general entities: true when plain text
    bool m_SingleByteCharacters = false;    // columns count bytes, not UTF-8 characters

    // The buffer being scanned and its offset in the document.
    char const* m_Buffer = nullptr;
    unsigned long long m_BufferOffset = 0;
    char const* m_Counted = nullptr; // lines are counted up to here in the buffer

    std::string m_Carry; // the unfinished token (for a tag deeper than the ancestors, its start)
    CarryKind m_CarryKind = CarryKind::Opener;
    unsigned long long m_CarryOffset = 0;
    char m_Quote = 0;                // the quote a carried tag is in, 0 outside quotes
    bool m_CarryWhole = false;       // the carried tag is kept whole: an ancestor's start tag
    char m_CarryLast = 0;            // the last byte of the carried tag seen so far
    long long m_CarryLineBreaks = 0; // the counts where the carried token began
    long long m_CarryColumnChars = 0;
    char m_Tail[2] = {0, 0}; // the last bytes seen while looking for a terminator

    // The text outside the records being followed: where it began, whether
    // a reference in it is open, its last byte.
    unsigned long long m_TextBegin = 0;
    bool m_InReference = false;
    char m_TextLast = 0;

    std::vector<Open> m_Open; // entries up to m_Depth are the open elements
    int m_Depth = 0;
    bool m_RootClosed = false;

    long long m_LineBreaks = 0;
    long long m_ColumnChars = 0; // characters after the last line break
    bool m_PendingCR = false;    // the last byte counted was a CR

    DocumentPiece m_Current;
    std::deque<DocumentPiece> m_Ready;
};

#endif
