// The GI debug view's operations for the script bindings. Each does nothing without a view; the
// getters then answer 0 or false.
#pragma once

#include <cstdint>

// Frees every system's output buffers and marks every system dirty (when the GI module runs),
// then drops the view's texture.
void GiDebugViewRefresh();
void GiDebugViewShow();
void GiDebugViewPause();
void GiDebugViewHide();
bool GiDebugViewIsShown();
bool GiDebugViewIsPaused();
int32_t GiDebugViewGetViewKind();
void GiDebugViewSetViewKind(int32_t kind);
void GiDebugViewSelectRelative(int32_t offset);
void GiDebugViewStepToNextSystem(int32_t count);
