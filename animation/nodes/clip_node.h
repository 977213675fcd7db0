// ClipNode: the leaf of the animation graph, playing one clip. Stand-alone nodes advance with the
// graph scheduler; nodes a controller owns are paused and driven by the state-machine runtime,
// which writes their time, speed, weight, options and state information directly. An evaluation
// samples the clip at its time into the values, computes the clip's root motion between the
// previous and the current time (handed on as deltas) and, for humanoid rigs, its pose.
#pragma once

#include <cstdint>

#include "animation/nodes/animation_node.h"
#include "animation/values/clip_curve_sampling.h"
#include "animation/values/clip_root_motion.h"

struct StateMachineMemory;

// messageMask values: none, entered (bit 0), left (bit 1).
constexpr uint32_t kClipMessageNone = 128;
constexpr uint32_t kClipMessageEntered = 1;
constexpr uint32_t kClipMessageLeft = 2;
// The play state of a paused node (controller-owned nodes).
constexpr int32_t kGraphPlayStatePaused = 0;

class ClipNode final : public AnimationNode {
 public:
  ClipNode();
  ~ClipNode() override;

  static ManagedClass* GetManagedClass();
  ManagedClass* GetType() const override { return ScriptTypeOr(GetManagedClass()); }
  bool AcceptsScriptClass(ManagedClass* scriptClass) const override {
    return AcceptsOwnClass(GetManagedClass(), scriptClass);
  }

  // The clip and the node's duration (its stop time; 0 without a clip).
  void SetClip(ClipAsset* clipAsset);
  ClipAsset* GetClip() const override { return clip; }
  void SetMessageMask(uint32_t mask) override { messageMask = mask; }
  void SetTime(double seconds);
  float GetTime() const { return time; }
  void SetNodeTime(double seconds) override { SetTime(seconds); }
  double GetNodeTime() const override { return time; }
  // Once per scheduler frame while playing: time moves by the frame's step times advanceSpeed.
  void PrepareFrame(GraphFrameData* frame, GraphNode* parent) override;
  void Advance(GraphFrameData* frame) { PrepareFrame(frame, nullptr); }
  // Reports that an operation clip nodes do not support was asked for.
  // entry point for callers outside the engine that ask a clip node for an operation it lacks: nothing in game calls
  // it.
  virtual void WarnUnsupported(int32_t a, int32_t b);

  void Bind(const GraphEvalConstants* constants) override;
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;
  void GatherClips(AnimationClipList* list) override;
  void GatherClipWeights(float weight, WeightedClipList* list) override;
  void Refresh() override { Cleanup(); }
  void Cleanup() override;

  // The auxiliary object of every clip node.
  struct Auxiliary {
    virtual ~Auxiliary() = default;
  };

  Auxiliary auxiliary;
  const ClipRuntimeData* clipData = nullptr;
  const ClipValueMap* valueMap = nullptr;
  StreamedClipCache* curveSampler = nullptr;
  float time = 0.0f;
  float previousTime = 0.0f;
  float speed = 1.0f;
  float phaseOffset = 0.0f;
  uint8_t mirror = 0;
  uint8_t leaveDefaultsUnmarked = 1;
  int32_t playPhase = 0;  // 0 not started, 1 started this update, 2 running
  uint32_t messageMask = kClipMessageNone;
  const StateMachineMemory* stateMemory = nullptr;
  ClipStateInfo stateInfo{};
  ClipAsset* clip = nullptr;
  float advanceSpeed = 1.0f;
  uint8_t reportsChange = 1;
  uint8_t relativeToStart = 0;
  int32_t lastFrame = -1;
  // The samples at the current and the previous time, made at binding so that an evaluation does
  // not allocate; an evaluation without them (memory refused) makes its own from the scratch.
  CurveValueBuffer* currentSamples = nullptr;
  CurveValueBuffer* previousSamples = nullptr;

 private:
  // The clip's length for normalised times; 0 without a clip.
  float ClipLength() const;
  void FreeSampleBuffers();
  void EvaluateBound(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output);
};
