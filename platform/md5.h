#pragma once
// MD5 (RFC 1321) of files, the digest the hash black list is keyed by.
#include <cstddef>
#include <cstdint>
#include <string>

struct Md5State {
  std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
  std::uint64_t total_size = 0;
  std::uint8_t pending[64] = {};
  std::size_t pending_size = 0;
};

void md5_update(Md5State& state, const std::uint8_t* data, std::size_t size);
void md5_final(Md5State& state, std::uint8_t digest[16]);

// 32 upper-case hexadecimal digits of the digest ("%02X" per byte).
std::wstring md5_hex(const std::uint8_t digest[16]);

// The file's digest as 32 upper-case hexadecimal digits; empty when the file cannot be opened or
// read to its end. An empty file gives "D41D8CD98F00B204E9800998ECF8427E".
std::wstring file_md5_hex(const std::wstring& path);

// The digest of bytes in memory, as file_md5_hex gives it.
std::wstring bytes_md5_hex(const std::string& bytes);
