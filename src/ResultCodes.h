#ifndef XMLNODES_RESULTCODES_H
#define XMLNODES_RESULTCODES_H

// The result codes shared by every operation that can fail: 0 for success,
// otherwise one of these.
enum XmlNodesResult : int
{
    XN_OK = 0,                  // success
    XN_ER_NOROOM = -1000,       // fewer free characters than asked (Buffer::stringAt: delivered)
    XN_ER_RANGE = -1002,        // index or position out of range
    XN_ER_INIT = -1003,         // the initialisation of Xerces failed
    XN_ER_XMLEXCEPTION = -1004, // an XMLException left the parse (also: cannot open the document)
    XN_ER_EXCEPTION = -1005,    // any other exception left the parse
    XN_ER_NOENT = -1006,        // no such entry or key
    XN_ER_EXISTS = -1007,       // the entry or key is already present
    XN_ER_NULL = -1009,         // null text
    XN_ER_STOPPED = -1010,      // the parse was stopped by the stop callback
    XN_ER_NOSOURCE = -1011,     // getInputSource made no input source for the path
    XN_ER_UNDECODABLE =
        -1012,          // the document's bytes cannot be decoded (a transcoding XMLException)
    XN_ER_NAME = -1013, // the text is no XML name (an element's or an attribute's)
    XN_ER_KIND = -1014  // the node is a text node, which has no name, attributes or children
};

// The meaning of a result code in words; "unknown result code" for others.
inline char const* xmlNodesResultText(int i_Code)
{
    switch (i_Code)
    {
    case XN_OK:
        return "success";
    case XN_ER_NOROOM:
        return "fewer free characters than asked";
    case XN_ER_RANGE:
        return "index or position out of range";
    case XN_ER_INIT:
        return "the initialisation of Xerces failed";
    case XN_ER_XMLEXCEPTION:
        return "an XMLException left the parse";
    case XN_ER_EXCEPTION:
        return "an exception left the parse";
    case XN_ER_NOENT:
        return "no such entry or key";
    case XN_ER_EXISTS:
        return "the entry or key is already present";
    case XN_ER_NULL:
        return "null text";
    case XN_ER_STOPPED:
        return "the parse was stopped by the stop callback";
    case XN_ER_NOSOURCE:
        return "no input source could be made";
    case XN_ER_UNDECODABLE:
        return "the document cannot be decoded";
    case XN_ER_NAME:
        return "not an XML name";
    case XN_ER_KIND:
        return "a text node has no name, attributes or children";
    default:
        return "unknown result code";
    }
}

#endif
