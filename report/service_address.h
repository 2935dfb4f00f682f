#pragma once
// The base address of the maker's service that this build talks to: the CMake cache setting
// OX_SERVICE_URL ("http://127.0.0.1:8080", the service run on this machine, unless a release build
// names the maker's host). The endpoints are appended to it (ServiceEndpoint).
const wchar_t* DefaultServiceUrl();
