#pragma once
// The maker's fixed addresses that are not in the string table, in one place for every window and
// for the report. Reserved example domains stand in until the maker's own service exists.
inline constexpr const wchar_t* kDonateEurLink = L"http://www.ostrivex.example/donate/?currency=EUR&country=FR";
inline constexpr const wchar_t* kDonateUsdLink = L"http://www.ostrivex.example/donate/?currency=USD&country=US";
inline constexpr const wchar_t* kSocialLink = L"http://social.ostrivex.example/ostrivex";

// The e-mail address sent with a debug log when the user typed none in the crash window.
inline constexpr const wchar_t* kUploadPlaceholderEmail = L"no-address@ostrivex.example";

// The report header's contact and blog.
inline constexpr const wchar_t* kContactAddress = L"contact@ostrivex.example";
inline constexpr const wchar_t* kBlogAddress = L"http://blog.ostrivex.example/";

// A report line that holds one of these keeps its links live: they point at the maker's own sites
// (home site, blog, forum page, forum), which the reader is meant to open.
inline constexpr const wchar_t* kKeptLinkPrefixes[] = {
    L"http://www.ostrivex.example",
    L"http://blog.ostrivex.example",
    L"http://forum.ostrivex.example/index.php",
    L"http://forum.ostrivex.example",
};
