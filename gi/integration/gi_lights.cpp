/*
 * Turns the scene's lights into commands for the GI runtime and keeps the runtime in step as they
 * change. SyncLights reduces each collected light to a key and an object id and compares the list
 * with the one from the call before; a difference becomes a change set, and ApplyLightChanges
 * takes out the removed keys before it adds new ones. Additions pass through AddLightToRuntime,
 * which fills one record and posts it to the worker's ring. The member lightSet holds the records
 * already applied, and its stored hash lets an unchanged scene stop early. LogSystemLighting
 * stands apart and only reports what the systems received.
 */
#include "gi/integration/gi_lights.h"

#include <cmath>
#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "gi/integration/gi_engine_context.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_keys.h"
#include "gi/integration/gi_light_collection.h"
#include "gi/data/gi_texel_unpack.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/runtime/lights/gi_direct_light_pass.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lights/light.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {

constexpr int32_t kTypeSpot = 0;
constexpr int32_t kTypeDirectional = 1;
constexpr int32_t kTypePoint = 2;

void SetVector(float (&out)[4], float x, float y, float z, float w) {
  out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

// The light's world rotation applied to its forward axis (unit z); no transform: unit z.
void LightDirection(const Light& light, float (&out)[4]) {
  Quat rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  if (Entity* owner = light.GetOwner()) {
    if (TransformComponent* transform = GetTransformOfEntity(owner)) rotation = transform->GetWorldRotation();
  }
  const Float3 d = QuaternionRotateVector(rotation, Float3{0.0f, 0.0f, 1.0f});
  SetVector(out, d.x, d.y, d.z, 0.0f);
}

// sRGB-decoded channels times intensity and bounce; alpha scaled, not decoded.
void LightColour(const LightRenderData& data, float bounce, float (&out)[4]) {
  // The scale is applied after decoding because the sRGB curve is not linear: scaling first would
  // give a different colour. Intensity 2 with bounce 0.5 gives scale 1 and leaves the decoded
  // channels as they are.
  const float scale = data.intensity * bounce;
  SetVector(out, SrgbToLinear(data.color.r) * scale, SrgbToLinear(data.color.g) * scale,
            SrgbToLinear(data.color.b) * scale, data.color.a * scale);
}

void LightPosition(const LightRenderData& data, float (&out)[4]) {
  // Elements 12 to 14 are the matrix's translation. The fourth component carries a scale here,
  // where LightDirection stores 0.
  SetVector(out, data.lightToWorld.m[12], data.lightToWorld.m[13], data.lightToWorld.m[14], kGiLightPositionScale);
}

// Takes three vectors because a spot light has three; the kinds with two pass a scratch array for
// the last.
void ClearVectors(float (&a)[4], float (&b)[4], float (&c)[4]) {
  for (int i = 0; i < 4; ++i) a[i] = b[i] = c[i] = kGiDefaultLightVector[i];
}

}  // namespace

// Type and kind are separate numberings that agree only for spot lights, so one must not be passed
// for the other: type 1 becomes kind 2. Callers test for a negative result.
int32_t GiLightKindOfType(int32_t type) {
  switch (type) {
    case kTypeSpot:
      return kGiDescriptionSpot;
    case kTypeDirectional:
      return kGiDescriptionDirectional;
    case kTypePoint:
      return kGiDescriptionPoint;
    default:
      return -1;
  }
}

// On false, out is left untouched. On true the record holds the falloff pointer, not a copy of the
// table, so the table must outlive the command's use.
bool BuildGiLightCommand(const GiHashKey& key, const Light& light, const GiLightFalloffTable* falloff,
                         GiLightCommandRecord* out) {
  const int32_t kind = GiLightKindOfType(light.GetType());
  if (kind < 0) return false;
  // Padding included: the record travels through the command ring byte for byte.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  const LightRenderData& data = *light.GetRenderData();
  const float bounce = light.GetSecondaryIntensity();
  GiLightDescription& d = out->light;
  d.header.kind = kind;
  if (kind == kGiDescriptionSpot) {
    GiSpotLightDescription& spot = d.spot;
    ClearVectors(spot.position, spot.direction, spot.colour);
    LightPosition(data, spot.position);
    LightDirection(light, spot.direction);
    LightColour(data, bounce, spot.colour);
    spot.range = data.GetRange();
    // Ends in radians, as the tangent on the next line needs.
    spot.coneTerm1 = data.spotAngle / kGiSpotAngleDivisor * kGiSpotPi / kGiSpotDegreesPerHalfTurn;
    // The fraction scales the tangent, not the angle, so the inner cone keeps a fixed share of the
    // outer cone's radius at any distance. With coneTerm1 at 45 degrees the tangent is 1, and a
    // fraction of 0.5 would give about 26.6 degrees, not 22.5.
    spot.coneTerm2 = std::atan(std::tan(spot.coneTerm1) * kGiSpotInnerFraction);
    spot.falloff = falloff;
  } else if (kind == kGiDescriptionPoint) {
    GiPointLightDescription& point = d.point;
    float unused[4];
    ClearVectors(point.position, point.colour, unused);
    LightPosition(data, point.position);
    LightColour(data, bounce, point.colour);
    point.range = data.GetRange();
    point.falloff = falloff;
  } else {
    GiDirectionalLightDescription& directional = d.directional;
    float unused[4];
    ClearVectors(directional.direction, directional.colour, unused);
    LightDirection(light, directional.direction);
    LightColour(data, bounce, directional.colour);
    directional.minusOne = -1;
  }
  out->key = key;
  // Of these four values only firstFlag depends on the light: it is 1 for a directional light and
  // 0 for the others.
  out->firstFlag = kind == kGiDescriptionDirectional ? 1 : 0;
  out->secondFlag = 1;
  out->firstWord = 0;
  out->secondWord = 1;
  return true;
}

bool AddLightToRuntime(const GiHashKey& key, const Light* light, GiEngineContext* context,
                       const GiLightFalloffTable* falloff) {
  if (context == nullptr || light == nullptr) return false;
  if (GiLightKindOfType(light->GetType()) < 0) return false;
  // A light that adds no bounced light is refused before a record is built or the worker is asked
  // for.
  if (light->GetSecondaryIntensity() == kGiZeroBounce) return false;
  GiLightCommandRecord record;
  if (!BuildGiLightCommand(key, *light, falloff, &record)) return false;
  GiScheduler* worker = context->LightWorker();
  if (worker == nullptr) return false;
  const bool posted = record.light.header.kind == kGiDescriptionSpot ? PostGiSpotLightCommand(worker, record)
                                                                     : PostGiLightCommand(worker, record);
  if (!posted) {
    ReportMessage("GI: a light command found no room in the worker's ring and was dropped", 0, __FILE__, __LINE__,
                  kReportError, 0, 0, 0);
  }
  return posted;
}

// ---- The manager's light steps --------------------------------------------------------------------

void GiEngineManager::SyncLights() {
  const GiSceneState scene = hooks_.readScene();
  // The settings count only when the scene has a holder for them; without one, flagB is ignored.
  const int32_t mask = scene.hasHolder && scene.settings.flagB != 0 ? kGiRealtimeLightMask : kGiNoLightMask;
  sceneLights_.Clear();
  sceneLights_.tag = kGiTemporaryLabel;
  CollectLightsMatchingMask(sceneLights_, mask);
  collectedLights_.tag = kGiTemporaryLabel;
  // Leaving here keeps the previous list and lightSet as they were, so a later call still compares
  // against the last good state.
  if (!collectedLights_.ReserveElements(sceneLights_.size)) return;
  // Sizes must be compared before the loop, which overwrites collectedLights_ and may grow it. The
  // hash catches a lightSet altered elsewhere since the last synchronisation, even when the
  // scene's lights are the same.
  bool same = collectedLights_.size == sceneLights_.size && lightSet.Hash() == syncedLightSetHash_;
  for (size_t i = 0; i < sceneLights_.size; ++i) {
    const GiLightSetRecord record = {ComputeLightKey(*sceneLights_[i]), sceneLights_[i]->GetObjectId()};
    // Each old record is compared and then replaced in place. With two old records and three
    // lights, indices 0 and 1 are compared and index 2 is appended.
    if (i < collectedLights_.size) {
      same = same && record.key == collectedLights_[i].key && record.id == collectedLights_[i].id;
      collectedLights_[i] = record;
    } else {
      collectedLights_.PushBack(record);
    }
  }
  // Drops the old tail when lights have gone: with three old records and two lights, the third
  // still holds stale data until this cut.
  collectedLights_.size = sceneLights_.size;
  // The same lights in the same order as at the last synchronisation, and lightSet as it left it:
  // nothing can have changed, and the set need not be sorted and hashed again.
  if (same) return;
  wantedLights_.Clear();
  for (const GiLightSetRecord& record : collectedLights_) wantedLights_.Add(record);
  DynamicArray<GiLightSetRecord> added, removed;
  added.tag = removed.tag = kGiTemporaryLabel;
  if (ComputeGiChangeSet(lightSet, wantedLights_, added, removed) != 0) ApplyLightChanges(added, removed);
  // Stored even when the change set was empty, so that the next call with the same lights can
  // return early.
  syncedLightSetHash_ = lightSet.Hash();
  added.FreeStorage();
  removed.FreeStorage();
}

// A light whose properties changed appears in both lists, under its old key in removed and its new
// key in added, with the same id. Removals therefore run first.
void GiEngineManager::ApplyLightChanges(const DynamicArray<GiLightSetRecord>& added,
                                        const DynamicArray<GiLightSetRecord>& removed) {
  // The keys live on the stack for the usual handful of changes.
  constexpr size_t kStackKeys = 1999 / sizeof(GiHashKey);
  GiHashKey stackKeys[kStackKeys];
  DynamicArray<GiHashKey> heapKeys;
  heapKeys.tag = kGiTemporaryLabel;
  GiHashKey* keys = stackKeys;
  // Exactly kStackKeys removals still fit on the stack; one more moves the keys to the heap.
  if (removed.size > kStackKeys) {
    if (!heapKeys.ReserveElements(removed.size)) {
      ReportMessage("GI: no memory for the removed light keys", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      return;
    }
    keys = heapKeys.data;
  }
  for (size_t i = 0; i < removed.size; ++i) {
    // Without a runtime the keys are still gathered, so lightSet follows the scene either way.
    if (runtime != nullptr) runtime->RemoveLight(removed[i].key);
    keys[i] = removed[i].key;
  }
  RemoveRecordsByKey(lightSet, keys, removed.size);
  heapKeys.FreeStorage();
  // The record joins lightSet whether or not the runtime takes the light. A zero-bounce light is
  // thus not listed as added again at the next synchronisation. A null light or runtime is turned
  // away inside AddLightToRuntime.
  for (const GiLightSetRecord& record : added) {
    lightSet.Add(record);
    AddLightToRuntime(record.key, FindLightById(record.id), runtime, GetLightFalloffTable());
  }
}

namespace {

// The mean colour of the output texels a system's transfer writes; false when it writes none.
bool MeanTransferColour(const GiEngineSystem& system, double mean[3], uint32_t* texels) {
  const uint8_t* blob = system.solveData.TransferBlob();
  const GiSolveTarget& target = system.solveInput.target;
  *texels = 0;
  if (blob == nullptr || target.mainOutput == nullptr || target.pitch <= 0) return false;
  // A count of zero skips the loop, which leaves the mean at zero and the result false.
  const int32_t blocks = gi_transfer::I32(blob + 8);
  const auto* output = static_cast<const uint32_t*>(target.mainOutput);
  double sum[3] = {0.0, 0.0, 0.0};
  for (int32_t b = 0; b < blocks; ++b) {
    const gi_transfer::BlockLayout layout = gi_transfer::LayBlock(blob, b);
    for (uint32_t k = 0; k < layout.texelCount; ++k) {
      const uint32_t x = gi_transfer::U16(blob + layout.texelX + 2ull * k);
      const uint32_t y = gi_transfer::U16(blob + layout.texelY + 2ull * k);
      float colour[4];
      // Pitch counts texels, not bytes, since output is indexed as 32-bit words: x 3, y 2 with
      // pitch 64 reads word 131. A texel that cannot be unpacked is left out of both sum and
      // count, so it does not darken the mean.
      if (!UnpackTexel(uint32_t(target.format), target.rgbaOrder, output[size_t{y} * size_t(target.pitch) + x], colour)) {
        continue;
      }
      for (int c = 0; c < 3; ++c) sum[c] += colour[c];
      ++*texels;
    }
  }
  for (int c = 0; c < 3; ++c) mean[c] = *texels > 0 ? sum[c] / *texels : 0.0;
  return *texels > 0;
}

}  // namespace

void GiEngineManager::LogSystemLighting() {
  runtime->Synchronize();
  GiScheduler* worker = runtime->LightWorker();
  if (worker == nullptr) return;
  const GuidObjectTable& systems = worker->keyedTables[kGiTableSystems];
  for (uint32_t i = 0; i < systems.Size(); ++i) {
    // Table entries that are not engine systems, or that have no direct light buffer, are passed
    // over.
    const auto* system = dynamic_cast<const GiEngineSystem*>(static_cast<GiSystem*>(systems.objects.begin[i]));
    if (system == nullptr || system->solveData.directLight == nullptr) continue;
    const uint32_t* direct = system->solveData.directLight;
    const uint32_t count = direct[kGiInputBufferCountWord];
    double sum[3] = {0.0, 0.0, 0.0};
    for (uint32_t e = 0; e < count; ++e) {
      float element[4];
      // The buffer is addressed in 32-bit words and each element takes four, so element 2 starts 8
      // words after the header. Copying the bytes avoids reading integer storage through a float
      // pointer.
      std::memcpy(element, direct + kGiInputBufferHeaderWords + 4 * size_t{e}, sizeof element);
      for (int c = 0; c < 3; ++c) sum[c] += element[c];
    }
    // An empty buffer divides its zero sums by 1 and logs zeros instead of not-a-number.
    const double n = count > 0 ? double(count) : 1.0;
    const GiHashKey& key = system->key;
    // The key's first four bytes are joined with the first one highest, so 12 34 56 78 prints as
    // 12345678.
    LogFormatted("GI: system %08x is lit by the runtime's lights: mean direct light (%.3f, %.3f, %.3f) over %u "
                 "elements, %d transfer solves with it\n",
                 unsigned(key.bytes[0]) << 24 | unsigned(key.bytes[1]) << 16 | unsigned(key.bytes[2]) << 8 |
                     unsigned(key.bytes[3]),
                 sum[0] / n, sum[1] / n, sum[2] / n, count, system->solveData.litSolves);
    double colour[3];
    uint32_t texels = 0;
    if (MeanTransferColour(*system, colour, &texels)) {
      LogFormatted("GI: system %08x: mean colour (%.3f, %.3f, %.3f) of the %u output texels its transfer writes\n",
                   unsigned(key.bytes[0]) << 24 | unsigned(key.bytes[1]) << 16 | unsigned(key.bytes[2]) << 8 |
                       unsigned(key.bytes[3]),
                   colour[0], colour[1], colour[2], texels);
    }
  }
  // The counters belong to GiUpdateScheduler, so another kind of worker logs nothing here.
  if (const auto* update = dynamic_cast<const GiUpdateScheduler*>(worker)) {
    LogFormatted("GI: the input map holds %zu input positions; the system steps solved %d inputs through it, %d "
                 "held back by a spent countdown\n",
                 update->countdownMap.size(), update->inputSolves.load(), update->heldInputs.load());
  }
}
