#ifndef XMLNODES_XMLCRONO_H
#define XMLNODES_XMLCRONO_H

#include "XmlNodesExport.h"

// Timing hooks around parsing; empty in this build, kept so that a timing
// build can fill them in without touching the parser.

// Called when a XercesParser is made.
XMLNODES_API void XmlCronoInitialize();
// Called by XercesParser::process right before it returns a result code.
XMLNODES_API void XmlCronoPrintResults();

#endif
