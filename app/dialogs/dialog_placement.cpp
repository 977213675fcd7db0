/*
 * Works out the corner that centres a window over its parent or the desktop, and moves the window
 * there at its present size.
 */
#include "app/dialogs/dialog_placement.h"

// A 480 x 120 window over a 1920 x 1080 desktop at 0, 0 gets the corner 720, 480.
void CenterRectOver(int32_t referenceX, int32_t referenceY, int32_t referenceWidth, int32_t referenceHeight,
                    int32_t width, int32_t height, int32_t* x, int32_t* y) {
  *x = referenceX + (referenceWidth - width) / 2;
  *y = referenceY + (referenceHeight - height) / 2;
}

bool CenterWindow(OsWindow window) {
  int32_t x = 0, y = 0, width = 0, height = 0;
  if (!GetOsWindowRect(window, &x, &y, &width, &height)) return false;
  int32_t referenceX = 0, referenceY = 0, referenceWidth = 0, referenceHeight = 0;
  const OsWindow parent = GetOsWindowParent(window);
  if (parent != 0) {
    if (!GetOsWindowRect(parent, &referenceX, &referenceY, &referenceWidth, &referenceHeight)) return false;
    // A child window is placed in its parent's coordinates.
    referenceX = referenceY = 0;
  } else if (!GetOsDesktopRect(&referenceX, &referenceY, &referenceWidth, &referenceHeight)) {
    return false;
  }
  // The window's old corner in x and y is replaced here, while width and height pass on unchanged.
  CenterRectOver(referenceX, referenceY, referenceWidth, referenceHeight, width, height, &x, &y);
  return MoveResizeOsWindow(window, x, y, width, height);
}
