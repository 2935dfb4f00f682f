#pragma once
// Opening one of the maker's pages in the user's browser.
#include <string>

// Opens an address in the user's browser through the process's link opener (by default the
// shell's "open", no owner window); the result is not looked at.
void OpenLink(const std::wstring& url);

// The one road from the program to the user's browser. The test build of the program puts a
// recorder here, so that a test sees which address would be opened and no browser starts.
using LinkOpener = void (*)(const std::wstring& url);
// Replaces the opener for the whole process; null puts the shell's back.
void SetLinkOpener(LinkOpener opener);
