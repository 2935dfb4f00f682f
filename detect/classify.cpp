#include "detect/classify.h"

#include <initializer_list>

#include "db/pattern_lists.h"
#include "db/signature_lookups.h"
#include "detect/path_rules.h"
#include "detect/pe_image.h"
#include "platform/debug_log.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"

namespace {

constexpr const wchar_t* kTagWhiteListDll = L"WHITELISTDLL";
constexpr const wchar_t* kTagNotFound = L"NOTFOUND";

bool IsDigit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

bool OneOf(std::int32_t value, std::initializer_list<std::int32_t> set) {
  for (std::int32_t item : set) {
    if (item == value) return true;
  }
  return false;
}

void Check(const ClassifyContext& context, const wchar_t* what) { context.log->Write(L"[CHECK] %s", what); }

// A list hit: the family name stays the reason outside process images, where the fixed tag is
// what the processes list colours by; a row without a family name falls back to the tag.
void SetListReason(ClassifyMode mode, const std::wstring& owner, std::wstring& reason, const wchar_t* tag) {
  if (mode != kClassifyProcessImage && !owner.empty()) {
    std::wstring family = owner;  // owner and reason may be the same string
    reason = family;
  } else {
    reason = tag;
  }
}

bool IsWhiteListed(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                   std::wstring& owner, ClassifyMode mode) {
  Check(context, L"WellKnown");
  if (check_well_known_file(*context.db, *context.lists, name, path, owner) == 0) return true;
  if (check_list(*context.db, *context.lists, ListKind::FilesWhite, name, path, owner) &&
      mode != kClassifyRunDllTarget && mode != kClassifyModule) {
    return true;
  }
  return check_list(*context.db, *context.lists, ListKind::FoldersWhite, name, path, owner);
}

bool SuspiciousPathApplies(ClassifyMode mode, std::int32_t category) {
  if (mode == kClassifyProcessImage || mode == kClassifyModule) return true;
  return category != kCategoryService && category != kCategoryStartupProgram;
}

const SystemInfo& FolderSet(const ClassifyContext& context) {
  if (context.lists->external && context.external_system != nullptr) return *context.external_system;
  return *context.system;
}

// A file named by a registry value whose program is running right now: it was left behind by a
// process already listed.
bool IsProcessResidue(const ClassifyContext& context, const std::wstring& name, const std::wstring& path) {
  if (path.empty()) return false;
  for (const ProcessEntry& process : context.objects->processes) {
    if (match_name_mask(name, process.name) && (process.path.empty() || equal_ignoring_case(process.path, path))) {
      return true;
    }
  }
  return false;
}

bool IsQueuedResidue(const ClassifyContext& context, const std::wstring& name, const std::wstring& path) {
  if (path.empty()) return false;
  for (const FileRecord& file : context.objects->quarantine_files) {
    if (match_name_mask(name, file.name) && match_name_mask(path, file.path)) return true;
  }
  return false;
}

bool WasQuarantinedBefore(const ClassifyContext& context, const std::wstring& path) {
  if (path.empty()) return false;
  for (const FileRecord& file : context.objects->previous_run_files) {
    if (equal_ignoring_case(file.path, path)) return true;
  }
  return false;
}

FileContentFacts* KnownFacts(const ClassifyContext& context, const std::wstring& path) {
  return file_content_facts(context.file_cache, context.facts->stamp, path);
}

// The content questions go through the run's file facts: a file named by many entries is read
// once while it stays unchanged.
bool HoldsByteSignature(const ClassifyContext& context, FileContentFacts* known, const std::wstring& path,
                        std::wstring& name) {
  if (known != nullptr && known->scan_known) {
    name = known->scan_name;
    return known->scan_hit;
  }
  bool hit = scan_pe_for_signature(path, context.lists->signatures, name, context.log);
  if (known != nullptr) {
    known->scan_known = true;
    known->scan_hit = hit;
    known->scan_name = hit ? name : L"";
  }
  return hit;
}

std::wstring Md5Of(FileContentFacts* known, const std::wstring& path) {
  if (known != nullptr && known->md5_known) return known->md5;
  std::wstring digest = file_md5_hex(path);
  if (known != nullptr) {
    known->md5_known = true;
    known->md5 = digest;
  }
  return digest;
}

bool SignatureTrusted(const ClassifyContext& context, const std::wstring& path, std::wstring& signer) {
  FileContentFacts* known = KnownFacts(context, path);
  if (known != nullptr && known->trust_known) {
    signer = known->signer;
    return known->trusted;
  }
  bool trusted = context.facts->signature(path, signer);
  if (known != nullptr) {
    known->trust_known = true;
    known->trusted = trusted;
    known->signer = signer;
  }
  return trusted;
}

// The checks that only run outside the residue pass: content, names and lists of bad files.
bool MatchesKnownBadFile(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                         std::wstring& owner, std::wstring& reason, ClassifyMode mode) {
  FileContentFacts* known = KnownFacts(context, path);
  Check(context, L"Signature");
  std::wstring signature_name;
  if (HoldsByteSignature(context, known, path, signature_name)) {
    owner = signature_name;
    return true;
  }
  Check(context, L"Patterns");
  std::wstring enum_name;
  if (match_pattern_list(context.lists->patterns, name, enum_name)) {
    owner = enum_name;
    SetListReason(mode, enum_name, reason, L"PAT");
    return true;
  }
  Check(context, L"Blacklist");
  if (check_list(*context.db, *context.lists, ListKind::FilesBlack, name, path, owner)) {
    SetListReason(mode, owner, reason, L"BLACKLIST");
    return true;
  }
  Check(context, L"BlacklistPath");
  if (check_list(*context.db, *context.lists, ListKind::FoldersBlack, name, path, owner)) {
    SetListReason(mode, owner, reason, L"BLPATH");
    return true;
  }
  Check(context, L"BlacklistMD5");
  std::wstring digest = Md5Of(known, path);
  if (!digest.empty() && lookup_md5_digest(*context.db, digest, owner)) {
    SetListReason(mode, owner, reason, L"MD5");
    return true;
  }
  return false;
}

// Whether the file's signature is trusted and its signer is a publisher of SIGNERS_WL. Asked at
// most once per judged file, and only when a weak rule would flag it: verifying reads the whole
// file.
struct SignerTrust {
  bool asked = false;
  bool trusted = false;
  std::wstring family;  // the publisher's family, when trusted
};

bool IsTrustedSigner(const ClassifyContext& context, const std::wstring& path, SignerTrust& trust) {
  if (!trust.asked) {
    trust.asked = true;
    std::wstring signer;
    trust.trusted = !path.empty() && SignatureTrusted(context, path, signer) &&
                    signer_whitelisted(*context.db, signer, trust.family);
  }
  if (trust.trusted) Check(context, L"TrustedSigner");
  return trust.trusted;
}

// The rules that judge a file only by where it lies and how it is named. Vendors put signed
// programs in the profile folders and give them numbered names too, so a file signed by a listed
// publisher is not flagged by these alone.
bool MatchesWeakRule(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                     std::wstring& reason, ClassifyMode mode, std::int32_t category, SignerTrust& trust) {
  Check(context, L"MadeNumbers");
  if (name.size() != path.size() && is_made_of_digits(name) && !IsTrustedSigner(context, path, trust)) {
    reason = L"ROGUE ST";
    return true;
  }
  if (SuspiciousPathApplies(mode, category)) {
    Check(context, L"SuspPath");
    if (is_suspicious_path(FolderSet(context), path) && !IsTrustedSigner(context, path, trust)) {
      reason = L"SUSP PATH";
      return true;
    }
  }
  return false;
}

bool ClassifyFile(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                  std::wstring& owner, std::wstring& reason, ClassifyMode mode, std::int32_t category,
                  bool residue_pass, SignerTrust& trust) {
  if (context.tally != nullptr) ++context.tally->files;
  if (mode == kClassifyRunDllTarget || mode == kClassifyModule) {
    Check(context, L"WhiteDLL");
    if (check_list(*context.db, *context.lists, ListKind::ModulesWhite, name, path, owner)) {
      reason = kTagWhiteListDll;
      return false;
    }
  }
  if (IsWhiteListed(context, name, path, owner, mode)) return false;
  if (!residue_pass) {
    Check(context, L"HijackName");
    if (check_well_known_file(*context.db, *context.lists, name, path, owner) == 2) {
      reason = L"HJNAME";
      return true;
    }
    if (MatchesKnownBadFile(context, name, path, owner, reason, mode)) return true;
    if (MatchesWeakRule(context, name, path, reason, mode, category, trust)) return true;
  }
  if (mode == kClassifyRegistryFile && category != kCategoryService && !equal_ignoring_case(name, L"rundll32.exe")) {
    Check(context, L"ProcessResidue");
    if (IsProcessResidue(context, name, path)) {
      reason = L"RESIDUE";
      return true;
    }
  }
  if (residue_pass) {
    Check(context, L"Residue");
    if (IsQueuedResidue(context, name, path)) {
      reason = L"RESIDUE";
      return true;
    }
  }
  if (!residue_pass && (mode != kClassifyRegistryFile || category != kCategoryService)) {
    Check(context, L"PrevRun");
    if (WasQuarantinedBefore(context, path)) {
      reason = L"PREVRUN";
      return true;
    }
  }
  if (trust.trusted) {
    // Answered like a white list: the publisher's family, so an entry does not go on to judge its
    // whole text by folder.
    owner = trust.family;
    return false;
  }
  Check(context, L"Not found!");
  reason = kTagNotFound;
  return false;
}

// Marks a file that made its entry malicious and records what the report shows of it.
void TakeFlaggedFile(const ClassifyContext& context, FileRecord& file, RegistryEntry& entry) {
  file.is_file = context.facts->is_file(file.path);
  if (file.is_file) {
    file.signer.clear();
    file.is_signed = SignatureTrusted(context, file.path, file.signer);
  }
  file.flagged = true;
  entry.files.push_back(file);
}

bool IsAutorunCategory(std::int32_t category) { return OneOf(category, {0, 5, 30}); }

// The files after rundll32.exe are the DLL it runs and its arguments; an autorun entry that runs a
// DLL nobody vouches for is malicious.
bool JudgeRunDllTargets(const ClassifyContext& context, RegistryEntry& entry, std::vector<FileRecord>& files,
                        std::size_t first) {
  const auto category = static_cast<std::int32_t>(entry.category);
  for (std::size_t j = first; j < files.size(); ++j) {
    FileRecord& file = files[j];
    SignerTrust trust;
    if (ClassifyFile(context, file.name, file.path, entry.reason_text, entry.reason_text, kClassifyRunDllTarget,
                     category, false, trust)) {
      TakeFlaggedFile(context, file, entry);
      return true;
    }
    file.flagged = false;
    if (IsAutorunCategory(category)) {
      if (entry.reason_text == kTagWhiteListDll) return false;
      // Running a DLL through rundll32 is itself only a weak sign.
      if (IsTrustedSigner(context, file.path, trust)) {
        entry.reason_text = trust.family;
        return false;
      }
      // The chain may have left a white list's family here (the System32 folder's owner for a
      // vendor's DLL there); that family is not why the entry is flagged.
      entry.reason_text = L"BLACKLISTDLL";
      TakeFlaggedFile(context, file, entry);
      return true;
    }
  }
  return false;
}

}  // namespace

bool chain_reads_content(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                         ClassifyMode mode) {
  // A look ahead, not a verdict: nothing of it goes to the debug log.
  DebugLog quiet;
  ClassifyContext ahead = context;
  ahead.log = &quiet;
  std::wstring owner;
  if ((mode == kClassifyRunDllTarget || mode == kClassifyModule) &&
      check_list(*ahead.db, *ahead.lists, ListKind::ModulesWhite, name, path, owner)) {
    return false;
  }
  if (IsWhiteListed(ahead, name, path, owner, mode)) return false;
  return check_well_known_file(*ahead.db, *ahead.lists, name, path, owner) != 2;
}

bool chain_may_ask_trust(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                         ClassifyMode mode, std::int32_t category) {
  if (path.empty()) return false;
  // The library rundll32 runs from an autorun entry is vouched for by its signer alone.
  if (mode == kClassifyRunDllTarget && IsAutorunCategory(category)) return true;
  if (name.size() != path.size() && is_made_of_digits(name)) return true;
  return SuspiciousPathApplies(mode, category) && is_suspicious_path(FolderSet(context), path);
}

bool is_made_of_digits(const std::wstring& text) {
  if (text.empty()) return false;
  std::size_t digits_end = text.size();
  if (text.size() > 4 && text[text.size() - 4] == L'.') digits_end = text.size() - 4;
  for (std::size_t i = 0; i < digits_end; ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

bool classify_file(const ClassifyContext& context, const std::wstring& name, const std::wstring& path,
                   std::wstring& owner, std::wstring& reason, ClassifyMode mode, std::int32_t category,
                   bool residue_pass) {
  SignerTrust trust;
  return ClassifyFile(context, name, path, owner, reason, mode, category, residue_pass, trust);
}

bool classify_entry(const ClassifyContext& context, RegistryEntry& entry, std::vector<FileRecord>& files) {
  const auto category = static_cast<std::int32_t>(entry.category);
  if (context.tally != nullptr) ++context.tally->entries;
  entry.files.clear();
  if (OneOf(category, {0, 3, 4, 5, 30}) &&
      check_list(*context.db, *context.lists, ListKind::RegValuesWhite, entry.value_name, L"", entry.reason_text)) {
    return false;
  }
  if (IsAutorunCategory(category) &&
      check_list(*context.db, *context.lists, ListKind::RegValuesBlack, entry.value_name, L"", entry.reason_text)) {
    if (entry.reason_text.empty()) entry.reason_text = L"BLVALUE";
    return true;
  }
  if (is_made_of_digits(entry.value_name)) {
    entry.reason_text = L"ROGUE ST";
    return true;
  }
  bool all_not_found = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileRecord& file = files[i];
    context.log->Write(L"-> %s : [%s] %s", entry.value_name.c_str(), file.name.c_str(), file.path.c_str());
    if (classify_file(context, file.name, file.path, entry.reason_text, entry.reason_text, kClassifyRegistryFile,
                      category, false)) {
      TakeFlaggedFile(context, file, entry);
      return true;
    }
    if (entry.reason_text != kTagNotFound) all_not_found = false;
    file.flagged = false;
    if (equal_ignoring_case(file.name, L"rundll32.exe")) {
      Check(context, L"RunDLL32");
      all_not_found = false;
      if (files.size() == 1) continue;
      if (i + 1 == files.size()) return false;
      return JudgeRunDllTargets(context, entry, files, i + 1);
    }
    if (category == kCategoryTask && equal_ignoring_case(file.name, L"pcalua.exe")) {
      Check(context, L"Pcalua!");
      return false;
    }
  }
  if (OneOf(category, {0, 1, 3, 5, 15, 17, 19, 24, 25, 30, 31}) && all_not_found) {
    Check(context, L"CheckSuspPath WHOLE");
    if (is_suspicious_path(*context.system, entry.value_text)) {
      entry.reason_text = L"SUSP PATH";
      return true;
    }
  }
  Check(context, L"NOT FOUND REGISTRY!");
  return false;
}
