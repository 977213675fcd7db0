// UiRoot (class 223): turns an object and everything below it in the transform hierarchy into one
// drawable UI tree. Geometry renderers below it register with the nearest enabled root above them;
// the root collects those registrations into render items in hierarchy order and builds sorted
// records from them on the job system when something changed. Roots nest: a nested root inherits
// the top root's render mode, camera, scale and sorting unless it overrides sorting, and its whole
// tree is one placeholder position inside its parent's order. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "foundation/text/flex_string.h"
#include "objects/core/load_activation_queue.h"
#include "objects/entities/enableable_component.h"
#include "objects/transforms/transform_change_tracking.h"
#include "ui/tree/ui_batch_output.h"
#include "ui/tree/ui_render_data.h"

constexpr ClassId kClassIdUiGeometryRenderer = 222;
// kClassIdUiRoot (223) is the object model's: the load queue activates roots in their own pass.
constexpr ClassId kClassIdUiRectTransform = 224;

constexpr int32_t kUiRenderModeScreenOverlay = 0;
constexpr int32_t kUiRenderModeCamera = 1;
constexpr int32_t kUiRenderModeWorld = 2;

// Left to us: the smallest scale factor, the default plane distance (also the default reference
// scale), the project's depth-grid fraction and the not-yet-placed placeholder order.
constexpr float kUiMinScaleFactor = 1e-4f;
constexpr float kUiDefaultPlaneDistance = 100.0f;
constexpr float kUiDefaultDepthGridFraction = 0.01f;
constexpr float kUiPlaceholderNotPlaced = -1.0f;
// The minimum cell of a root without a rectangle transform.
constexpr int32_t kUiDefaultMinimumCellSize = 120;
// Layout constants left to us: the overlay's z tolerance, the anchor a driven root's rectangle
// hangs from, the view height of an orthographic camera per unit of its size, and the projective
// divide's tolerance.
constexpr float kUiDepthEpsilon = 1e-5f;
constexpr Float2 kUiRootAnchor = {0.0f, 0.0f};
constexpr float kUiOrthographicHeightFactor = 2.0f;
constexpr float kUiProjectiveEpsilon = 1e-7f;

// Activation mode bits UiRoot::Activate reads.
constexpr int32_t kUiActivateDriveMask = 0x1 | 0x4;
constexpr int32_t kUiActivateLayerMask = 0x1 | 0x4 | 0x8;
constexpr int32_t kUiActivateApplyStored = 0x10;

// The built-in shaders of the two UI materials and the materials' names.
constexpr const char* kUiElementShaderName = "Ui/Element";          // 10 characters
constexpr const char* kUiElementTextShaderName = "Ui/ElementText";  // 14 characters
constexpr const char* kUiElementMaterialName = "Ui Element";
constexpr const char* kUiElementTextMaterialName = "Ui Element Text";

class Camera;
class LayoutRectComponent;
class Material;
class TransformComponent;
class UiRoot;

// Told when a root discards its render data; a listener links itself into the root's list.
class UiRootListener {
 public:
  virtual ~UiRootListener() = default;
  virtual void OnRenderDataDiscarded(UiRoot& root) = 0;
};
struct UiRootListenerNode {
  UiRootListenerNode* previous;
  UiRootListenerNode* next;
  UiRootListener* object;
};

class UiRoot : public EnableableComponent {
 public:
  static constexpr int16_t kTransferVersion = 2;

  UiRoot(MemoryTag memoryTag, int32_t creationMode);
  ~UiRoot() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // The class callbacks: the message handlers, the manager and the lost-resources callback.
  static void StaticInit();
  static void StaticCleanup();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void CleanupBeforeDestroy() override;
  void ResetToDefaults() override;
  // The object's activate operation (UiRoot::Activate) and check operation (UiRoot::Validate).
  void CompleteSetup(int32_t mode) override { Activate(mode); }
  void CheckConsistency() override { Validate(); }
  void BecameActive() override;
  void BecameInactive() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Activate(int32_t mode);
  void Validate();

  // Properties. Those of the top root are read and written on it whatever root they are asked on.
  // The effective render mode: a camera root whose camera does not resolve counts as overlay.
  int32_t GetRenderMode() const;
  void SetRenderMode(int32_t mode);
  GlobalObjectId GetCamera() const;
  void SetCamera(GlobalObjectId camera);
  float GetScaleFactor() const;
  void SetScaleFactor(float value);
  float GetReferenceScale() const;
  void SetReferenceScale(float value);
  float GetPlaneDistance() const { return planeDistance_; }
  void SetPlaneDistance(float value);
  bool IsPixelPerfect() const;
  void SetPixelPerfect(bool value);
  bool GetOverridePixelPerfect() const { return overridePixelPerfect_ != 0; }
  void SetOverridePixelPerfect(bool value) { overridePixelPerfect_ = value ? 1 : 0; }
  // Of the sorting root.
  int32_t GetSortingLayerId() const;
  int32_t GetSortingOrder() const;
  void SetSortingLayerId(int32_t id);
  void SetSortingLayerName(const char* name);
  FlexString GetSortingLayerName() const;
  void SetSortingOrder(int16_t order);
  bool GetOverrideSorting() const { return overrideSorting_ != 0; }
  void SetOverrideSorting(bool value);
  int32_t GetTargetDisplay() const;
  void SetTargetDisplay(int32_t display);
  float GetDepthGridFraction() const;
  void SetDepthGridFraction(float value);
  bool GetStoredOptionFlag() const { return storedOptionFlag_ != 0; }
  void SetStoredOptionFlag(bool value) { storedOptionFlag_ = value ? 1 : 0; }
  int16_t GetSortingLayerValue() const { return sortingLayerValue_; }

  UiRoot* GetParentRoot() const { return parent_; }
  UiRoot* GetTopRoot();
  const UiRoot* GetTopRoot() const;
  UiRoot* GetSortingRoot();
  const UiRoot* GetSortingRoot() const;
  const DynamicArray<UiRoot*>& GetChildRoots() const { return childRoots_; }
  float GetPlaceholderOrder() const { return placeholderOrder_; }
  UiRenderData& GetRenderData() { return renderData_; }
  const UiRenderData& GetRenderData() const { return renderData_; }
  UiBatchOutput& GetBatchOutput() { return batchOutput_; }
  TransformComponent* GetTransform() const;
  LayoutRectComponent* GetRectTransform() const;

  // Nesting.
  void FindParentRoot();
  void AddChildRoot(UiRoot* child);
  void RemoveChildRoot(UiRoot* child);
  void MarkBoundsDirty();
  void ApplyOverrideSorting();
  // Every geometry renderer of the root's subtree rechecks at its next transform message; the walk
  // does not enter objects that carry another root.
  void MarkElementsForRecheck();

  // Message handlers.
  void OnTransformChanged(TransformChangeFlags flags);
  void OnRootChanged();
  static void OnGraphicsResourcesLost();
  void ReleaseGpuData();
  // Entry point for callers outside the engine: nothing in game calls it.
  void DiscardRenderData();
  void AddListener(UiRootListenerNode& node);
  void RemoveListener(UiRootListenerNode& node);

  // Collection and the frame (ui_root_collection.cpp).
  void CollectElements(TransformComponent* node, int32_t& counter);
  void RebuildHierarchy();
  static bool CompareChildRoots(const UiRoot* a, const UiRoot* b);
  int32_t AssignDrawOrder(int32_t counter);
  void UpdateForFrame(bool driveRect);
  const MinMaxBox& ComputeBounds();
  const MinMaxBox& GetSortingBounds();

  // Layout (ui_root_layout.cpp).
  // A top overlay or camera root's rectangle covers its display, or its camera's view at the plane
  // distance, scaled by the scale factor; child roots follow.
  void DriveRectTransform(bool placeCamera);
  // A top camera root moves before its camera (never after a camera below it); true when it moved,
  // with the change bits added to flags for the caller's notice.
  bool PlaceBeforeCamera(TransformChangeFlags& flags);
  FloatRect GetPixelRect() const;
  // A monitor's size for 0 < display < the monitor count, else the current screen's.
  static Float2 GetDisplaySize(int32_t display);
  float GetGroupAlpha() const;
  int32_t GetMinimumCellSize() const;
  Matrix44 GetTopWorldToLocal() const;
  Matrix44 GetTopLocalToWorld() const;

  // Drawing (ui_root_drawing.cpp); each waits for the root's batch job and upload first.
  // The groups of the root as one-frame renderables of camera; nested roots take their placeholders'
  // places. Without force a camera that is not active and enabled gets none.
  void AddCameraRenderables(Camera& camera, int32_t& counter, bool force);
  void AddGroupRenderable(const UiBatchGroup& group, const Matrix44& matrix, int32_t layer, Camera& camera,
                          int32_t sequence);
  // Draws every group over the root's display now, nested roots in their placeholders' places.
  void DrawOverlay();
  void DrawGroupNow(const UiBatchGroup& group, DeviceBuffer* vertexBuffer, DeviceBuffer* indexBuffer);
  // One pass of a group: each batch's sheet, then its draw, with the pass's channels.
  void DrawGroupBatches(const UiBatchGroup& group, DeviceBuffer* vertexBuffer, DeviceBuffer* indexBuffer,
                        uint32_t channels);
  // The projection over the target display times the top root's local-to-world matrix.
  const Matrix44& GetOverlayMatrix();

  // The built-in materials, made on first use and kept until the class is cleaned up (ui_root_materials.cpp).
  static Material* GetDefaultMaterial();
  static Material* GetDefaultTextMaterial();
  static void ReleaseDefaultMaterials();

  // The root's own world-to-local matrix when it is the top root, else the top root's.
  void RecomputeMatrix();
  static TypeInfo typeInfo;

 private:
  // Notifies the properties change to the transform subtree of this root.
  void NotifyPropertiesChanged();
  bool IsUsableAsParent() const;
  void RecomputeSortingLayerValue();
  bool IsListedByManager() const { return parent_ == nullptr || overrideSorting_ != 0; }

  int32_t renderMode_;
  GlobalObjectId camera_;
  Matrix44 overlayMatrix_;
  UiRenderData renderData_;
  UiBatchOutput batchOutput_;
  UiRoot* parent_;
  float placeholderOrder_;
  float scaleFactor_;
  float referenceScale_;
  uint8_t pixelPerfect_;
  uint8_t overridePixelPerfect_;
  uint8_t storedOptionFlag_;
  float planeDistance_;
  int32_t sortingLayerId_;
  int16_t sortingOrder_;
  int8_t targetDisplay_;
  uint8_t overrideSorting_;
  MinMaxBox bounds_;
  uint8_t boundsDirty_;
  float depthGridFraction_;
  float appliedPlaneDistance_;
  uint8_t appliedPixelPerfect_;
  uint8_t appliedOverrideSorting_;
  float appliedDepthGridFraction_;
  int16_t sortingLayerValue_;
  DynamicArray<UiRoot*> childRoots_;
  UiRootListenerNode listeners_;  // sentinel of the listener ring
};

// The product of the alpha groups from `from` up to `stop` (exclusive; null walks to the top),
// times start.
float ComputeGroupAlpha(TransformComponent* from, TransformComponent* stop, float start);

// Pixel snapping: a point (or a rectangle's corners) of an element moved to the nearest pixel of the
// highest snapping root; unchanged unless the root snaps, is not a world root and has a scale factor.
Float2 ComputeRectScreenPoint(const Float2& point, const TransformComponent* element, const UiRoot* root);
FloatRect ComputeSnappedRect(LayoutRectComponent* rt, const UiRoot* root);
// Whether the screen point falls in the rectangle: the camera's ray against its two triangles, or
// without a camera the point against the quad in world x and y.
bool RectContainsScreenPoint(const Float2& point, LayoutRectComponent* rt, Camera* camera);
// 0 inside the quad (crossing test), else the distance to its nearest edge.
float QuadPointDistance(const Float2 quad[4], const Float2& point);
float DistancePointToSegment(const Float2& p, const Float2& a, const Float2& b);

// The nearest root at or above the object (the entity's own first), null when none.
UiRoot* FindRootInParents(Entity* entity);

void RegisterUiRootClass();
