/*
 * Turns a width and height into the rectangles of the main window's controls. A few base sizes
 * come first and the rest are offsets from them, all in whole numbers. Nothing else is read or
 * changed, so equal sizes give equal layouts.
 */
#include "ui/main_layout.h"

#include <algorithm>

MainLayout ComputeMainLayout(std::int32_t w, std::int32_t h) {
  MainLayout l;
  // The fractions in whole numbers, truncated: in floating point the 32-bit build's extended
  // precision keeps 800 * 0.83 just below 664 and the layout drifts by a pixel between builds.
  const std::int32_t t = w * 83 / 100;
  const std::int32_t y = h * 45 / 100 + 20;
  const std::int32_t b = h * 3 / 10;
  const std::int32_t p = (w - t - 10) * 9 / 10;
  // Centres the panel's controls right of the tabs: at 800 wide, 664 + (800 - 113 - 664 - 10) / 2
  // = 670.
  const std::int32_t x = t + (w - p - t - 10) / 2;
  const std::int32_t r = std::min(90, w - t - 20);
  l.left_width = t;
  l.tab_top = y;
  l.banner_height = b;
  l.panel_width = p;
  l.panel_left = x;

  l.tab = {0, y, t, h - y};
  // Counted from the tab control, hence 20 here but y + 20 for the text page, whose parent is the
  // main window.
  l.list_in_tab = {0, 20, t, (h - y) - 75};
  l.text_page = {0, y + 20, t, (h - y) - 75};
  l.mbr_group = {0, y + 20, t, 50};
  l.mbr_text = {0, y + 70, t, (h - y) - 125};
  l.drive_label = {20, y + 40, 70, 15};
  l.drive_list = {110, y + 38, 50, 150};
  l.mbr_choice_list = {180, y + 38, 150, 150};
  l.fix_mbr_button = {350, y + 37, 70, 20};
  l.banner = {0, 0, t, b};
  l.status_group = {0, b, t, y - b - 20};
  l.status_text = {5, b + 20, t - 10, (y - b - 20) - 30};
  l.infection_picture = {8, b - 38, 40, 33};
  l.infection_label = {60, b - 29, 150, 20};
  l.options_group = {t, 0, w - t - 10, h};
  const std::int32_t button_tops[7] = {60, 120, 150, 180, 210, 270, 330};
  for (std::size_t i = 0; i < l.mode_buttons.size(); ++i) l.mode_buttons[i] = {x, button_tops[i], p, 25};
  l.bar_a = {x, 93, p, 20};
  const std::int32_t box_tops[3] = {360, 380, 400};
  for (std::size_t i = 0; i < l.option_boxes.size(); ++i) l.option_boxes[i] = {x, box_tops[i], p, 25};
  l.bar_b = {0, y - 20, t, 20};
  l.driver_picture = {t + (w - t - 42) / 2, 20, 32, 32};
  const std::int32_t picture_left = t + (w - r - t - 10) / 2;
  l.social_picture = {picture_left, h - 145, r, 34};
  l.donate_picture = {picture_left, h - 101, r, 36};
  return l;
}
