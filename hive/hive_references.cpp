// Which records name which cells, gathered for an edit that must not free a cell something else
// still uses. Damaged values name cells that are not theirs (a live key, a value list, another
// value's data); such a cell is found here named by more than its owner.
#include <algorithm>
#include <new>

#include "hive/hive_internal.h"

namespace hive_detail {

namespace {

constexpr std::uint32_t kPageHeader = 0x20;
constexpr std::uint32_t kNkVolatileIndex = 0x20;
constexpr std::uint32_t kNkSecurity = 0x2C;

void Add(CellReferences& refs, std::uint32_t cell, std::uint32_t by) {
  if (cell != 0 && cell != kHiveNoOffset) refs.named.push_back({cell, by});
}

// The entries of a list without a signature (a value list, a big-data segment list) said to hold
// `count` entries; as many as the list's cell holds.
void AddListEntries(const Hive& hive, CellReferences& refs, std::uint32_t list, std::uint32_t count) {
  std::uint32_t capacity = 0;
  const std::uint32_t pos = RecordAt(hive, list, 0, &capacity);
  if (!pos) return;
  const std::uint32_t n = std::min(count, capacity / 4);
  for (std::uint32_t i = 0; i < n; ++i) Add(refs, Le32(hive.buffer, pos + 4 * i), list);
}

// What the record in the used cell at `cell` names. Read loosely: a data cell that merely starts
// with a signature adds names that exist nowhere else, which only makes a later free more careful.
void AddRecord(const Hive& hive, CellReferences& refs, std::uint32_t cell, std::uint32_t pos, std::uint32_t capacity) {
  const std::uint16_t kind = Le16(hive.buffer, pos);
  if (kind == kSigNk && capacity >= kNkName) {
    for (std::uint32_t field : {kNkParent, kNkSubkeyIndex, kNkVolatileIndex, kNkValueList, kNkSecurity, kNkClass})
      Add(refs, Le32(hive.buffer, pos + field), cell);
    AddListEntries(hive, refs, Le32(hive.buffer, pos + kNkValueList), Le32(hive.buffer, pos + kNkValueCount));
  } else if (kind == kSigVk && capacity >= kVkName) {
    const std::uint32_t raw = Le32(hive.buffer, pos + kVkDataLength);
    if (!(raw & kInlineBit) && raw != 0) Add(refs, Le32(hive.buffer, pos + kVkDataOffset), cell);
  } else if (kind == kSigLf || kind == kSigLh || kind == kSigLi || kind == kSigRi) {
    const std::uint32_t stride = kind == kSigLf || kind == kSigLh ? 8 : 4;
    const std::uint32_t n = std::min<std::uint32_t>(Le16(hive.buffer, pos + 2), (capacity - 4) / stride);
    for (std::uint32_t i = 0; i < n; ++i) Add(refs, Le32(hive.buffer, pos + 4 + i * stride), cell);
  } else if (kind == kSigDb && capacity >= 8) {
    const std::uint32_t list = Le32(hive.buffer, pos + 4);
    Add(refs, list, cell);
    AddListEntries(hive, refs, list, Le16(hive.buffer, pos + 2));
  } else if (kind == kSigSk && capacity >= 12) {
    Add(refs, Le32(hive.buffer, pos + 4), cell);  // the previous and next security cells
    Add(refs, Le32(hive.buffer, pos + 8), cell);
  }
}

void Build(const Hive& hive, CellReferences& refs) {
  refs.built = true;
  // Most cells are named once or twice (a value's vk by its list, its data by the vk); reserving
  // that much spares the copies of a growing vector on hives of hundreds of thousands of cells.
  refs.used.reserve(hive.used_cells);
  refs.named.reserve(std::size_t{hive.used_cells} * 2);
  for (std::uint32_t page : hive.page_starts) {
    const auto next = std::upper_bound(hive.page_starts.begin(), hive.page_starts.end(), page);
    const std::uint32_t end = next == hive.page_starts.end() ? hive.data_end : *next;
    for (std::uint32_t pos = page + kPageHeader; pos < end;) {
      const CellHead head = ReadCellHead(hive, pos);
      if (head.size == 0 || head.size > end - pos) {
        // Names in the rest of the page are unknown: nothing may count as named only once.
        refs.complete = false;
        break;
      }
      if (head.used) refs.used.push_back(pos - kHivePageBase);
      if (head.used && head.size >= 8) AddRecord(hive, refs, pos - kHivePageBase, pos + 4, head.size - 4);
      pos += head.size;
    }
  }
  std::sort(refs.named.begin(), refs.named.end(),
            [](const CellReferences::Name& a, const CellReferences::Name& b) { return a.cell < b.cell; });
}

}  // namespace

bool OnlyNamedBy(const Hive& hive, CellReferences& refs, std::uint32_t cell, std::uint32_t owner) {
  if (!refs.built) {
    try {
      Build(hive, refs);
    } catch (const std::bad_alloc&) {
      // Names that could not be gathered are unknown: nothing counts as named once.
      refs.named.clear();
      refs.used.clear();
      refs.complete = false;
    }
  }
  const auto [first, last] =
      std::equal_range(refs.named.begin(), refs.named.end(), CellReferences::Name{cell, 0},
                       [](const CellReferences::Name& a, const CellReferences::Name& b) { return a.cell < b.cell; });
  return refs.complete && last - first == 1 && first->by == owner &&
         std::binary_search(refs.used.begin(), refs.used.end(), cell);
}

bool HasRecordSignature(const Hive& hive, std::uint32_t cell) {
  const std::uint32_t pos = RecordAt(hive, cell, 2);
  if (!pos) return false;
  const std::uint16_t kind = Le16(hive.buffer, pos);
  return kind == kSigNk || kind == kSigVk || kind == kSigSk || kind == kSigLf || kind == kSigLh || kind == kSigLi ||
         kind == kSigRi || kind == kSigDb;
}

}  // namespace hive_detail
