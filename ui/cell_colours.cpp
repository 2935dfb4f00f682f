/*
 * Picks the text and background colour of one list cell. Both functions test in the same order and
 * must stay in step, or a cell could end up white on white.
 */
#include "ui/cell_colours.h"

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kStatusGreen{21, 171, 41};

}  // namespace

Rgb CellTextColour(ListPage list, int column, std::wstring_view tag, bool item_read) {
  // Comes before the column test, so an unreadable row gets no green first cell.
  if (!item_read || list == ListPage::kOther) return kBlack;
  if (column == 0) return kWhite;
  switch (list) {
    case ListPage::kProcesses: return TagTextColour(TagList::kProcesses, tag);
    case ListPage::kRegistry: return TagTextColour(TagList::kRegistry, tag);
    case ListPage::kHooks:
    case ListPage::kFiles: return kWhite;
    default: return kBlack;
  }
}

Rgb CellBackColour(ListPage list, int column, bool item_read) {
  if (!item_read || list == ListPage::kOther) return kWhite;
  if (column == 0) return kStatusGreen;
  return (list == ListPage::kHooks || list == ListPage::kFiles) ? kBlack : kWhite;
}
