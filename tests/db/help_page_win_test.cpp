// The help page goes to the process's link opener, never to the shell, when one is set: the road a
// test of the whole program takes to see the address without a browser starting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/signature_lookups.h"
#include "platform/open_link_win.h"
#include "tests/db/test_db.h"

namespace {

std::vector<std::wstring> g_opened;

void Record(const std::wstring& url) { g_opened.push_back(url); }

TEST(HelpPage, TheBestFamilysAddressGoesToTheLinkOpenerOnceAndNothingWithoutOne) {
  SignatureDb db;
  ASSERT_TRUE(OpenTestDb(db));
  SetLinkOpener(Record);
  struct Case {
    std::vector<std::uint32_t> families;
    std::vector<std::wstring> opened;
  } const cases[] = {
      {{3, 7}, {L"http://help.example/beta"}},
      {{12, 3}, {L"http://help.example/alpha"}},  // the top family has no address: the next one's
      {{12}, {}},                                 // no family with an address: nothing is opened
      {{99}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    g_opened.clear();
    open_best_help_page(db, c.families);
    EXPECT_EQ(g_opened, c.opened) << testing::PrintToString(c.families);
  }
  SetLinkOpener(nullptr);
  close_signature_db(db);
}

}  // namespace
