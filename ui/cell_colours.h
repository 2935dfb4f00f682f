#pragma once
// The colours of one list-view cell: the first column marks every row alike, the others follow the
// row's reason tag (processes, registry) or a fixed scheme per list.
#include <string_view>

#include "detect/tag_colours.h"

enum class ListPage { kProcesses, kRegistry, kProxy, kDns, kHooks, kFiles, kOther };

// item_read: whether the row's item could be read at all; when not, black on white.
// tag: the text of the row's second column (only the processes and registry lists use it).
Rgb CellTextColour(ListPage list, int column, std::wstring_view tag, bool item_read);
Rgb CellBackColour(ListPage list, int column, bool item_read);
