/*
 * Picks the address a request counts as coming from: the connection's own peer, or the proxy's
 * last entry when that is made of address characters.
 */
#include "service/forwarded.h"

#include "service/ascii_text.h"

namespace {

constexpr std::size_t kMaxAddressChars = 45;  // the longest IPv6 text, with an IPv4 tail

bool is_address_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxAddressChars) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

std::string client_address(const std::string& peer, std::string_view forwarded_for, const std::string& trusted_proxy) {
  if (trusted_proxy.empty() || peer != trusted_proxy) return peer;
  const std::size_t comma = forwarded_for.rfind(',');
  // Without a comma the whole header is the one entry; a blank one fails the check below and
  // leaves the peer.
  const std::string_view last = trim_blanks(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
  return is_address_text(last) ? std::string(last) : peer;
}
