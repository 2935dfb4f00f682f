/*
 * Builds the console program's report as one JSON document from the results of a finished run.
 * Small helpers each turn one kind of record into a JSON value, and BuildJsonReport gathers these
 * under the top-level keys. Records are only read, never changed. The ordered JSON type keeps keys
 * in the order they are written here, so moving a line moves the key in the output. Lists stay
 * arrays even when empty, while an absent optional text becomes null.
 */
#include "app/cli/json_report.h"

#include <nlohmann/json.hpp>

#include "app/cli/finding_ids.h"
#include "db/detected_families.h"
#include "kernel/kernel_info.h"
#include "platform/text.h"
#include "report/scan_objects.h"

namespace {

using json = nlohmann::ordered_json;

json Text(const std::wstring& text) { return to_utf8(text); }
// Null lets a reader tell "there is none" from a text; fields that go through Text directly show
// an empty string instead.
json TextOrNull(const std::wstring& text) { return text.empty() ? json(nullptr) : Text(text); }

// A view other than these two values, 0 included, reads as "default".
const char* ViewName(std::uint32_t view) {
  if (view == 0x100) return "64";
  if (view == 0x200) return "32";
  return "default";
}

// Kinds other than 1 and 2 fall through to "process", so a new kind needs its own line here or it
// is reported as a plain process.
const char* ProcessKind(std::uint32_t kind) {
  if (kind == 1) return "rule";
  if (kind == 2) return "module";
  return "process";
}

// A result outside the listed ones gives "unknown", so an unexpected value does not stop the
// report.
const char* RemovalName(std::uint32_t result) {
  switch (result) {
    case RemovedAtReboot: return "removed_at_reboot";
    case Removed: return "removed";
    case RemoveFailed: return "failed";
    case Flagged: return "flagged";
    case NoReplacement: return "no_replacement";
  }
  return "unknown";
}

json TextList(const std::vector<std::wstring>& texts) {
  // The explicit array matters: a default json value is null and would stay null when there is
  // nothing to add.
  json list = json::array();
  for (const std::wstring& text : texts) list.push_back(Text(text));
  return list;
}

json File(const FileRecord& file, const std::wstring& quarantine_folder, const char* source) {
  // The library reads braces as an object only when each element is a pair that starts with a
  // string; one element of another form would turn the whole record into an array.
  return {
      {"source", source},
      {"path", Text(file.path)},
      {"name", Text(file.name)},
      {"folder", file.is_folder},
      {"status", Text(file.status)},
      {"reasons", TextList(file.reason_tags)},
      {"signed", file.is_signed},
      {"signer", TextOrNull(file.signer)},
      {"removal", RemovalName(file.removal_result)},
      {"quarantine_copy",
       file.quarantine_name.empty() ? json(nullptr) : Text(quarantine_folder + L"\\" + file.quarantine_name)},
  };
}

// The files of an entry are nested in it with the source "registry" and are not repeated in the
// report's top-level file list. The family is looked up by the reason text, and only when a lookup
// was given, because calling an empty std::function throws. The value type 0xFFFFFFFF is written
// as null rather than as a number.
json Registry(const RegistryEntry& entry, const std::wstring& quarantine_folder, const FamilyOfTag& family_of) {
  json files = json::array();
  for (const FileRecord& file : entry.files) files.push_back(File(file, quarantine_folder, "registry"));
  return {
      {"id", Text(FindingId(entry))},
      {"root", Text(entry.root_name)},
      {"user", Text(entry.user_label)},
      {"view", ViewName(entry.view)},
      {"key", Text(entry.key_path)},
      {"display_path", Text(entry.display_path)},
      {"value", Text(entry.value_name)},
      {"type", entry.value_type == 0xFFFFFFFFu ? json(nullptr) : json(entry.value_type)},
      {"data", Text(entry.value_text)},
      {"category", entry.category},
      {"tag", Text(entry.tag)},
      {"reason", Text(entry.reason_text)},
      {"family", TextOrNull(family_of ? family_of(entry.reason_text) : std::wstring())},
      {"status", Text(entry.status)},
      {"external", entry.external},
      {"backup_file", TextOrNull(entry.backup_file)},
      {"files", files},
  };
}

// Flattens the four hook tables into one list in which "table" tells where a hook came from; an
// index alone would be ambiguous. Without kernel facts the result is an empty array, so "hooks"
// keeps its type.
json Hooks(const KernelInfo* kernel) {
  json hooks = json::array();
  if (kernel == nullptr) return hooks;
  const std::pair<const char*, const std::vector<HookEntry>*> tables[] = {
      {"ssdt", &kernel->ssdt_hooks}, {"shadow", &kernel->shadow_hooks},
      {"inline", &kernel->inline_hooks}, {"irp", &kernel->irp_hooks}};
  for (const auto& [table, list] : tables) {
    for (const HookEntry& hook : *list) {
      hooks.push_back({
          {"table", table},
          {"index", hook.index},
          {"function", Text(hook.function_name)},
          {"module", Text(hook.module_file)},
          {"module_path", Text(hook.module_name)},
          {"address", hook.address},
          {"whitelisted", hook.whitelisted},
          {"fixed", hook.fixed},
      });
    }
  }
  return hooks;
}

// Only 0 and 1 are definite verdicts; any other value, negative ones included, is "unknown".
const char* VerdictName(std::int32_t verdict) {
  if (verdict == 0) return "malicious";
  if (verdict == 1) return "legitimate";
  return "unknown";
}

json BootSectors(const ScanObjects& objects) {
  json sectors = json::array();
  for (std::size_t drive = 0; drive < objects.mbr.size(); ++drive) {
    const MbrRecord& record = objects.mbr[drive];
    // Drives that no method could read are left out, but "drive" keeps the original index: if only
    // drives 0 and 2 were read, the list has two items numbered 0 and 2.
    if (!record.user_present && !record.spti_present && !record.apti_present) continue;
    // The code name and verdict come from a single view, the ATA one if present, then the SCSI
    // one, then the user one. With user and SCSI views present, the SCSI view is shown. "infected"
    // is judged on the whole record, so it need not follow from the verdict beside it.
    const MbrView& seen = record.apti_present ? record.apti : record.spti_present ? record.spti : record.user;
    sectors.push_back({
        {"drive", drive},
        {"infected", BootSectorInfected(record)},
        {"code", Text(seen.code_name)},
        {"verdict", VerdictName(seen.verdict)},
        {"differs_from_scsi", record.user_differs_from_spti},
        {"differs_from_ata", record.user_differs_from_apti},
        {"sector_copy", TextOrNull(record.sector_copy)},
    });
  }
  return sectors;
}

// The closing check of a delete run's backups; null for a scan, which keeps none.
json Backups(const BackupCheckSummary& check) {
  if (!check.ran) return nullptr;
  // Stays an empty array when no backup failed, which differs from the null given when no check
  // ran.
  json failed = json::array();
  for (const BackupFailure& failure : check.failed) {
    failed.push_back({{"path", Text(failure.path)}, {"fault", BackupFaultName(failure.fault)}});
  }
  return {{"written", check.written}, {"verified", check.verified}, {"failed", failed}};
}

}  // namespace

// Converts the lists first and puts the document together at the end. The quarantine folder from
// the run facts is handed down, since file records hold only the name of their copy.
std::string BuildJsonReport(const JsonRunFacts& facts, const ScanObjects& objects, const KernelInfo* kernel,
                            const std::vector<std::wstring>& families, const FamilyOfTag& family_of) {
  json processes = json::array();
  for (const ProcessEntry& process : objects.processes) {
    processes.push_back({
        {"name", Text(process.name)},
        {"path", Text(process.path)},
        {"module_path", TextOrNull(process.module_path)},
        {"kind", ProcessKind(process.kind)},
        {"pid", process.pid},
        {"parent_pid", process.parent_pid},
        {"command_line", TextOrNull(process.command_line)},
        {"status", Text(process.status)},
        {"tag", Text(process.tag)},
        {"tag2", TextOrNull(process.tag2)},
        {"signed", process.is_signed},
        {"exists", process.exists},
    });
  }
  json windows = json::array();
  for (const WindowEntry& window : objects.windows) {
    windows.push_back({
        {"title", Text(window.window_title)},
        {"name", Text(window.name)},
        {"path", Text(window.path)},
        {"pid", window.pid},
        {"status", Text(window.status)},
        {"tag", Text(window.tag)},
    });
  }
  json registry = json::array();
  for (const RegistryEntry& entry : objects.registry_entries) {
    registry.push_back(Registry(entry, facts.quarantine_folder, family_of));
  }
  json files = json::array();
  // Both file lists end up in the one "files" array, particular files first; the source label is
  // what keeps them apart.
  for (const FileRecord& file : objects.particular_files) files.push_back(File(file, facts.quarantine_folder, "particular"));
  for (const FileRecord& file : objects.quarantine_files) files.push_back(File(file, facts.quarantine_folder, "quarantine"));

  // A key added, renamed or removed here changes the shape that the schema version stands for. The
  // text is indented by two spaces, and non-ASCII characters are written as they are, not as
  // escapes.
  json report = {
      {"schema_version", kJsonSchemaVersion},
      {"run",
       {
           {"program", Text(facts.program)},
           {"version", Text(facts.version)},
           {"build_date", Text(facts.build_date)},
           {"x64_process", facts.x64_process},
           {"os", Text(facts.os)},
           {"user", Text(facts.user)},
           {"is_admin", facts.is_admin},
           {"safe_boot", facts.safe_boot},
           {"mode", Text(facts.mode)},
           {"time", Text(facts.time)},
           {"switches", {{"nodriver", facts.no_driver}, {"nokill", facts.no_kill}}},
           {"driver_loaded", facts.driver_loaded},
           {"quarantine_folder", Text(facts.quarantine_folder)},
           {"report_file", TextOrNull(facts.report_file)},
       }},
      {"families", TextList(families)},
      {"needs_reboot", objects.needs_reboot},
      {"processes", processes},
      {"windows", windows},
      {"registry", registry},
      {"files", files},
      {"hooks", Hooks(kernel)},
      {"boot_sectors", BootSectors(objects)},
      {"hosts", {{"path", TextOrNull(objects.hosts_path)}, {"backup", TextOrNull(objects.hosts_backup_path)}}},
      {"backups", Backups(objects.backup_check)},
  };
  // The texts are valid UTF-8 already; the handler keeps a fault there from ending the program.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
