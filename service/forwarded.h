#pragma once
// The sender's address behind a reverse proxy. Only the proxy the service was told to trust may
// name the sender, in the last entry of X-Forwarded-For (the one it added itself; the entries
// before it are whatever the client wrote). From any other peer the header is ignored, so that a
// client cannot choose its own address and with it a fresh rate-limit bucket.
#include <string>
#include <string_view>

// `peer` unless it equals `trusted_proxy` (non-empty) and `forwarded_for` ends with an address:
// then that address. "10.0.0.9, 203.0.113.7" from the proxy -> "203.0.113.7". An entry that is
// not an IPv4 or IPv6 address's text (digits, hexadecimal letters, "." and ":", up to 45
// characters) leaves `peer`.
std::string client_address(const std::string& peer, std::string_view forwarded_for, const std::string& trusted_proxy);
