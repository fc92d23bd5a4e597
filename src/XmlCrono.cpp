/*
 * Both hooks have empty bodies, so calling them changes nothing.
 */
#include "XmlCrono.h"

void XmlCronoInitialize() {}

void XmlCronoPrintResults() {}
