#ifndef XMLNODES_XMLCRONO_H
#define XMLNODES_XMLCRONO_H

// Timing hooks around parsing; empty in this build, kept so that a timing
// build can fill them in without touching the parser.

// Called when a XercesParser is made.
void XmlCronoInitialize();
// Called by XercesParser::process right before it returns a result code.
void XmlCronoPrintResults();

#endif
