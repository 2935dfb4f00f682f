/*
 * Finds the earliest occurrence of any of many byte strings in a buffer. Building puts the
 * signatures into a trie, numbers its nodes breadth first and then adds fail links, best matches
 * and next-state rows in passes that rely on the earlier ones. Searching skips positions ruled out
 * by a bit filter and runs the automaton from the others until no better match can follow. The
 * index keeps list positions, not signatures, so it must be rebuilt when the list changes.
 */
#include "db/signature_index.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "db/byte_signature.h"

namespace {

// The largest value, so that std::min in the least_below pass ranks "no signature" behind any list
// index.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kAlphabet = 256;
// 2^17 bits (16 KB) stay in the first-level cache beside the data; with 1,000 signatures about one
// position in 130 passes by chance.
constexpr unsigned kGramBits = 17;
constexpr std::size_t kGram = 4;

struct TrieNode {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> children;
  std::uint32_t signature = kNone;  // lowest list index of a signature ending exactly here
};

// The binary search relies on the build having sorted each state's children by byte.
std::uint32_t ChildOf(const SignatureIndex& index, const SignatureIndexState& state, std::uint8_t byte) {
  const std::uint8_t* first = index.edge_bytes.data() + state.first_edge;
  const std::uint8_t* last = first + state.edge_count;
  const std::uint8_t* found = std::lower_bound(first, last, byte);
  if (found == last || *found != byte) return kNone;
  return index.edge_targets[state.first_edge + static_cast<std::size_t>(found - first)];
}

// Ends because a fail link leads to a shallower state, and states below row_count have an entry
// for all 256 bytes.
std::uint32_t NextState(const SignatureIndex& index, std::uint32_t state, std::uint8_t byte) {
  while (state >= index.row_count) {
    const SignatureIndexState& current = index.states[state];
    std::uint32_t child = ChildOf(index, current, byte);
    if (child != kNone) return child;
    state = current.fail;
  }
  return index.rows[state * kAlphabet + byte];
}

void SetBit(std::vector<std::uint64_t>& bits, std::uint32_t key) { bits[key >> 6] |= std::uint64_t{1} << (key & 63); }

bool TestBit(const std::vector<std::uint64_t>& bits, std::uint32_t key) { return (bits[key >> 6] >> (key & 63)) & 1; }

std::uint32_t PairKey(const std::uint8_t* at) { return at[0] | (static_cast<std::uint32_t>(at[1]) << 8); }

std::uint32_t GramKey(const std::uint8_t* at) {
  std::uint32_t word = at[0] | (static_cast<std::uint32_t>(at[1]) << 8) | (static_cast<std::uint32_t>(at[2]) << 16) |
                       (static_cast<std::uint32_t>(at[3]) << 24);
  // The product may wrap at 32 bits; its top 17 bits give 0 to 131071, the range of gram_filter.
  return (word * 0x9E3779B1u) >> (32 - kGramBits);
}

// False only where no signature can start; needs kGram bytes at `at`.
bool MayStart(const SignatureIndex& index, const std::uint8_t* at) {
  // A chance hit only costs a run of the automaton; a missing bit would lose a match, so BuildTrie
  // sets one for each signature it accepts.
  if (TestBit(index.gram_filter, GramKey(at))) return true;
  return index.has_short && TestBit(index.short_filter, PairKey(at));
}

std::vector<TrieNode> BuildTrie(SignatureIndex& index, const std::vector<ByteSignature>& signatures) {
  std::vector<TrieNode> trie(1);
  for (std::size_t j = 0; j < signatures.size(); ++j) {
    const ByteSignature& signature = signatures[j];
    if (signature.length == 0 || signature.length > signature.bytes.size()) continue;
    std::uint32_t node = 0;
    for (std::uint32_t k = 0; k < signature.length; ++k) {
      std::uint8_t byte = signature.bytes[k];
      std::uint32_t next = kNone;
      for (const auto& [edge, target] : trie[node].children) {
        if (edge == byte) next = target;
      }
      if (next == kNone) {
        next = static_cast<std::uint32_t>(trie.size());
        // Growing `trie` can move its nodes, hence the access by index and no reference held
        // across emplace_back.
        trie[node].children.emplace_back(byte, next);
        trie.emplace_back();
      }
      node = next;
    }
    // Later duplicates never win over the first, so only the first is kept.
    if (trie[node].signature == kNone) trie[node].signature = static_cast<std::uint32_t>(j);
    if (signature.length >= kGram) {
      SetBit(index.gram_filter, GramKey(signature.bytes.data()));
    } else if (signature.length >= 2) {
      index.has_short = true;
      SetBit(index.short_filter, PairKey(signature.bytes.data()));
    } else {
      index.has_short = true;
      // The byte after a one-byte signature can be anything: for 0x41 the keys 0x0041, 0x0141 up
      // to 0xFF41 are set.
      for (std::uint32_t second = 0; second < kAlphabet; ++second) {
        SetBit(index.short_filter, signature.bytes[0] | (second << 8));
      }
    }
  }
  return trie;
}

}  // namespace

SignatureIndex build_signature_index(const std::vector<ByteSignature>& signatures) {
  SignatureIndex index;
  index.signature_count = signatures.size();
  index.gram_filter.assign((std::size_t{1} << kGramBits) / 64, 0);
  index.short_filter.assign(kAlphabet * kAlphabet / 64, 0);
  std::vector<TrieNode> trie = BuildTrie(index, signatures);

  // Breadth-first numbering: a state's fail link and parent come before it.
  std::vector<std::uint32_t> order{0};
  std::vector<std::uint32_t> number(trie.size(), 0);
  // `order` grows inside the loop, which therefore runs by index and ends when no node adds
  // children.
  for (std::size_t head = 0; head < order.size(); ++head) {
    auto& children = trie[order[head]].children;
    std::sort(children.begin(), children.end());
    for (const auto& [byte, child] : children) {
      number[child] = static_cast<std::uint32_t>(order.size());
      order.push_back(child);
    }
  }
  std::size_t count = order.size();
  index.states.resize(count);
  index.edge_bytes.reserve(count - 1);
  index.edge_targets.reserve(count - 1);
  std::vector<std::uint32_t> own(count, kNone);
  for (std::size_t s = 0; s < count; ++s) {
    const TrieNode& node = trie[order[s]];
    SignatureIndexState& state = index.states[s];
    own[s] = node.signature;
    state.first_edge = static_cast<std::uint32_t>(index.edge_bytes.size());
    state.edge_count = static_cast<std::uint32_t>(node.children.size());
    for (const auto& [byte, child] : node.children) {
      index.edge_bytes.push_back(byte);
      index.edge_targets.push_back(number[child]);
      index.states[number[child]].depth = state.depth + 1;
    }
  }

  // A child's fail link is found by following its parent's fail links until a state has a child
  // for the same byte. With "abc" and "bcd", state "ab" fails to "b", which has a child for c, so
  // "abc" fails to "bc".
  for (std::size_t s = 0; s < count; ++s) {
    const SignatureIndexState& state = index.states[s];
    for (std::uint32_t e = state.first_edge; e < state.first_edge + state.edge_count; ++e) {
      std::uint32_t fail = 0;
      // The root's children fail to the root; searching from it would find the child itself.
      if (s != 0) {
        for (std::uint32_t f = state.fail;; f = index.states[f].fail) {
          std::uint32_t child = ChildOf(index, index.states[f], index.edge_bytes[e]);
          if (child != kNone) {
            fail = child;
            break;
          }
          if (f == 0) break;
        }
      }
      index.states[index.edge_targets[e]].fail = fail;
    }
  }
  // The best signature ending at a state is its own (the longest, so the earliest start), or else
  // the best one of its fail link.
  for (std::size_t s = 1; s < count; ++s) {
    SignatureIndexState& state = index.states[s];
    if (own[s] != kNone) {
      state.match_length = state.depth;
      state.match_signature = own[s];
    } else {
      state.match_length = index.states[state.fail].match_length;
      state.match_signature = index.states[state.fail].match_signature;
    }
  }
  // Runs backwards because children have higher numbers than their parent and must be done first.
  for (std::size_t s = count; s-- > 0;) {
    SignatureIndexState& state = index.states[s];
    state.least_below = own[s];
    for (std::uint32_t e = state.first_edge; e < state.first_edge + state.edge_count; ++e) {
      state.least_below = std::min(state.least_below, index.states[index.edge_targets[e]].least_below);
    }
  }

  index.row_count = 1 + index.states[0].edge_count;
  index.rows.assign(index.row_count * kAlphabet, 0);
  for (std::uint32_t s = 0; s < index.row_count; ++s) {
    const SignatureIndexState& state = index.states[s];
    if (s != 0) {
      // The fail state of a one-byte state is the root, whose row is already finished. With "ab"
      // and "ac", the row of "a" keeps the root's step to "a" and gains steps for b and c.
      std::copy_n(index.rows.begin() + static_cast<std::ptrdiff_t>(state.fail * kAlphabet), kAlphabet,
                  index.rows.begin() + static_cast<std::ptrdiff_t>(s * kAlphabet));
    }
    for (std::uint32_t e = state.first_edge; e < state.first_edge + state.edge_count; ++e) {
      index.rows[s * kAlphabet + index.edge_bytes[e]] = index.edge_targets[e];
    }
  }
  index.built = true;
  return index;
}

// With "abcd" (0) and "bc" (1) in "xabcd", the run that matters starts at position 1; after c the
// match "bc" at 2 is recorded, but "abcd" is still open at 1, so d is read and the result becomes
// position 1, signature 0.
bool search_signature_index(const SignatureIndex& index, const std::uint8_t* buffer, std::size_t size,
                            SignatureHit& hit) {
  // A root without children: no signature that can match, so nothing to read.
  if (!index.built || buffer == nullptr || index.states.size() < 2) return false;
  bool found = false;
  std::size_t best_start = 0;
  std::uint32_t best_signature = 0;
  std::size_t position = 0;
  while (position < size) {
    // The last kGram - 1 positions go to the automaton unfiltered.
    while (size - position >= kGram && !MayStart(index, buffer + position)) ++position;
    // The filter has moved past the best start, so what follows can only start later.
    if (found && position > best_start) break;
    // The automaton runs from the root at a possible start until the earliest start it still
    // follows has moved on and lies among the last few bytes read; the filter takes over there.
    std::uint32_t state = 0;
    std::size_t next = position;
    bool done = false;
    for (;;) {
      state = NextState(index, state, buffer[next]);
      ++next;
      const SignatureIndexState& current = index.states[state];
      if (current.match_length != 0) {
        std::size_t start = next - current.match_length;
        if (!found || start < best_start || (start == best_start && current.match_signature < best_signature)) {
          found = true;
          best_start = start;
          best_signature = current.match_signature;
        }
      }
      // Every match not yet seen starts at `open` or later, and one starting at `open` extends
      // this state's bytes.
      std::size_t open = next - current.depth;
      // On a tie a longer signature with a lower list index can still win: after "ab" (5), the
      // search goes on if "abcd" is 2.
      if (found && (open > best_start || (open == best_start && current.least_below >= best_signature))) {
        done = true;
        break;
      }
      if (next == size) {
        done = true;
        break;
      }
      // `open > position` guarantees progress; without it the same start would be tried again
      // forever. Each handover reads at most three bytes a second time.
      if (open > position && current.depth < kGram) {
        position = open;
        break;
      }
    }
    if (done) break;
  }
  if (!found) return false;
  hit.position = best_start;
  hit.signature = best_signature;
  return true;
}

// Counts capacity, not size, since that is what is allocated.
std::size_t signature_index_memory(const SignatureIndex& index) {
  return (index.gram_filter.capacity() + index.short_filter.capacity()) * sizeof(std::uint64_t) +
         index.rows.capacity() * sizeof(std::uint32_t) +
         index.states.capacity() * sizeof(SignatureIndexState) + index.edge_bytes.capacity() +
         index.edge_targets.capacity() * sizeof(std::uint32_t);
}
