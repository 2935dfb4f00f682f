#pragma once
// The hive-file library: loads a whole registry hive file ("regf"), walks keys by path, enumerates
// subkeys and values, reads value data, deletes values and key trees, overwrites value data and
// writes the buffer back. A file is mapped as a private copy-on-write view where the system allows
// (hive_map.h), else read into memory; edits change only that view or copy until WriteHive. It
// never grows a hive: new data must fit into free cells that already exist. Portable code: it
// builds and is fuzzed on Linux.
//
// Offsets. A "cell offset" is the offset stored in the file, counted from the first page at file
// byte 0x1000: the cell at cell offset o starts at file byte 0x1000 + o with its 32-bit size, and
// its record starts 4 bytes later. A "node" is the offset of a key record, i.e. its cell offset
// + 4; node 0 given to trav_path means the root key. Every offset, length and count read from the
// file is checked against the buffer before use: the files of other installations are outside
// input.
//
// Names. Key and value names are passed and returned as 8-bit strings in the hive's own 8-bit
// form (Latin-1, which is how a hive stores "compressed" names); comparisons are case-insensitive.
// HiveNameToWide / HiveNameFromWide convert at the boundary.
//
// Diagnostics. Every diagnostic line goes into the hive's bounded `messages` (and, for a load that
// fails, into the caller's HiveMessages), never to a console: the program shows none of them, and
// tests read them.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hive/hive_map.h"

// Bits of Hive::state.
inline constexpr std::uint32_t kHiveReadOnly = 1;
inline constexpr std::uint32_t kHiveFileOpen = 2;
inline constexpr std::uint32_t kHiveChanged = 4;
// Set by load_hive when the cell chain of a page is corrupt: reading still works, but nothing is
// allocated or freed, since either would build on the broken chain.
inline constexpr std::uint32_t kHiveNoAlloc = 8;

inline constexpr std::uint32_t kHiveNoOffset = 0xFFFFFFFFu;  // "no list", "no index"
inline constexpr std::uint32_t kHivePageBase = 0x1000;
// Larger files are refused before anything is read: real hives stay far below this, and a huge
// file named like a hive must not make the program allocate its size.
inline constexpr std::uint32_t kHiveMaxFileSize = 1u << 30;
// Value data above this size is stored as "db" big data in hives of format 1.4 and later.
inline constexpr std::uint32_t kHiveBigDataSegment = 16344;

// The diagnostics of one hive. Bounded, so a walk over a badly damaged hive cannot make it grow
// without limit; lines past the bound are counted only.
struct HiveMessages {
  std::vector<std::string> lines;
  std::uint32_t dropped = 0;
};
inline constexpr std::size_t kHiveMaxMessages = 2000;

struct HiveFileCloser {
  void operator()(std::FILE* file) const;
};

struct Hive {
  std::string file_name;
  std::unique_ptr<std::FILE, HiveFileCloser> descriptor;
  std::uint32_t state = 0;
  std::uint32_t type = 0;  // 1..4: the root holds "SAM", "ControlSet", "Policy" or "Microsoft"; informative
  std::uint32_t pages = 0;
  std::uint32_t used_cells = 0;
  std::uint32_t free_cells = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t free_bytes = 0;
  std::uint32_t size = 0;         // file size in bytes
  std::uint32_t root_offset = 0;  // file byte offset of the root key's cell
  std::uint16_t index_type = 0;   // the root key's subkey index kind ("lf", "lh" or "li")
  std::uint32_t minor_version = 0;
  std::uint32_t data_end = 0;      // file byte offset just past the last valid page
  std::vector<std::uint32_t> page_starts;  // file byte offsets of the valid pages, ascending
  std::span<std::uint8_t> buffer;          // the whole file: `mapping` or `owned`
  HiveMapping mapping;                     // a private view of the file when it could be mapped
  std::vector<std::uint8_t> owned;         // bytes given to load_hive_bytes, or read from the file
  HiveMessages messages;
};

// One subkey as ex_next returns it.
struct HiveSubkey {
  std::uint32_t offset = 0;  // cell offset of its nk record
  std::string name;          // raw name bytes: 8-bit, or UTF-16LE when wide_name
  bool wide_name = false;
};

// One value as ex_next_v returns it.
struct HiveValueInfo {
  std::uint32_t offset = 0;  // cell offset of its vk record
  std::string name;          // "@" for the default value; raw bytes, UTF-16LE when wide_name
  bool wide_name = false;
  std::uint32_t type = 0;
  std::uint32_t size = 0;    // data length without the inline bit
  std::uint32_t flags = 0;
  bool is_inline = false;    // the data is the first `size` (at most 4) bytes of `inline_data`
  std::uint32_t inline_data = 0;  // the vk's data-offset field; 0 for empty inline data
};

// Why a hive could not be loaded, or a live key not be saved to a hive file. The library shows
// nothing: the caller decides what the user is told (a lack of memory, for one, deserves a word).
enum class HiveFailure {
  kNone,
  kOpenFile,   // the file cannot be opened
  kFileSize,   // the file's size cannot be read
  kTooLarge,   // larger than kHiveMaxFileSize
  kNotHive,    // no "regf" signature, or shorter than the header page
  kNoMemory,   // no memory for the whole file
  kShortRead,  // the file gave fewer bytes than its size
  kOpenKey,    // SaveKeyToFile: the live key cannot be opened
  kSaveKey,    // SaveKeyToFile: the registry did not save the key
};

// Loads a whole hive file. None when the file cannot be opened or read, is larger than
// kHiveMaxFileSize or is not a hive ("regf"); the reason's line is then appended to `failure` and
// the reason stored in `reason` when given (kNone after a load). A hive with a corrupt cell chain
// loads in no-allocation mode (kHiveNoAlloc).
std::unique_ptr<Hive> load_hive(const std::string& file_name, HiveMessages* failure = nullptr,
                                HiveFailure* reason = nullptr);
// The same over bytes already in memory (no file is held; WriteHive opens `file_name` when asked).
std::unique_ptr<Hive> load_hive_bytes(const std::string& file_name, std::vector<std::uint8_t> bytes,
                                      HiveMessages* failure = nullptr, HiveFailure* reason = nullptr);

// Offset of the key cell that `path` names, starting at the root for a path that begins with one
// backslash, else at `start_node` (0 = the root). Components are separated by single backslashes; a
// doubled backslash is a literal one; "" and "." stay, ".." goes to the parent (never above the
// root). With want_value, the last component names a value of the key ("@" = default) and its vk
// cell offset is returned. 0 when anything is not found or a node on the way is not a key.
// Example: trav_path(h, 0, "\\Software\\Run", true) -> the vk cell of value "Run" of key Software.
std::uint32_t trav_path(Hive& hive, std::uint32_t start_node, std::string_view path, bool want_value);

// The subkey at `position` in index order (through every sub-index of an "ri"); advances position.
// 1 with `key` filled, 0 at the end, -1 when the node or its index is corrupt (key untouched).
int ex_next(std::uint32_t node, Hive& hive, std::uint32_t& position, HiveSubkey& key);

// The value at `position` in value-list order; advances position. 1 with `value` filled, 0 at the
// end, -1 when the node, its list or the entry is corrupt (value untouched).
int ex_next_v(std::uint32_t node, Hive& hive, HiveValueInfo& value, std::uint32_t& position);

// Walking many keys and values without a copy of each name and each value's data. A view points
// into the hive's bytes and holds until the hive is edited or closed. A cursor checks its key and
// list once, when begun, and each entry when it is reached; one kept across an edit still reads
// only inside the hive, but may give entries that are no longer the key's.
struct HiveKeyView {
  std::uint32_t offset = 0;  // cell offset of its nk record
  std::string_view name;     // raw name bytes: 8-bit, or UTF-16LE when wide_name
  bool wide_name = false;
};

struct HiveValueView {
  std::uint32_t offset = 0;  // cell offset of its vk record
  std::string_view name;     // raw name bytes, UTF-16LE when wide_name; empty for the default value
  bool wide_name = false;
  std::uint32_t type = 0;
  std::uint32_t size = 0;    // data length without the inline bit
};

struct HiveValueCursor {
  std::uint32_t list = 0;      // file position of the value list, checked to hold `count` entries
  std::uint32_t count = 0;
  std::uint32_t position = 0;  // the next entry
};

struct HiveSubkeyCursor {
  std::uint32_t top = 0;          // file position of an "ri" index, checked to hold `top_count` leaves
  std::uint32_t top_count = 0;
  std::uint32_t next_leaf = 0;    // the next leaf list of the "ri"
  std::uint32_t leaf = 0;         // file position of the index list being read, checked
  std::uint32_t leaf_count = 0;
  std::uint32_t stride = 0;       // bytes per entry of that list
  std::uint32_t entry = 0;        // the next entry of that list
};

// The key record at `node` (e.g. trav_path(h, 0, "\\", false) + 4 for the root). True with `key`
// filled; false when `node` is not a key record (key untouched).
bool read_key_view(Hive& hive, std::uint32_t node, HiveKeyView& key);

// Starts on the values of the key at `node`. False when the node is not a key or its value list is
// corrupt (cursor untouched).
bool begin_values(Hive& hive, std::uint32_t node, HiveValueCursor& cursor);
// The next value in list order: 1 with `value` filled, 0 at the end, -1 when the entry is not a vk
// record (value untouched; the cursor is past it, so the caller may go on).
int next_value(Hive& hive, HiveValueCursor& cursor, HiveValueView& value);

// Starts on the subkeys of the key at `node`, in index order through every leaf list of an "ri".
// False when the node is not a key or its index is unreadable (cursor untouched).
bool begin_subkeys(Hive& hive, std::uint32_t node, HiveSubkeyCursor& cursor);
// The next subkey: 1 with `key` filled, 0 at the end, -1 when the entry is not an nk record (the
// cursor is past it) or a leaf list of an "ri" is unreadable (the cursor is then at the end).
int next_subkey(Hive& hive, HiveSubkeyCursor& cursor, HiveKeyView& key);

// The data of the vk cell at `vk_offset` as a view into the hive. Big data ("db") is copied into
// `scratch`, which the view then shows; otherwise `scratch` is not touched, so one buffer serves a
// whole walk. None (and a line in the messages) as read_value_data.
std::optional<std::span<const std::uint8_t>> read_value_view(Hive& hive, std::uint32_t vk_offset,
                                                             std::vector<std::uint8_t>& scratch);

// The data of the value `name` of the key at `node` ("@" = default value), looked up by its whole
// name (a backslash in it is part of the name). None when the key or value is missing or the data
// does not lie inside the hive. Big data ("db") is read through its segments.
std::optional<std::vector<std::uint8_t>> GetValueData(std::string_view name, Hive& hive, std::uint32_t node);
// The same for the vk cell at `vk_offset`, as ex_next_v returned it.
std::optional<std::vector<std::uint8_t>> read_value_data(Hive& hive, std::uint32_t vk_offset);

// Index of the value `name` in the value list of the key at `node`, or -1.
int FindValueIndex(Hive& hive, std::uint32_t node, std::string_view name);

// Takes value `name` out of the key's value list ("@" = default value). 0 on success; 1 when the
// name is empty, the node is not a key, the key has no values or the value is not there. The vk and
// its data stay allocated.
int del_value(std::uint32_t node, Hive& hive, std::string_view name);

// Deletes subkey `name` of the key at `parent_node` and its whole tree, deepest first, freeing
// every cell. Returns the code and stores it in `code`: 0 done; 1 empty name or not found; 2 not a
// key, a corrupt tree (a key that is its own ancestor, an index that does not hold what its count
// says) or an unsupported index; 3, 4 as del_key; 5 the hive is in no-allocation mode. On failure
// the hive is left exactly as it was.
int rdel_keys(Hive& hive, std::string_view name, std::uint32_t parent_node, std::uint32_t& code);

// Deletes the empty subkey `name` of the key at `parent_node`. 0 done; 1 not found; 2 the parent is
// not a key or its index kind is unknown; 3 the parent has no subkeys; 4 the subkey has subkeys or
// values; 5 the hive is in no-allocation mode. The shrunk index goes into a new cell when one is
// free, else it is shrunk inside its own cell, so a full hive still loses keys.
int del_key(Hive& hive, std::uint32_t parent_node, std::string_view name);

// Frees every value of the key at `node` (vk, data, big-data segments, the list). 0 done; 2 not a
// key; 5 in no-allocation mode; 6 the key had no values.
int del_allvalues(Hive& hive, std::uint32_t node);

// Replaces the data of value `name` of the key at `node` with `data`. Data of a value kept inline
// (in its vk, including empty data) stays inline when it is at most 4 bytes and moves to a new cell
// when longer. Returns the number of bytes written; 0 on failure (value missing, empty data, no free
// cell large enough, big data), in which case the value is unchanged.
std::uint32_t put_buf2val(std::string_view name, Hive& hive, std::uint32_t node, std::span<const std::uint8_t> data);

// Writes the buffer back over the file when it changed. 0 on success or when there is nothing to
// write; 1 when the file cannot be opened or written, when the hive was opened read-only but
// changed (the change cannot be kept), or when the cell chains are no longer sound.
int WriteHive(Hive& hive);
// Closes the file and releases the hive.
void CloseHive(std::unique_ptr<Hive>& hive);

// Allocator. Cell offsets in, cell offsets out; 0 = failure.
std::uint32_t alloc_block(Hive& hive, std::uint32_t near_cell, std::uint32_t size);
int free_block(Hive& hive, std::uint32_t cell);  // 0 done, 1 refused
std::uint32_t find_free(Hive& hive, std::uint32_t need, std::uint32_t page_start, std::uint32_t page_end);
std::uint32_t find_page_start(Hive& hive, std::uint32_t file_pos);  // file offset of the page, or 0
// Copies `data` into the record of the used cell at `cell`; false when it does not fit.
bool fill_block(Hive& hive, std::uint32_t cell, std::span<const std::uint8_t> data);
// Walks the cells of the page at `page` (file offset) and returns true when its chain is sound.
// With `count`, adds to the statistics. Free cells keep what the file holds in them: only cells
// that an edit allocates or frees are cleared, so a written hive differs from its file only where
// it was edited (and a mapped hive copies only the pages it edits).
bool seglen(Hive& hive, std::uint32_t page, bool count);
// True when every valid page's cell chain is sound (used before writing).
bool check_cell_chains(Hive& hive);

// Name conversions at the library's boundary. A raw name (8-bit Latin-1, or UTF-16LE when `wide`)
// to a wide string; a wide name to the library's 8-bit form, none when a character has no 8-bit
// form (such a name cannot be addressed through the library).
std::wstring HiveNameToWide(std::string_view raw, bool wide);
std::optional<std::string> HiveNameFromWide(std::wstring_view name);
