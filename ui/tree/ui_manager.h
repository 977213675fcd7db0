// UiManager: the module-wide registry of UI roots. It lists the roots that draw on their own (top
// roots and nested roots that override sorting) in drawing order, and per root the geometry
// renderers that changed since the root was last updated. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class Camera;
class UiRoot;
class UiGeometryRenderer;

constexpr MemoryTag kMemoryTagUiManager = 52;

class UiManager {
 public:
  UiManager();
  ~UiManager();
  UiManager(const UiManager&) = delete;
  UiManager& operator=(const UiManager&) = delete;

  // Nothing when listed. An overlay root goes before the first listed root whose effective sorting
  // order is greater than its own; any other root goes last. False (reported) without room.
  bool AddRoot(UiRoot* root);
  // Takes the root out of the list and drops its dirty set.
  void RemoveRoot(UiRoot* root);
  void SortRoots();
  // a draws first: by effective render mode (overlay, camera, world); two overlay roots by sorting
  // order, two camera roots by plane distance (farther first); then, and for ties, by object id.
  static bool CompareRoots(const UiRoot* a, const UiRoot* b);
  // Collection flag on every listed root and, recursively, on their child roots.
  void MarkAllHierarchiesDirty();
  // Nothing for a null root or an element whose object is not effectively active.
  // True when the element is in the root's set afterwards (false without a root, for an inactive
  // element, or when memory fails).
  bool AddDirtyElement(UiRoot* root, UiGeometryRenderer* element);
  void RemoveDirtyElement(UiRoot* root, UiGeometryRenderer* element);
  void ForgetRoot(UiRoot* root);
  // Every element of the root's set writes its changes into its items, in address order; the set
  // is then empty.
  void ProcessDirtyElements(UiRoot* root);
  // The root's position in the list, or the number of roots when it is not listed.
  int32_t IndexOfRoot(const UiRoot* root) const;

  // Frame entries (ui_manager_frame.cpp), installed by InstallUiFrameEntries.
  static void DriveRootRects();
  static void PlaceCameraRoots();
  static void UpdateRoots();
  // PlaceCameraRoots then UpdateRoots: the entry of the pre-render slot and of on-demand renders.
  static void RunPreRenderEntry();
  // List 1: the cameras that draw to a display; list 2: those with a target texture.
  static void AddRenderablesForCameraList(int32_t list);
  static void AddRenderablesForCamera(Camera& camera);
  static void DrawOverlayRoots(int32_t display);

  const DynamicArray<UiRoot*>& GetRoots() const { return roots_; }
  bool IsDirty(const UiRoot* root, const UiGeometryRenderer* element) const;
  size_t GetDirtyCount(const UiRoot* root) const;

 private:
  struct DirtySet {
    UiRoot* root;
    DynamicArray<UiGeometryRenderer*> elements;  // ascending by address
  };
  // Position of root's set, or where it would go.
  size_t FindSet(const UiRoot* root) const;

  DynamicArray<UiRoot*> roots_;
  DynamicArray<DirtySet> dirtySets_;  // ascending by root address
};

// The manager, null before the UI root class is initialised and after its cleanup.
UiManager* GetUiManager();
bool CreateUiManager();
void DestroyUiManager();

// The manager's frame entries: rectangles in slots 22 and 66, the pre-render entry in slot 67, the
// camera entries through extension hooks 3 and 2 (slot 80), the overlays through extension hook 4
// after each display's cameras, the on-demand camera render's callback list, and the factory of the
// camera renderables.
void InstallUiFrameEntries();
void RemoveUiFrameEntries();
// The managed pre-render event, called first by UpdateRoots; until the script side installs one
// nothing is called.
using UiManagedPreRenderCall = void (*)();
void SetUiManagedPreRenderCall(UiManagedPreRenderCall call);
