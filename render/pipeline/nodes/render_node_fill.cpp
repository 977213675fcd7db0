/*
 * Fills render nodes from drawables: it copies the drawable's block, looks up its probe data and
 * builds its material list in scratch memory. CopyToRenderNode has to run first, since the probe
 * step reads and changes the block copied into the node; Renderer::FillRenderNode shows the full
 * order. The material list comes in two forms, one that may load and build materials and one that
 * gives up when a material is not ready. A filled node holds references on its property sheet and
 * material data, so it must be released or moved, not simply overwritten.
 */
#include "render/pipeline/nodes/render_node_fill.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/memory/block_layout.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"

namespace {

Material* AsMaterial(Object* object) {
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

// The default material's entry. On job threads its data is taken as it stands (built on the main
// thread before any fill); the main-thread fill builds it first when needed.
RenderNodeMaterial DefaultMaterialEntry(bool build) {
  Material* material = GetDefaultMaterial();
  if (material == nullptr) return {nullptr, -1};
  if (build) return {material->AcquireProperties(), -1};
  // The data may be null here, and the entry then carries null without the fill giving up.
  MaterialValueBlock* data = material->GetBlock();
  if (data != nullptr) data->AddReference();
  return {data, -1};
}

// Ready means that a job thread can use the data without building anything: properties built, a
// shader present and state keys up to date.
bool IsRenderDataReady(const MaterialValueBlock* data) {
  return data != nullptr && (data->flags & MaterialValueBlock::kPropertiesBuilt) != 0 && data->shaderObject != nullptr &&
         (data->flags & MaterialValueBlock::kStateKeysStale) == 0;
}

RenderNodeMaterial* StartMaterialList(Renderable& drawable, LinearBlockWriter& writer, RenderNode& node,
                                      int32_t* count) {
  *count = drawable.GetMaterialCount();
  // The count stays 0 until the whole list is filled, so a node given up halfway never claims
  // entries that were not written. A null result with a count of 1 or more means that no scratch
  // room was found.
  node.materialCount = 0;
  node.materials = nullptr;
  if (*count < 1) return nullptr;
  auto* entries = static_cast<RenderNodeMaterial*>(
      TakeScratchRoom(writer, static_cast<uint32_t>(*count) * static_cast<uint32_t>(sizeof(RenderNodeMaterial))));
  node.materials = entries;
  return entries;
}

}  // namespace

void* TakeScratchRoom(LinearBlockWriter& writer, uint32_t bytes) {
  // Rounds up to a multiple of 8: with a write offset of 20, a request for 32 bytes starts at 24
  // and leaves the offset at 56.
  uint32_t offset = (writer.writeOffset + 7u) & ~7u;
  // The offset is compared with the block size first, because the unsigned subtraction after it
  // would wrap for an offset past the end. A request larger than the usual block gets a block of
  // its own size.
  if (writer.block == nullptr || offset > writer.blockSize || bytes > writer.blockSize - offset) {
    if (writer.StartNewBlock(std::max(bytes, kRenderNodeScratchBlockSize)) == nullptr) return nullptr;
    offset = 0;
  }
  writer.writeOffset = offset + bytes;
  return static_cast<uint8_t*>(writer.block) + offset;
}

Object* ResolveReferenceFastThunk(GlobalObjectId reference) {
  Object* object = FindRegisteredObjectById(reference);
  // Reference 0 is never loaded from a file.
  return object != nullptr || reference == 0 ? object : LoadObjectFromFile(reference);
}

void CopyToRenderNode(Renderable& drawable, float detailFade, RenderNode& node) {
  node.proxyVolumeIndex = kNoProbeIndex;
  node.reservedShort = 0;
  node.reflectionProbeIndices[0] = node.reflectionProbeIndices[1] = kNoProbeIndex;
  node.batchKey = 0;
  node.passVariant = 0;
  node.sortDistanceBias = 0.0f;
  // This also copies the sheet pointer, without a reference of its own; the increment below
  // supplies it. Whatever the slot held before is overwritten without being released.
  std::memcpy(&node.block, &drawable.block, sizeof(RenderableBlock));
  ShaderValueSheet* sheet = node.block.propertySheet;
  if (sheet != nullptr) {
    // Atomic because nodes filled on different threads may share a sheet. Relaxed order is enough,
    // as the count only goes up here while the drawable keeps the sheet alive.
    std::atomic_ref<int32_t>(sheet->referenceCount).fetch_add(1, std::memory_order_relaxed);
    node.sheetHashes[0] = sheet->fullHash;
    node.sheetHashes[1] = sheet->layoutHash;
  } else {
    node.sheetHashes[0] = node.sheetHashes[1] = 0;
  }
  node.batchingFlags = 0;
  node.detailFade = detailFade;
  node.layer = drawable.GetLayer();
  node.rendererId = drawable.GetKind() < kFirstNonRendererKind ? drawable.GetRendererId() : 0;
  node.drawable = &drawable;
}

void FillProbeData(Renderable& drawable, const ProbeEnvironment& environment, RenderNode& node) {
  RenderNodeServices& services = GetRenderNodeServices();
  // The anchor is looked up among registered objects and not loaded; one that is not registered
  // counts as no anchor.
  Object* anchor = drawable.probeAnchor != 0 ? FindRegisteredObjectById(drawable.probeAnchor) : nullptr;
  services.LookUpProbeAnchor(anchor, node.block.worldBounds, &node.reflectionBox, node.reflectionProbeIndices);
  const uint32_t mode = GetFlagField(node.block.flags, kRenderableLightProbeShift, 3);
  node.proxyVolumeIndex =
      mode == 2 ? services.FindProxyVolume(drawable.GetProbeOwnerEntity(), drawable.proxyVolumeOverride) : kNoProbeIndex;
  uint32_t nodeMode = mode;
  // Mode 2 without a proxy volume falls back to mode 1 in the node's copy of the flags. The
  // drawable keeps mode 2, so its next fill searches for a volume again.
  if (mode == 2 && node.proxyVolumeIndex == kNoProbeIndex) {
    nodeMode = 1;
    node.block.flags = WithFlagField(node.block.flags, kRenderableLightProbeShift, 3, 1);
  }
  if (nodeMode != 1 && nodeMode != 2) return;
  if ((node.block.flags & kRenderableProbesByHint) != 0) {
    std::memset(node.probeSample.words, 0, sizeof node.probeSample.words);
    node.probeSample.hint = drawable.block.probeHint;
    return;
  }
  Float3 position = node.block.worldBounds.center;
  if (anchor != nullptr && IsA(anchor, &TransformComponent::typeInfo)) {
    position = static_cast<TransformComponent*>(anchor)->GetWorldPosition();
  }
  services.SampleLightProbes(environment, position, drawable.block.probeHint, &node.probeSample);
  // The hint goes back to the drawable for its next sampling. Since this writes to the drawable,
  // two threads must not fill the same one at once.
  drawable.block.probeHint = node.probeSample.hint;
}

namespace {

// One loop for both lists: the main thread's resolves (and may load and build); the job threads'
// looks up loaded materials only and gives up on the first one that is not ready.
bool FillMaterialEntries(Renderable& drawable, LinearBlockWriter& writer, RenderNode& node, bool mayLoad) {
  int32_t count = 0;
  RenderNodeMaterial* entries = StartMaterialList(drawable, writer, node, &count);
  if (count < 1) return true;
  if (entries == nullptr) return false;
  // The loaded materials of the first references are looked up under one hold of the table lock.
  constexpr int32_t kBatchedLookups = 8;
  Object* found[kBatchedLookups];
  GlobalObjectId references[kBatchedLookups];
  const int32_t batched = std::min(count, kBatchedLookups);
  // The references are read before the lock is taken, so the lock covers nothing but the table
  // lookups. With 10 materials, the first 8 share one hold and the last 2 are looked up one at a
  // time below.
  for (int32_t i = 0; i < batched; ++i) drawable.GetMaterialAt(i, &references[i]);
  {
    MutexLock lock(GetObjectTableLock());
    ObjectTable* table = GetObjectTable();
    for (int32_t i = 0; i < batched; ++i) {
      const GlobalObjectId reference = references[i];
      found[i] = nullptr;
      if (reference == 0 || table == nullptr) continue;
      auto it = table->Find(reference);
      if (it != table->end()) found[i] = it->value;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    GlobalObjectId reference = 0;
    if (i < batched) {
      reference = references[i];
    } else {
      drawable.GetMaterialAt(i, &reference);
    }
    if (reference == 0) {
      entries[i] = DefaultMaterialEntry(mayLoad);
      continue;
    }
    Object* object = i < batched ? found[i] : FindRegisteredObjectById(reference);
    if (mayLoad) {
      if (object == nullptr) object = LoadObjectFromFile(reference);
      Material* material = AsMaterial(object);
      // A reference that leads to no material gets the default one, so the list keeps one entry
      // per material slot.
      entries[i] = material != nullptr ? RenderNodeMaterial{material->AcquireProperties(), material->customRenderQueue}
                                       : DefaultMaterialEntry(true);
      continue;
    }
    Material* material = AsMaterial(object);
    MaterialValueBlock* data = material != nullptr ? material->GetBlock() : nullptr;
    if (!IsRenderDataReady(data)) {
      // Gives back the references of the i entries filled so far. The caller can then defer the
      // drawable to the main thread, which starts the list afresh.
      ReleaseMaterialEntries(entries, i);
      node.materials = nullptr;
      return false;
    }
    data->AddReference();
    entries[i] = {data, material->customRenderQueue};
  }
  node.materialCount = count;
  return true;
}

}  // namespace

bool FillMaterialList(Renderable& drawable, LinearBlockWriter& writer, RenderNode& node) {
  return FillMaterialEntries(drawable, writer, node, true);
}

bool FillMaterialListIfReady(Renderable& drawable, LinearBlockWriter& writer, RenderNode& node) {
  return FillMaterialEntries(drawable, writer, node, false);
}

int32_t Renderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  // The refresh comes first so that the block copied next is current.
  RefreshRenderableIfDirty(*this);
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(*this, arguments.detailFade, node);
  ProbeEnvironment environment;
  GetRenderNodeServices().FillEnvironmentRecord(&environment);
  FillProbeData(*this, environment, node);
  // The result is not needed: a list without room leaves the node with no materials, and the node
  // still counts as filled.
  FillMaterialList(*this, *arguments.writer, node);
  node.customData = nullptr;
  node.draw = nullptr;
  node.spare = nullptr;
  node.batchDraw = nullptr;
  node.cleanup = nullptr;
  node.passVariant = 0;
  return arguments.nodeIndex;
}
