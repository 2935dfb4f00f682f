// Writes the JSON report of the hostile fixture to the standard output, for the schema check
// (tests/app/json_schema_check.py).
#include <cstdio>
#include <string>

#include "app/cli/json_report.h"
#include "kernel/kernel_info.h"
#include "tests/app/cli_fixtures.h"

int main() {
  KernelInfo kernel;
  HookEntry hook;
  hook.function_name = L"NtOpen\"Process\n";
  kernel.ssdt_hooks.push_back(hook);
  const std::string text = BuildJsonReport(SampleFacts(), HostileObjects(), &kernel, {L"Fake \"AV\""},
                                           [](const std::wstring& tag) { return tag == L"ROGUE" ? L"Rogue AV" : L""; });
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
