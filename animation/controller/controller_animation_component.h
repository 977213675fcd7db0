// ControllerAnimationComponent (class 95): the component that animates an entity. It holds a
// controller asset and a skeleton asset; while bound it owns a controller node made from the
// controller, the rig records made from the skeleton (or a default rig without skeleton) and the
// bound values that carry the evaluated values to the entity's transforms and properties. Its graph
// output is registered with the stage scheduler, which calls the update and the write pass once per
// frame (or per fixed step) with every component of the class; the per-component work of each pass
// runs as one parallel job group. Main thread, except the jobs, which touch only their component.
#pragma once

#include <cstdint>

#include "animation/bindings/bound_value_set.h"
#include "animation/controller/pose_history.h"
#include "animation/graphs/graph_driven_component.h"
#include "animation/nodes/animation_node.h"
#include "animation/rig/root_state_record.h"
#include "animation/values/human_motion_settings.h"
#include "animation/values/skeleton_workspace.h"
#include "app/message_link_list.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/vector_math.h"
#include "objects/core/load_activation_queue.h"  // kClassIdControllerAnimationComponent

class ControllerNode;
class TransformComponent;
class ControllerAssetBase;
struct ControllerDefinition;
struct ControllerMemory;
struct SkeletonTransformBindings;

constexpr uint32_t kControllerComponentClassFlags = 0x80000000u;
constexpr int16_t kControllerComponentVersion = 3;

enum ControllerUpdateMode : int32_t {
  kUpdatePerFrame = 0,
  kUpdatePerFixedStep = 1,
  kUpdateIgnoringTimeScale = 2,
};
enum ControllerCullingMode : int32_t {
  kCullingOff = 0,
  kCullingSkipWrites = 1,
  kCullingSkipAll = 2,
};
// Re-entrancy bits of busyFlags.
constexpr uint32_t kBusyApplyingRootMotion = 2;
constexpr uint32_t kBusyLayerIK = 4;
constexpr uint32_t kBusyFiringClipEvents = 8;
constexpr uint32_t kBusyWritingValues = 16;

// The stages of the two passes: per frame after the script pass, or around the physics step.
constexpr int32_t kControllerUpdateStage = 3;
constexpr int32_t kControllerWriteStage = 4;
constexpr int32_t kControllerFixedUpdateStage = 0;
constexpr int32_t kControllerFixedWriteStage = 1;
// The graph stage that never advances on its own, and the fixed-step one.
constexpr int32_t kControllerGraphStageFixed = 0;
constexpr int32_t kControllerGraphStageManual = 3;
// The error line of a controller whose definition cannot be built.
constexpr int32_t kControllerDefinitionErrorLine = 1597;
// The binding kind of a value written into a renderer's property block.
constexpr int32_t kBindingKindRendererProperties = 22;

// The rig records of a component.
struct RigEvaluationSet {
  RigDescription* description = nullptr;
  HumanMotionSettings* settings = nullptr;
  SkeletonWorkspace* workspace = nullptr;
  RootStateRecord* rootState = nullptr;
  HumanPoseWorkspace* humanWorkspace = nullptr;
  SkeletonTransformBindings* skeletonValues = nullptr;  // the skeleton's nodes on transforms, when bound to them
  uint32_t compactRootStateSize = 0;
  uint8_t ownsDescription = 0;
  uint8_t bound = 0;
  // The write pass's step bytes: compute goal hints, solve, write the pose.
  uint8_t passFlags[3] = {0, 0, 0};
};
constexpr int kRigPassGoalHints = 0;
constexpr int kRigPassSolve = 1;
constexpr int kRigPassWritePose = 2;

// The records of one SampleClip: its own rig set and allocator, the bound values of a one-clip
// controller made from the component's controller, that controller, its memory and clip bindings.
struct PreviewEvaluationSet {
  RigEvaluationSet rig;
  BoundValueSet* values = nullptr;
  ClipBindingSet* clipBindings = nullptr;
  RegionBlobAllocator allocator{kMemoryTagAnimationNodes};
  ControllerDefinition* definition = nullptr;
  ControllerMemory* memory = nullptr;
};

// The motion itself goes out as the root-motion message of objects/ (RootMotionMessage with a
// RootMotionRecord), which bodies and character controllers receive.
extern MessageDescriptor kMessageRootMotionOverride;
extern MessageDescriptor kMessageLayerIK;
// Puts the three descriptors into the message list once (before the message ids are assigned).
void AppendControllerComponentMessages();

class ControllerAnimationComponent : public GraphDrivenComponent {
 public:
  static constexpr int16_t kTransferVersion = kControllerComponentVersion;

  ControllerAnimationComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ControllerAnimationComponent() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Lifecycle.
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  void BecameActive() override;
  void BecameInactive() override;
  void CleanupBeforeDestroy() override;
  void ResetSettings();

  // The graph side.
  void GetPostStageCallbacks(DynamicArray<GraphPostStageRequest>& requests) override;
  int32_t GetUpdateMode() const override;
  void ConfigureGraph() override;
  void OnTopologyChanged(GraphFrameData* frame, GraphNode* root, int32_t port) override;
  // The graph's stage: 0 (fixed step) for update mode 1, else 3.
  int32_t GetGraphStage() const;

  // The two passes over every component of a stage list.
  static void UpdateStageCallback(DynamicArray<GraphOutputEntry>* outputs);
  static void WriteStageCallback(DynamicArray<GraphOutputEntry>* outputs);
  static void RunStage(DynamicArray<GraphOutputEntry>& outputs, bool doUpdate, bool doWrite, bool force);
  // One immediate update and write of this component alone.
  void EvaluateNow(float timeStep);

  // Binding.
  bool EnsureBound();
  void Bind();
  void Unbind();
  void Rebind(bool full);
  bool IsBound() const { return rig.bound != 0 && controllerValues != nullptr; }
  void SetOutputSource(GraphNode* node, int32_t port);

  // Settings.
  void SetController(ControllerAssetBase* asset);
  void SetSkeleton(Object* asset);
  // The state callbacks of the given kinds (1 enter, 2 leave, 4 stay, 8 root motion, 16 IK) for the
  // states each controller node's machines played in the last evaluation; true when a listener call
  // completed. Stops as soon as a callback unbinds the component.
  bool DispatchStateCallbacks(uint32_t kinds);
  // The layer's IK message to the entity (when a component of it asks for one), then the IK state
  // callbacks.
  void RunLayerIKCallback(int32_t layer);
  // True when no controller node of the component has more than one layer.
  bool AllLayersSingle() const;
  // A humanoid skeleton asset.
  bool HasHumanoidSkeleton() const;
  // While bound: some live controller node has the layer and its definition asks for the IK message.
  bool LayerWantsIK(uint32_t layer) const;

  // The transform that plays the skeleton's root: found below the entity's own transform by the
  // skeleton asset's node paths (or names), else the entity's own.
  TransformComponent* GetBindRoot() const;
  // The rig records for description (null: a default rig, or nothing without bindToTransforms),
  // from allocator; forPreview keeps a pose and matrices for any rig.
  void BuildRigSet(RigDescription* description, RigEvaluationSet& set, BlobAllocator& allocator, bool forPreview);
  void ReleaseRigSet(RigEvaluationSet& set, BlobAllocator& allocator);
  // The values of bindings bound to the entity's transforms and properties (or to the rig's pose),
  // and the set's workspace values starting from their defaults. False (reported) when refused.
  bool BuildControllerValues(const ControllerDefinition* definition, const ClipBindingSet* bindings,
                             BoundValueSet** values, RigEvaluationSet& set);
  // The clips of the external graph, else of the controller asset (null where one does not resolve).
  void CollectClips();
  // The controller nodes of the source tree, when not gathered yet.
  void CollectControllerNodes();
  // The renderers whose property blocks the values write, each once per run of targets.
  void CollectPropertyRenderers(const BoundValueSet* values);
  // The per-layer motion switch and value mask of the controller's layers into its layer mixer.
  void CopyLayerSettingsToMixer();
  // The bound targets get their starting values back.
  void RestoreDefaultValues();
  void ReleaseControllerValues();
  // Poses the entity with clip at time (seconds) through a one-clip controller of its own rig set;
  // false when the clip has no curves to play here or there is no controller asset (the caller then
  // samples the clip's curves itself), or when the clip has no compiled data (the humanoid rest pose
  // is written first, when there is one).
  bool SampleClip(ClipAsset* clip, float time);
  void ReleasePreviewSet();
  // The rig description of the skeleton, binding the rig first when it is not bound.
  RigDescription* GetBoundRig();
  void SetUpdateMode(int32_t mode);

  // Culling: the renderers of the entity and its descendants say whether anything of it is seen.
  // Stores a new mode and refreshes the visibility.
  void SetCullingMode(int32_t mode);
  // With the owner active: the renderers watched again and visible recomputed, then the source told.
  void RefreshVisibility();
  // The renderers watched again and visible recomputed (mode 0: nothing watched, always visible).
  void CollectRenderers();
  void WatchRenderers(TransformComponent* transform);
  void UnwatchRenderers();
  void ForgetRenderer(Object* renderer);
  bool AnyRendererVisible() const;
  // Becoming visible (with the global mode flag) evaluates the component at once.
  void SetVisible(bool value);
  // The source node plays unless the component is invisible and completely culled.
  void NotifyOutputActive();
  // The event callback installed on each watched renderer (kinds 0 visible, 1 invisible, 2 destroyed).
  static void OnRendererEvent(void* component, Object* renderer, int32_t kind);
  void OnComponentAdded(Component* component);
  void ReleaseRendererPropertyBlocks();

  ControllerNode* GetOwnNode() const { return ownNode; }
  AnimationNode* GetSourceNode() const;

  // The follow-ups of an update on the main thread.
  void PrepareControllerFrame(float timeStep);
  void FireClipEvents();
  void ApplyRootMotion();
  void ApplyRootMotionToTransform();
  void WriteBoundValues(float timeStep, float unscaledStep);
  // Playing back or recording backwards: the history, not the controller, decides the pose.
  bool IsReplaying() const { return historyMode == 1 || (historyMode == 2 && speed < 0.0f); }
  // The snapshot in force at time into the live root state and controller memory; the distance from
  // the snapshot to time is left for the next update.
  void ReplaySeek(float time);
  // The root state and the controller memory become single blocks a snapshot can be copied into.
  void PrepareForHistoryCapture();
  // Recording (frameCount slots, unbounded below 1) unless playing back; nothing while unbound.
  void StartHistoryCapture(int32_t frameCount);
  // Ends recording or playback; a negative speed becomes 0 and the controller node runs again.
  void StopHistoryCapture();
  // Playback, unless recording: the controller node stops advancing by itself.
  void StartHistoryReplay();
  void ResetHistoryMode() { historyMode = 0; }
  int32_t GetHistoryMode() const { return historyMode; }
  float GetHistoryStartTime() const { return history.GetStartTime(); }
  float GetHistoryStopTime() const { return history.GetStopTime(); }
  // The playback time while playing back, else -1.
  float GetReplayTime() const;
  // Only while playing back.
  void SetReplayTime(float time);
  // With the history off a speed not above 0 becomes 0; while recording a negative speed rewinds.
  void SetSpeed(float value);
  // Target alignment: part (0 root, 1 body, 2 to 5 the humanoid goals) reaches position and rotation
  // by endTime of layer 0's current state (normalised times of one pass, from startTime on), each
  // position lane and the rotation by its weight. Nothing during another alignment or a transition.
  void StartTargetAlignment(const Float3& position, const Quat& rotation, int32_t part, const float weights[4],
                            float startTime, float endTime);
  // complete: the next evaluation finishes the alignment at once; else it ends now.
  void StopTargetAlignment(bool complete);
  bool IsAligning() const { return alignStartTime >= 0.0f; }
  // The next evaluation samples part at normalizedTime into targetPartPosition and targetPartRotation.
  void SetTargetSample(int32_t part, float normalizedTime);
  Quat GetTargetPartRotation() const;
  // Layer 0 still plays the state the alignment started in.
  bool IsAlignmentStateCurrent() const;
  // Bends this evaluation's root motion toward the alignment's target.
  void AlignToTarget();
  Quat GetRootRotation() const;
  Float3 GetRootPosition() const;
  // The skeleton's world-space matrices for the skinning: the write pass's own when it wrote the pose
  // through them this frame, else temporary ones built from the workspace pose (handed back in
  // temporary, to be freed with ReleaseTemporaryPoseMatrices). Null without pose matrices.
  PoseMatrixArray* GetWorldPoseMatrices(PoseMatrixArray** temporary, int32_t rootNode, Quat* rootRotation) const;
  static void ReleaseTemporaryPoseMatrices(PoseMatrixArray* matrices);
  // The global pose onto the bound skeleton transforms (not the entity's own), through the quiet setters.
  void WriteSkeletonPoseToTransforms(const BoundValueSet* values, const SkeletonPose* pose,
                                     const PoseMatrixArray* matrices,
                                     const SkeletonTransformBindings* skeletonValues) const;

  // Stops ReleaseAllBoundValues finding this component, and the engine event of it.
  static void ReleaseAllBoundValues();
  // The main thread's time spent waiting for the passes' job groups since start (ms).
  static double GetGroupWaitMilliseconds();

  static TypeInfo typeInfo;

  // Settings (stored).
  GlobalObjectId skeletonAsset = 0;
  GlobalObjectId controllerAsset = 0;
  int32_t cullingMode = kCullingOff;
  int32_t updateMode = kUpdatePerFrame;
  uint8_t applyMotionToEntity = 0;
  uint8_t rigOptionByte = 0;
  uint8_t bindToTransforms = 1;
  uint8_t valueBindingOption = 1;

  // Run-time state.
  GraphEvalConstants evalConstants{};
  uint8_t visible = 0;
  uint32_t busyFlags = 0;
  RegionBlobAllocator nodeAllocator{kMemoryTagAnimationNodes};
  RegionBlobAllocator rigAllocator{kMemoryTagAnimationNodes};
  RegionBlobAllocator valuesAllocator{kMemoryTagAnimationNodes};
  RigEvaluationSet rig;
  PreviewEvaluationSet preview;
  BoundValueSet* controllerValues = nullptr;
  ClipBindingSet* clipBindings = nullptr;
  uint8_t ownsClipBindings = 0;
  GraphClipTableEntry* clipTable = nullptr;
  JobHandle pendingJob{};
  Float3 motionDeltaPosition{0, 0, 0};
  Quat motionDeltaRotation{0, 0, 0, 1};
  Float3 velocity{0, 0, 0};
  Float3 angularVelocity{0, 0, 0};
  Float3 feetPivotPoint{0, 0, 0};
  Float3 targetPartPosition{0, 0, 0};
  Quat targetPartRotation{0, 0, 0, 1};
  float alignStartTime = -1.0f;
  int32_t alignStateKey = -1;
  Float3 alignPosition{0, 0, 0};
  Quat alignRotation{0, 0, 0, 1};
  float alignWeights[4] = {1, 1, 1, 0};
  uint8_t alignCompleted = 0;
  float speed = 1.0f;
  uint8_t scriptFlag = 1;
  // Set while the last root-motion application handed the motion to the entity's own handler (the
  // root-motion-override message) instead of moving the entity.
  uint8_t sentMotionOverride = 0;
  uint8_t fireClipEvents = 1;
  uint8_t hasStateListeners = 0;
  // Set once a binding was refused for node slots outside its values, so that the refusal is reported once.
  uint8_t reportedBadSlots = 0;
  PoseHistory history;
  int32_t historyMode = 0;  // 0 off, 1 playback, 2 recording
  float pendingDeltaTime = 0.0f;
  float replayTime = 0.0f;
  DynamicArray<WeightedClip> clipPlayback;
  DynamicArray<AnimationNode*> controllerNodes;
  // controllerNodes[0] when it is a controller node, else null; set with the list by
  // CollectControllerNodes, so that a script's parameter write on the usual single node goes
  // straight to it. Read only while the list is not empty.
  ControllerNode* firstControllerNode = nullptr;
  DynamicArray<ClipAsset*> clips;
  // Memberships in the user lists of the controller asset and its clips.
  MessageLinkList controllerLinks;
  MessageLink skeletonLink;
  // Renderers whose property blocks the values write (object ids).
  DynamicArray<GlobalObjectId> propertyRenderers;
  // Renderers whose events the component hears (object ids), each with OnRendererEvent installed.
  DynamicArray<GlobalObjectId> watchedRenderers;
  ControllerNode* ownNode = nullptr;
  GraphNodeHandle source;

 private:
  static void EvaluateJob(void* components, uint32_t index);
  static void WritePoseJob(void* components, uint32_t index);
  static void EvaluateRigJob(void* components, uint32_t index);
  static void SolveRigJob(void* components, uint32_t index);
  void SolveRig();
  void EvaluateController();
  void WritePose();
  bool OwnerActive() const;
  void BindSkeleton();
  void BindController();
  void CreateControllerNode();
  void FillEvaluationConstants();
  void ReleaseControllerNodes();
  // The bound values and the clip bindings (not the gathered clips).
  void DropControllerValues();
  void ReleaseOwnNode();
  void ConnectOwnNode();
  ControllerAssetBase* ResolveController() const;
};

// Frees the array's storage and leaves it empty (growing again from nothing).
template <class T>
void FreeAndEmpty(DynamicArray<T>& array) {
  array.FreeStorage();
  array.size = 0;
  array.capacity = 0;
}

// A reference resolved through the object table; null for 0 or a reference that does not resolve.
Object* ResolveComponentReference(GlobalObjectId reference);

// The set's root state replaced by its flat copy from allocator (the record, from recordAllocator,
// freed) unless it is one already. False (reported) when the copy cannot be had: the live record and
// a compact size of 0 stay.
bool CompactRootState(RigEvaluationSet& rig, BlobAllocator& allocator, BlobAllocator& recordAllocator);

// Class registration (class 95 under class 320; the classes 90, 91 and 93 register with the
// animation module's classes).
void RegisterControllerAnimationComponentClass();
