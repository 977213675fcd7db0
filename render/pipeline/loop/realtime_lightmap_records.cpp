/*
 * Keeps a table of plain records in storage it owns and works out which record a renderer reads.
 * Construct has to run before CopyFrom or Destroy, since both rely on the pointer and tag it sets.
 * Begin likewise comes before the index look-up, which tests the flag it stores. An index of -1
 * passed to Find gives null, the case the shared default record covers.
 */
#include "render/pipeline/loop/realtime_lightmap_records.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/nodes/render_node_services.h"

namespace {
// Renderer kinds below this one carry their entity's components.
constexpr uint32_t kFirstKindWithoutEntity = 9;
// Shader level (x 10) above which volume textures can be sampled per pixel.
constexpr int32_t kMinVolumeShaderLevel = 39;

RealtimeLightmapRecord MakeDefaultRecord() {
  RealtimeLightmapRecord record{};
  record.worldToVolume.SetIdentity();
  return record;
}
}  // namespace

const RealtimeLightmapRecord& GetDefaultRealtimeLightmapRecord() {
  // Built on the first call, which C++ makes thread-safe; the returned reference stays valid
  // afterwards.
  static const RealtimeLightmapRecord record = MakeDefaultRecord();
  return record;
}

void RealtimeLightmapRecords::Construct(RealtimeLightmapRecords* records, MemoryTag tag) {
  records->records = nullptr;
  records->count = 0;
  records->tag = tag;
}

bool RealtimeLightmapRecords::CopyFrom(RealtimeLightmapRecords* records, const RealtimeLightmapRecords& other) {
  // The old storage goes first, so a failed allocation leaves an empty table. The two tables must
  // be different ones, or the source would be emptied before it is read.
  records->Destroy();
  if (other.count <= 0 || other.records == nullptr) return true;
  auto* copy = static_cast<RealtimeLightmapRecord*>(AllocateTagged(
      sizeof(RealtimeLightmapRecord) * static_cast<size_t>(other.count), alignof(RealtimeLightmapRecord), records->tag,
      0, __FILE__, __LINE__));
  if (copy == nullptr) {
    ENGINE_ERROR("RealtimeLightmapRecords: no memory for %d records", other.count);
    return false;
  }
  std::memcpy(static_cast<void*>(copy), other.records, sizeof(RealtimeLightmapRecord) * static_cast<size_t>(other.count));
  records->records = copy;
  records->count = other.count;
  return true;
}

void RealtimeLightmapRecords::Destroy() {
  // The tag is kept, so the table can be filled again without another Construct.
  if (records != nullptr) FreeTagged(records, tag);
  records = nullptr;
  count = 0;
}

const RealtimeLightmapRecord* RealtimeLightmapRecords::Find(int32_t index) const {
  return index >= 0 && index < count && records != nullptr ? &records[index] : nullptr;
}

void RealtimeLightmapLookup::Begin(RealtimeLightmapLookup* lookup, int32_t volumeCount) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // The shader level test is strict: 39 fails and 40 passes. Without capabilities the lookup stays
  // disabled.
  lookup->enabled = volumeCount > 0 && caps != nullptr && caps->supports3DTextures != 0 &&
                    (caps->halfFloatTexturesFilterable != 0 || caps->floatTexturesFilterable != 0) &&
                    caps->shaderLevel > kMinVolumeShaderLevel;
}

int32_t GetRealtimeLightmapIndex(const RealtimeLightmapLookup& lookup, const Renderable& renderer) {
  if (!lookup.enabled || GetFlagField(renderer.block.flags, kRenderableLightProbeShift, 3) != kLightProbeModeVolume) {
    return -1;
  }
  // Kinds 9 and above pass a null owner, which leaves the override as the only entity to search
  // by.
  Object* owner = renderer.GetKind() < kFirstKindWithoutEntity ? renderer.GetProbeOwnerEntity() : nullptr;
  return GetRenderNodeServices().FindProxyVolume(owner, renderer.proxyVolumeOverride);
}
