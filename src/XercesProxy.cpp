#include "XercesProxy.h"

#include "ExternalResolver.h"
#include "ParserSettings.h"
#include "Precondition.h"
#include "StreamFault.h"

#include <xercesc/internal/ReaderMgr.hpp>
#include <xercesc/internal/XMLReader.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XercesVersion.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

// The reader manager is read as Xerces 3.2 has it; another release may
// change it without a word.
#if XERCES_VERSION_MAJOR != 3 || XERCES_VERSION_MINOR != 2
#error "XercesProxy reads Xerces' reader manager as Xerces 3.2 has it; check it anew"
#endif

namespace
{

// The String counts in int; a longer text must not be cut silently.
int checkedLength(XMLSize_t i_Length)
{
    if (i_Length > static_cast<XMLSize_t>(INT_MAX - 1))
        throw std::length_error("XercesProxy: text too long");
    return static_cast<int>(i_Length);
}

// Appends i_Length UTF-16 code units to io_Out, surrogate pairs combined; Xerces
// may cut a text between the two halves of a pair.
void appendUTF16(String& io_Out, XMLCh const* i_Text, XMLSize_t i_Length)
{
    io_Out.appendUTF16(i_Text, checkedLength(i_Length));
}

// The characters that appendUTF16 adds to i_Out for i_Length code units:
// fewer than the units where pairs combine, the one across the end included.
XMLSize_t addedCharacters(String const& i_Out, XMLCh const* i_Text, XMLSize_t i_Length)
{
    XMLSize_t added = i_Length;
    XMLSize_t i = 0;
    int const had = i_Out.length();
    if (i_Length > 0 && had > 0 && String::isLowSurrogate(i_Text[0]) &&
        String::isHighSurrogate(static_cast<std::uint32_t>(i_Out.charAt(had - 1))))
    {
        --added;
        i = 1;
    }
    for (; i + 1 < i_Length; ++i)
    {
        if (String::isHighSurrogate(i_Text[i]) && String::isLowSurrogate(i_Text[i + 1]))
        {
            --added;
            ++i;
        }
    }
    return added;
}

// Whether the text is white space only by String::trim, tested without changing it.
bool isWhiteSpaceOnly(String const& i_Text)
{
    wchar_t const* chars = i_Text.getChars();
    for (int i = 0; i < i_Text.length(); ++i)
    {
        if (!String::isXmlSpace(chars[i]))
            return false;
    }
    return true;
}

// The characters of i_Number in decimal, with a minus sign when negative.
XMLSize_t decimalLength(std::int64_t i_Number)
{
    std::uint64_t const magnitude = i_Number < 0 ? 0 - static_cast<std::uint64_t>(i_Number)
                                                 : static_cast<std::uint64_t>(i_Number);
    XMLSize_t digits = 1;
    // Comparing costs less than dividing; a 64-bit number has 20 digits at most.
    for (std::uint64_t bound = 10; digits < 20 && magnitude >= bound; bound *= 10)
        ++digits;
    return i_Number < 0 ? digits + 1 : digits;
}

// Whether a column is as a new set has it: no entry and no pool.
bool isUntouched(StringVector const& i_Column)
{
    return i_Column.m_NoOfEntries == 0 && i_Column.m_NoOfBlocks == 0 && i_Column.m_Data == 0;
}

// Whether Xerces' reader of the document has asked for characters past the
// bytes delivered: only then is a complaint at the place where they end about
// their end. A character it refuses just before that place is found in the
// same scan however far the reader had read ahead. A complaint within the
// text of an internal entity is never about the document's end.
bool askedPastTheEnd(xercesc::ReaderMgr const* i_Readers)
{
    if (i_Readers == nullptr)
        return true;
    xercesc::XMLReader const* const reader = i_Readers->getCurrentReader();
    if (reader == nullptr)
        return true;
    return reader->getSource() == xercesc::XMLReader::Source_External && reader->getNoMoreFlag();
}

} // namespace

// The pool of one attribute column, written entry by entry and then handed
// to the column whole: the rows of an element are known at once, so nothing
// is copied or looked up on the way.
class XercesProxy::ColumnFill
{
public:
    // Room for i_Units characters, rounded up to whole blocks.
    ColumnFill(int i_BlockSize, XMLSize_t i_Units)
    {
        XMLSize_t const blocks = (i_Units + i_BlockSize - 1) / i_BlockSize;
        m_Pool = StringVector::allocatePool(checkedLength(blocks * i_BlockSize));
    }

    // Appends the zero-terminated UTF-16 text i_Text as one entry, surrogate
    // pairs combined as convertToString does.
    void appendUTF16(XMLCh const* i_Text)
    {
        wchar_t* out = m_Pool.get() + m_Used;
        for (XMLCh const* p = i_Text; p != 0 && *p != 0; ++p)
        {
            std::uint32_t const unit = *p;
            if (String::isHighSurrogate(unit) && String::isLowSurrogate(p[1]))
            {
                *out++ = String::joinedPair(unit, p[1]);
                ++p;
            }
            else
            {
                *out++ = static_cast<wchar_t>(unit);
            }
        }
        *out = 0;
        m_Used = static_cast<int>(out - m_Pool.get()) + 1;
    }

    // Appends i_Count entries: i_First and the numbers after it, in decimal
    // as String::valueOf writes them.
    void appendNumbers(std::int64_t i_First, XMLSize_t i_Count)
    {
        if (i_First < 0)
        {
            for (XMLSize_t i = 0; i < i_Count; ++i)
            {
                String const number =
                    String::valueOf(static_cast<long>(i_First + static_cast<std::int64_t>(i)));
                appendChars(number.getChars(), number.length());
            }
            return;
        }
        // The numbers follow each other: the first one's digits are worked
        // out, each later one is the last one's digits counted up by one.
        wchar_t digits[DIGITS + 1];
        int length = 0;
        for (auto rest = static_cast<std::uint64_t>(i_First); length == 0 || rest != 0; rest /= 10)
            digits[length++] = static_cast<wchar_t>(L'0' + rest % 10);
        std::reverse(digits, digits + length);
        for (XMLSize_t i = 0; i < i_Count; ++i)
        {
            appendChars(digits, length);
            countUp(digits, length);
        }
    }

    // Hands the pool with its i_Entries entries to io_Column; what is left of
    // it is zero, as a column's free characters are.
    void moveInto(StringVector& io_Column, int i_Entries) noexcept
    {
        int const capacity = m_Pool.get_deleter().m_Capacity;
        if (capacity > m_Used)
            std::wmemset(m_Pool.get() + m_Used, L'\0', static_cast<std::size_t>(capacity - m_Used));
        io_Column.adoptPool(std::move(m_Pool), m_Used, i_Entries);
    }

private:
    // Room for any non-negative 64-bit number and one digit more.
    static constexpr int DIGITS = 20;

    void appendChars(wchar_t const* i_Chars, int i_Length)
    {
        std::wmemcpy(m_Pool.get() + m_Used, i_Chars, static_cast<std::size_t>(i_Length));
        m_Pool[m_Used + i_Length] = 0;
        m_Used += i_Length + 1;
    }

    // Adds one to the non-negative decimal number of io_Length digits in io_Digits.
    static void countUp(wchar_t* io_Digits, int& io_Length)
    {
        int i = io_Length - 1;
        while (i >= 0 && io_Digits[i] == L'9')
            io_Digits[i--] = L'0';
        if (i >= 0)
        {
            ++io_Digits[i];
            return;
        }
        // All nines became zeros: a one goes in front.
        std::wmemmove(io_Digits + 1, io_Digits, static_cast<std::size_t>(io_Length));
        io_Digits[0] = L'1';
        ++io_Length;
    }

    StringVector::Pool m_Pool;
    int m_Used = 0;
};

XercesProxy::XercesProxy(SAXHandler& i_Handler)
    : m_Handler(i_Handler), m_Locator(0), m_SequenceCounter(0),
      m_WhiteSpace(ParserSettings().m_WhiteSpace), m_MaxTextLength(MAX_TEXT_LENGTH),
      m_TextStarted(false), m_TextLine(0), m_TextColumn(0)
{
}

XercesProxy::~XercesProxy() {}

void XercesProxy::convertToXMLCh(String const& i_String, XMLCh*& o_Out)
{
    int const length = i_String.length();
    wchar_t const* chars = i_String.getChars();
    std::size_t units = static_cast<std::size_t>(length) + 1;
    for (int i = 0; i < length; ++i)
    {
        std::uint32_t const c = static_cast<std::uint32_t>(chars[i]);
        if (c > 0xFFFFu && c <= 0x10FFFFu)
            ++units;
    }
    auto* out = static_cast<XMLCh*>(std::malloc(units * sizeof(XMLCh)));
    if (out == 0)
        throw std::bad_alloc();
    std::size_t k = 0;
    for (int i = 0; i < length; ++i)
    {
        std::uint32_t c = static_cast<std::uint32_t>(chars[i]);
        if (c > 0xFFFFu && c <= 0x10FFFFu)
        {
            c -= 0x10000u;
            out[k++] = static_cast<XMLCh>(0xD800u + (c >> 10));
            out[k++] = static_cast<XMLCh>(0xDC00u + (c & 0x3FFu));
        }
        else
        {
            // Beyond Unicode there is no UTF-16 form; keep the low bits.
            out[k++] = static_cast<XMLCh>(c & 0xFFFFu);
        }
    }
    out[k] = 0;
    o_Out = out;
}

void XercesProxy::convertToString(XMLCh const* i_Text, String& o_Out)
{
    o_Out.clear();
    if (i_Text != 0)
        appendUTF16(o_Out, i_Text, xercesc::XMLString::stringLen(i_Text));
}

void XercesProxy::convertToAttributes(xercesc::AttributeList& i_List, Attributes* o_Out)
{
    XMLNODES_REQUIRE(o_Out != 0);
    XMLSize_t const count = i_List.getLength();
    if (count == 0)
        return;
    if (isUntouched(o_Out->m_Keys) && isUntouched(o_Out->m_Values) && isUntouched(o_Out->m_Extras))
    {
        fillAttributes(i_List, *o_Out);
        return;
    }
    for (XMLSize_t i = 0; i < count; ++i)
    {
        convertToString(i_List.getName(i), m_AttributeName);
        convertToString(i_List.getValue(i), m_AttributeValue);
        // Xerces refuses duplicate attributes, so every name is new here.
        o_Out->addEntry(m_AttributeName, m_AttributeValue, String::valueOf(m_SequenceCounter++));
    }
}

void XercesProxy::fillAttributes(xercesc::AttributeList& i_List, Attributes& o_Out)
{
    XMLSize_t const count = i_List.getLength();
    // Xerces works a name out each time it is asked for, so each is asked once.
    m_AttributeTexts.resize(2 * count);
    for (XMLSize_t i = 0; i < count; ++i)
    {
        m_AttributeTexts[2 * i] = i_List.getName(i);
        m_AttributeTexts[2 * i + 1] = i_List.getValue(i);
    }
    // UTF-16 units bound the characters; only surrogate pairs make fewer.
    XMLSize_t nameUnits = 0;
    XMLSize_t valueUnits = 0;
    for (XMLSize_t i = 0; i < count; ++i)
    {
        nameUnits += xercesc::XMLString::stringLen(m_AttributeTexts[2 * i]) + 1;
        valueUnits += xercesc::XMLString::stringLen(m_AttributeTexts[2 * i + 1]) + 1;
    }
    // The longest number is the last one, or the first one when it is negative.
    std::int64_t const last = m_SequenceCounter + static_cast<std::int64_t>(count) - 1;
    XMLSize_t longest = decimalLength(last);
    if (m_SequenceCounter < 0)
        longest = std::max(longest, decimalLength(m_SequenceCounter));
    XMLSize_t const numberUnits = (longest + 1) * count;
    // Every allocation comes before any column changes, so the set gets all
    // its rows or none.
    ColumnFill names(o_Out.m_Keys.m_BlockSize, nameUnits);
    ColumnFill values(o_Out.m_Values.m_BlockSize, valueUnits);
    ColumnFill numbers(o_Out.m_Extras.m_BlockSize, numberUnits);
    for (XMLSize_t i = 0; i < count; ++i)
    {
        names.appendUTF16(m_AttributeTexts[2 * i]);
        values.appendUTF16(m_AttributeTexts[2 * i + 1]);
    }
    numbers.appendNumbers(m_SequenceCounter, count);
    int const rows = checkedLength(count);
    names.moveInto(o_Out.m_Keys, rows);
    values.moveInto(o_Out.m_Values, rows);
    numbers.moveInto(o_Out.m_Extras, rows);
    m_SequenceCounter += static_cast<std::int64_t>(count);
}

void XercesProxy::renumberAttributes(Attributes& io_Set, std::int64_t i_First)
{
    int const rows = io_Set.m_Extras.m_NoOfEntries;
    if (rows == 0)
        return;
    std::int64_t const last = i_First + rows - 1;
    XMLSize_t longest = decimalLength(last);
    if (i_First < 0)
        longest = std::max(longest, decimalLength(i_First));
    ColumnFill numbers(io_Set.m_Extras.m_BlockSize, (longest + 1) * static_cast<XMLSize_t>(rows));
    numbers.appendNumbers(i_First, static_cast<XMLSize_t>(rows));
    numbers.moveInto(io_Set.m_Extras, rows);
}

void XercesProxy::characters(XMLCh const* const i_Chars, XMLSize_t const i_Length)
{
    // Asked once per text: it ends at the next element event, and the
    // handler's answer cannot change before then.
    if (!m_TextStarted)
        m_KeepsText = m_Handler.keepsCharacters();
    if (!m_KeepsText)
    {
        skipCharacters(i_Chars, i_Length);
        return;
    }
    // Checked before appending: growing the text that far would take many
    // gigabytes only to fail.
    XMLSize_t const room = static_cast<XMLSize_t>(m_MaxTextLength - m_Text.length());
    if (i_Length > room && addedCharacters(m_Text, i_Chars, i_Length) > room)
        refuseText();
    if (!m_TextStarted)
    {
        m_TextStarted = true;
        locate(m_TextLine, m_TextColumn);
    }
    appendUTF16(m_Text, i_Chars, i_Length);
}

void XercesProxy::skipCharacters(XMLCh const* i_Chars, XMLSize_t i_Length)
{
    if (!m_TextStarted)
    {
        m_TextStarted = true;
        m_TextHasContent = false;
        locate(m_TextLine, m_TextColumn);
    }
    // A surrogate is no white space, so the units are tested one by one.
    for (XMLSize_t i = 0; i < i_Length && !m_TextHasContent; ++i)
        m_TextHasContent = !String::isXmlSpace(static_cast<wchar_t>(i_Chars[i]));
}

void XercesProxy::endDocument()
{
    flushText();
    m_Handler.onEndDocument();
}

void XercesProxy::endElement(XMLCh const* const i_Name)
{
    --m_Depth;
    flushText();
    if (!m_Preserving.empty())
        m_Preserving.pop_back();
    convertName(i_Name);
    m_Handler.onEndElement(m_Name);
}

void XercesProxy::processingInstruction(XMLCh const* const, XMLCh const* const) {}

void XercesProxy::setDocumentLocator(xercesc::Locator const* const i_Locator)
{
    m_Locator = i_Locator;
    m_Readers = dynamic_cast<xercesc::ReaderMgr const*>(i_Locator);
}

void XercesProxy::startDocument()
{
    if (m_Locator != nullptr && m_Locator->getSystemId() != nullptr)
        m_DocumentId = m_Locator->getSystemId();
    m_Handler.onStartDocument();
}

void XercesProxy::startElement(XMLCh const* const i_Name, xercesc::AttributeList& i_Attributes)
{
    if (++m_Depth > m_MaxDepth && m_MaxDepth != 0)
        ExternalResolver::refuseDepth(*this, u"element", i_Name, m_Depth, u"m_MaxDepth", m_MaxDepth,
                                      XN_SETTING_MAX_DEPTH);
    flushText();
    if (m_WhiteSpace == ParserSettings::SPACE_PRESERVE)
    {
        // xml:space holds for the element and everything inside it, until
        // an inner element sets it again; other values change nothing.
        static XMLCh const name[] = u"xml:space";
        XMLCh const* const value = i_Attributes.getValue(name);
        bool preserving = !m_Preserving.empty() && m_Preserving.back();
        if (value != 0 && xercesc::XMLString::equals(value, u"preserve"))
            preserving = true;
        else if (value != 0 && xercesc::XMLString::equals(value, u"default"))
            preserving = false;
        m_Preserving.push_back(preserving);
    }
    convertName(i_Name);
    std::unique_ptr<Attributes> attributes(new Attributes(1));
    convertToAttributes(i_Attributes, attributes.get());
    long const number = static_cast<long>(m_SequenceCounter++);
    unsigned long line = 0;
    unsigned long column = 0;
    locate(line, column);
    // The set belongs to the handler from the call on, whatever it does.
    m_Handler.onStartElement(m_Name, attributes.release(), line, column, number);
}

void XercesProxy::convertMessage(xercesc::SAXParseException const& i_Exception,
                                 String& o_Message) const
{
    XMLCh const* const entity = i_Exception.getSystemId();
    if (entity == nullptr || *entity == 0 || m_DocumentId.empty() || m_DocumentId == entity)
    {
        convertToString(i_Exception.getMessage(), o_Message);
        return;
    }
    std::string const line = std::to_string(i_Exception.getLineNumber());
    std::u16string const text = std::u16string(i_Exception.getMessage()) + u" (in '" + entity +
                                u"' at line " + std::u16string(line.begin(), line.end()) + u")";
    convertToString(text.c_str(), o_Message);
}

void XercesProxy::report(int i_Kind, xercesc::SAXParseException const& i_Exception, int i_Setting)
{
    String message;
    convertMessage(i_Exception, message);
    m_Handler.onDiagnostic(i_Kind, message, static_cast<int>(i_Exception.getLineNumber()),
                           static_cast<int>(i_Exception.getColumnNumber()), i_Setting);
}

void XercesProxy::error(xercesc::SAXParseException const& i_Exception)
{
    flushText();
    report(1, i_Exception, XN_SETTING_NONE);
}

bool XercesProxy::reportStreamFault(xercesc::SAXParseException const& i_Exception)
{
    StreamFault* const fault = m_StreamFault;
    if (fault == nullptr || fault->m_Reported || fault->m_Superseded)
        return false;
    XMLCh const* const entity = i_Exception.getSystemId();
    bool const inDocument =
        entity == nullptr || *entity == 0 || m_DocumentId.empty() || m_DocumentId == entity;
    // Xerces' own finding before the bytes end is a fault of its own.
    XMLFileLoc const line = i_Exception.getLineNumber();
    bool const beforeEnd =
        fault->m_Located &&
        (line < fault->m_Line ||
         (line == fault->m_Line && i_Exception.getColumnNumber() < fault->m_Column));
    if (fault->m_Message.length() == 0 || !fault->m_Ended || !inDocument || beforeEnd ||
        !askedPastTheEnd(m_Readers))
    {
        fault->m_Superseded = true;
        return false;
    }
    fault->m_Reported = true;
    m_Handler.onDiagnostic(
        2, fault->m_Message, static_cast<int>(fault->m_Located ? fault->m_Line : line),
        static_cast<int>(fault->m_Located ? fault->m_Column : i_Exception.getColumnNumber()),
        XN_SETTING_NONE);
    return true;
}

void XercesProxy::reportFatal(xercesc::SAXParseException const& i_Exception, int i_Setting)
{
    flushText();
    if (!reportStreamFault(i_Exception))
        report(2, i_Exception, i_Setting);
}

void XercesProxy::fatalError(xercesc::SAXParseException const& i_Exception)
{
    reportFatal(i_Exception, XN_SETTING_NONE);
}

void XercesProxy::refuse(XMLCh const* i_Message, int i_Setting)
{
    // Placed where Xerces places its own: in the innermost external entity.
    static XMLCh const none[] = {0};
    if (m_Locator != nullptr)
        reportFatal(xercesc::SAXParseException(i_Message, *m_Locator), i_Setting);
    else
        reportFatal(xercesc::SAXParseException(i_Message, none, none, 0, 0), i_Setting);
    throw ParseEnd();
}

void XercesProxy::warning(xercesc::SAXParseException const& i_Exception)
{
    flushText();
    report(0, i_Exception, XN_SETTING_NONE);
}

void XercesProxy::notationDecl(XMLCh const* const, XMLCh const* const, XMLCh const* const) {}

void XercesProxy::unparsedEntityDecl(XMLCh const* const, XMLCh const* const, XMLCh const* const,
                                     XMLCh const* const)
{
}

void XercesProxy::convertName(XMLCh const* i_Name)
{
    // An end tag names the element started last, unless one came in
    // between, and siblings often share a name: most names are the one
    // converted before, and comparing costs less than converting.
    if (i_Name == 0)
    {
        convertToString(i_Name, m_Name);
        return;
    }
    wchar_t const* chars = m_Name.getChars();
    int const length = m_Name.length();
    int i = 0;
    while (i < length && i_Name[i] == static_cast<std::uint32_t>(chars[i]))
        ++i;
    if (i == length && i_Name[i] == 0)
        return;
    convertToString(i_Name, m_Name);
}

void XercesProxy::flushText()
{
    if (!m_TextStarted)
        return;
    m_TextStarted = false;
    if (keepsWhiteSpace() || (m_KeepsText ? !isWhiteSpaceOnly(m_Text) : m_TextHasContent))
    {
        long const number = static_cast<long>(m_SequenceCounter++);
        if (m_Text.length() >= LONG_TEXT)
            m_Handler.takeCharacters(m_Text, m_TextLine, m_TextColumn, number);
        else
            m_Handler.onCharacters(m_Text, m_TextLine, m_TextColumn, number);
    }
    // A short text's storage serves the next one; a long one's is not held
    // for the rest of the parse.
    if (m_Text.length() >= LONG_TEXT)
        m_Text = String();
    else
        m_Text.clear();
}

void XercesProxy::refuseText()
{
    m_Text = String();
    m_TextStarted = false;
    std::wstring const message =
        L"text longer than " + std::to_wstring(m_MaxTextLength) + L" characters cannot be held";
    unsigned long line = 0;
    unsigned long column = 0;
    locate(line, column);
    m_Handler.onDiagnostic(2, String(message.c_str()), static_cast<int>(line),
                           static_cast<int>(column), XN_SETTING_NONE);
    throw ParseEnd();
}

void XercesProxy::locate(unsigned long& o_Line, unsigned long& o_Column) const
{
    if (m_Readers != nullptr)
    {
        // The locator reports on the innermost external entity: most of the
        // time the reader at hand, whose position is read in place. Otherwise
        // one look for that entity, where asking for line and column looks
        // for it twice.
        xercesc::XMLReader const* const reader = m_Readers->getCurrentReader();
        if (reader != nullptr && reader->getSource() == xercesc::XMLReader::Source_External)
        {
            o_Line = static_cast<unsigned long>(reader->getLineNumber());
            o_Column = static_cast<unsigned long>(reader->getColumnNumber());
            return;
        }
        xercesc::ReaderMgr::LastExtEntityInfo info;
        m_Readers->getLastExtEntityInfo(info);
        o_Line = static_cast<unsigned long>(info.lineNumber);
        o_Column = static_cast<unsigned long>(info.colNumber);
        return;
    }
    o_Line = m_Locator != 0 ? static_cast<unsigned long>(m_Locator->getLineNumber()) : 0;
    o_Column = m_Locator != 0 ? static_cast<unsigned long>(m_Locator->getColumnNumber()) : 0;
}

bool XercesProxy::keepsWhiteSpace() const
{
    return m_WhiteSpace == ParserSettings::SPACE_KEEP ||
           (m_WhiteSpace == ParserSettings::SPACE_PRESERVE && !m_Preserving.empty() &&
            m_Preserving.back());
}
