#pragma once
// Where every control of the main window goes, computed from the layout size alone so the
// arithmetic can be checked without a window. Rectangles are left, top, width, height in the main
// window's client area (the list views: inside the tab control).
#include <array>
#include <cstdint>

struct LayoutRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct MainLayout {
  std::int32_t left_width = 0;    // T: the tabs, banner and status box
  std::int32_t tab_top = 0;       // Y
  std::int32_t banner_height = 0; // B
  std::int32_t panel_width = 0;   // P: the controls of the options panel
  std::int32_t panel_left = 0;    // X
  LayoutRect tab;
  LayoutRect list_in_tab;
  LayoutRect text_page;           // HOSTS and shortcuts texts
  LayoutRect mbr_group;
  LayoutRect mbr_text;
  LayoutRect drive_label;
  LayoutRect drive_list;
  LayoutRect mbr_choice_list;
  LayoutRect fix_mbr_button;
  LayoutRect banner;
  LayoutRect status_group;
  LayoutRect status_text;
  LayoutRect infection_picture;
  LayoutRect infection_label;
  LayoutRect options_group;
  std::array<LayoutRect, 7> mode_buttons;  // Scan, Delete, Fix Host, Fix Proxy, Fix DNS, Fix Shortcuts, Report
  LayoutRect bar_a;
  std::array<LayoutRect, 3> option_boxes;  // MBR Scan, Check FAKED, AntiRootkit
  LayoutRect bar_b;
  LayoutRect driver_picture;
  LayoutRect social_picture;
  LayoutRect donate_picture;
};

// The layout for a width and height (800 x 600, or the desktop's size when that is smaller).
MainLayout ComputeMainLayout(std::int32_t width, std::int32_t height);
