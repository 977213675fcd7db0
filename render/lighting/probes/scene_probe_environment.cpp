/*
 * Lends the render loop views into the active probe set's arrays and finds the tetrahedron cell
 * that holds a position. Both functions pass the same usability test first. The gather copies only
 * pointers and counts, so its result holds only while the probe set keeps those arrays.
 */
#include "render/lighting/probes/scene_probe_environment.h"

#include <cstring>

#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_set_data.h"

namespace {
const ProbeSetData* UsableSceneProbes() {
  const ProbeSetData* probes = GetSceneProbeSetData();
  if (probes == nullptr || !probes->IsUsable() || probes->GetRecord().tetrahedralization.tetrahedra.size == 0) {
    return nullptr;
  }
  return probes;
}
}  // namespace

const LightProbeData* GatherSceneLightProbes(LightProbeData* out) {
  const ProbeSetData* probes = UsableSceneProbes();
  if (probes == nullptr) return nullptr;
  const ProbeSetRecord& record = probes->GetRecord();
  *out = LightProbeData{};
  out->tetrahedra = {record.tetrahedralization.tetrahedra.data,
                     static_cast<int32_t>(record.tetrahedralization.tetrahedra.size)};
  out->probeSh = probes->GetCoefficients().data;
  out->probeCount = static_cast<int32_t>(probes->GetCoefficients().size);
  if (probes->GetOcclusion().size != 0) {
    out->occlusion = probes->GetOcclusion().data;
    out->occlusionCount = static_cast<int32_t>(probes->GetOcclusion().size);
  }
  if (const DynamicArray<SphericalHarmonicsL2>* realtime = probes->GetRealtimeCoefficients()) {
    out->extraSh = realtime->data;
    out->extraShCount = static_cast<int32_t>(realtime->size);
  }
  return out;
}

int32_t InterpolateSceneProbes(const ProbeTetrahedra& tetrahedra, const Float3& position, int32_t hint,
                               float weights[4], uint32_t* value) {
  const ProbeSetData* probes = UsableSceneProbes();
  for (int i = 0; i < 4; ++i) weights[i] = 0.0f;
  *value = 0;
  // The pointer comparison ties the caller's cells to the current set: cells from another set
  // would not match the record being walked, so they give -1 with weights and value already
  // zeroed.
  if (probes == nullptr || tetrahedra.records != probes->GetRecord().tetrahedralization.tetrahedra.data) return -1;
  int32_t cell = hint;
  float hull = 0.0f;
  ProbeTetrahedralization::FindCell(probes->GetRecord(), position, &cell, weights, &hull);
  // Copies the float's bits without converting them: a hull of 1.0f arrives as 0x3F800000 and has
  // to be read back the same way.
  std::memcpy(value, &hull, sizeof hull);
  return cell;
}
