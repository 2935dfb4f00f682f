// Which shadow name list each system gets, the names at the ends of each list, the 29 IRP names,
// and what a new KernelInfo holds.
#include <gtest/gtest.h>

#include "kernel/kernel_info.h"
#include "kernel/shadow_names.h"

namespace {

TEST(ShadowNames, ListChosenByOsId) {
  struct Case {
    std::uint32_t os_id;
    std::size_t size;  // 0: no list
    const wchar_t* last_name;
  };
  const Case cases[] = {
      {0, 0, nullptr},
      {1, 0, nullptr},  // Windows 2000
      {2, 667, L"NtGdiDrawStream"},
      {3, 665, L"NtGdiMakeObjectUnXferable"},
      {4, 772, L"NtUserShowSystemCursor"},
      {5, 825, L"NtUserHwndSetRedirectionInfo"},
      {6, 0, nullptr},  // Server 2008
      {7, 772, L"NtUserShowSystemCursor"},
      {8, 0, nullptr},  // Windows 8
      {99, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os_id);
    const ShadowNameList names = ShadowNamesForOs(c.os_id);
    // ASSERT, because the checks below compute their indexes from c.size and would mislead after a
    // wrong length.
    ASSERT_EQ(names.size(), c.size);
    EXPECT_EQ(ShadowServiceName(names, 0), c.size == 0 ? L"Unknown" : L"NtGdiAbortDoc");
    if (c.size == 0) continue;
    EXPECT_EQ(ShadowServiceName(names, static_cast<std::uint32_t>(c.size - 1)), c.last_name);
    // The size is the first index past the list: for os_id 2, index 666 still gives
    // NtGdiDrawStream and 667 gives Unknown. The largest 32-bit index must end the same way, not
    // wrap into the list.
    EXPECT_EQ(ShadowServiceName(names, static_cast<std::uint32_t>(c.size)), L"Unknown");
    EXPECT_EQ(ShadowServiceName(names, 0xFFFFFFFFu), L"Unknown");
  }
}

TEST(ShadowNames, NewKernelInfoHoldsTheFiveListsAndNoChoice) {
  KernelInfo kernel;
  // The order is not that of the os ids: the 825 names that os_id 5 gets stand last, after the two
  // lists of 772.
  const std::size_t sizes[kShadowTableCount] = {667, 665, 772, 772, 825};
  for (std::size_t i = 0; i < kShadowTableCount; ++i) EXPECT_EQ(kernel.shadow_name_tables[i].size(), sizes[i]) << i;
  EXPECT_TRUE(kernel.shadow_names.empty());
  EXPECT_EQ(kernel.irp_function_names.size(), 29u);
  EXPECT_TRUE(kernel.true_service_table.empty());
}

TEST(IrpFunctionNames, ByDispatchIndex) {
  // Index 28 is the last with a name. From 29 on the lookup gives an empty string, unlike the
  // shadow names, which answer Unknown.
  const std::pair<std::uint32_t, const wchar_t*> cases[] = {
      {0, L"IRP_MJ_CREATE"},         {3, L"IRP_MJ_READ"},    {4, L"IRP_MJ_WRITE"},
      {14, L"IRP_MJ_DEVICE_CONTROL"}, {15, L"IRP_MJ_INTERNAL_DEVICE_CONTROL"},
      {22, L"IRP_MJ_POWER"},          {27, L"IRP_MJ_PNP"},    {28, L"DriverStartIo"},
      {29, L""},                      {0xFFFFFFFFu, L""},
  };
  for (const auto& [index, name] : cases) EXPECT_EQ(IrpFunctionName(index), name) << index;
}

}  // namespace
