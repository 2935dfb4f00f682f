/*
 * Gives the build's address as wide text: joining it to an empty wide literal widens it.
 */
#include "report/service_address.h"

#ifndef OX_SERVICE_URL
#error "OX_SERVICE_URL comes from the build (report/CMakeLists.txt)"
#endif

const wchar_t* DefaultServiceUrl() { return L"" OX_SERVICE_URL; }
