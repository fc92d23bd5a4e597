#ifndef XMLNODES_XMLNODES_H
#define XMLNODES_XMLNODES_H

#include "Attributes.h"
#include "Buffer.h"
#include "DefaultSAXHandler.h"
#include "DocumentSplitter.h"
#include "NamespaceScope.h"
#include "Node.h"
#include "NodeReader.h"
#include "NodeSink.h"
#include "NodeStack.h"
#include "ParserSettings.h"
#include "RecordReader.h"
#include "ResultCodes.h"
#include "SAXHandler.h"
#include "SAXParser.h"
#include "SAXParserFactory.h"
#include "StringMap.h"
#include "StringVector.h"
#include "TextNode.h"
#include "UTF8XMLEncoding.h"
#include "WriteOptions.h"
#include "XercesParser.h"
#include "utils.h"
#include "xmltools.h"

#include "String.h"

// The headers an application uses in one, and their classes and helper
// namespaces under the namespace xmlnodes, so that it can write
// xmlnodes::Node. The classes themselves stay global; these are the same
// types under a second name.
namespace xmlnodes
{

using ::Attributes;
using ::Buffer;
using ::DefaultSAXHandler;
using ::Diagnostic;
using ::DiagnosticKind;
using ::DocumentPiece;
using ::DocumentSplitter;
using ::NamespaceScope;
using ::Node;
using ::NodeReader;
using ::NodeSink;
using ::NodeStack;
using ::ParserSettings;
using ::RecordReader;
using ::SAXHandler;
using ::SAXParser;
using ::SAXParserFactory;
using ::String;
using ::StringMap;
using ::StringVector;
using ::TextNode;
using ::UTF8XMLEncoding;
using ::WriteOptions;
using ::XercesParser;
using ::XmlNodesResult;
using ::XmlNodesSetting;
using ::xmlNodesSettingName;
namespace utils = ::utils;
namespace xmltools = ::xmltools;

} // namespace xmlnodes

#endif
