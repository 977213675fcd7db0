/*
 * Builds one page per template for a tab control, centres it in the control's display area and
 * keeps one page of the set shown. The set and the control point at each other: CreateTabPages
 * stores the set in the control's userData, and PlacePage and HandleTabNotify find it there. A
 * selection change hides the set's current page and shows the one the control has selected. The
 * file-wide current set decides whose page procedure SendTabPageMessage calls, so working on
 * another set redirects later messages.
 */
#include "app/dialogs/tab_pages.h"

#include <new>

#include "foundation/reporting/report.h"

namespace {

TabPageSet* gCurrentSet = nullptr;

void ShowPage(TabPage* page, bool shown) {
  if (page != nullptr) page->shown = shown;
}

// The set is taken again from the tab control, as every page operation does.
void PlacePage(TabControl* tabControl, int32_t index) {
  TabPageSet* set = tabControl->userData;
  TabPage* page = set->pages[index];
  const TabPagePlacement placement = PlaceTabPage(*tabControl, page->width, page->height);
  page->x = placement.x;
  page->y = placement.y;
}

// Deletes the first count pages, then the array. A creation that fails at page j passes j, so just
// the pages already made are deleted.
void FreePages(TabPage** pages, int32_t count) {
  for (int32_t i = 0; i < count; ++i) delete pages[i];
  delete[] pages;
}

}  // namespace

// Cuts the tab strip and a margin off the control, then centres the page in the rest. With tabs on
// top, a control at 10,10 of 400 x 300 and tabs 20 high leave an area at 14,36 of 388 x 264; a 300
// x 200 page then goes to 58,68.
TabPagePlacement PlaceTabPage(const TabControl& tabControl, int32_t pageWidth, int32_t pageHeight) {
  int32_t x = tabControl.x, y = tabControl.y, width = tabControl.width, height = tabControl.height;
  const bool bottom = (tabControl.style & kTabStyleBottom) != 0;
  if ((tabControl.style & kTabStyleVertical) == 0) {
    x += 4;
    y += bottom ? 6 : tabControl.itemHeight + 6;
    width -= 12;
    height -= tabControl.itemHeight + 16;
  } else {
    x += bottom ? 4 : tabControl.itemWidth + 4;
    y += 6;
    width -= tabControl.itemWidth + 12;
    height -= 12;
  }
  // A page larger than the area keeps the area's top left corner and its own size; it is not
  // shrunk to fit.
  if (pageWidth < width) x += (width - pageWidth) / 2;
  if (pageHeight < height) y += (height - pageHeight) / 2;
  return {x, y, pageWidth, pageHeight};
}

bool CreateTabPages(TabPageSet* set, TabControl* tabControl, const char* const* labels,
                    const TabPageTemplate* const* templates, int32_t selected, TabPageProcedure pageProcedure) {
  if (set == nullptr || tabControl == nullptr || labels == nullptr || templates == nullptr) {
    ENGINE_ERROR("Tab pages need a set, a tab control, labels and templates");
    return false;
  }
  // The templates set the count, so labels must have at least as many entries; a null label
  // becomes an empty one.
  int32_t count = 0;
  while (templates[count] != nullptr) ++count;
  // Without templates the count is 0, so this test refuses every selection and no empty set is
  // made.
  if (selected < 0 || selected >= count) {
    ENGINE_ERROR("Tab page %d is selected, but there are %d pages", selected, count);
    return false;
  }
  TabPage** pages = new (std::nothrow) TabPage*[count]();
  if (pages == nullptr) {
    ENGINE_ERROR("Out of memory creating %d tab pages", count);
    return false;
  }
  for (int32_t j = 0; j < count; ++j) {
    pages[j] = new (std::nothrow) TabPage();
    if (pages[j] == nullptr) {
      FreePages(pages, j);
      ENGINE_ERROR("Out of memory creating %d tab pages", count);
      return false;
    }
  }
  // The set and the control change from here on, after the last allocation that is checked, so the
  // failures above leave both as they were. The links must stand before the loop, because
  // PlacePage reaches the pages through userData.
  gCurrentSet = set;
  tabControl->userData = set;
  set->tabControl = tabControl;
  set->labels = labels;
  set->templates = templates;
  set->pageProcedure = pageProcedure;
  set->count = count;
  set->pages = pages;
  tabControl->tabs.clear();
  for (int32_t j = 0; j < count; ++j) {
    tabControl->tabs.emplace_back(labels[j] != nullptr ? labels[j] : "");
    TabPage* page = pages[j];
    page->width = templates[j]->width;
    page->height = templates[j]->height;
    for (const TabPageItemTemplate& item : templates[j]->items) {
      page->items.push_back({item.id, item.text != nullptr ? item.text : ""});
    }
    SendTabPageMessage(page, kTabPageMessageInit, 0, 0);
    PlacePage(tabControl, j);
  }
  tabControl->selected = selected;
  ShowPage(pages[selected], true);
  set->currentIndex = selected;
  set->currentPage = pages[selected];
  return true;
}

int32_t HandleTabNotify(const TabNotifyHeader& header) {
  if (header.from == nullptr || header.from->userData == nullptr) return 0;
  TabPageSet* set = header.from->userData;
  gCurrentSet = set;
  if (header.code != kTabNotifySelectionChanged) return 0;
  const int32_t index = header.from->selected;
  // A control without a selection has -1 here; the page shown so far stays.
  if (index < 0 || index >= set->count) return 0;
  // Hiding goes first, so that selecting the current page again leaves it shown.
  ShowPage(set->currentPage, false);
  ShowPage(set->pages[index], true);
  set->currentIndex = index;
  set->currentPage = set->pages[index];
  return 1;
}

void DestroyTabPages(TabPageSet* set) {
  if (set == nullptr) return;
  gCurrentSet = set;
  if (set->pages != nullptr) FreePages(set->pages, set->count);
  // The count keeps its value; the null array is what makes GetTabPage refuse a destroyed set.
  set->pages = nullptr;
  set->currentPage = nullptr;
  // The control may name another set by now, and that link must stay.
  if (set->tabControl != nullptr && set->tabControl->userData == set) set->tabControl->userData = nullptr;
  // No page is left for the page procedure.
  gCurrentSet = nullptr;
}

TabPage* GetTabPage(TabPageSet* set, int32_t index) {
  if (set == nullptr || set->pages == nullptr || index < 0 || index >= set->count) return nullptr;
  gCurrentSet = set;
  return set->pages[index];
}

// Goes through GetTabPage, so a valid index also makes the set current. With duplicate ids the
// first item wins. The pointer leads into the page's vector and ends with a change of that vector
// or with the page.
TabPageItem* GetTabPageItem(TabPageSet* set, int32_t index, int32_t controlId) {
  TabPage* page = GetTabPage(set, index);
  if (page == nullptr) return nullptr;
  for (TabPageItem& item : page->items) {
    if (item.id == controlId) return &item;
  }
  return nullptr;
}

intptr_t SendTabPageMessage(TabPage* page, uint32_t message, uintptr_t first, intptr_t second) {
  if (message == kTabPageMessageInit) return kTabPageInitResult;
  if (gCurrentSet == nullptr || gCurrentSet->pageProcedure == nullptr) return 0;
  return gCurrentSet->pageProcedure(page, message, first, second);
}

TabPageSet* GetCurrentTabPageSet() { return gCurrentSet; }
