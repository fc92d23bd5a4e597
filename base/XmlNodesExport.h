#ifndef XMLNODES_XMLNODESEXPORT_H
#define XMLNODES_XMLNODESEXPORT_H

// The library is built with hidden symbols: only the classes and functions
// marked with XMLNODES_API are part of its interface to applications. The
// same mark serves the library and its users.
#if defined(__GNUC__)
#define XMLNODES_API __attribute__((visibility("default")))
#else
#define XMLNODES_API
#endif

#endif
