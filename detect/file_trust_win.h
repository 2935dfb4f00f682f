#pragma once
// Authenticode trust of a file, directly or through a system catalog, and the signer's name.
#include <string>

// True when the system trusts the file: through the catalog that lists its hash (then `signer` is
// the catalog's signer) or through its own embedded signature (then `signer` is that signature's
// signer). `signer` is the simple display name of the certificate, empty when it cannot be read.
// False for an unsigned file, a broken signature or any failure; `signer` is empty then.
bool verify_file_signature(const std::wstring& path, std::wstring& signer);

// The simple display name of the signer certificate of a signed file (a catalog or a signed
// executable); empty on any failure.
std::wstring signer_name_of(const std::wstring& path);
