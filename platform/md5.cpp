/*
 * Computes MD5 digests incrementally and formats them as hexadecimal. Md5State carries everything
 * between calls: the four chaining words, the byte total and the bytes that do not yet fill a
 * 64-byte block. md5_update passes full blocks to Transform, and md5_final pads through md5_update
 * and writes out the words. A state serves one message: it starts fresh, and md5_final leaves the
 * padding mixed into it.
 */
#include "platform/md5.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_io.h"
#include "platform/little_endian.h"

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// s must stay within 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The macro assigns its first argument, so each group of four calls rotates the roles (a, d, c, b)
// instead of moving values between variables.
#define OX_MD5_STEP(f, a, b, c, d, k, s, i) \
  a = b + Rotl(a + (f) + x[k] + kSine[i], s)

// The rounds unrolled, so that every index and shift is a constant, and the first two rounds'
// functions in forms of fewer steps (the second's two halves share no bit, so adding them is the
// same as or-ing them, and the two can be computed apart): about a third faster together.
void Transform(Md5State& state, const std::uint8_t* block) {
  std::uint32_t x[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) x[i] = read_le32(block + 4 * i);
  std::uint32_t a = state.a, b = state.b, c = state.c, d = state.d;
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    // Bitwise choice without a complement: where b has a 1 the result is c, elsewhere d.
    OX_MD5_STEP(d ^ (b & (c ^ d)), a, b, c, d, i, 7, i);
    OX_MD5_STEP(c ^ (a & (b ^ c)), d, a, b, c, i + 1, 12, i + 1);
    OX_MD5_STEP(b ^ (d & (a ^ b)), c, d, a, b, i + 2, 17, i + 2);
    OX_MD5_STEP(a ^ (c & (d ^ a)), b, c, d, a, i + 3, 22, i + 3);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    // The word order strides by 5 modulo 16: i = 0 reads words 1, 6, 11, 0 and i = 4 reads 5, 10,
    // 15, 4.
    OX_MD5_STEP((b & d) + (c & ~d), a, b, c, d, (5 * i + 1) % 16, 5, 16 + i);
    OX_MD5_STEP((a & c) + (b & ~c), d, a, b, c, (5 * i + 6) % 16, 9, 17 + i);
    OX_MD5_STEP((d & b) + (a & ~b), c, d, a, b, (5 * i + 11) % 16, 14, 18 + i);
    OX_MD5_STEP((c & a) + (d & ~a), b, c, d, a, (5 * i + 16) % 16, 20, 19 + i);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    OX_MD5_STEP(b ^ c ^ d, a, b, c, d, (3 * i + 5) % 16, 4, 32 + i);
    OX_MD5_STEP(a ^ b ^ c, d, a, b, c, (3 * i + 8) % 16, 11, 33 + i);
    OX_MD5_STEP(d ^ a ^ b, c, d, a, b, (3 * i + 11) % 16, 16, 34 + i);
    OX_MD5_STEP(c ^ d ^ a, b, c, d, a, (3 * i + 14) % 16, 23, 35 + i);
  }
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    OX_MD5_STEP(c ^ (b | ~d), a, b, c, d, (7 * i) % 16, 6, 48 + i);
    OX_MD5_STEP(b ^ (a | ~c), d, a, b, c, (7 * i + 7) % 16, 10, 49 + i);
    OX_MD5_STEP(a ^ (d | ~b), c, d, a, b, (7 * i + 14) % 16, 15, 50 + i);
    OX_MD5_STEP(d ^ (c | ~a), b, c, d, a, (7 * i + 21) % 16, 21, 51 + i);
  }
  // Adding to the old state, modulo 2^32, chains this block to those before it.
  state.a += a;
  state.b += b;
  state.c += c;
  state.d += d;
}

#undef OX_MD5_STEP

}  // namespace

void md5_update(Md5State& state, const std::uint8_t* data, std::size_t size) {
  state.total_size += size;
  // Top up a partial block first, so that bytes are hashed in order. With 60 pending and 10 given,
  // 4 complete the block and 6 remain to be kept below.
  if (state.pending_size > 0) {
    std::size_t take = 64 - state.pending_size;
    if (take > size) take = size;
    std::memcpy(state.pending + state.pending_size, data, take);
    state.pending_size += take;
    data += take;
    size -= take;
    // Still short of a block, so the input is used up and stays pending.
    if (state.pending_size < 64) return;
    Transform(state, state.pending);
    state.pending_size = 0;
  }
  // Full blocks are hashed straight from the caller's memory, without a copy; afterwards fewer
  // than 64 bytes are left, so pending never stays full between calls.
  for (; size >= 64; data += 64, size -= 64) Transform(state, data);
  if (size > 0) {
    std::memcpy(state.pending, data, size);
    state.pending_size = size;
  }
}

void md5_final(Md5State& state, std::uint8_t digest[16]) {
  // Taken before padding, because md5_update adds the padding to total_size as well.
  std::uint64_t bits = state.total_size * 8;
  std::uint8_t padding[72] = {0x80};
  // Pads to 56 bytes modulo 64, leaving room for the length, with at least the 0x80 byte: 55
  // pending takes 1, while 56 pending takes 64 and spills into another block.
  std::size_t pad = state.pending_size < 56 ? 56 - state.pending_size : 120 - state.pending_size;
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  md5_update(state, padding, pad);
  // These 8 bytes complete the last block, so the state words are final only after this call.
  md5_update(state, length, 8);
  const std::uint32_t words[4] = {state.a, state.b, state.c, state.d};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
  }
}

std::wstring md5_hex(const std::uint8_t digest[16]) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out;
  for (int i = 0; i < 16; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

std::wstring file_md5_hex(const std::wstring& path) {
  Md5State state;
  // The lambda captures nothing and gets the state through the context pointer.
  auto feed = [](void* context, const std::uint8_t* data, std::size_t size) {
    md5_update(*static_cast<Md5State*>(context), data, size);
  };
  // A failed read may already have fed some blocks; that partial state is dropped.
  if (!read_file_blocks(path, feed, &state)) return std::wstring();
  std::uint8_t digest[16];
  md5_final(state, digest);
  return md5_hex(digest);
}

std::wstring bytes_md5_hex(const std::string& bytes) {
  Md5State state;
  md5_update(state, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::uint8_t digest[16];
  md5_final(state, digest);
  return md5_hex(digest);
}
