#pragma once
// The maker's fixed pages that are not in the string table, in one place for every window.
inline constexpr const wchar_t* kDonateEurLink = L"http://www.ostrivex.example/donate/?currency=EUR&country=FR";
inline constexpr const wchar_t* kDonateUsdLink = L"http://www.ostrivex.example/donate/?currency=USD&country=US";
inline constexpr const wchar_t* kSocialLink = L"http://social.ostrivex.example/ostrivex";
