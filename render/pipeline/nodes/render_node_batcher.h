// RenderNodeBatcher: the small state machine through which the list-drawing loops submit render
// nodes. A loop applies a shader pass once (ApplyPass), then adds nodes; consecutive nodes with the
// same draw callbacks and batching flags that may be batched are collected and handed to their
// batch-draw callback in one run, the others are drawn one by one through their single-draw
// callback. The batcher also carries the instancing switch and the per-draw property writer, whose
// values reach the device before the next draw. One batcher per thread, on the stack.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/pipeline/shaders/per_draw_value_sheet.h"

class MaterialValueBlock;
class RenderDevice;
class RenderNodeQueue;
class Shader;
class ShaderPass;
class ShaderVariant;
struct BuiltinShaderValues;
struct ScreenCopyMap;
struct ShaderRenderState;

// The keyword that selects instanced variants: bit 24 of the render state's first keyword word.
constexpr uint32_t kInstancingKeywordBit = 0x1000000u;
// A node with this batching flag may join a batch of nodes with the same callbacks.
constexpr uint32_t kNodeBatchable = 0x1u;
// The caller's node flag that lets the pass be drawn instanced.
constexpr uint32_t kNodeFlagInstancing = 0x2u;
// The per-draw sign of a mirrored node.
constexpr float kMirroredPerDrawSign = -1.0f;

// A shader's batching mode: 0 batch, 1 never batch, 2 batch only nodes without a level-of-detail fade.
enum ShaderBatchingMode : int32_t {
  kShaderBatchingOn = 0,
  kShaderBatchingOff = 1,
  kShaderBatchingWithoutFade = 2,
};
// Where the batcher reads a shader's batching mode. Shaders do not carry one yet: the default answers
// kShaderBatchingOn; null puts it back.
using ShaderBatchingModeLookup = int32_t (*)(const Shader* shader);
// Tests replace the lookup here; `game`'s shaders carry no batching mode, so batching stays on.
void SetShaderBatchingModeLookup(ShaderBatchingModeLookup lookup);
int32_t GetShaderBatchingMode(const Shader* shader);

// Binds per-draw values to a device: the device, its built-in value block and the sheet whose
// pending values FlushProperties writes through the device's sheet operation.
struct PropertyWriter {
  RenderDevice* device;
  BuiltinShaderValues* builtins;
  PerDrawValueSheet sheet;

  static void Attach(PropertyWriter& writer, RenderDevice* device);
  // Commits the queued entries, writes the sheet to the device when it holds values, then empties it
  // (keeping its buffers).
  void FlushProperties();
};

// Sets the device's per-draw sign: kMirroredPerDrawSign for a mirrored node (flag set), else 1.
void SetPerDrawSign(RenderDevice* device, bool mirrored);

// What list loops compare between consecutive draws to skip redundant pass applications.
struct DrawKey {
  const MaterialValueBlock* drawData;
  const Shader* shader;
  const void* reserved;
  // Sub-shader index (15 bits), bit 15 the node's mirrored transform bit, bits 16-17 the class of its
  // level-of-detail fade (0 none, 1 positive, 3 negative).
  uint32_t packed;
  uint32_t lightmapWord;  // the node's two lightmap indices as one word
  bool operator==(const DrawKey&) const = default;
};
// The fade class of a level-of-detail fade value; an unordered value counts as none.
uint32_t DetailFadeClass(float fade);

class RenderNodeBatcher {
 public:
  // batchingSwitch lets runs be batched dynamically; instancingSwitch, with the device's instancing
  // capability, lets passes be drawn instanced. The property writer is bound to the current device.
  RenderNodeBatcher(void* callerData, RenderNodeQueue* queue, bool batchingSwitch, bool instancingSwitch);
  ~RenderNodeBatcher();
  RenderNodeBatcher(const RenderNodeBatcher&) = delete;
  RenderNodeBatcher& operator=(const RenderNodeBatcher&) = delete;

  // Applies pass passIndex of the shader with the draw data's values and keywords; the result becomes
  // the applied pass (null: the following nodes are not drawn). Instancing is on when the batcher may
  // instance, the pass has instanced variants and nodeFlags has kNodeFlagInstancing; the render
  // state's instancing keyword follows it. isStatic marks statically batched draws (no dynamic
  // batching).
  const uint32_t* ApplyPass(ShaderRenderState* renderState, MaterialValueBlock* drawData, Shader* shader,
                            ShaderPass* pass, int32_t passIndex, uint32_t nodeFlags, bool isStatic,
                            ScreenCopyMap* screenCopies = nullptr);
  void AddNode(int32_t nodeIndex, int32_t extra);
  // Whether the node may join the batch the last ApplyPass opened (nodeFlags: the node's flags as
  // ApplyPass takes them). An instanced batch takes only nodes whose instancing flag matches the
  // pass's; a node with the batch's own per-renderer values always fits; other per-renderer values
  // fit only an instanced batch whose layout can carry them per instance. Loops end the batch and
  // apply the pass again for a node that does not fit.
  bool CanBatchNode(const RenderNode& node, uint32_t nodeFlags = 0);
  // Draws the pending records and empties the list.
  void Flush();
  // Applies the pass without instancing, writes the pending properties and draws one node at once,
  // through its batch-draw callback (when asked and present) or its single-draw callback.
  void DrawNodeNow(ShaderRenderState* renderState, MaterialValueBlock* drawData, Shader* shader, ShaderPass* pass,
                   int32_t passIndex, int32_t nodeIndex, int32_t extra, bool useBatchCallback,
                   ScreenCopyMap* screenCopies = nullptr);
  // Writes the pending per-draw values to the device.
  void FlushProperties() { writer_.FlushProperties(); }
  PerDrawValueSheet& Properties() { return writer_.sheet; }

  static DrawKey MakeDrawKey(const RenderNode& node, int32_t materialSlot, const Shader* shader, int32_t subShaderIndex);

  const uint32_t* AppliedPass() const { return appliedPass_; }
  bool InstancingOn() const { return (stateBits_ & kStateInstancing) != 0; }
  InstancingDrawer* Instancing() const { return instancing_; }
  size_t PendingCount() const { return pending_.size; }
  void* CallerData() const { return callerData_; }

 private:
  static constexpr uint32_t kStateInstancing = 1;
  static constexpr uint32_t kStateCallerFlag = 2;
  static constexpr uint32_t kStateRendererValuesApplied = 4;
  static constexpr uint32_t kPassAllowsBatching = 1;
  static constexpr uint32_t kPassStatic = 2;
  static constexpr uint32_t kPassModeShift = 2;

  // Draws the layout's instanced runs (nodes carry InstancedNodeGeometry).
  class LayoutDrawer final : public InstancingDrawer {
   public:
    void DrawRun(RenderNode* nodes, const RenderNodeDrawRecord* entries, int32_t count,
                 const uint32_t* appliedPass) override;
    InstancingLayout layout;
  };

  uint8_t RunFlag() const { return batchingSwitch_ && (passFlags_ & kPassStatic) == 0 ? 1 : 0; }
  void DrawSingle(int32_t nodeIndex, int32_t extra);
  void DrawBatch(const RenderNodeDrawRecord* records, int32_t count);
  void UpdateInstancing(ShaderVariant* const* variants);

  PropertyWriter writer_;
  DynamicArray<RenderNodeDrawRecord> pending_;
  bool batchingSwitch_;
  bool instancingSupported_;
  void* callerData_;
  RenderNodeQueue* queue_;
  // The batch key: the callbacks and batching flags of the node that opened the current batch.
  RenderNodeDrawCallback keyDraw_ = nullptr;
  RenderNodeBatchDrawCallback keyBatchDraw_ = nullptr;
  uint32_t keyFlags_ = 0;
  const uint32_t* appliedPass_ = nullptr;
  uint32_t passFlags_ = 0;
  uint32_t passNodeFlags_ = 0;  // the node flags the applied pass was given
  // The last per-renderer sheet CanBatchNode checked against the layout, and its answer.
  const ShaderValueSheet* checkedSheet_ = nullptr;
  bool checkedSheetFits_ = true;
  const ShaderValueSheet* batchProperties_ = nullptr;
  ShaderVariant* layoutVariants_[kInstancingProgramCount] = {};
  InstancingDrawer* instancing_ = nullptr;
  const Shader* instancingShader_ = nullptr;
  const ShaderValueSheet* rendererProperties_ = nullptr;
  uint32_t stateBits_ = kStateCallerFlag | kStateRendererValuesApplied;
  LayoutDrawer drawer_;
};
