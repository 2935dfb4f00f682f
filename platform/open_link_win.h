#pragma once
// Opening one of the maker's pages in the user's browser.
#include <string>

// Opens an address with the shell ("open", no owner window); the result is not looked at.
void OpenLink(const std::wstring& url);
