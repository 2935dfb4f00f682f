#pragma once
// The link opener of the test build: when OX_TEST_LINK_LOG names a file, every address the program
// would open in the browser (the help page of the detected families, the maker's pages) is added to
// that file as one UTF-8 line instead, and no browser is asked. Without the variable nothing
// changes. The shipped program has no such switch.
void UseTestLinkLog();
