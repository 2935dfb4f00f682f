// Cell allocation inside the existing pages. The hive never grows: new data must fit into a free
// cell that is already there. Every walk checks the chain it follows, so a corrupt page ends the
// operation instead of leading it outside the page.
#include <algorithm>

#include "hive/hive_internal.h"

using namespace hive_detail;

namespace {

constexpr std::uint32_t kPageHeader = 0x20;

// A page ends where the next one starts, the last one at data_end; page_starts must be in
// ascending order for the binary search. With starts 0x1000 and 0x2000 and data_end 0x3000, page
// 0x1000 ends at 0x2000 and page 0x2000 at 0x3000.
std::uint32_t PageEnd(const Hive& hive, std::uint32_t page) {
  const auto next = std::upper_bound(hive.page_starts.begin(), hive.page_starts.end(), page);
  return next == hive.page_starts.end() ? hive.data_end : *next;
}

// First free cell of at least `need` bytes in the page; 0 none; sets `corrupt` on a broken chain.
std::uint32_t FindFreeInPage(Hive& hive, std::uint32_t page, std::uint32_t need, bool& corrupt) {
  const std::uint32_t end = PageEnd(hive, page);
  for (std::uint32_t pos = page + kPageHeader; pos < end;) {
    const CellHead head = ReadCellHead(hive, pos);
    // A zero size would keep the walk on the spot forever. Comparing with end - pos, which cannot
    // wrap while pos < end, avoids the overflow that pos + head.size could have.
    if (head.size == 0 || head.size > end - pos) {
      Say(hive, "find_free: zero len or ofs_next found in page at 0x%x", page);
      corrupt = true;
      return 0;
    }
    if (!head.used && head.size >= need) return pos;
    pos += head.size;
  }
  return 0;
}

}  // namespace

namespace hive_detail {

bool IsCellStart(const Hive& hive, std::uint32_t cell) {
  // Summed in 64 bits, so a damaged offset near 0xFFFFFFFF cannot wrap round to a valid position.
  const std::uint64_t target = std::uint64_t{kHivePageBase} + cell;
  if (target >= hive.data_end) return false;
  // upper_bound gives the first page above the target, so the page holding it is the one before;
  // no page before means the target lies ahead of the first.
  const auto after = std::upper_bound(hive.page_starts.begin(), hive.page_starts.end(), target);
  if (after == hive.page_starts.begin()) return false;
  const std::uint32_t page = *(after - 1);
  const std::uint32_t end = PageEnd(hive, page);
  for (std::uint32_t pos = page + kPageHeader; pos < end;) {
    // Free cells pass too: this proves only that the chain has a boundary here, not that the cell
    // is in use.
    if (pos == target) return true;
    if (pos > target) return false;
    const CellHead head = ReadCellHead(hive, pos);
    if (head.size == 0 || head.size > end - pos) return false;
    pos += head.size;
  }
  return false;
}

}  // namespace hive_detail

std::uint32_t find_page_start(Hive& hive, std::uint32_t file_pos) {
  if (file_pos >= hive.data_end) return 0;
  const auto after = std::upper_bound(hive.page_starts.begin(), hive.page_starts.end(), file_pos);
  if (after == hive.page_starts.begin()) return 0;
  return *(after - 1);
}

// Checks one page's chain and, with `count`, adds its cells to the hive's totals. Counting the
// same page twice would double its share, so check_cell_chains passes false.
bool seglen(Hive& hive, std::uint32_t page, bool count) {
  const std::uint32_t end = PageEnd(hive, page);
  for (std::uint32_t pos = page + kPageHeader; pos < end;) {
    const CellHead head = ReadCellHead(hive, pos);
    if (head.size == 0) {
      Say(hive, "** Block at offset %0x", pos);
      Say(hive, "seglen: %d, %u, 0x%0x", static_cast<int>(Le32(hive.buffer, pos)), head.size, pos);
      Say(hive, "Whoops! FATAL! Zero data block size! (not registry or corrupt file?)");
      return false;
    }
    // Cells are 8-aligned in every writer we know; the allocator relies on it when it splits.
    if (head.size % 8 != 0 || head.size > end - pos) {
      Say(hive, "seglen: cell at 0x%x of size 0x%x is not 8-aligned or runs past its page", pos, head.size);
      return false;
    }
    if (count) {
      if (head.used) {
        ++hive.used_cells;
        hive.used_bytes += head.size;
      } else {
        ++hive.free_cells;
        hive.free_bytes += head.size;
      }
    }
    pos += head.size;
  }
  return true;
}

bool check_cell_chains(Hive& hive) {
  for (std::uint32_t page : hive.page_starts) {
    if (!seglen(hive, page, false)) return false;
  }
  return true;
}

// The bounds are file positions compared with page starts, the upper one exclusive, while the
// result is an offset from kHivePageBase. A corrupt page ends the search with 0 even if a later
// page has room.
std::uint32_t find_free(Hive& hive, std::uint32_t need, std::uint32_t page_start, std::uint32_t page_end) {
  for (std::uint32_t page : hive.page_starts) {
    if (page < page_start || page >= page_end) continue;
    bool corrupt = false;
    const std::uint32_t pos = FindFreeInPage(hive, page, need, corrupt);
    if (corrupt) return 0;
    if (pos) return pos - kHivePageBase;
  }
  return 0;
}

std::uint32_t alloc_block(Hive& hive, std::uint32_t near_cell, std::uint32_t size) {
  if (hive.state & kHiveNoAlloc) {
    Say(hive, "alloc_block: ERROR: Hive %s is in no allocation safe mode,new space not allocated. Operation will fail!",
        hive.file_name.c_str());
    return 0;
  }
  if (size > kHiveMaxFileSize) {
    Say(hive, "alloc_block: failed to alloc %d bytes, and hive expansion not implemented yet!", static_cast<int>(size));
    return 0;
  }
  // Adds the 4-byte size head and rounds up to 8: 12 bytes of data give 23 & ~7 = 16, 13 bytes
  // give 24.
  const std::uint32_t need = (size + 4 + 7) & ~7u;
  std::uint32_t cell = 0;
  // The neighbour's page is tried first; 0 means no preference. A corrupt page there fails the
  // allocation, while a merely full one falls through to the search of the whole hive.
  if (near_cell) {
    const std::uint32_t page = find_page_start(hive, kHivePageBase + near_cell);
    if (page) {
      bool corrupt = false;
      const std::uint32_t pos = FindFreeInPage(hive, page, need, corrupt);
      if (corrupt) return 0;
      if (pos) cell = pos - kHivePageBase;
    }
  }
  if (!cell) cell = find_free(hive, need, 0, 0xFFFFFFFFu);
  if (!cell) {
    Say(hive, "alloc_block: failed to alloc %d bytes, and hive expansion not implemented yet!", static_cast<int>(size));
    return 0;
  }
  const std::uint32_t pos = kHivePageBase + cell;
  const std::uint32_t have = ReadCellHead(hive, pos).size;
  std::uint32_t used = have;
  // The whole free cell leaves the free totals here, and any remainder is added back below. Taking
  // 0x18 from a free cell of 0x40 leaves a free cell of 0x28, so the free cell count ends
  // unchanged.
  --hive.free_cells;
  hive.free_bytes -= have;
  // Free cells are multiples of 8 (seglen refuses others), so the rest is 0 or at least 8.
  if (have - need >= 8) {
    used = need;
    PutLe32(hive.buffer, pos + need, have - need);
    ++hive.free_cells;
    hive.free_bytes += have - need;
  }
  // A negative size marks the cell as used: 0x18 is stored as 0xFFFFFFE8, whereas the remainder's
  // positive size marks it free.
  PutLe32(hive.buffer, pos, static_cast<std::uint32_t>(-static_cast<std::int32_t>(used)));
  ZeroBytes(hive, pos + 4, used - 4);
  ++hive.used_cells;
  hive.used_bytes += used;
  hive.state |= kHiveChanged;
  return cell;
}

// Returns 0 when freed and 1 when refused; the refusals all come before the first write, so buffer
// and totals are then unchanged.
int free_block(Hive& hive, std::uint32_t cell) {
  if (hive.state & kHiveNoAlloc) {
    Say(hive, "free_block: ERROR: Hive %s is in no allocation safe mode,space not freed. Operation will fail!",
        hive.file_name.c_str());
    return 1;
  }
  const std::uint64_t target = std::uint64_t{kHivePageBase} + cell;
  const std::uint32_t page = target < hive.data_end ? find_page_start(hive, static_cast<std::uint32_t>(target)) : 0;
  if (!page) {
    Say(hive, "free_block: ran off end of page!?!? Error in chains?");
    Say(hive, "vofs = %x, pofs = %x, blk = %x", 0u, 0u, cell);
    return 1;
  }
  const std::uint32_t end = PageEnd(hive, page);
  // 0 stands for no cell before, which no real position can be, as cells start past the page
  // header.
  std::uint32_t prev = 0;
  std::uint32_t pos = page + kPageHeader;
  // Cells hold no link backwards, so the walk from the page's first cell is what finds the left
  // neighbour, and it also proves that the target is a cell boundary.
  while (pos < target) {
    const CellHead head = ReadCellHead(hive, pos);
    if (head.size == 0) {
      Say(hive, "free_block: EEEK! Zero data block size! (not registry or corrupt file?)");
      return 1;
    }
    if (head.size > end - pos) break;
    prev = pos;
    pos += head.size;
  }
  if (pos != target) {
    Say(hive, "free_block: ran off end of page!?!? Error in chains?");
    Say(hive, "vofs = %x, pofs = %x, blk = %x", pos, page, cell);
    return 1;
  }
  const CellHead head = ReadCellHead(hive, pos);
  if (head.size == 0 || head.size > end - pos) {
    Say(hive, "free_block: EEEK! Zero data block size! (not registry or corrupt file?)");
    return 1;
  }
  if (!head.used) {
    Say(hive, "free_block: trying to free already free block!");
    Say(hive, "blk = %x", cell);
    return 1;
  }
  --hive.used_cells;
  hive.used_bytes -= std::min<std::uint64_t>(hive.used_bytes, head.size);
  std::uint32_t start = pos;
  std::uint32_t size = head.size;
  const std::uint32_t next = pos + size;
  // Joins free neighbours so that space does not splinter. Freeing 0x20 between free cells of 0x10
  // and 0x30 gives one free cell of 0x60: two free cells go and one comes. The right neighbour's
  // size is checked here because the walk stopped before it; the left one's was checked on the
  // way.
  if (next < end) {
    const CellHead after = ReadCellHead(hive, next);
    if (!after.used && after.size != 0 && after.size <= end - next) {
      size += after.size;
      --hive.free_cells;
    }
  }
  if (prev) {
    const CellHead before = ReadCellHead(hive, prev);
    if (!before.used) {
      start = prev;
      size += before.size;
      --hive.free_cells;
    }
  }
  // Zeroing must come before the size is written, or it would wipe the new head.
  ZeroBytes(hive, start, size);
  PutLe32(hive.buffer, start, size);
  ++hive.free_cells;
  // Only the freed cell's own size is added, since the joined neighbours' bytes were already
  // counted as free.
  hive.free_bytes += head.size;
  hive.state |= kHiveChanged;
  return 0;
}

// Overwrites data in a cell that must already be large enough; bytes past the data keep their old
// content. It does not set kHiveChanged, so a caller writing into an existing cell does that
// itself, as put_buf2val does.
bool fill_block(Hive& hive, std::uint32_t cell, std::span<const std::uint8_t> data) {
  std::uint32_t capacity = 0;
  const std::uint32_t pos = RecordAt(hive, cell, static_cast<std::uint32_t>(data.size()), &capacity);
  if (!pos) {
    Say(hive, "fill_block: ERROR: block to small for data: ofs = %x, size = %x, blksize = %x", cell,
        static_cast<unsigned>(data.size()), capacity);
    return false;
  }
  std::copy(data.begin(), data.end(), hive.buffer.begin() + pos);
  return true;
}
