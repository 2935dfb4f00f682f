#pragma once
// The prepared form of a signature list: one automaton over all signatures (Aho-Corasick), so a
// buffer is read once however many signatures there are. Built once when the list is loaded.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ByteSignature;

// One state of the automaton: the bytes read since a possible signature start.
struct SignatureIndexState {
  std::uint32_t first_edge = 0;       // its children in edge_bytes / edge_targets, sorted by byte
  std::uint32_t edge_count = 0;
  std::uint32_t fail = 0;             // the longest proper suffix that is a state too
  std::uint32_t depth = 0;            // bytes from the root
  std::uint32_t match_length = 0;     // the longest signature ending here (0: none) ...
  std::uint32_t match_signature = 0;  // ... and its lowest list index
  std::uint32_t least_below = 0;      // lowest list index of a signature starting with these bytes
};

// States are numbered breadth first: the root (0) and the states one byte deep come first, and
// only they have full rows of 256 next states. They are where the search spends nearly all of its
// steps; deeper states keep their few children and fail links. 1,000 signatures of 8 to 64 bytes
// take about 1.5 MB this way, where full rows for every state would take over 30 MB.
struct SignatureIndex {
  bool built = false;
  std::size_t signature_count = 0;  // the list's count when built
  // Where no signature can start, the search skips ahead without the automaton. A signature of 4
  // bytes or more sets the bit of its first 4 bytes' hash in gram_filter; a shorter one sets bit
  // (b0 | b1 << 8) of short_filter (all 256 of b0 when it is one byte).
  std::vector<std::uint64_t> gram_filter;
  std::vector<std::uint64_t> short_filter;
  bool has_short = false;
  std::uint32_t row_count = 0;  // states with full rows
  std::vector<std::uint32_t> rows;
  std::vector<SignatureIndexState> states;
  std::vector<std::uint8_t> edge_bytes;
  std::vector<std::uint32_t> edge_targets;
};

struct SignatureHit {
  std::size_t position = 0;   // where the signature starts in the buffer
  std::size_t signature = 0;  // its list index
};

// Builds the index of `signatures` in list order. A signature whose length is 0 or more than its
// bytes never matches, as in the simple search.
SignatureIndex build_signature_index(const std::vector<ByteSignature>& signatures);

// The match with the smallest start, then the smallest list index, as `hit`; false (and `hit`
// untouched) when there is none or the index is not built. Stops as soon as no later byte can
// give a better match.
bool search_signature_index(const SignatureIndex& index, const std::uint8_t* buffer, std::size_t size,
                            SignatureHit& hit);

// Bytes held by the index's tables, for the benchmark's account of memory.
std::size_t signature_index_memory(const SignatureIndex& index);
