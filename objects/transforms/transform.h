// TransformComponent (class id 4): an Entity's place in space and in the scene tree. A local
// position, rotation and scale relative to the parent transform, the ordered child transforms, the
// parent, and the link that makes a parentless transform one of its scene's roots. While the tree's
// TransformHierarchy exists, the live local pose is the transform's node there; the pose fields of
// the object are the serialised form, refreshed from the node before the object is written.
//
// The operations are spread over: transform.cpp (class, lifecycle, local pose, tree queries, the
// storage-managing operations), transform_change_tracking.cpp (change reports), transform_world_space.cpp
// (world-space queries and setters), transform_reparenting.cpp (SetParent, sibling order, detaching
// for destruction) and transform_path_lookup.cpp (paths, names, subtree messages).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "objects/entities/component.h"
#include "objects/scenes/scene_registry.h"
#include "objects/transforms/transform_change_tracking.h"
#include "objects/transforms/transform_hierarchy.h"

class Entity;
struct MessageDescriptor;
struct MessagePayload;

// Flags of SetParent.
constexpr uint32_t kSetParentKeepWorldPose = 0x1;
constexpr uint32_t kSetParentLinksOnly = 0x8;  // parent pointer, children arrays and scene links only

// The bit a transform adds to its Entity's combined component flags when some component of the
// Entity handles TransformChangedMessage.
constexpr uint32_t kComponentFlagTransformChangedHandled = 0x8;

// Sibling index that puts a transform last.
constexpr int32_t kSiblingIndexLast = 0x7FFFFFFF;

// Mode of DetachFromParentForDestroy that also takes the subtree out of the hierarchy.
constexpr int32_t kDetachNodesForDestroy = 1;

// Defaults of ResetToDefaults and the rotation thresholds of the setters and of CheckConsistency.
constexpr Float3 kDefaultLocalPosition = {0.0f, 0.0f, 0.0f};
constexpr Float3 kDefaultLocalScale = {1.0f, 1.0f, 1.0f};
constexpr float kRotationUnitValue = 1.0f;
// Squared quaternion lengths at or below this give the identity in the setters.
constexpr float kRotationNormalizeThreshold = 1e-30f;
// Loaded rotations shorter than this become the identity.
constexpr double kLoadedRotationLengthThreshold = 1e-6;

// How transforms find scenes for root-list bookkeeping. The scene registry installs its answers;
// until then, and after null is installed, new roots join the registry's active scene (when there is
// a registry) and no completing scene is known.
struct TransformSceneQueries {
  // Top of the completing-scene stack; null when it is empty or its top entry is null.
  SceneRecord* (*getCompletingScene)();
  SceneRecord* (*getActiveScene)();
};
void SetTransformSceneQueries(const TransformSceneQueries* queries);
const TransformSceneQueries& GetTransformSceneQueries();

struct TransformHierarchyNode {
  TransformHierarchy* hierarchy;
  int32_t nodeIndex;
};

class TransformComponent : public Component {
 public:
  TransformComponent(MemoryTag memoryTag, int32_t creationMode);
  ~TransformComponent() override;

  // Allocates with alignment 16 under memoryTag and constructs; null when memory runs out.
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // Class callbacks: the change dispatch with the has-changed system, and the tree access of the
  // activation pass.
  static void StaticInit();
  static void StaticCleanup();

  // Object operations.
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void ResetToDefaults() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  uint32_t GetComponentFlags() const override;
  void OnComponentFlagsChanged(uint32_t combinedFlags) override;
  // Rotation, position, scale, then (not in in-memory copies) the children and the parent, after the
  // owner. Readers fill the fields and links only; CheckConsistency and CompleteSetup build the tree.
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Serialised pose fields (stale while a hierarchy exists; see SyncFieldsFromNode).
  const Quat& GetSerializedRotation() const { return localRotation_; }
  const Float3& GetSerializedPosition() const { return localPosition_; }
  const Float3& GetSerializedScale() const { return localScale_; }
  void SetSerializedPose(const Float3& position, const Quat& rotation, const Float3& scale);
  // Position, rotation and scale from the node into the fields.
  void SyncFieldsFromNode();

  // Storage.
  TransformHierarchy* GetHierarchy() const { return hierarchy_; }
  int32_t GetNodeIndex() const { return nodeIndex_; }
  TransformHierarchyNode GetHierarchyNode() const { return {hierarchy_, nodeIndex_}; }
  // Builds the tree's storage when the transform has none; false (reported) when there is no memory
  // for it. Without storage the local pose lives in the serialised fields: the local getters and
  // setters use them, and every other operation reports and does nothing (or answers as if the
  // transform were a root with its local pose).
  bool EnsureHierarchy();
  bool HasHierarchy() const;
  void AssignNodesRecursive(TransformHierarchy* h, int32_t* position, int32_t parentIndex);
  uint32_t CountSubtree() const;
  int32_t GetLastDescendantIndex() const;
  // Reallocates and compacts the tree's storage. A capacity below the node count is raised to it
  // with a warning. False (reported, the storage unchanged) when there is no memory for the new one.
  bool SetHierarchyCapacity(uint32_t newCapacity);
  // Room for extra more nodes, growing to twice what is needed; false as SetHierarchyCapacity.
  bool EnsureHierarchyCapacity(uint32_t extra);
  uint32_t GetHierarchyCapacity() const { return hierarchy_ != nullptr ? hierarchy_->capacity : 0; }
  uint32_t GetHierarchyCount() const { return hierarchy_ != nullptr ? hierarchy_->subtreeSizes[0] : 0; }
  // Writes every node's pose back into its transform's fields and frees the storage.
  void ReleaseHierarchy();

  // Local pose (the node's while there is storage, else the serialised fields).
  Float3 GetLocalPosition() const;
  Quat GetLocalRotation() const;
  Float3 GetLocalScale() const;
  void SetLocalPosition(const Float3& position);
  void SetLocalRotation(const Quat& rotation);
  void SetLocalScale(const Float3& scale);
  void SetLocalPose(const Float3& position, const Quat& rotation, const Float3& scale);
  // The local rotation as three angles for a rotation order 0..5 (transform_euler_angles.cpp).
  Float3 GetLocalEulerAngles(int32_t order) const;
  void SetLocalEulerAngles(const Float3& angles, int32_t order);
  // Record change flags and mark change systems without a message; DispatchPendingChanges reports.
  void SetLocalPositionQuiet(const Float4& position);
  void SetLocalRotationQuiet(const Quat& rotation);
  void SetLocalScaleQuiet(const Float4& scale);

  // Change reports (transform_change_tracking.cpp).
  void NotifyChanged(TransformChangeFlags flags);
  void NotifyHierarchyChanged(TransformChangeFlags flags);
  void DispatchPendingChanges();
  bool GetHasChanged() const;
  void SetHasChanged(bool value);

  // World space (transform_world_space.cpp).
  Float3 GetWorldPosition() const;
  Quat GetWorldRotation() const;
  void GetWorldPositionAndRotation(Float3* position, Quat* rotation) const;
  Matrix33 GetWorldRotationScaleMatrix() const;
  Float3 GetWorldScaleDiagonal() const;
  // The scale along the transform's own axes (each local scale times its parents', sign kept); under
  // rotation it differs from the world-axis diagonal.
  Float3 GetApproximateWorldScale() const;
  Matrix44 GetLocalToWorldMatrix() const;
  Matrix44 GetLocalToWorldMatrixB() const;
  Matrix44 GetWorldToLocalMatrix() const;
  Matrix44 GetLocalToWorldMatrixNoScale() const;
  Matrix44 GetWorldToLocalMatrixNoScale() const;
  Float3 TransformPointToWorld(const Float3& point) const;
  Float3 TransformVectorToWorld(const Float3& vector) const;
  Float3 TransformPointToLocal(const Float3& point) const;
  Float3 TransformVectorToLocal(const Float3& vector) const;
  Float3 RotateDirectionToWorld(const Float3& direction) const;
  Float3 RotateDirectionToLocal(const Float3& direction) const;
  uint32_t GetWorldTransformType() const;
  // The world position at which localPoint lands on target.
  Float3 ComputeWorldPositionPlacingLocalPoint(const Float3& target, const Float3& localPoint) const;
  void SetWorldPosition(const Float3& position);
  void SetWorldPositionWithoutNotify(const Float3& position);
  void SetWorldRotation(const Quat& rotation);
  void SetWorldRotationWithoutNotify(const Quat& rotation);
  void SetWorldPositionAndRotation(const Float3& position, const Quat& rotation);
  bool SetWorldPositionAndRotationWithoutNotify(const Float3& position, const Quat& rotation);
  void SetWorldPositionFromOffset(const Float3& target, const Float3& localPoint);
  // Angles in radians. The axis is in the parent's space, or in world space.
  void RotateInParentSpace(const Float3& axis, float angle);
  void RotateInWorldSpace(const Float3& axis, float angle);

  // Re-parenting and sibling order (transform_reparenting.cpp). SetParent returns whether the
  // transform ends up with newParent as its parent. Memory the move needs (storage for either tree,
  // the grown target tree, the new tree of a transform that becomes a root, the parent's child list)
  // is obtained before anything changes: without it the move is refused whole and reported.
  bool SetParent(TransformComponent* newParent, uint32_t flags);
  void SetSiblingIndex(int32_t index, bool notify);
  void DetachFromParentForDestroy(int32_t mode);
  // Whether an Entity of this transform's subtree is in an activation or deactivation pass. Destroying
  // the subtree must then be refused as a whole (or deferred): the pass still walks those Entities.
  bool IsSubtreeInActivationPass() const;

  // Path lookup and subtree traversal (transform_path_lookup.cpp).
  TransformComponent* FindChildByPath(const char* path, bool activeOnly);
  TransformComponent* FindDescendantByName(const char* name);
  CoreString BuildPath(const TransformComponent* stopAt) const;
  void SendMessageToSubtree(const MessageDescriptor& message, const MessagePayload& data);
  void SendMessageToSubtree(const MessageDescriptor& message);

  // Tree queries.
  TransformComponent* GetParent() const { return parent_; }
  size_t GetChildCount() const { return children_.size; }
  TransformComponent* GetChild(size_t index) const { return children_[index]; }
  DynamicArray<TransformComponent*>& GetChildren() { return children_; }
  const DynamicArray<TransformComponent*>& GetChildren() const { return children_; }
  // Pointer fields set as given, for loaders and repairs; nothing else changes.
  void SetParentPointer(TransformComponent* parent) { parent_ = parent; }
  TransformComponent* GetRoot();
  bool IsChildOf(const TransformComponent* other) const;
  int32_t GetDepth() const;
  size_t GetSiblingIndex() const;
  size_t FindChildEntry(const TransformComponent* child) const;
  SceneRecord* GetScene() const;
  bool IsSceneRootCandidate() const;
  SceneRootLink* GetSceneRootLink() { return &sceneNode_.link; }
  bool IsLinkedAsSceneRoot() const { return sceneNode_.link.next != nullptr; }
  static TransformComponent* FromSceneRootLink(SceneRootLink* link);

  static TypeInfo typeInfo;

 protected:
  // The derived layout transform (class 224) saves and restores its layout state around a
  // re-parenting that keeps the world pose.
  virtual void CaptureLayoutStateForReparent() {}
  virtual void RestoreLayoutStateAfterReparent() {}

 private:
  friend struct TransformHierarchy;

  // Cuts a loop of parent links reached from this transform (a damaged parent reference that makes
  // a transform its own ancestor): the transform of the loop found becomes a root, reported.
  void BreakParentLoop();
  // Loaded data: this transform names an owner that does not list it but lists another transform;
  // the listed one stays the Entity's and this one loses its owner (reported).
  void DetachFromOwnerWithOtherTransform();

  // A root-list node: the links, and the transform that owns them.
  struct SceneRootNode {
    SceneRootLink link;
    TransformComponent* owner;
  };

  void LinkAsSceneRootAfterSetup();
  // newTree: the exactly sized storage of a transform that becomes a root (made by the caller).
  void MoveNodesForReparent(TransformComponent* oldParent, TransformComponent* newParent, int32_t insertAfter,
                            TransformHierarchy* newTree);
  // EnsureHierarchy for the world-space setters, reported when it fails.
  bool HasStorageForWorldChange();

  TransformHierarchy* hierarchy_;
  int32_t nodeIndex_;
  Quat localRotation_;
  Float3 localPosition_;
  Float3 localScale_;
  DynamicArray<TransformComponent*> children_;
  TransformComponent* parent_;
  SceneRootNode sceneNode_;
};

// The transform of an Entity, or null (requires the TransformComponent class to be registered as
// class 4).
TransformComponent* GetTransformOfEntity(const Entity* entity);

// The error of an operation that a transform without storage (no memory for it) cannot do as asked.
void ReportTransformWithoutStorage(const TransformComponent& transform, const char* consequence);

// Builds the hierarchy of the whole tree of transform (from its root), exactly sized. False when there
// is no memory for it (reported); the tree keeps what it had.
bool BuildTransformHierarchy(TransformComponent* transform);

