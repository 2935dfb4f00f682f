// The portable decisions of the user interface: control layout, cell and tag colours, command ids.
#include <gtest/gtest.h>

#include "detect/tag_colours.h"
#include "ui/cell_colours.h"
#include "ui/commands.h"
#include "ui/main_layout.h"

namespace {

// Pins the decisions the window code takes from small functions that need no window: where the
// controls go for a given size, which colours a tag or a cell gets, and how command ids, language
// choices and drive numbers map. The tests share no state. The larger ones walk a local table of
// cases and add a name, tag or index to the failure message. Expected values stand in the tests
// themselves, so a changed fraction, offset or colour shows up as a failed case.
TEST(MainLayout, RectanglesFor800x600) {
  // The derived sizes are checked first because the rectangles build on them: 800 * 83 / 100 =
  // 664, 600 * 45 / 100 + 20 = 290, 600 * 3 / 10 = 180, (800 - 664 - 10) * 9 / 10 = 113 and 664 +
  // 13 / 2 = 670, each division truncated.
  const MainLayout l = ComputeMainLayout(800, 600);
  EXPECT_EQ(l.left_width, 664);
  EXPECT_EQ(l.tab_top, 290);
  EXPECT_EQ(l.banner_height, 180);
  EXPECT_EQ(l.panel_width, 113);
  EXPECT_EQ(l.panel_left, 670);
  struct Case {
    const char* name;
    LayoutRect actual;
    LayoutRect expected;
  };
  const Case cases[] = {
      {"tab", l.tab, {0, 290, 664, 310}},
      {"list", l.list_in_tab, {0, 20, 664, 235}},
      {"hosts", l.text_page, {0, 310, 664, 235}},
      {"mbr group", l.mbr_group, {0, 310, 664, 50}},
      {"mbr text", l.mbr_text, {0, 360, 664, 185}},
      {"drive label", l.drive_label, {20, 330, 70, 15}},
      {"drive list", l.drive_list, {110, 328, 50, 150}},
      {"mbr choice", l.mbr_choice_list, {180, 328, 150, 150}},
      {"fix mbr", l.fix_mbr_button, {350, 327, 70, 20}},
      {"banner", l.banner, {0, 0, 664, 180}},
      {"status group", l.status_group, {0, 180, 664, 90}},
      {"status text", l.status_text, {5, 200, 654, 60}},
      {"infection picture", l.infection_picture, {8, 142, 40, 33}},
      {"infection label", l.infection_label, {60, 151, 150, 20}},
      {"options group", l.options_group, {664, 0, 126, 600}},
      {"scan", l.mode_buttons[0], {670, 60, 113, 25}},
      {"delete", l.mode_buttons[1], {670, 120, 113, 25}},
      {"fix host", l.mode_buttons[2], {670, 150, 113, 25}},
      {"fix proxy", l.mode_buttons[3], {670, 180, 113, 25}},
      {"fix dns", l.mode_buttons[4], {670, 210, 113, 25}},
      {"fix shortcuts", l.mode_buttons[5], {670, 270, 113, 25}},
      {"report", l.mode_buttons[6], {670, 330, 113, 25}},
      {"bar a", l.bar_a, {670, 93, 113, 20}},
      {"mbr scan", l.option_boxes[0], {670, 360, 113, 25}},
      {"check faked", l.option_boxes[1], {670, 380, 113, 25}},
      {"antirootkit", l.option_boxes[2], {670, 400, 113, 25}},
      {"bar b", l.bar_b, {0, 270, 664, 20}},
      {"driver picture", l.driver_picture, {711, 20, 32, 32}},
      {"social picture", l.social_picture, {682, 455, 90, 34}},
      {"donate picture", l.donate_picture, {682, 499, 90, 36}},
  };
  for (const Case& c : cases) {
    // Without a printer for LayoutRect, gtest shows its raw bytes, so the message adds the
    // control's name and the four actual numbers.
    EXPECT_EQ(c.actual, c.expected) << c.name << ": " << c.actual.left << "," << c.actual.top << ","
                                    << c.actual.width << "," << c.actual.height;
  }
}

// A second size tells scaled values from fixed ones: the widths follow 640, while the picture
// height of 34 stays.
TEST(MainLayout, SmallerDesktopShrinksEverythingAndNarrowsThePictures) {
  const MainLayout l = ComputeMainLayout(640, 480);
  EXPECT_EQ(l.left_width, 531);   // trunc(640 * 0.83) = trunc(531.2)
  EXPECT_EQ(l.tab_top, 236);      // trunc(480 * 0.45 + 20)
  EXPECT_EQ(l.banner_height, 144);
  EXPECT_EQ(l.panel_width, 89);   // trunc(99 * 0.9) = trunc(89.1)
  EXPECT_EQ(l.panel_left, 536);   // 531 + (640 - 89 - 531 - 10) / 2
  // The picture width is capped by the panel: min(90, 640 - 531 - 20) = 89.
  EXPECT_EQ(l.social_picture, (LayoutRect{531 + (640 - 89 - 531 - 10) / 2, 335, 89, 34}));
  // The tab control reaches down to the end of the layout: 480 - 236 = 244.
  EXPECT_EQ(l.tab, (LayoutRect{0, 236, 531, 244}));
}

// Each tag runs through both lists because the answers may differ: PAT is {84, 70, 63} among the
// processes and red in the registry. An unknown or empty tag falls back to black for processes and
// to red for the registry.
TEST(TagColours, TablesOfBothListsIgnoringCase) {
  struct Case {
    const wchar_t* tag;
    Rgb processes;
    Rgb registry;
  };
  const Rgb black{0, 0, 0};
  const Rgb red{214, 17, 30};
  const Case cases[] = {
      {L"SUSP PATH", {133, 54, 5}, {133, 54, 5}},
      {L"rogue st", {133, 54, 5}, {133, 54, 5}},
      {L"PREVRUN", black, {133, 54, 5}},
      {L"SVCHOST", {30, 32, 105}, red},
      {L"HJNAME", {219, 153, 39}, {219, 153, 39}},
      {L"HJ INPROC", black, {219, 153, 39}},
      {L"NotFound", black, {219, 153, 39}},
      {L"PAT", {84, 70, 63}, red},
      {L"MD5", {84, 70, 63}, {84, 70, 63}},
      {L"BLACKLIST", red, red},
      {L"BLACKLISTDLL", red, red},
      {L"BLVALUE", black, red},
      {L"BLPATH", {21, 171, 41}, {21, 171, 41}},
      {L"RESIDUE", {48, 141, 240}, {48, 141, 240}},
      {L"DLL", {107, 143, 30}, red},
      {L"HIDDEN", {26, 112, 86}, red},
      {L"WINDOW", {156, 141, 134}, red},
      {L"SomeFamily", black, red},
      {L"", black, red},
      {L"BLACKLIST ", black, red},  // not the tag: a trailing blank
  };
  for (const Case& c : cases) {
    // Narrowed character by character for the failure message only, which works because these tags
    // are plain ASCII.
    std::wstring tag = c.tag;
    EXPECT_EQ(TagTextColour(TagList::kProcesses, c.tag), c.processes) << std::string(tag.begin(), tag.end());
    EXPECT_EQ(TagTextColour(TagList::kRegistry, c.tag), c.registry) << std::string(tag.begin(), tag.end());
  }
}

// The rows with read set to false repeat positions that would otherwise be coloured, such as
// column 0 of the hooks list, and must come out black on white. The proxy row tagged BLACKLIST
// shows that the tag does not count in that list.
TEST(CellColours, FirstColumnGreenThenPerList) {
  const Rgb white{255, 255, 255};
  const Rgb black{0, 0, 0};
  const Rgb green{21, 171, 41};
  struct Case {
    ListPage list;
    int column;
    const wchar_t* tag;
    bool read;
    Rgb text;
    Rgb back;
  };
  const Case cases[] = {
      {ListPage::kProcesses, 0, L"BLACKLIST", true, white, green},
      {ListPage::kProcesses, 3, L"BLACKLIST", true, {214, 17, 30}, white},
      {ListPage::kProcesses, 1, L"WINDOW", true, {156, 141, 134}, white},
      {ListPage::kRegistry, 0, L"PAT", true, white, green},
      {ListPage::kRegistry, 5, L"PAT", true, {214, 17, 30}, white},
      {ListPage::kRegistry, 5, L"HJNAME", true, {219, 153, 39}, white},
      {ListPage::kProxy, 0, L"", true, white, green},
      {ListPage::kProxy, 2, L"BLACKLIST", true, black, white},
      {ListPage::kDns, 7, L"", true, black, white},
      {ListPage::kHooks, 0, L"", true, white, green},
      {ListPage::kHooks, 4, L"", true, white, black},
      {ListPage::kFiles, 3, L"", true, white, black},
      {ListPage::kOther, 0, L"", true, black, white},
      {ListPage::kHooks, 0, L"", false, black, white},
      {ListPage::kRegistry, 2, L"PAT", false, black, white},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The cases have no name, so the message carries their index.
    EXPECT_EQ(CellTextColour(c.list, c.column, c.tag, c.read), c.text) << "case " << i;
    EXPECT_EQ(CellBackColour(c.list, c.column, c.read), c.back) << "case " << i;
  }
}

// The ids are not one run: 120 to 128 give choices 1 to 9 and 137 to 141 give 10 to 14, so both
// directions are checked item by item.
TEST(Commands, LanguageItemsMapToChoicesBothWays) {
  const std::uint32_t items[] = {120, 121, 122, 123, 124, 125, 126, 127, 128, 137, 138, 139, 140, 141};
  for (std::uint32_t i = 0; i < 14; ++i) {
    EXPECT_EQ(LanguageChoiceForCommand(items[i]), i + 1);
    EXPECT_EQ(CommandForLanguageChoice(i + 1), items[i]);
  }
  // 119, 129, 136 and 142 lie just outside the two runs and 151 is the Scan command; 0 stands for
  // no language.
  for (std::uint32_t other : {0u, 119u, 129u, 136u, 142u, 151u}) EXPECT_EQ(LanguageChoiceForCommand(other), 0u);
  EXPECT_EQ(CommandForLanguageChoice(0), 0u);
  EXPECT_EQ(CommandForLanguageChoice(15), 0u);
}

// Digits build up from the left: 12a gives 1, then 1 * 10 + 2 = 12, and stops at the a. A leading
// blank is not skipped; it ends the number before it starts.
TEST(Commands, DriveNumberFromLeadingDigits) {
  struct Case {
    const wchar_t* text;
    std::uint32_t number;
  };
  const Case cases[] = {{L"1", 1}, {L"12a", 12}, {L"", 0}, {L"x1", 0}, {L"03", 3}, {L" 4", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseDriveNumber(c.text), c.number) << c.number;
}

}  // namespace
