#pragma once
// The access check of the maker's page. The page shows users' report data, so it is served only
// when a key was configured, to a request that carries it: the header "Authorization: Bearer KEY",
// or the query parameter "key" (for a browser). There is no built-in key.
#include <string>
#include <string_view>

// Whether `given` equals `expected`, in a time that depends on the length of `expected` only, not on
// where the two first differ. An empty `expected` (no key configured) matches nothing.
bool keys_match(std::string_view given, std::string_view expected);

// The key of an Authorization header value: "Bearer KEY" (the scheme in any case) -> "KEY"; empty
// for another scheme or no header.
std::string bearer_key_of(std::string_view authorization);

// The shortest key the service accepts: a key is a secret to guess at, not a password to remember.
constexpr std::size_t kMinAdminKeyChars = 32;

// The key from a key file's bytes: the first line, without its line end and surrounding spaces or
// tabs. Empty when there is none, which the service refuses at start.
std::string admin_key_from_file_text(std::string_view text);
