#pragma once
// Owner and access list of a security descriptor as SDDL text ("O:BAD:P(A;;KA;;;SY)"), the form
// the run manifest keeps them in, and back.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The owner and access list of a self-relative or absolute descriptor; empty when it cannot be
// written as text.
std::wstring OwnerAndDaclText(PSECURITY_DESCRIPTOR descriptor);

// The self-relative descriptor the text describes; empty for text that is not SDDL.
std::vector<std::uint8_t> DescriptorFromText(const std::wstring& sddl);
