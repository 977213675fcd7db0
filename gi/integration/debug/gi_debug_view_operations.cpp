/*
 * Forwards the debug view's operations to the single view, first as free functions and then as the
 * engine manager's methods over them. The view is looked up again at each call, so no pointer to
 * it outlives its destruction. Changes to the view kind or the system show at a later camera
 * render, when the view compares its texture key.
 */
#include "gi/integration/debug/gi_debug_view_operations.h"

#include "gi/integration/debug/gi_debug_view.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_module.h"

// Without a view this returns before it touches the manager, so the systems then keep their
// buffers. ResetSystems below does reset them in that case.
void GiDebugViewRefresh() {
  GiDebugView* view = GetGiGlobalObject();
  if (view == nullptr) return;
  if (GiEngineManager* manager = IsGiModuleAvailable() ? GetGiManager() : nullptr) {
    manager->ReleaseAllSystemOutputBuffers();
    manager->MarkAllSystemsDirty();
  }
  view->Reset();
}

void GiDebugViewShow() {
  if (GiDebugView* view = GetGiGlobalObject()) {
    view->SetActive(true);
    view->paused = false;
  }
}

void GiDebugViewPause() {
  // Stops the timed stepping only: the view stays active and goes on drawing its target, and
  // selecting by hand still works.
  if (GiDebugView* view = GetGiGlobalObject()) view->paused = true;
}

void GiDebugViewHide() {
  if (GiDebugView* view = GetGiGlobalObject()) {
    view->SetActive(false);
    view->paused = false;
  }
}

bool GiDebugViewIsShown() { return HasGiGlobalObject() && GetGiGlobalObject()->active; }
bool GiDebugViewIsPaused() { return HasGiGlobalObject() && GetGiGlobalObject()->paused; }
// The 0 means that there is no view; a newly made view starts with kind 3.
int32_t GiDebugViewGetViewKind() { return HasGiGlobalObject() ? GetGiGlobalObject()->viewKind : 0; }

void GiDebugViewSetViewKind(int32_t kind) {
  if (GiDebugView* view = GetGiGlobalObject()) view->viewKind = kind;
}

void GiDebugViewSelectRelative(int32_t offset) {
  if (GiDebugView* view = GetGiGlobalObject()) view->SelectRelative(offset);
}

void GiDebugViewStepToNextSystem(int32_t count) {
  if (GiDebugView* view = GetGiGlobalObject()) view->StepToNextSystem(count);
}

// The manager publishes the view's operations on its interface, so script bindings below this
// library reach them; the view lives exactly as long as the module.
void GiEngineManager::ResetSystems() {
  // The systems are reset first, whether or not a view exists; the view then drops its texture, so
  // its next refresh builds from the reset systems.
  ReleaseAllSystemOutputBuffers();
  MarkAllSystemsDirty();
  if (GiDebugView* view = GetGiGlobalObject()) view->Reset();
}
void GiEngineManager::ShowDebugView() { GiDebugViewShow(); }
void GiEngineManager::PauseDebugView() { GiDebugViewPause(); }
void GiEngineManager::HideDebugView() { GiDebugViewHide(); }
bool GiEngineManager::IsDebugViewShown() { return GiDebugViewIsShown(); }
bool GiEngineManager::IsDebugViewPaused() { return GiDebugViewIsPaused(); }
int32_t GiEngineManager::GetDebugViewKind() { return GiDebugViewGetViewKind(); }
void GiEngineManager::SetDebugViewKind(int32_t kind) { GiDebugViewSetViewKind(kind); }
void GiEngineManager::SelectDebugViewRelative(int32_t offset) { GiDebugViewSelectRelative(offset); }
void GiEngineManager::StepDebugViewToNextSystem(int32_t count) { GiDebugViewStepToNextSystem(count); }
