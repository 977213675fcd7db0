/*
 * Each object's lights, listed by falling importance, are divided into one main light, lights with
 * a pixel pass of their own, a few vertex lights and a remainder folded into the ambient spherical
 * harmonics. The result is a variable-length set in a byte array: a head, then pointers to the
 * pixel lights, then pointers to the vertex lights. Sets are addressed by byte offset because the
 * array may move when it grows. For a list of objects, jobs fill arrays of their own, which are
 * joined in request order. The hooks connect this to the render loop and later read the sets back
 * to set up each pass.
 */
#include "render/lighting/lights/forward_light_assignment.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/lights/light_parameters.h"
#include "render/lighting/probes/probe_blending.h"
#include "render/lighting/probes/scene_probe_environment.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/culling/node_light_lists.h"
#include "render/pipeline/loop/forward_render_list.h"

namespace {

// The render-mode biases the importance scores were given (important: also the widest score gap
// still faded).
constexpr const float (&kLightRenderModeBias)[3] = kRenderModeImportanceBias;
constexpr MemoryTag kMemoryTagTemporary = 1;
constexpr int32_t kMaxVertexLitLights = 8;
// One vertex light more than the packed four while the faded pixel light is put in front.
constexpr int32_t kVertexSlots = kMaxVertexLights + 1;

// The light-probe mode of a renderer (flags bits 16-17): 1 samples the probes, 2 through a proxy volume.
constexpr uint32_t kLightProbeModeMask = 3u;
constexpr uint32_t kLightProbeModeBlend = 1u;

uint32_t LightProbeMode(const RenderNode& node) {
  return GetFlagField(node.block.flags, kRenderableLightProbeShift, kLightProbeModeMask);
}

// Grows to at least double the capacity, so appending many sets reallocates rarely. With capacity
// 1000, size 900 and 300 bytes wanted, 2000 is reserved; with capacity 100, size 90 and 300 bytes
// wanted, doubling is too little and 390 is reserved.
bool EnsureRoom(DynamicArray<uint8_t>& out, size_t bytes) {
  if (out.Capacity() >= out.size + bytes) return true;
  const size_t doubled = out.Capacity() * 2;
  return out.ReserveElements(doubled > out.size + bytes ? doubled : out.size + bytes);
}

// The reference holds only until the array next grows, so keep the offset and ask again.
ObjectLightSet& SetAt(DynamicArray<uint8_t>& out, size_t offset) {
  return *reinterpret_cast<ObjectLightSet*>(out.data + offset);
}

// Appends one light pointer behind the set (room was reserved for every light of the object).
void AppendLight(DynamicArray<uint8_t>& out, const VisibleLightRecord* light) {
  const VisibleLight* pointer = reinterpret_cast<const VisibleLight*>(light);
  // Only the address is stored, so the light records must stay in place for as long as the set is
  // read.
  std::memcpy(out.data + out.size, &pointer, sizeof pointer);
  out.size += sizeof pointer;
}

float Clamp01(double value) { return static_cast<float>(value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value)); }

// clamp((score(at) - score(at+1)) / (score(at-1) - score(at+1) + E), 0, 1), or 1 when the gap is too wide.
bool FadeAt(const NodeLightEntry* pairs, int32_t at, float* fade) {
  // Reads the neighbours on both sides, so the position must be from 1 to count - 2. Scores 0.9,
  // 0.6 and 0.4 give a gap of 0.5 and, if that is narrow enough, a fade of about 0.2 / 0.5 = 0.4.
  // The fade nears 0 as the light's score nears that of the next one.
  const double gap = static_cast<double>(pairs[at - 1].importance) - pairs[at + 1].importance;
  // On this path the fade is not written; the caller provides the 1. The negated test also turns
  // away a gap that is not a number.
  if (!(gap < kLightRenderModeBias[kLightRenderModeImportant])) return false;
  *fade = Clamp01((static_cast<double>(pairs[at].importance) - pairs[at + 1].importance) / (gap + kLightFadeEpsilon));
  return true;
}

}  // namespace

float GetLightRenderModeBias(int32_t renderMode) {
  return renderMode >= 0 && renderMode < 3 ? kLightRenderModeBias[renderMode] : 0.0f;
}

// The output needs room for count entries. The order is kept, which the fades rely on when they
// compare neighbouring scores.
int32_t FilterFadingLights(const NodeLightEntry* pairs, NodeLightEntry* out, int32_t count,
                           const VisibleLightList& visibleLights) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (visibleLights.records[pairs[i].visibleLightIndex].fading == 0) out[kept++] = pairs[i];
  }
  return kept;
}

// Gives one colour for the whole object, taken at its bounds; a directional light has no falloff.
Float3 ComputeLightColorAtBounds(const VisibleLightRecord& record, const AABB& bounds) {
  const LightRenderData& light = *record.lightData;
  const Float3 color{light.linearColor.r, light.linearColor.g, light.linearColor.b};
  if (light.type == kLightTypeDirectional) return color;
  const Float3 d = light.lightToWorld.GetTranslation() - bounds.center;
  const float d2 = d.SqrMagnitude();
  const float e2 = bounds.extent.SqrMagnitude();
  const float range = light.GetRange();
  const float r2 = range * range;
  // The squared distance is never taken below the squared extent, so a light inside the bounds
  // does not peak as it nears their centre.
  const float x = std::max(d2, e2);
  // A light with zero range gives no colour instead of dividing by zero.
  float attenuation = r2 > 0.0f ? 1.0f / (x * static_cast<float>(kLightFalloffScale) / r2 + 1.0f) : 0.0f;
  // A light whose range is smaller than the object reaches only part of it and is dimmed to match:
  // a squared range of 1 against a squared extent of 4 leaves a quarter. The divisor is above zero
  // here because it exceeds r2.
  if (r2 < e2) attenuation *= r2 / e2;
  return color * attenuation;
}

// Adds the light to the ambient term as if it were directional, seen from the centre of the
// bounds. The direction points from the object towards the light, which is why a directional
// light's axis is negated.
void AddLightToSphericalHarmonics(const AABB& bounds, const VisibleLightRecord& record, SphericalHarmonicsL2& ambient,
                                  float weight) {
  const LightRenderData& light = *record.lightData;
  Float3 direction;
  if (light.type == kLightTypeDirectional) {
    direction = -light.lightToWorld.GetColumn3(2);
  } else {
    const Float3 d = light.lightToWorld.GetTranslation() - bounds.center;
    const float length2 = d.SqrMagnitude();
    // A light practically at the centre has no usable direction, so the zero vector is passed on
    // instead of normalizing a length near zero.
    if (length2 > kLightDirectionMinSquaredLength) {
      // Reciprocal square root estimate refined by one Newton step: y (1.5 - 0.5 x y²).
      const __m128 x = _mm_set_ss(length2);
      __m128 y = _mm_rsqrt_ss(_mm_max_ss(x, _mm_set_ss(kLightDirectionMinSquaredLength)));
      y = _mm_mul_ss(y, _mm_sub_ss(_mm_set_ss(1.5f), _mm_mul_ss(_mm_mul_ss(_mm_set_ss(0.5f), x), _mm_mul_ss(y, y))));
      direction = d * _mm_cvtss_f32(y);
    } else {
      direction = {0.0f, 0.0f, 0.0f};
    }
  }
  ambient.AddDirectionalLight(ComputeLightColorAtBounds(record, bounds) * weight, direction);
}

// Appends exactly one light set at the end of the array. Both failures happen before the array's
// size changes, so after false the sets already there are intact and no partial set remains.
bool AssignObjectLights(DynamicArray<uint8_t>& out, const NodeLightEntry* pairs, int32_t count,
                        const VisibleLightList& visibleLights, const RenderNode& renderer, bool filter,
                        const ObjectLightTemplate& settings) {
  const uint32_t flags = settings.entryFlags;
  const bool vertexLit = (flags & kLightEntryVertexLit) != 0;
  const bool lightmapped = (flags & kLightEntryLightmapped) != 0;
  // Without a list the object still gets a set, with its ambient light and possibly a main light.
  if (count < 0 || pairs == nullptr) count = 0;

  DynamicArray<NodeLightEntry> filtered;
  filtered.tag = kMemoryTagTemporary;
  // Vertex-lit objects keep their fading lights; for others the filter flag decides.
  if (!vertexLit && filter && count > 0) {
    if (!filtered.ReserveElements(static_cast<size_t>(count))) {
      ENGINE_ERROR("AssignObjectLights: no memory for the list of non-fading lights");
      return false;
    }
    count = FilterFadingLights(pairs, filtered.data, count, visibleLights);
    filtered.size = static_cast<size_t>(count);
    // From here on, positions refer to the filtered list, so the limit and the fades below compare
    // neighbours that both take part.
    pairs = filtered.data;
  }

  const size_t offset = out.size;
  // The head, then at most every light plus the one faded light shown both ways.
  if (!EnsureRoom(out, ObjectLightSet::HeadSize() + sizeof(void*) * static_cast<size_t>(count + 1))) {
    ENGINE_ERROR("AssignObjectLights: no memory for an object's light set");
    filtered.FreeStorage();
    return false;
  }
  // The reserved bytes are raw memory. Zeroing the head also sets the light counts that the
  // vertex-lit path does not write.
  std::memset(out.data + offset, 0, ObjectLightSet::HeadSize());
  {
    ObjectLightSet& set = SetAt(out, offset);
    set.mainLight = nullptr;
    set.additionalLightFade = 1.0f;
    set.vertexLightFade = 1.0f;
    set.probeOcclusion = 1.0f;
  }
  out.size = offset + ObjectLightSet::HeadSize();
  const VisibleLightRecord* records = visibleLights.records.data;

  // Vertex-lit objects take the first eight lights of the list with no main light, pixel lights or
  // fades. With eleven lights, the last three are left out.
  if (vertexLit) {
    const int32_t used = std::min(count, kMaxVertexLitLights);
    ObjectLightSet& set = SetAt(out, offset);
    set.ambientSh.Clear();
    set.vertexLightCount = used;
    for (int32_t i = 0; i < used; ++i) AppendLight(out, &records[pairs[i].visibleLightIndex]);
    filtered.FreeStorage();
    return true;
  }

  const EnvironmentRecord& environment = settings.environment;
  // Light probes need the scene's probe cells; a probe proxy does not light forward objects here.
  const bool usesProbes =
      !lightmapped && RenderNodeUsesLightProbes(renderer, environment.tetrahedra != nullptr, false);
  const AABB& bounds = renderer.block.worldBounds;
  // A layer outside 0 to 31 gets no bit, so it matches no culling mask, and the undefined shift is
  // avoided.
  const uint32_t layerBit = renderer.layer >= 0 && renderer.layer < 32 ? 1u << renderer.layer : 0u;
  const VisibleLightRecord* main = nullptr;
  // The list's main light, when it has one, is record 0. It serves this object only if its mask
  // covers the object's layer and it has no cookie; otherwise the loop below may pick another
  // directional light.
  if (visibleLights.hasMainLight != 0 && visibleLights.records.size > 0 &&
      (records[0].cullingMask & layerBit) != 0 && records[0].hasCookie == 0) {
    main = &records[0];
  }
  SphericalHarmonicsL2 ambient;
  // With probes the sum starts empty, because the sampled probes are added near the end; otherwise
  // it starts from the scene's ambient light.
  if (usesProbes) {
    ambient.Clear();
  } else {
    ambient = environment.ambientSh;
  }

  // Drops the listed lights for this object, while a main light already picked above and the
  // ambient light stay.
  if ((flags & kLightEntryBasePassFlag) != 0) count = 0;
  const int32_t maxPixel = settings.maxAdditionalLights;
  const bool noPixelLights = (flags & kLightEntryNoAdditionalPass) != 0;
  // The list position of the automatic light that used up the pixel budget, or -1 if none did.
  int32_t limit = -1;
  int32_t pixelCount = 0;
  const VisibleLightRecord* vertex[kVertexSlots];
  int32_t vertexCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = pairs[i].visibleLightIndex;
    const VisibleLightRecord& light = records[index];
    const bool realtimeOfLightmapped = lightmapped && light.bakeState == kLightBakeStateRealtime;
    const bool directional = light.type == kLightTypeDirectional;
    if (main != nullptr && index == 0 && !realtimeOfLightmapped) continue;
    // With no main light so far, the first directional light that qualifies takes the role. It
    // does not count against the pixel budget.
    if (main == nullptr && directional && light.renderMode != kLightRenderModeNotImportant && light.hasCookie == 0 &&
        !realtimeOfLightmapped) {
      main = &light;
      continue;
    }
    // Important lights get a pixel pass even beyond the budget, others only while there is room.
    // With a budget of 2 and the order important, automatic, automatic, important, the lights at
    // 0, 1 and 3 become pixel lights, the one at 2 does not, and the limit is 1.
    const bool candidate = light.renderMode == kLightRenderModeImportant ||
                           (light.renderMode != kLightRenderModeNotImportant && pixelCount < maxPixel);
    if (candidate && !noPixelLights) {
      AppendLight(out, &light);
      ++pixelCount;
      // An important light never sets the limit: it keeps its pass whatever its score, so it has
      // nothing to fade towards.
      if (pixelCount == maxPixel && light.renderMode != kLightRenderModeImportant) limit = i;
      continue;
    }
    // On a lightmapped object, lights that got no pixel pass are left out altogether.
    if (lightmapped) continue;
    // Directional lights and those beyond the vertex slots go into the ambient term at full
    // weight.
    if (directional || vertexCount == kMaxVertexLights) {
      AddLightToSphericalHarmonics(bounds, light, ambient, 1.0f);
    } else {
      vertex[vertexCount++] = &light;
    }
  }

  float pixelFade = 1.0f;
  float vertexFade = 1.0f;
  if ((flags & kLightEntryBasePassFlag) == 0) {
    // Fades: the last pixel light at the limit position, then the last vertex light.
    const bool faded = limit > 0 && limit < count - 1 && FadeAt(pairs, limit, &pixelFade);
    // Counted before the faded light joins the vertex lights, because that light is already part
    // of the pixel count.
    int32_t lastVertex = pixelCount + vertexCount - 1;
    if (faded && !lightmapped) {
      const VisibleLightRecord& light = records[pairs[limit].visibleLightIndex];
      if (light.type == kLightTypeDirectional) {
        // The ambient term takes the share the fade removes: a fade of 0.4 puts 0.6 of the light
        // here.
        AddLightToSphericalHarmonics(bounds, light, ambient, static_cast<float>(1.0 - pixelFade));
      } else {
        // Moves the vertex lights back by one to free the front slot. The array has one spare
        // element for this, and the ranges overlap, hence memmove.
        std::memmove(vertex + 1, vertex, sizeof(vertex[0]) * static_cast<size_t>(vertexCount));
        vertex[0] = &light;
        // With all four slots taken before, the last vertex light is pushed out of the set, and
        // the position used for the vertex fade moves up by one with it.
        if (++vertexCount > kMaxVertexLights) {
          vertexCount = kMaxVertexLights;
          --lastVertex;
        }
      }
    }
    if (vertexCount > 0 && lastVertex > 0 && lastVertex < count - 1) {
      if (!FadeAt(pairs, lastVertex, &vertexFade)) vertexFade = 1.0f;
    }
  }
  // Appended only now so that all pixel lights come first; readers tell the two groups apart by
  // their counts alone.
  for (int32_t i = 0; i < vertexCount; ++i) AppendLight(out, vertex[i]);

  float mainScale = 1.0f;
  if (usesProbes && LightProbeMode(renderer) == kLightProbeModeBlend) {
    ProbeSample sample;
    SphericalHarmonicsL2 sampled;
    SampleProbeInterpolation(&environment, bounds.center, renderer.block.probeHint, &sample);
    SampleAmbientSh(&environment, &sample, &sampled);
    // The same probe sample also yields the occlusion of the main light, looked up by its bake
    // index, or by the no-light value when there is no main light.
    mainScale = EvaluateProbeOcclusion(&environment, &sample,
                                       main != nullptr ? main->lightData->bakeIndex : kNoProbeLight);
    ambient.Add(sampled);
  }

  ObjectLightSet& set = SetAt(out, offset);
  set.ambientSh = ambient;
  set.mainLight = reinterpret_cast<const VisibleLight*>(main);
  set.additionalLightCount = pixelCount;
  set.vertexLightCount = vertexCount;
  set.additionalLightFade = pixelFade;
  set.vertexLightFade = vertexFade;
  set.probeOcclusion = mainScale;
  // The set points at the light records, not at the filtered entries, so the temporary list can be
  // freed.
  filtered.FreeStorage();
  return true;
}

// Starts from the base class's sources and replaces the ambient light, which is cleared when there
// are no scene settings. The probes are replaced only if some were gathered. The result refers to
// a member that the next call overwrites.
const EnvironmentSources& ForwardLightingHooks::GetEnvironmentSources() {
  sources_ = RenderLoopHooks::GetEnvironmentSources();
  if (const SceneRenderSettings* settings = GetGlobalSlot25()) {
    sources_.ambientSh = settings->GetAmbientProbe();
  } else {
    sources_.ambientSh.Clear();
  }
  if (const LightProbeData* probes = GatherSceneLightProbes(&probes_)) sources_.lightProbes = probes;
  return sources_;
}

int32_t ForwardLightingHooks::InterpolateTetrahedra(const ProbeTetrahedra& tetrahedra, const Float3& position,
                                                    int32_t hint, float weights[4], uint32_t* value) {
  return InterpolateSceneProbes(tetrahedra, position, hint, weights, value);
}

// An object without a list of visible lights gets an ambient-only set. Otherwise the range's flag
// decides whether fading lights are filtered out.
bool AssignRequestLights(DynamicArray<uint8_t>& out, const ObjectLightRequest& request,
                         const ObjectLightTemplate& settings) {
  const NodeLightRange& lights = request.lights;
  if (lights.visibleLights == nullptr) return AppendAmbientOnlyLightSet(out, settings);
  return AssignObjectLights(out, lights.entries, lights.count, *lights.visibleLights, *request.node, lights.flag,
                            settings);
}

namespace {
// Shared by all jobs of one list without a lock: each job writes only its own array, its own done
// count and the offsets of its own range.
struct ListAssignmentWork {
  const ObjectLightRequest* requests;
  int32_t* offsets;  // relative to the range's own array until the ranges are joined
  const ObjectLightTemplate* settings;
  JobRange ranges[kMaxJobRanges];
  DynamicArray<uint8_t> sets[kMaxJobRanges];
  int32_t done[kMaxJobRanges];
};

// Assigns requests [start, end) into out, one after another; the number done.
int32_t AssignRequestRange(DynamicArray<uint8_t>& out, int32_t* offsets, const ObjectLightRequest* requests,
                           int32_t start, int32_t end, const ObjectLightTemplate& settings) {
  // A private copy, because the entry flags change with each request while the settings are shared
  // between jobs.
  ObjectLightTemplate objectTemplate = settings;
  for (int32_t i = start; i < end; ++i) {
    objectTemplate.entryFlags = requests[i].entryFlags;
    // The set will start at the current end of the array, so the offset is taken before it is
    // appended.
    offsets[i] = static_cast<int32_t>(out.size);
    if (!AssignRequestLights(out, requests[i], objectTemplate)) return i - start;
  }
  return end - start;
}

void AssignListRangeJob(void* userData, uint32_t job) {
  auto& work = *static_cast<ListAssignmentWork*>(userData);
  const JobRange& range = work.ranges[job];
  work.done[job] = AssignRequestRange(work.sets[job], work.offsets, work.requests, range.start,
                                      range.start + range.count, *work.settings);
}
}  // namespace

// Returns how many requests, counted from the first, have a set. Only the offsets of those may be
// used.
int32_t AssignListObjectLights(DynamicArray<uint8_t>& out, int32_t* offsets, const ObjectLightRequest* requests,
                               int32_t count, const ObjectLightTemplate& settings) {
  if (count <= 0) return 0;
  auto* work = NewTagged<ListAssignmentWork>(kMemoryTagFrame);
  // Without memory for the shared work the list is handled as a single range on the calling thread
  // instead of failing.
  const int32_t jobCount = work != nullptr ? SplitJobRanges(work->ranges, count, kMinObjectsPerLightJob) : 1;
  if (jobCount <= 1) {
    if (work != nullptr) DeleteTagged(work, kMemoryTagFrame);
    // This range writes straight into the result, so its offsets need no adjustment.
    return AssignRequestRange(out, offsets, requests, 0, count, settings);
  }
  work->requests = requests;
  work->offsets = offsets;
  work->settings = &settings;
  for (int32_t job = 0; job < jobCount; ++job) {
    work->sets[job].tag = kMemoryTagFrame;
    work->done[job] = 0;
  }
  JobHandle handle{};
  ScheduleParallelJob(&handle, &AssignListRangeJob, work, jobCount, nullptr, 0);
  // The jobs borrow the requests, offsets and settings of this call, so it must not go on before
  // they finish.
  WaitForJob(&handle);

  // The ranges in order, up to the first that ran out of memory (its sets before the failure kept).
  size_t bytes = 0;
  int32_t joined = 0;
  for (; joined < jobCount; ++joined) {
    bytes += work->sets[joined].size;
    // Later ranges are discarded even if complete, since the result must have no gap. With three
    // ranges of 100 where the second stops after 40, two ranges are joined and 140 is returned.
    if (work->done[joined] < work->ranges[joined].count) {
      ++joined;
      break;
    }
  }
  int32_t done = 0;
  if (out.size + bytes > out.Capacity() && !out.ReserveElements(out.size + bytes)) {
    ENGINE_ERROR("AssignListObjectLights: no memory to join the light sets of %d objects", count);
    // Nothing is joined, so the result array keeps its size and 0 is returned.
    joined = 0;
  }
  for (int32_t job = 0; job < joined; ++job) {
    const DynamicArray<uint8_t>& sets = work->sets[job];
    // Turns offsets within a range into offsets within the result. If the result is empty and the
    // first range fills 640 bytes, the second range's offset 0 becomes 640.
    const int32_t base = static_cast<int32_t>(out.size);
    if (sets.size != 0) std::memcpy(out.data + out.size, sets.data, sets.size);
    out.size += sets.size;
    const JobRange& range = work->ranges[job];
    for (int32_t i = range.start; i < range.start + work->done[job]; ++i) offsets[i] += base;
    done = range.start + work->done[job];
  }
  for (int32_t job = 0; job < jobCount; ++job) work->sets[job].FreeStorage();
  DeleteTagged(work, kMemoryTagFrame);
  return done;
}

bool ForwardLightingHooks::SelectObjectLights(DynamicArray<uint8_t>& lightSets, const NodeLightRange& lights,
                                              const RenderNode& node, const ObjectLightTemplate& lightTemplate) {
  return AssignRequestLights(lightSets, ObjectLightRequest{lights, &node, lightTemplate.entryFlags}, lightTemplate);
}

int32_t ForwardLightingHooks::SelectListObjectLights(DynamicArray<uint8_t>& lightSets, int32_t* offsets,
                                                     const ObjectLightRequest* requests, int32_t count,
                                                     const ObjectLightTemplate& lightTemplate) {
  return AssignListObjectLights(lightSets, offsets, requests, count, lightTemplate);
}

// Reads the set back by its layout: the first pointers, up to the additional count, are the pixel
// lights, and the vertex lights follow.
void ForwardLightingHooks::SetUpPassLights(int32_t lightMode, const ObjectLightSet& lights, int32_t lightIndex,
                                           ShaderRenderState& state) {
  const VisibleLightRecord* const* records = ObjectLightRecords(lights);
  switch (lightMode) {
    case kLightModeAlways: SetupViewSpaceLights(0, nullptr, state); break;
    case kLightModeForwardBase: {
      const LightCookieBinding spot = GetDefaultSpotLightTexture();
      const LightCookieBinding point = GetDefaultPointLightTexture();
      SetupVertexLightsAndMainLight(lights, state, &spot, &point);
      break;
    }
    case kLightModeForwardAdd: {
      // An index outside the pixel lights leaves the shader state untouched.
      if (lightIndex < 0 || lightIndex >= lights.additionalLightCount) return;
      const VisibleLightRecord& light = *records[lightIndex];
      // Only the last pixel light is faded; those before it run at full strength.
      const float fade = lightIndex == lights.additionalLightCount - 1 ? lights.additionalLightFade : 1.0f;
      const LightCookieBinding spot = GetDefaultSpotLightTexture();
      const LightCookieBinding point = GetDefaultPointLightTexture();
      SetupPixelLight(light, fade, state, light.cookie.textureId != 0 ? &light.cookie : nullptr, &spot, &point);
      break;
    }
    case kLightModeVertex:
    case kLightModeVertexLightmapFallback:
    case kLightModeVertexLightmap: {
      if (RenderDevice* device = GetCurrentRenderDevice()) {
        Matrix44 identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
      }
      // Both groups lie back to back, so the sum of the counts covers every light in the set.
      SetupViewSpaceLightsFromRecords(lights.additionalLightCount + lights.vertexLightCount, records, state);
      break;
    }
    default: break;
  }
}

// True means the scissor was narrowed to the light's rectangle; false means this call did not set
// one.
bool ForwardLightingHooks::SetAdditionalLightScissor(const ObjectLightSet& lights, int32_t lightIndex,
                                                     const FloatRect& viewport) {
  if (lightIndex < 0 || lightIndex >= lights.additionalLightCount) return false;
  const VisibleLightRecord* light = ObjectLightRecords(lights)[lightIndex];
  // A directional light reaches every pixel: its pass keeps the saved scissor.
  if (light == nullptr || light->type == kLightTypeDirectional) return false;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return false;
  // The rectangle is relative to the camera's pixel rectangle, which is not at the target's origin.
  SetLightScissorRect(light->screenRects, false, 0, viewport, false, *device);
  return true;
}
