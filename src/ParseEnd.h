#ifndef XMLNODES_PARSEEND_H
#define XMLNODES_PARSEEND_H

#include "XmlNodesExport.h"

// Thrown from inside a parse step (the entity resolver, a document's stream,
// the handlers) to end the parse there. Xerces lets an exception of its
// application pass through the step, so no state of its own is needed to
// stop it; the parse driver catches this one. A refusal has been reported as
// the fatal error of the document before the throw and counts as one; a stop
// comes without a diagnostic. An application that runs its own Xerces parse
// with a XercesProxy installed sees it leave the parse in the same way.
struct XMLNODES_API ParseEnd
{
    bool m_Stopped = false; // the stop callback asked for the end
};

#endif
