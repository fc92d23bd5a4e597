#ifndef XMLNODES_RECORDREADER_H
#define XMLNODES_RECORDREADER_H

#include "NamespaceScope.h"
#include "Node.h"
#include "ParserSettings.h"

#include "String.h"
#include "XmlNodesExport.h"

#include <memory>
#include <vector>

// One warning, error or fatal error of a parse, as a sink would receive it.
struct XMLNODES_API Diagnostic
{
    int m_Kind;       // a DiagnosticKind: 0 warning, 1 error, 2 fatal error
    int m_Line;       // the line in the document; 0 where there is none
    String m_Message; // the parser's text
    int m_Column = 0; // the column in that line; 0 where there is none
    // The setting that refused the document (XmlNodesSetting); XN_SETTING_NONE
    // for the parser's own findings.
    int m_Setting = XN_SETTING_NONE;
};

// Reads a document record by record on the caller's demand: each next() runs
// parse steps until the next subtree whose root stands at the skip depth is
// complete and hands it over. Set the public settings (ParserSettings, the
// same as NodeReader's) before the first next(), which starts the parse;
// later changes have no effect. Memory stays that of one record plus Xerces'
// own. With m_Threads above 1, where NodeReader would read the document in
// pieces, a thread of the reader runs that parse and next() takes its
// records, diagnostics and ancestors in order from a queue of a few records;
// everything else is as with one thread, and no thread outlives the parse.
// Movable, not copyable; a moved-from reader reads nothing.
class XMLNODES_API RecordReader : public ParserSettings
{
public:
    // Goes through the records of the document named by i_Path (a file, a ZIP
    // archive or "|command") at depth i_SkipDepth. Nothing is opened yet.
    // Aborts on "m_SkipDepth >= 0" when i_SkipDepth is negative.
    RecordReader(String const& i_Path, int i_SkipDepth);
    // Ends a parse still running at once and releases everything, as stop()
    // does, but without a word to anyone: nothing is flushed or reported.
    ~RecordReader();
    RecordReader(RecordReader&& io_Other) noexcept;
    RecordReader& operator=(RecordReader&& io_Other) noexcept;
    RecordReader(RecordReader const&) = delete;
    RecordReader& operator=(RecordReader const&) = delete;

    // The next record, with a null parent, owned by the caller; null at the
    // end of the document, after a fatal error, after stop() or when the
    // parse could not start. std::bad_alloc passes to the caller and ends
    // the parse (result -1005), as does an exception of m_Callback.
    std::unique_ptr<Node> next();
    // Whether next() would return a record at once, parsing nothing and
    // waiting for nothing (a record of the last step, or one the parse on
    // several threads has handed over): a caller that gives up a lock of its
    // own for next() can keep it then.
    bool hasRecordWaiting() const;
    // Ends the parse at once and releases the parser, the input (a command
    // ends as after a stop request) and the unfinished record; next() returns
    // null from then on and the result is -1010. Does nothing once the parse
    // has ended.
    void stop();
    // The result code of the parse once next() returned null, as
    // NodeReader::process returns it (0, -1003, -1004, -1005, -1010, -1011,
    // -1012; -1004 with m_OpenFailed when the document cannot be opened); 0
    // before.
    int getResult() const { return m_Result; }
    // The open elements above the skip depth when the record next() returned
    // last was complete, root first, with name, attributes and position
    // numbers and no children, owned by the reader: the record's ancestors.
    // Empty before the first record and after the last; valid until the next
    // call of next() or stop().
    std::vector<Node const*> const& getAncestors() const;
    // The namespace bindings in force where the record next() returned last
    // stands (those of getAncestors()), owned by the reader and kept up to
    // date as the ancestors open and close; empty and valid as
    // getAncestors().
    NamespaceScope const& getNamespaceScope() const;
    // Every diagnostic of the parse so far that was not taken, in order;
    // fatal errors included.
    std::vector<Diagnostic> const& getDiagnostics() const;
    // The same, moved out to the caller: the reader then holds none, so a
    // loop that takes them as it goes keeps memory flat however many a long
    // document brings.
    std::vector<Diagnostic> takeDiagnostics();

    // The records as a range: for (auto& record : reader) gives each record
    // as a std::unique_ptr<Node>&; move it out to keep it, else it is deleted
    // when the loop goes on.
    class Iterator
    {
    public:
        explicit Iterator(RecordReader* i_Reader);
        std::unique_ptr<Node>& operator*() { return m_Record; }
        Iterator& operator++();
        // Only the end is told apart: an iterator whose record is null.
        bool operator!=(Iterator const& i_Other) const
        {
            return (m_Record == nullptr) != (i_Other.m_Record == nullptr);
        }

    private:
        RecordReader* m_Reader;
        std::unique_ptr<Node> m_Record;
    };
    // Reads the first record (or the next one, if records were read before).
    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(nullptr); }

    int m_ErrorCount = 0;      // as NodeReader's, written when the parse ends
    bool m_OpenFailed = false; // as NodeReader's, written when the parse ends
    // As NodeReader's, always on the thread that calls next(): asked before
    // each further step and during fetches; in a parse in pieces before each
    // record, each diagnostic and the end is handed over, and every few
    // milliseconds while next() waits for them.
    bool (*m_Callback)() = nullptr;
    // As NodeReader's: bytes of a piece when m_Threads reads the document in pieces.
    unsigned long long m_PieceSize = 1ull << 15;
    // As NodeReader's: bytes after which a text outside the records is cut.
    unsigned long long m_TextPieceSize = 1ull << 16;
    // Written when the parse ends: the threads that read the document, 1 the single parse.
    int m_ThreadsUsed = 1;

private:
    class Parse;

    // Runs parse steps until a record is queued or the parse has ended.
    void fill(Parse& io_Parse);
    // Starts the parse: in pieces on a thread of its own where that applies.
    void start(Parse& io_Parse);
    // The next record of the parse in pieces; null at its end, or when it
    // declined the document (then io_Parse has no more handover).
    std::unique_ptr<Node> handOver(Parse& io_Parse);
    // Ends the parse in pieces: i_Stopped when it ends before the end of the document.
    void endHandover(Parse& io_Parse, bool i_Stopped);
    // Ends the running parse: i_Stopped when it ends before the end of the document.
    void finish(bool i_Stopped);

    std::unique_ptr<Parse> m_Parse; // null once moved from
    int m_Result = 0;
};

#endif
