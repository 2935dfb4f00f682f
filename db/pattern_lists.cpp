/*
 * Compiles and matches the two small pattern languages and looks names up in the lists built from
 * them. compile_pattern turns a name pattern into tokens once, and match_tokens then runs them
 * against each name; masks of particular files are read directly by match_name_mask. split_list
 * and expand_list_macros prepare text lists, such as folders, splitting first and then replacing
 * macros in each piece.
 */
#include "db/pattern_lists.h"

#include <cwctype>

namespace {


bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads up to the first character that is no digit, so "12a" gives 12 and an empty text gives 0.
// The 64-bit sum is checked after each digit, before it could exceed the 32-bit result.
std::int32_t LeadingCount(const std::wstring& text) {
  std::int64_t count = 0;
  for (wchar_t c : text) {
    if (!IsDigit(c)) break;
    count = count * 10 + (c - L'0');
    if (count > 0x7FFFFFFF) return 0x7FFFFFFF;  // a run can never be that long anyway
  }
  return static_cast<std::int32_t>(count);
}

}  // namespace

// Holds the current kind until its count is known. In "#{4+}" the "#" sets the digit kind but adds
// nothing because "{" follows; "4" and "+" are passed over inside the brace; "}" then yields one
// token with count 4 and at_least set. A kind without a brace is added at once with count 1.
std::vector<PatternToken> compile_pattern(const std::wstring& text) {
  std::vector<PatternToken> tokens;
  std::int32_t kind = kTokenNone;
  wchar_t ch = L'$';
  bool at_least = false;
  bool in_brace = false;
  bool closed = false;
  std::size_t brace_start = 0;
  std::size_t brace_end = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'#') {
      kind = kTokenDigits;
    } else if (c == L'*') {
      kind = kTokenAny;
    } else if (c == L'{') {
      in_brace = true;
      brace_start = i;
    } else if (c == L'}') {
      brace_end = i;
      closed = true;
    } else if (!in_brace && !closed) {
      ch = c;
      kind = kTokenLiteral;
    }
    bool ends_here = i + 1 == text.size() || text[i + 1] != L'{';
    if (!in_brace) {
      if (!closed && ends_here) {
        tokens.push_back({kind, ch, 1, at_least});
        kind = kTokenNone;
        ch = L'$';
        at_least = false;
      }
    } else if (closed) {
      // A "}" before its "{" leaves nothing between them: an empty count, as "{}" gives.
      std::wstring inner =
          brace_end > brace_start ? text.substr(brace_start + 1, brace_end - brace_start - 1) : std::wstring();
      if (!inner.empty() && inner.back() == L'+') {
        inner.pop_back();
        at_least = true;
      }
      tokens.push_back({kind, ch, LeadingCount(inner), at_least});
      kind = kTokenNone;
      ch = L'$';
      at_least = false;
      in_brace = false;
      closed = false;
    }
  }
  return tokens;
}

bool match_tokens(const std::vector<PatternToken>& tokens, const std::wstring& name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  for (const PatternToken& token : tokens) {
    // Every token needs a character left in the name, even one whose count is 0.
    if (i >= name.size()) return false;
    std::int64_t run = 0;
    if (token.kind == kTokenDigits) {
      while (i < name.size() && IsDigit(name[i])) ++i, ++run;
    } else if (token.kind == kTokenLiteral) {
      while (i < name.size() && fold_case(name[i]) == fold_case(token.ch)) ++i, ++run;
    } else if (token.kind == kTokenAny) {
      while (run < token.count && i < name.size()) ++i, ++run;
    }
    // Digit and literal runs were taken whole, so a doubled letter needs a count: "l{2}" matches
    // "ll", while the pattern "ll" fails because its first token meets a run of 2 and expects 1. A
    // token without a kind takes nothing and passes only with count 0.
    if (token.at_least ? run < token.count : run != token.count) return false;
  }
  return true;
}

bool match_pattern_list(const PatternList& list, const std::wstring& name, std::wstring& enum_name) {
  for (const PatternEntry& entry : list) {
    if (match_tokens(entry.tokens, name)) {
      enum_name = entry.enum_name;
      return true;
    }
  }
  return false;
}

bool match_name_mask(const std::wstring& name, const std::wstring& mask) {
  std::size_t i = 0;
  for (; i < name.size() && i < mask.size(); ++i) {
    wchar_t m = mask[i];
    auto c = static_cast<std::wint_t>(name[i]);
    bool ok = true;
    switch (m) {
      // Reached only while the name still has a character at this position: "ab$" matches "abc"
      // but not "ab", which ends the loop first and fails the length test.
      case L'$': return true;
      case L'^': ok = std::iswupper(c) != 0; break;
      case L'!': ok = std::iswlower(c) != 0; break;
      case L'%': ok = std::iswupper(c) != 0 || IsDigit(name[i]); break;
      case L'#': ok = IsDigit(name[i]); break;
      case L'*': break;
      default: ok = fold_case(name[i]) == fold_case(m); break;
    }
    if (!ok) return false;
  }
  return name.size() == mask.size();
}

bool find_particular_file(const ParticularFileList& list, const std::wstring& name, const std::wstring& path,
                          std::wstring& owner) {
  owner.clear();
  std::wstring folder = folder_of(path);
  // A path no longer than the name holds no folder part, so entries that go by folder alone are
  // skipped for it.
  bool has_folder = !path.empty() && path.size() > name.size();
  for (const ParticularFile& entry : list) {
    if (!entry.mask.empty()) {
      if (!match_name_mask(name, entry.mask)) continue;
      // A matching mask is enough when the entry names no folders or when the path is just the
      // bare name. Otherwise the folder must also be one of those allowed, and a failure moves on
      // to the next entry.
      if (entry.allowed_folders.empty() || path.size() == name.size()) {
        owner = entry.owner;
        return true;
      }
    } else if (entry.allowed_folders.empty() || !has_folder) {
      continue;
    }
    for (const std::wstring& allowed : entry.allowed_folders) {
      // The whole folder must be equal, so a file in a subfolder of an allowed folder does not
      // match.
      if (equal_ignoring_case(allowed, folder)) {
        owner = entry.owner;
        return true;
      }
    }
  }
  return false;
}

std::vector<std::wstring> split_list(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::size_t start = 0;
  // For "a;;b" the cuts fall at 1, 2 and 4: "a" is kept, the empty piece is dropped, "b" is kept,
  // and start becomes 5, past the size of 4, which ends the loop.
  while (start <= text.size()) {
    std::size_t cut = text.find_first_of(L";\r\n", start);
    if (cut == std::wstring::npos) cut = text.size();
    if (cut > start) out.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  return out;
}

void expand_list_macros(std::vector<std::wstring>& list, const PatternLists& lists) {
  const PathMacros& macros = lists.external ? lists.external_macros : lists.macros;
  for (std::wstring& entry : list) {
    std::size_t first = entry.find(L"@@");
    if (first == std::wstring::npos) continue;
    // Starting 2 further on keeps the opening "@@" from being taken as the closing one.
    std::size_t second = entry.find(L"@@", first + 2);
    if (second == std::wstring::npos) continue;
    // The key includes both "@@" pairs, so the macro tables must hold their names in that form.
    std::wstring key = entry.substr(first, second + 2 - first);
    auto found = macros.find(key);
    if (found != macros.end()) entry.replace(first, key.size(), found->second);
  }
}
