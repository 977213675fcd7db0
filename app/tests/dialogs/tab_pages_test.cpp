// Tab pages: where a page goes in the display area for each tab position, centring with division
// toward zero, switching pages, and the page messages reaching the current set's procedure.
#include "app/dialogs/tab_pages.h"

#include <gtest/gtest.h>

#include "app/dialogs/dialog_placement.h"
#include "foundation/tests/report_capture.h"

namespace {

// Builds the same control for each style, so only the tab position changes the display area. Tabs
// on top move the area down by the item height, from 26 to 44; tabs on the left move it right by
// the item width, from 14 to 64.
TabControl Control(uint32_t style) {
  TabControl control;
  control.x = 10;
  control.y = 20;
  control.width = 300;
  control.height = 200;
  control.style = style;
  control.itemWidth = 50;
  control.itemHeight = 18;
  return control;
}

TEST(TabPages, PagesAreCentredInTheDisplayAreaOfEachTabPosition) {
  // The expected position is the area's corner plus half the spare room: for "top", (288 - 100) /
  // 2 = 94 and (166 - 60) / 2 = 53. Each dimension is judged by itself, so a page that is too wide
  // starts at the left edge but is still centred vertically.
  struct Case {
    const char* what;
    uint32_t style;
    int32_t pageWidth, pageHeight;
    TabPagePlacement expected;
  };
  // Display areas: top (14, 44, 288 x 166), bottom (14, 26, 288 x 166), left (64, 26, 238 x 188),
  // right (14, 26, 238 x 188).
  const Case cases[] = {
      {"top", 0, 100, 60, {14 + 94, 44 + 53, 100, 60}},
      {"bottom", kTabStyleBottom, 100, 60, {14 + 94, 26 + 53, 100, 60}},
      {"left", kTabStyleVertical, 100, 60, {64 + 69, 26 + 64, 100, 60}},
      {"right", kTabStyleVertical | kTabStyleBottom, 100, 60, {14 + 69, 26 + 64, 100, 60}},
      {"odd difference rounds down", 0, 101, 61, {14 + 93, 44 + 52, 101, 61}},
      {"exactly the area's size", 0, 288, 166, {14, 44, 288, 166}},
      {"larger than the area: its corner, its own size", 0, 500, 400, {14, 44, 500, 400}},
      {"wider only: centred vertically", kTabStyleVertical, 400, 100, {64, 26 + 44, 400, 100}},
      {"higher only: centred horizontally", kTabStyleBottom, 88, 300, {14 + 100, 26, 88, 300}},
  };
  for (const Case& c : cases) {
    const TabPagePlacement placed = PlaceTabPage(Control(c.style), c.pageWidth, c.pageHeight);
    EXPECT_EQ(placed.x, c.expected.x) << c.what;
    EXPECT_EQ(placed.y, c.expected.y) << c.what;
    EXPECT_EQ(placed.width, c.expected.width) << c.what;
    EXPECT_EQ(placed.height, c.expected.height) << c.what;
  }
}

TEST(DialogPlacement, CentringHalvesTowardZero) {
  struct Case {
    int32_t referenceX, referenceWidth, width, expected;
  };
  const Case cases[] = {
      {0, 1920, 640, 640},
      {100, 801, 400, 300},   // 401 / 2 = 200
      {100, 400, 401, 100},   // -1 / 2 = 0, not -1
      {100, 400, 405, 98},    // -5 / 2 = -2, not -3
      {-1920, 1920, 1000, -1460},
  };
  for (const Case& c : cases) {
    int32_t x = 0, y = 0;
    // The same numbers go in for both axes, so each case checks the horizontal and the vertical
    // result. In the last one, -1920 + (1920 - 1000) / 2 gives -1460.
    CenterRectOver(c.referenceX, c.referenceX, c.referenceWidth, c.referenceWidth, c.width, c.width, &x, &y);
    EXPECT_EQ(x, c.expected) << c.referenceX << " " << c.referenceWidth << " " << c.width;
    EXPECT_EQ(y, c.expected);
  }
}

struct ProcedureLog {
  TabPage* page = nullptr;
  uint32_t message = 0;
  int calls = 0;
};
// The page procedure is a plain function without a context of its own, so it records its calls in
// a global.
ProcedureLog gLog;
intptr_t RecordMessage(TabPage* page, uint32_t message, uintptr_t, intptr_t second) {
  gLog.page = page;
  gLog.message = message;
  ++gLog.calls;
  // Returning the argument plus one shows that the argument went in and the procedure's own answer
  // came back: 41 becomes 42.
  return second + 1;
}

TEST(TabPages, OnePageIsShownAtATimeAndItsMessagesReachThePageProcedure) {
  // The log outlives a single test, so it is reset before counting.
  gLog = {};
  const TabPageTemplate video{100, 60, {{1001, "Resolution"}, {1002, "Windowed"}}};
  const TabPageTemplate input{120, 80, {{2001, "Bindings"}}};
  // The null entry ends the list, and the set counts two pages from it.
  const TabPageTemplate* templates[] = {&video, &input, nullptr};
  const char* labels[] = {"Graphics", "Input"};
  TabControl control = Control(0);
  TabPageSet set;
  // The 1 is the page to start on, an index from zero, so "Input" is shown first.
  ASSERT_TRUE(CreateTabPages(&set, &control, labels, templates, 1, &RecordMessage));
  EXPECT_EQ(gLog.calls, 0);  // the start message is answered by the set
  EXPECT_EQ(GetCurrentTabPageSet(), &set);
  EXPECT_EQ(control.userData, &set);
  EXPECT_EQ(control.tabs, (std::vector<std::string>{"Graphics", "Input"}));
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.currentIndex, 1);
  EXPECT_EQ(set.currentPage, GetTabPage(&set, 1));
  EXPECT_FALSE(GetTabPage(&set, 0)->shown);
  EXPECT_TRUE(GetTabPage(&set, 1)->shown);
  // The page is 120 wide in an area of 288, which leaves (288 - 120) / 2 = 84 on each side.
  EXPECT_EQ(GetTabPage(&set, 1)->x, 14 + 84);
  EXPECT_EQ(GetTabPage(&set, 2), nullptr);
  ASSERT_NE(GetTabPageItem(&set, 0, 1002), nullptr);
  EXPECT_EQ(GetTabPageItem(&set, 0, 1002)->text, "Windowed");
  // Items are looked up within one page: 1002 exists, but on page 0.
  EXPECT_EQ(GetTabPageItem(&set, 1, 1002), nullptr);

  // Other notifications change nothing; a selection change switches the shown page.
  control.selected = 0;
  EXPECT_EQ(HandleTabNotify({&control, -552}), 0);
  EXPECT_EQ(set.currentIndex, 1);
  EXPECT_EQ(HandleTabNotify({&control, kTabNotifySelectionChanged}), 1);
  EXPECT_EQ(set.currentIndex, 0);
  EXPECT_TRUE(GetTabPage(&set, 0)->shown);
  EXPECT_FALSE(GetTabPage(&set, 1)->shown);

  // The set answers the init message itself. Had it reached the procedure, the result would be 42.
  EXPECT_EQ(SendTabPageMessage(set.currentPage, kTabPageMessageInit, 0, 41), kTabPageInitResult);
  EXPECT_EQ(SendTabPageMessage(set.currentPage, 0x111, 0, 41), 42);
  EXPECT_EQ(gLog.page, GetTabPage(&set, 0));
  EXPECT_EQ(gLog.message, 0x111u);

  DestroyTabPages(&set);
  EXPECT_EQ(set.pages, nullptr);
  EXPECT_EQ(GetTabPage(&set, 0), nullptr);
  EXPECT_EQ(GetCurrentTabPageSet(), nullptr);
  // With no current set left, even a selection change that was handled before is ignored.
  EXPECT_EQ(HandleTabNotify({&control, kTabNotifySelectionChanged}), 0);
}

TEST(TabPages, ASelectionPastThePagesIsRefused) {
  const TabPageTemplate page{10, 10, {}};
  const TabPageTemplate* templates[] = {&page, nullptr};
  const char* labels[] = {"Only"};
  TabControl control = Control(0);
  TabPageSet set;
  ReportCapture capture;
  // There is one page, index 0, so starting on 1 is refused and reported once.
  EXPECT_FALSE(CreateTabPages(&set, &control, labels, templates, 1, &RecordMessage));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(set.pages, nullptr);
  // The set is a local variable, so a control that kept a pointer to it after the refusal would
  // outlast what it points to.
  EXPECT_EQ(control.userData, nullptr);
}

}  // namespace
