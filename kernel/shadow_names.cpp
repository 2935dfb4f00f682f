/*
 * Picks a name list by OS id and looks up a service index in it. An unlisted id gives an empty
 * list, which the lookup answers with "Unknown".
 */
#include "kernel/shadow_names.h"

#include "kernel/shadow_names_table.h"

std::array<ShadowNameList, kShadowTableCount> ShadowNameTables() {
  // The order must match the ShadowTable positions; the Vista list fills both 2 and 3.
  return {ShadowNameList(kShadowNamesXp), ShadowNameList(kShadowNamesServer2003), ShadowNameList(kShadowNamesVista),
          ShadowNameList(kShadowNamesVista), ShadowNameList(kShadowNamesWin7)};
}

ShadowNameList ShadowNamesForOs(std::uint32_t os_id) {
  const std::array<ShadowNameList, kShadowTableCount> tables = ShadowNameTables();
  switch (os_id) {
    case 2: return tables[kShadowXp];
    case 3: return tables[kShadowServer2003];
    case 4: return tables[kShadowVista];
    case 5: return tables[kShadowWin7];
    case 7: return tables[kShadowServer2008];
    default: return {};
  }
}

std::wstring ShadowServiceName(ShadowNameList names, std::uint32_t index) {
  if (index >= names.size() || names[index] == nullptr) return L"Unknown";
  return names[index];
}
