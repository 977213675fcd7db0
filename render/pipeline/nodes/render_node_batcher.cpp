/*
 * Collects render nodes that can share an applied pass and draws them as one run through their
 * batch callback, or singly where batching is ruled out. ApplyPass fixes the pass, its batching
 * mode and the instancing layout; AddNode then queues nodes, and Flush draws the queue with that
 * state. Neither ApplyPass nor the destructor flushes, so pending nodes have to be flushed before
 * a new pass is applied and before the batcher goes away. Property values written between nodes go
 * to the device after the pending batch is drawn and before the next node.
 */
#include "render/pipeline/nodes/render_node_batcher.h"

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/instancing/instancing_support.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"

namespace {
constexpr size_t kReservedRecords = 128;
// Bit 2 of a node's transform type: the matrix mirrors.
constexpr uint32_t kTransformMirrored = 0x4u;

int32_t DefaultBatchingMode(const Shader*) { return kShaderBatchingOn; }
ShaderBatchingModeLookup gBatchingModeLookup = &DefaultBatchingMode;

// The built-in vector whose w component is the per-draw sign; -1 when the table lacks it.
int32_t PerDrawSignVector() {
  // The built-in tables are made when the name registry starts: a look-up before that finds nothing,
  // so the index is kept only from a running registry's time on.
  static thread_local RegistryKeptValue<int32_t> kept;
  return kept.Get([] {
    int32_t found = -1;
    return FindBuiltinVectorName("_WorldTransformParams", &found) ? found : -1;
  });
}

// Applies the pass with the draw data's sheet and keywords (through the data's pass caches when the
// caller wants neither variants nor screen copies).
const uint32_t* ApplyWithDrawData(ShaderRenderState* renderState, MaterialValueBlock* drawData, Shader* shader,
                                  ShaderPass* pass, int32_t passIndex, ScreenCopyMap* screenCopies,
                                  ShaderVariant** variants) {
  // Missing draw data or a wish for screen copies rules out the cached path; a request for
  // variants is served by it too.
  if (drawData != nullptr && screenCopies == nullptr) {
    return Material::ApplyPassCachedWithKeywords(drawData, renderState, shader, pass, passIndex, true, variants);
  }
  // The draw data's keywords are added for this one apply and then taken out again, or they would
  // stay on for the materials that follow.
  const ShaderKeywordSet saved = renderState->keywords;
  if (drawData != nullptr) {
    for (int32_t i = 0; i < 8; ++i) renderState->keywords.words[i] |= drawData->keywordMask.words[i];
  }
  const uint32_t* result = pass->Apply(drawData != nullptr ? drawData->renderStateKey : 0,
                                       drawData != nullptr ? &drawData->sheet : nullptr, renderState, shader,
                                       passIndex, screenCopies, variants);
  renderState->keywords = saved;
  return result;
}
}  // namespace

void SetShaderBatchingModeLookup(ShaderBatchingModeLookup lookup) {
  // Null brings the default back, so the pointer can be called without a check.
  gBatchingModeLookup = lookup != nullptr ? lookup : &DefaultBatchingMode;
}
int32_t GetShaderBatchingMode(const Shader* shader) { return gBatchingModeLookup(shader); }

void PropertyWriter::Attach(PropertyWriter& writer, RenderDevice* device) {
  writer.device = device;
  writer.builtins = device != nullptr ? &device->builtins : nullptr;
}

// Sends the values written since the last call, if there are any. The sheet is emptied even when
// nothing was sent, so that old values do not reach a later node.
void PropertyWriter::FlushProperties() {
  if (!sheet.HasValues()) return;
  if (sheet.CommitPendingEntries() && device != nullptr) device->SetShaderValues(&sheet);
  sheet.ClearKeepingBuffers();
}

// Writes straight into the device's built-in vector, where the sign stays until the next call.
void SetPerDrawSign(RenderDevice* device, bool mirrored) {
  const int32_t index = PerDrawSignVector();
  if (device == nullptr || index < 0) return;
  device->builtins.vectors[index][3] = mirrored ? kMirroredPerDrawSign : 1.0f;
}

// Only the sign of the fade counts, so nodes at 0.3 and 0.7 share class 1 and their draw keys do
// not differ by it.
uint32_t DetailFadeClass(float fade) {
  if (fade > 0.0f) return 1;
  if (fade < 0.0f) return 3;
  return 0;
}

DrawKey RenderNodeBatcher::MakeDrawKey(const RenderNode& node, int32_t materialSlot, const Shader* shader,
                                       int32_t subShaderIndex) {
  DrawKey key{};
  // A slot outside the node's materials gives a null draw data pointer in the key instead of a
  // read past the array.
  key.drawData = materialSlot >= 0 && materialSlot < node.materialCount && node.materials != nullptr
                     ? node.materials[materialSlot].renderData
                     : nullptr;
  key.shader = shader;
  key.reserved = nullptr;
  // Bits 0 to 14 hold the sub-shader, bit 15 the mirroring and bits 16 up the fade class.
  // Sub-shader 2, mirrored, with fade 0.5 gives 0x2 + 0x8000 + 0x10000 = 0x18002; sub-shader -1 is
  // stored as 0x7FFF.
  key.packed = (static_cast<uint32_t>(subShaderIndex) & 0x7FFFu) |
               ((node.block.transformType & kTransformMirrored) != 0 ? 1u << 15 : 0u) |
               (DetailFadeClass(node.detailFade) << 16);
  std::memcpy(&key.lightmapWord, node.block.lightmapIndices, sizeof key.lightmapWord);
  return key;
}

void RenderNodeBatcher::LayoutDrawer::DrawRun(RenderNode* nodes, const RenderNodeDrawRecord* entries, int32_t count,
                                             const uint32_t* appliedPass) {
  RenderDevice* device = GetCurrentRenderDevice();
  // The pass is dereferenced for the draw info below, so a failed apply draws nothing.
  if (appliedPass == nullptr || device == nullptr) return;
  layout.DrawRenderers(nodes, entries, count, InstancedDrawInfo{device, *appliedPass});
}

RenderNodeBatcher::RenderNodeBatcher(void* callerData, RenderNodeQueue* queue, bool batchingSwitch,
                                     bool instancingSwitch)
    : batchingSwitch_(batchingSwitch),
      instancingSupported_(instancingSwitch && GetInstancingSupportFlag()),
      callerData_(callerData),
      queue_(queue) {
  // The sheet has to be constructed before values can be written to it; the destructor releases
  // its storage by hand, as it does for the records.
  writer_.sheet.Construct(kMemoryTagThreadTemp);
  PropertyWriter::Attach(writer_, GetCurrentRenderDevice());
  pending_.tag = kMemoryTagThreadTemp;
  if (!pending_.ReserveElements(kReservedRecords)) {
    ENGINE_REPORT(kReportMemoryError, "The render-node batcher has no room for its draw records");
  }
}

// Frees storage without drawing: records still pending here are lost.
RenderNodeBatcher::~RenderNodeBatcher() {
  pending_.FreeStorage();
  writer_.sheet.DestroyStorage();
}

// Makes the instancing layout match the applied variants. The layout is rebuilt when the set of
// variant pointers differs from the last one, so repeated applies of one pass cost a comparison.
void RenderNodeBatcher::UpdateInstancing(ShaderVariant* const* variants) {
  if (std::memcmp(variants, layoutVariants_, sizeof layoutVariants_) != 0) {
    std::memcpy(layoutVariants_, variants, sizeof layoutVariants_);
    GpuProgramParameters* parameters[kInstancingProgramCount] = {};
    for (int32_t stage = 0; stage < kInstancingProgramCount; ++stage) {
      if (variants[stage] != nullptr) parameters[stage] = &variants[stage]->parameters;
    }
    // A layout that cannot be built has no instances and draws nothing instanced.
    drawer_.layout.Build(parameters);
  }
  // Set on each call, even when the layout is reused, because other paths reset instancing_ to
  // null.
  instancing_ = drawer_.layout.IsInstanced() ? &drawer_ : nullptr;
}

// Applies a pass for the nodes added next and records what AddNode and CanBatchNode will test.
// Returns null when nothing could be applied, after which AddNode ignores nodes.
const uint32_t* RenderNodeBatcher::ApplyPass(ShaderRenderState* renderState, MaterialValueBlock* drawData,
                                             Shader* shader, ShaderPass* pass, int32_t passIndex, uint32_t nodeFlags,
                                             bool isStatic, ScreenCopyMap* screenCopies) {
  if (renderState == nullptr || pass == nullptr) {
    appliedPass_ = nullptr;
    return nullptr;
  }
  // Instancing needs all three: support found at construction, the node's flag, and a pass that
  // uses the instancing keywords.
  const bool instancing =
      instancingSupported_ && (nodeFlags & kNodeFlagInstancing) != 0 && pass->UsesInstancingKeywords();
  stateBits_ = instancing ? (stateBits_ | kStateInstancing) : (stateBits_ & ~kStateInstancing);
  // The keyword has to be settled before the apply below, which works from renderState's keywords.
  // It is cleared explicitly because the render state may come from an instanced pass.
  if (instancing) {
    renderState->keywords.words[0] |= kInstancingKeywordBit;
  } else {
    renderState->keywords.words[0] &= ~kInstancingKeywordBit;
  }
  ShaderVariant* variants[kShaderStageCount] = {};
  appliedPass_ =
      ApplyWithDrawData(renderState, drawData, shader, pass, passIndex, screenCopies, instancing ? variants : nullptr);
  // The mode is cut to two bits to fit its field in passFlags_, where AddNode reads it back.
  const auto mode = static_cast<uint32_t>(GetShaderBatchingMode(shader)) & 3u;
  passFlags_ = (appliedPass_ != nullptr ? kPassAllowsBatching : 0) | (isStatic ? kPassStatic : 0) |
               (mode << kPassModeShift);
  passNodeFlags_ = nodeFlags;
  if (instancing && appliedPass_ != nullptr) {
    static_assert(kShaderStageCount == kInstancingProgramCount);
    UpdateInstancing(variants);
    instancingShader_ = shader;
  } else {
    instancing_ = nullptr;
    // Forgetting the variants makes the next instanced pass build its layout again unless all its
    // variants are null.
    std::memset(layoutVariants_, 0, sizeof layoutVariants_);
    instancingShader_ = nullptr;
  }
  return appliedPass_;
}

// The matrix goes to the device before the callback runs, so a draw callback can count on it.
void RenderNodeBatcher::DrawSingle(int32_t nodeIndex, int32_t extra) {
  RenderNode& node = queue_->Nodes()[nodeIndex];
  SetDeviceWorldMatrix(node.block.worldMatrix, static_cast<int32_t>(node.block.transformType));
  if (node.draw != nullptr) node.draw(queue_->Nodes(), nodeIndex, appliedPass_, extra);
}

// Needs at least one record, since the first one's node supplies the callback for the whole run.
// Unlike DrawSingle it sets no matrix itself when that callback exists.
void RenderNodeBatcher::DrawBatch(const RenderNodeDrawRecord* records, int32_t count) {
  RenderNode& first = queue_->Nodes()[records[0].node];
  if (first.batchDraw == nullptr) {
    // Nodes without a batch callback are drawn one by one.
    for (int32_t i = 0; i < count; ++i) DrawSingle(records[i].node, records[i].subMesh);
    return;
  }
  const RenderNodeRun run{records, count, RunFlag(), instancing_};
  first.batchDraw(queue_->Nodes(), run, appliedPass_);
}

void RenderNodeBatcher::AddNode(int32_t nodeIndex, int32_t extra) {
  if (appliedPass_ == nullptr || queue_ == nullptr || nodeIndex < 0 ||
      static_cast<size_t>(nodeIndex) >= queue_->Count()) {
    return;
  }
  // Values set since the last draw belong to this node: a batch still pending is drawn before them.
  if (writer_.sheet.HasValues() && pending_.size != 0) Flush();
  // Has to come after the flush above: the other way round, the pending nodes would be drawn with
  // this node's values.
  FlushProperties();
  RenderNode& node = queue_->Nodes()[nodeIndex];
  // A run is drawn through its first node's callback, so a node with other callbacks or batching
  // flags closes the pending batch.
  if (node.draw != keyDraw_ || node.batchDraw != keyBatchDraw_ || node.batchingFlags != keyFlags_) {
    Flush();
    keyDraw_ = node.draw;
    keyBatchDraw_ = node.batchDraw;
    keyFlags_ = node.batchingFlags;
  }
  if (!InstancingOn()) {
    const uint32_t mode = (passFlags_ >> kPassModeShift) & 3u;
    // Without instancing a node is drawn at once if the pass or the node does not allow batching,
    // if the shader turns it off, or if the shader batches only unfaded nodes and this one is
    // fading.
    const bool alone = (passFlags_ & kPassAllowsBatching) == 0 || (node.batchingFlags & kNodeBatchable) == 0 ||
                       mode == kShaderBatchingOff ||
                       (mode == kShaderBatchingWithoutFade && node.detailFade != kFullDetailFade);
    if (alone) {
      // The pending batch goes first, which keeps the draws in the order the nodes were added.
      Flush();
      if (instancing_ != nullptr && node.batchDraw != nullptr) {
        const RenderNodeDrawRecord record{nodeIndex, extra};
        DrawBatch(&record, 1);
      } else {
        DrawSingle(nodeIndex, extra);
      }
      // Remembered although no batch is open, as CanBatchNode compares the next node's sheet with
      // it.
      batchProperties_ = node.block.propertySheet;
      return;
    }
  }
  // The first node of a batch sets the sheet that later nodes are compared with.
  if (pending_.size == 0) {
    batchProperties_ = node.block.propertySheet;
    if (InstancingOn()) {
      const ShaderValueSheet* sheet = node.block.propertySheet;
      // With instancing on, the opening node's values are sent for the whole batch, and skipped
      // when the same sheet was the last one sent here and still counts as applied.
      if (sheet != nullptr && (sheet != rendererProperties_ || (stateBits_ & kStateRendererValuesApplied) == 0)) {
        if (writer_.device != nullptr) writer_.device->SetShaderValues(sheet);
        rendererProperties_ = sheet;
        stateBits_ |= kStateRendererValuesApplied;
      }
    }
  }
  if (pending_.PushBack({nodeIndex, extra}) == nullptr) {
    // Without room for the record the batch so far is drawn, then this node alone.
    ENGINE_REPORT(kReportMemoryError, "The render-node batcher has no room for a draw record; the node is drawn alone");
    // After the flush the node is drawn outside the queue, so it is neither lost nor drawn out of
    // order.
    Flush();
    DrawSingle(nodeIndex, extra);
  }
}

// Tells whether a node's instancing flag and property values let it join the current batch.
// AddNode does not repeat this test, so after a false answer the caller has to flush before adding
// the node, or it joins the pending batch all the same.
bool RenderNodeBatcher::CanBatchNode(const RenderNode& node, uint32_t nodeFlags) {
  // The XOR leaves the instancing bit set when the node and the applied pass disagree about it.
  if (InstancingOn() && ((nodeFlags ^ passNodeFlags_) & kNodeFlagInstancing) != 0) return false;
  const ShaderValueSheet* sheet = node.block.propertySheet;
  // Sheets are compared by pointer, and two nodes without a sheet match as well.
  if (sheet == batchProperties_) return true;
  // Without instances, values of the renderer's own go to the device for the whole batch.
  if (instancing_ == nullptr) return false;
  if (sheet == nullptr) return true;
  // A row of nodes sharing one sheet runs the layout test once.
  if (sheet == checkedSheet_) return checkedSheetFits_;
  // A batch opened by values that cannot go per instance has them applied for all its draws: it
  // takes no node with values of its own, even ones the layout could carry.
  const bool before = checkedSheetFits_;
  checkedSheet_ = sheet;
  checkedSheetFits_ = drawer_.layout.IsSheetCompatible(sheet);
  return before && checkedSheetFits_;
}

// Draws the pending records with the pass applied last. A single record takes the plain path
// unless instancing is on, in which case even one node needs the run with its instancing drawer.
void RenderNodeBatcher::Flush() {
  if (pending_.size == 0) return;
  if (pending_.size == 1 && !InstancingOn()) {
    DrawSingle(pending_[0].node, pending_[0].subMesh);
  } else {
    DrawBatch(pending_.data, static_cast<int32_t>(pending_.size));
  }
  // Just the count is reset, so the storage serves the next batch.
  pending_.size = 0;
}

// Draws one node immediately with a pass of its own and no instancing, going past the queue. The
// pass stays applied afterwards, so nodes added next are drawn with it until ApplyPass is called.
void RenderNodeBatcher::DrawNodeNow(ShaderRenderState* renderState, MaterialValueBlock* drawData, Shader* shader,
                                    ShaderPass* pass, int32_t passIndex, int32_t nodeIndex, int32_t extra,
                                    bool useBatchCallback, ScreenCopyMap* screenCopies) {
  if (renderState == nullptr || pass == nullptr || queue_ == nullptr || nodeIndex < 0 ||
      static_cast<size_t>(nodeIndex) >= queue_->Count()) {
    return;
  }
  // Must come before the state changes below: the pending nodes still need the old pass and
  // instancing drawer.
  Flush();
  stateBits_ &= ~kStateInstancing;
  renderState->keywords.words[0] &= ~kInstancingKeywordBit;
  instancing_ = nullptr;
  appliedPass_ = ApplyWithDrawData(renderState, drawData, shader, pass, passIndex, screenCopies, nullptr);
  const auto mode = static_cast<uint32_t>(GetShaderBatchingMode(shader)) & 3u;
  passFlags_ = (appliedPass_ != nullptr ? kPassAllowsBatching : 0) | (mode << kPassModeShift);
  // Runs before the null test, so the values are used up even if the pass failed and do not carry
  // over to a later node.
  FlushProperties();
  if (appliedPass_ == nullptr) return;
  RenderNode& node = queue_->Nodes()[nodeIndex];
  // The batch callback gets a run of one record; a node without that callback falls back to its
  // single draw.
  if (useBatchCallback && node.batchDraw != nullptr) {
    const RenderNodeDrawRecord record{nodeIndex, extra};
    DrawBatch(&record, 1);
  } else {
    DrawSingle(nodeIndex, extra);
  }
}
