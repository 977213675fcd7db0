/*
 * Gives chosen particles a scene light each, copied from a template light, and lists those lights
 * for the cameras that see them. MarkNewParticles picks the particles at birth and records the
 * choice in the buffer's module bits. ResolveTemplate has to put the template's data into the
 * state before UpdateLights, which takes back the lights of the last step and deals them out
 * again; ReleaseTemplate drops the state's reference. During light gathering AddParticleLights
 * finds the systems, and SubmitLights tests and lists their active lights. The two pools hold one
 * reference to each light until DestroyLights.
 */
#include "particles/modules/attached_light_module.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/matrix44.h"
#include "foundation/math/rotation.h"
#include "foundation/reporting/report.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/rendering/renderable.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "particles/values/simd_random.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "serialization/archives/archives.h"

const char* const AttachedLightModule::kTransferTypeName = "AttachedLightModule";

namespace {

// Inclusive, so the indices run from 0 to 4. The names below and SwitchOf follow the same
// numbering and have to change together.
constexpr int32_t kLastProperty = 4;
constexpr const char* kPropertyNames[] = {"lightShare", "randomShare", "tintWithParticleColor", "sizeScalesRange",
                                          "alphaScalesIntensity"};
// Render mode 4 draws meshes.
constexpr uint16_t kMeshRenderMode = 4;

AttachedLightModule* LightModuleOf(ParticleEffectComponent& component) {
  return static_cast<AttachedLightModule*>(component.ModuleAt(kParticleSlotLight));
}

// Null for an empty reference, one that resolves to no object, or an object that is not a Light;
// lightId is then left alone. The result is borrowed: a caller that keeps it adds its own
// reference.
LightRenderData* ResolveTemplateData(GlobalObjectId reference, GlobalObjectId* lightId) {
  if (reference == 0) return nullptr;
  Object* object = ResolveObjectReference(&reference);
  if (object == nullptr || !IsA(object, &Light::typeInfo)) return nullptr;
  auto* light = static_cast<Light*>(object);
  if (lightId != nullptr) *lightId = light->GetObjectId();
  return light->GetRenderData();
}

// Only pointers change place. The reference held on each light moves with it, so no count is
// touched.
void MoveAll(DynamicArray<LightRenderData*>& from, DynamicArray<LightRenderData*>& to) {
  for (LightRenderData* light : from) to.PushBack(light);
  from.Clear();
}

// Index 0 is the float share and gives null, like an index out of range, so callers handle it
// first.
bool* SwitchOf(AttachedLightModule& m, int32_t index) {
  switch (index) {
    case 1: return &m.randomShare;
    case 2: return &m.tintWithParticleColor;
    case 3: return &m.sizeScalesRange;
    case 4: return &m.alphaScalesIntensity;
    default: return nullptr;
  }
}

// Curves are evaluated four lanes at a time; the same inputs fill the lanes and the lowest result
// is taken.
float SampleOne(const RangeCurve& curve, float t, float r) {
  return _mm_cvtss_f32(curve.Sample4(_mm_set1_ps(t), _mm_set1_ps(r)));
}

}  // namespace

AttachedLightModule::AttachedLightModule() : PendingParticleModule(kParticleSlotLight) {
  activeLights.tag = kMemoryTagParticles;
  freeLights.tag = kMemoryTagParticles;
  // Reset leaves the generator's state alone, so it needs a seed here.
  SeedParticleRandom(shareRandom, 0);
  Reset();
}

AttachedLightModule::~AttachedLightModule() { DestroyLights(); }

void AttachedLightModule::Reset() {
  enabled = false;
  lightShare = 0.0f;
  templateLight = 0;
  randomShare = true;
  tintWithParticleColor = true;
  sizeScalesRange = true;
  alphaScalesIntensity = true;
  rangeOverAge.Construct();
  intensityOverAge.Construct();
  lightLimit = kDefaultLightLimit;
  shareAccumulator = 0.0f;
  templateId = 0;
  // Lights are kept for reuse instead of being released. With templateId at 0, the next resolved
  // template counts as a new one.
  MoveAll(activeLights, freeLights);
}

// The accumulator restarts with the generator, so the same seed and the same births mark the same
// particles in both modes.
void AttachedLightModule::SeedRandom(uint32_t seed) {
  SeedParticleRandom(shareRandom, seed);
  shareAccumulator = 0.0f;
}

template <class Archive>
void AttachedLightModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(lightShare, "lightShare");
  archive.TransferReference(templateLight, "templateLight");
  archive.Transfer(randomShare, "randomShare");
  archive.Transfer(tintWithParticleColor, "tintWithParticleColor");
  archive.Transfer(sizeScalesRange, "sizeScalesRange");
  archive.Transfer(alphaScalesIntensity, "alphaScalesIntensity");
  // The order of the fields and this alignment belong to the binary layout, so changing either
  // breaks data already stored.
  archive.Align();
  archive.Transfer(rangeOverAge, "rangeOverAge");
  archive.Transfer(intensityOverAge, "intensityOverAge");
  archive.Transfer(lightLimit, "lightLimit");
}
ENGINE_INSTANTIATE_TRANSFERS(AttachedLightModule);

// templateLight is the one object reference that is stored; templateId follows from it in
// ResolveTemplate and needs no remapping.
ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(AttachedLightModule)
void AttachedLightModule::RemapReferences(ReferenceRemapper& remapper) { remapper.RemapReference(templateLight); }

void AttachedLightModule::ValidateAfterLoad() {
  lightShare = lightShare >= 0.0f ? std::min(lightShare, kUnitFloat) : 0.0f;  // a NaN to 0 too
  for (RangeCurve* curve : {&rangeOverAge, &intensityOverAge}) {
    // The negated test also catches a NaN, which fails every comparison.
    if (!(curve->scalar >= 0.0f)) curve->scalar = 0.0f;
    curve->RefreshSegments();
  }
  // SubmitLights takes 0 as no limit, so a negative value ends up meaning the same.
  if (lightLimit < 0) lightLimit = 0;
}

void AttachedLightModule::MarkNewParticles(ParticleBuffer& buffer, int32_t first, int32_t spawned) {
  if (!buffer.hasModuleBits) return;
  // The loop stays inside both the particle count and the bit array, whichever is shorter.
  const int32_t end = std::min(buffer.Count(), static_cast<int32_t>(buffer.moduleBits.bitCount));
  int32_t remaining = spawned;
  for (int32_t i = std::max(first, 0); i < end; ++i) {
    bool marked = false;
    if (randomShare) {
      // The random fraction can be exactly 0 and the test below includes equality, so without this
      // check a share of 0 could still mark a particle.
      if (lightShare != 0.0f) {
        const float f = static_cast<float>(NextParticleRandom(shareRandom) & kRandomMask) * kRandomScale;
        marked = lightShare >= f;
      }
    } else if (remaining > 0) {
      // Spreads the lights evenly: a share of 0.4 sums to 0.4, 0.8 and 1.2, so the third particle
      // is marked and 0.2 is carried on, also into the next call. Only the first spawned particles
      // count.
      shareAccumulator += lightShare;
      --remaining;
      if (shareAccumulator >= kUnitFloat) {
        marked = true;
        shareAccumulator = static_cast<float>(shareAccumulator - kUnitDouble);
      }
    }
    // Unmarked particles are written too, so a reused index does not keep an old particle's mark.
    BitArray::AssignBit(buffer.moduleBits[static_cast<uint32_t>(i)], marked);
  }
}

void AttachedLightModule::ResolveTemplate(ParticleEffectState& state) {
  GlobalObjectId id = 0;
  LightRenderData* data = ResolveTemplateData(templateLight, &id);
  if (data == nullptr) return;
  // Drops the reference of an earlier resolve, so repeated calls do not pile them up. The new one
  // keeps the data alive until ReleaseTemplate.
  ReleaseTemplate(state);
  data->AddReference();
  state.moduleWork.templateLight = data;
  // The active lights were set up from another template, so they are withdrawn until UpdateLights
  // fills them again.
  if (id != templateId) {
    MoveAll(activeLights, freeLights);
    templateId = id;
  }
}

// Clearing the pointer makes a second call do nothing.
void AttachedLightModule::ReleaseTemplate(ParticleEffectState& state) {
  if (auto* data = static_cast<LightRenderData*>(state.moduleWork.templateLight)) data->ReleaseReference();
  state.moduleWork.templateLight = nullptr;
}

void AttachedLightModule::UpdateLights(const CoreSettingsModule& main, const ParticleEffectState& state,
                                       const ParticleBuffer& buffer, const ParticleEffectComponent& component) {
  // Particles die and change index, so no light stays tied to one between steps. Doing this before
  // the early return also takes the lights away when there is no template.
  MoveAll(activeLights, freeLights);
  auto* source = static_cast<LightRenderData*>(state.moduleWork.templateLight);
  if (source == nullptr || !buffer.hasModuleBits) return;
  Matrix44 toWorld;
  // Particles simulated in world space already have world positions; the others go through the
  // system's matrix.
  if (main.particleSpace == kWorldSpace) {
    toWorld.SetIdentity();
  } else {
    toWorld = state.localToWorld;
  }
  const Float3& es = state.emitterScale;
  // Scales the light range with the emitter's volume. The absolute value keeps the power defined
  // for a mirrored scale, and the lower limit keeps a flattened emitter from giving a factor of 0.
  const float g = std::max(std::pow(std::fabs(es.x * es.y * es.z), kTrailVolumeExponent), static_cast<float>(kAxisEpsilon));
  const ParticleEffectRenderer* renderer = FindParticleRenderer(component.GetOwner());
  const bool mesh = buffer.has3DSize && renderer != nullptr && renderer->settings.renderMode == kMeshRenderMode;
  const auto* byAge = component.IsModuleEnabled(kParticleSlotSizeByAge)
                          ? static_cast<const SizeByAgeModule*>(component.ModuleAt(kParticleSlotSizeByAge))
                          : nullptr;
  const auto* bySpeed = component.IsModuleEnabled(kParticleSlotSpeedSize)
                            ? static_cast<const SpeedSizeModule*>(component.ModuleAt(kParticleSlotSpeedSize))
                            : nullptr;
  const int32_t end = std::min(buffer.Count(), static_cast<int32_t>(buffer.moduleBits.bitCount));
  for (int32_t i = 0; i < end; ++i) {
    if (!buffer.moduleBits.Test(static_cast<uint32_t>(i))) continue;
    LightRenderData* light = nullptr;
    // A copy is made only when the free pool is empty, so the pool grows to the largest number of
    // lights used at once. Taking from the end moves no other element.
    if (freeLights.size > 0) {
      light = freeLights[freeLights.size - 1];
      --freeLights.size;
    } else {
      light = LightRenderData::CreateCopy(*source, kMemoryTagParticles);
      if (light == nullptr) return;  // reported by the allocation; the rest go without
      light->ownerId = NextRunTimeObjectId();
    }
    activeLights.PushBack(light);
    ScriptParticle particle;
    buffer.GetParticles(&particle, 1, i);
    const Float3 position = toWorld.MultiplyPoint3({particle.position[0], particle.position[1], particle.position[2]});
    // A point light has no direction, so its position is enough; other types are turned along the
    // particle's total velocity.
    if (source->type == kLightTypePoint) {
      light->lightToWorld.SetTranslate(position);
    } else {
      Float3 axis{particle.velocity[0] + particle.moduleVelocity[0], particle.velocity[1] + particle.moduleVelocity[1],
                  particle.velocity[2] + particle.moduleVelocity[2]};
      const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
      // Guards the division below; written negated, so a NaN length also gets the default
      // direction.
      if (!(static_cast<double>(length) > kAxisEpsilon)) {
        axis = {kDefaultForward[0], kDefaultForward[1], kDefaultForward[2]};
      } else {
        axis = {axis.x / length, axis.y / length, axis.z / length};
      }
      const Float3 forward = toWorld.MultiplyVector3(axis);
      Quat rotation;
      // A look rotation is undefined when forward and up are parallel, so a second up vector is
      // tried before falling back to no rotation.
      if (!LookRotationToQuaternion(forward, {kReferenceUp[0], kReferenceUp[1], kReferenceUp[2]}, rotation) &&
          !LookRotationToQuaternion(forward, {kDefaultForward[0], kDefaultForward[1], kDefaultForward[2]}, rotation)) {
        rotation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
      }
      light->lightToWorld.SetTR(position, rotation);
    }
    if (!InvertAffineMatrix(light->lightToWorld, light->worldToLight)) light->worldToLight.SetIdentity();
    // Normalised age: a start lifetime of 5 with 4 remaining gives 0.2. The first branch keeps a
    // zero lifetime out of the division.
    const float t = particle.startLifetime == kBaselineFloat
                        ? 0.0f
                        : (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime;
    // Drawn from the particle's own seed, so the values hold from step to step instead of
    // flickering; the two offsets separate range from intensity.
    const float r1 = RandomFractionFromSeed(particle.randomSeed - kLightRangeSeedOffset);
    const float r2 = RandomFractionFromSeed(particle.randomSeed + kLightIntensitySeedOffset);
    const float m1 = SampleOne(rangeOverAge, t, r1) * g;
    const float m2 = SampleOne(intensityOverAge, t, r2);
    uint32_t color = particle.color;
    if (tintWithParticleColor || alphaScalesIntensity) color = CurrentParticleColor(component, particle);
    // Unpacks the lowest byte first, with alpha on top: 0x80FF0000 gives 0, 0, 255 and 128.
    const float channels[4] = {static_cast<float>(color & 0xFF), static_cast<float>((color >> 8) & 0xFF),
                               static_cast<float>((color >> 16) & 0xFF), static_cast<float>(color >> 24)};
    if (tintWithParticleColor) {
      light->color = FloatColor{channels[0] / kColorChannelScale, channels[1] / kColorChannelScale,
                                channels[2] / kColorChannelScale, channels[3] / kColorChannelScale};
    } else {
      light->color = source->color;
    }
    // Starts from the template's value, not the light's old one; otherwise the factors would build
    // up each step.
    light->intensity = source->intensity * m2;
    if (alphaScalesIntensity) light->intensity *= channels[3] / kColorChannelScale;
    // The size the particle is drawn at: after the size modules.
    const float s = sizeScalesRange ? ParticleSizeAsLength(byAge, bySpeed, particle, buffer.has3DSize, mesh) : 1.0f;
    // A template range of 10, a size of 0.5 and a curve factor of 0.8 give 4.
    light->range = source->GetRange() * s * m1;
    light->areaRange = light->range;
    // A pooled light may have served another template, so the remaining settings are copied every
    // time, which also carries over edits to the template.
    light->cullingMask = source->cullingMask;
    light->type = source->type;
    light->spotAngle = source->spotAngle;
    light->cookie = source->cookie;
    light->hasCookie = source->hasCookie;
    light->shadows = source->shadows;
    light->renderMode = source->renderMode;
    light->haloEnabled = source->haloEnabled;
  }
}

void AttachedLightModule::SubmitLights(const LightCullView& view, const void* cullingOutput, VisibleLightList& list,
                                       int32_t& count, int32_t type) {
  const LightRenderData* source = ResolveTemplateData(templateLight, nullptr);
  // The active lights take their type from the template, so one test can rule out the whole module
  // before any light is visited.
  if (source == nullptr || source->type != type || !IsLightRelevant(*source, view.cullingMask)) return;
  const CullingParameters* parameters =
      cullingOutput != nullptr ? &static_cast<const CullingOutput*>(cullingOutput)->parameters : nullptr;
  LightScreenProjection projection{};
  uint8_t stereo = 0;
  if (parameters != nullptr) {
    projection.eyeWorldToClip[0] = parameters->worldToClip;
    projection.eyeCount = 1;
    projection.clipPlane = parameters->cullingPlanes[kFrustumPlaneNear];
    // A stereo view gets one rectangle per eye, as the scene's own lights do.
    const GlobalObjectId cameraId = static_cast<const CullingOutput*>(cullingOutput)->cameraId;
    // The single-view matrix set above stays in use if the camera cannot be found.
    Object* object = view.stereo != 0 ? FindRegisteredObjectById(cameraId) : nullptr;
    if (object != nullptr && IsA(object, &Camera::typeInfo)) {
      auto* camera = static_cast<Camera*>(object);
      projection.eyeWorldToClip[0] = camera->GetStereoWorldToClipMatrix(0);
      projection.eyeWorldToClip[1] = camera->GetStereoWorldToClipMatrix(1);
      projection.eyeCount = 2;
      stereo = 1;
    }
  }
  int32_t appended = 0;
  for (LightRenderData* light : activeLights) {
    light->Precalculate();
    const Sphere sphere{light->lightToWorld.GetTranslation(), light->GetRange()};
    FloatRect rectangles[2];
    uint32_t mask = 1;
    if (parameters != nullptr) {
      // The sphere test comes before the rectangle computation. Lights dropped by either test do
      // not count towards the limit.
      if (!IntersectSpherePlaneBlocks(sphere, parameters->planeBlocks, parameters->planeCount)) continue;
      ComputeLightScreenRects(projection, *light, rectangles, &mask);
      if (mask == 0) continue;
    }
    VisibleLightRecord* record = list.AppendRecord();
    if (record == nullptr) return;
    FillLocalLightRecord(view, *light, sphere, parameters != nullptr ? rectangles : nullptr, stereo, 1, kLightUnit,
                         *record);
    ++count;
    ++appended;
    // Tested after the increment: a limit of 2 stops at the second record, while 0 is never equal
    // and so sets no limit. count runs on across systems and cannot serve here.
    if (appended == lightLimit) return;
  }
}

// Gives up only the pools' own references. Both arrays end empty, so a second call finds nothing
// to release.
void AttachedLightModule::DestroyLights() {
  for (DynamicArray<LightRenderData*>* pool : {&activeLights, &freeLights}) {
    for (LightRenderData* light : *pool) light->ReleaseReference();
    pool->Clear();
    pool->FreeStorage();
  }
}

void AttachedLightModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i <= kLastProperty; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, i == 0 ? kAnimatedPropertyFloat : kAnimatedPropertyBool,
                                           kPropertyNames[i]});
  }
}

// Switches read as 1 or 0; an index without a switch reads as 0.
float AttachedLightModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  AttachedLightModule* m = LightModuleOf(component);
  if (m == nullptr) return 0.0f;
  if (index == 0) return m->lightShare;
  const bool* value = SwitchOf(*m, index);
  return value != nullptr && *value ? 1.0f : 0.0f;
}

void AttachedLightModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  AttachedLightModule* m = LightModuleOf(component);
  // The range check also protects the dereference below, because SwitchOf returns null outside 1
  // to 4.
  if (m == nullptr || index < 0 || index > kLastProperty) return;
  // The running update may be reading these fields, so it has to finish before the write.
  WaitForParticleUpdate(true);
  if (index == 0) {
    m->lightShare = value;
  } else {
    *SwitchOf(*m, index) = value != kBaselineFloat;
  }
}

void AddParticleLights(const LightCullView* view, void* cullingOutput, VisibleLightList* list, int32_t* count,
                       int32_t type) {
  if (view == nullptr || cullingOutput == nullptr || list == nullptr || count == nullptr) return;
  auto& output = *static_cast<CullingOutput*>(cullingOutput);
  for (Renderable* renderable : output.kindLists[kParticleRendererKind]) {
    // The culling output gives renderables, so the engine object is looked up by id and its type
    // checked before the cast.
    Object* object = FindRegisteredObjectById(renderable->GetRendererId());
    if (object == nullptr || !IsA(object, &ParticleEffectRenderer::typeInfo)) continue;
    // The particle component sits on the same entity as its renderer and is found through that
    // owner.
    auto* system = static_cast<ParticleEffectComponent*>(
        FindComponentOfType(static_cast<Component*>(object)->GetOwner(), &ParticleEffectComponent::typeInfo));
    if (system == nullptr || !system->IsModuleEnabled(kParticleSlotLight)) continue;
    LightModuleOf(*system)->SubmitLights(*view, cullingOutput, *list, *count, type);
  }
}
