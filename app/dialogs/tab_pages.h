// A row of tab pages in a dialog: a tab control (a strip of labelled tabs over a display area) and one
// page per tab, each a child view of the dialog made from a page template, sized and centred inside
// the display area and shown one at a time. One set is worked on at a time: each operation makes its
// set (or the set the tab control names) the current one, and the page messages go to the current
// set's page procedure. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tab positions (style bits of the tab control): neither bit puts the tabs on top.
constexpr uint32_t kTabStyleBottom = 0x2;
constexpr uint32_t kTabStyleVertical = 0x80;  // left; with kTabStyleBottom, right
// The tab control's notification of a changed selection.
constexpr int32_t kTabNotifySelectionChanged = -551;
// The page message that starts a page; answered by the set itself, never by the page procedure.
constexpr uint32_t kTabPageMessageInit = 0x110;
constexpr intptr_t kTabPageInitResult = 0;

struct TabPageSet;

// The tab control the dialog shows; positions in the dialog's client coordinates.
struct TabControl {
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
  // The size of a tab (the first tab stands for all).
  int32_t itemWidth = 0, itemHeight = 0;
  int32_t selected = -1;
  std::vector<std::string> tabs;
  TabPageSet* userData = nullptr;
};

// A control of a page template: its id and text.
struct TabPageItemTemplate {
  int32_t id;
  const char* text;
};
struct TabPageTemplate {
  int32_t width, height;  // the page's client size
  std::vector<TabPageItemTemplate> items;
};

struct TabPageItem {
  int32_t id;
  std::string text;
};
// A page: a child view of the dialog.
struct TabPage {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool shown = false;
  std::vector<TabPageItem> items;
};

// Handles every message of every page except the start message.
using TabPageProcedure = intptr_t (*)(TabPage* page, uint32_t message, uintptr_t first, intptr_t second);

struct TabPageSet {
  TabControl* tabControl = nullptr;
  TabPage* currentPage = nullptr;
  int32_t currentIndex = -1;
  TabPage** pages = nullptr;
  const char* const* labels = nullptr;          // borrowed from the caller
  const TabPageTemplate* const* templates = nullptr;  // borrowed; ends with a null entry
  int32_t count = 0;
  TabPageProcedure pageProcedure = nullptr;
};

// Where a page of the given size goes in the tab control's display area.
struct TabPagePlacement {
  int32_t x, y, width, height;
};
TabPagePlacement PlaceTabPage(const TabControl& tabControl, int32_t pageWidth, int32_t pageHeight);

// Creates one page per template (before the null entry) with a tab each, and shows the selected one.
// False (reported, nothing made) when the selection is not below the count or memory runs out.
// Entry point for dialogs with tab pages: game's configuration dialog is one text window without tabs.
bool CreateTabPages(TabPageSet* set, TabControl* tabControl, const char* const* labels,
                    const TabPageTemplate* const* templates, int32_t selected, TabPageProcedure pageProcedure);
struct TabNotifyHeader {
  TabControl* from;
  int32_t code;
};
// 1 when it switched to the tab control's selection, else 0.
// Entry point for dialogs with tab pages: game's configuration dialog is one text window without tabs.
int32_t HandleTabNotify(const TabNotifyHeader& header);
void DestroyTabPages(TabPageSet* set);
// Null for an index outside the pages.
TabPage* GetTabPage(TabPageSet* set, int32_t index);
// Entry point for dialogs with tab pages: game's configuration dialog is one text window without tabs.
TabPageItem* GetTabPageItem(TabPageSet* set, int32_t index, int32_t controlId);
// The page dialog procedure: the start message gets the default answer, the others go to the
// current set's page procedure (0 without a current set).
intptr_t SendTabPageMessage(TabPage* page, uint32_t message, uintptr_t first, intptr_t second);
// The set being worked on; null before the first and after its DestroyTabPages.
// Entry point for tests' checks: the set being worked on; game has no reader.
TabPageSet* GetCurrentTabPageSet();
