/*
 * Keeps a light's settings together with the values shading derives from them: linear colour, spot
 * factors, area reach and the parameter block. Settings are plain fields, so a change reaches the
 * derived values only through Precalculate, and a moved light through SetMatrices; both end in
 * FillParameterBlock. Validate corrects settings but derives nothing, so its corrections show only
 * after a later Precalculate. Command buffer tables are made, duplicated and destroyed through one
 * replaceable hook object, and CreateCopy splits them so that two records do not destroy the same
 * table.
 */
#include "render/pipeline/shadows/light_render_data.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/textures/texture.h"

namespace {

LightCommandBufferHooks gDefaultCommandBufferHooks;
LightCommandBufferHooks* gCommandBufferHooks = &gDefaultCommandBufferHooks;

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr double kHalf = 0.5;

Matrix44 Identity() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

// Gives null for id 0, for an id that resolves to nothing and for an object that is not a Texture,
// so callers test one pointer.
const Texture* ResolveTexture(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<const Texture*>(object) : nullptr;
}

// Accepts exactly 1, 2 and 4. A combination such as 3 fails here, and Validate then falls back to
// kLightBakingRealtime.
bool IsSingleBakingMode(int32_t mode) {
  return mode == kLightBakingRealtimeAndBaked || mode == kLightBakingBakedOnly || mode == kLightBakingRealtime;
}

}  // namespace

CommandBufferEventTable* LightCommandBufferHooks::CreateTable(int32_t eventCount) {
  return NewCommandBufferEventTable(eventCount);
}
CommandBufferEventTable* LightCommandBufferHooks::DuplicateTable(const CommandBufferEventTable* table) {
  return CloneCommandBufferEventTable(table);
}
void LightCommandBufferHooks::ReleaseAll(CommandBufferEventTable* table) {
  if (table != nullptr) table->ReleaseAll();
}
void LightCommandBufferHooks::DestroyTable(CommandBufferEventTable* table) { DeleteCommandBufferEventTable(table); }

LightCommandBufferHooks& GetLightCommandBufferHooks() { return *gCommandBufferHooks; }

// The hooks are not owned, so the object must outlive its installation. A record destroys its
// table through whatever hooks are installed at that moment; swapping them while records live
// hands the new hooks tables that others created.
void SetLightCommandBufferHooks(LightCommandBufferHooks* hooks) {
  gCommandBufferHooks = hooks != nullptr ? hooks : &gDefaultCommandBufferHooks;
}

void LightShadowSettings::Init() {
  type = 0;
  resolution = -1;
  customSize = -1;
  strength = 1.0f;
  offsetA = kLightDefaultShadowOffsetA;
  offsetB = kLightDefaultShadowOffsetB;
  nearPlane = kLightDefaultShadowNear;
}

// The spot factors and the area reach start at 0 and mean nothing until Create runs Precalculate
// right after construction.
LightRenderData::LightRenderData(MemoryTag tag)
    : memoryTag(tag),
      ownerId(0),
      entityId(0),
      color{1.0f, 1.0f, 1.0f, 1.0f},
      cullingMask(~0u),
      type(kLightTypePoint),
      intensity(1.0f),
      range(kLightDefaultRange),
      areaWidth(1.0f),
      areaHeight(1.0f),
      spotAngle(kLightDefaultSpotAngle),
      cookieSize(kLightDefaultRange),
      spotCotangent(0.0f),
      spotInverseCosine(0.0f),
      renderMode(-1),
      bakingMode(kLightBakingRealtime),
      hasCookie(0),
      haloEnabled(0),
      bakeIndex(-1),
      cookie(0),
      shadows{},
      parameters{{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}, 0.0f, 0.0f, 0.0f, kLightTypeDirectional},
      linearColor{1.0f, 1.0f, 1.0f, 1.0f},
      areaRange(0.0f),
      commandBuffers(GetLightCommandBufferHooks().CreateTable(kLightCommandBufferEventCount)),
      lightToWorld(Identity()),
      worldToLight(Identity()) {
  shadows.Init();
}

// RefCounted is default-constructed, so the copy does not inherit the source's holders. The tag is
// assigned last because CopySettingsFrom also brings over the source's tag, and the record must be
// freed under the tag it was allocated with.
LightRenderData::LightRenderData(const LightRenderData& source, MemoryTag tag) : RefCounted() {
  CopySettingsFrom(source);
  memoryTag = tag;
}

// A field added to the record must be added here too, or copies carry it uninitialised. The table
// pointer is copied as it is, which leaves both records on one table until CreateCopy replaces the
// source's.
void LightRenderData::CopySettingsFrom(const LightRenderData& s) {
  memoryTag = s.memoryTag;
  ownerId = s.ownerId;
  entityId = s.entityId;
  color = s.color;
  cullingMask = s.cullingMask;
  type = s.type;
  intensity = s.intensity;
  range = s.range;
  areaWidth = s.areaWidth;
  areaHeight = s.areaHeight;
  spotAngle = s.spotAngle;
  cookieSize = s.cookieSize;
  spotCotangent = s.spotCotangent;
  spotInverseCosine = s.spotInverseCosine;
  renderMode = s.renderMode;
  bakingMode = s.bakingMode;
  hasCookie = s.hasCookie;
  haloEnabled = s.haloEnabled;
  bakeIndex = s.bakeIndex;
  cookie = s.cookie;
  shadows = s.shadows;
  parameters = s.parameters;
  linearColor = s.linearColor;
  areaRange = s.areaRange;
  commandBuffers = s.commandBuffers;
  lightToWorld = s.lightToWorld;
  worldToLight = s.worldToLight;
}

LightRenderData::~LightRenderData() { GetLightCommandBufferHooks().DestroyTable(commandBuffers); }

LightRenderData* LightRenderData::Create(MemoryTag tag) {
  void* memory = AllocateAligned(sizeof(LightRenderData), tag, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for the render data of a light");
    return nullptr;
  }
  LightRenderData* data = new (memory) LightRenderData(tag);
  data->Precalculate();
  return data;
}

// On failure source is left untouched, its command buffers included. No Precalculate is needed,
// since the derived values and matrices are copied along.
LightRenderData* LightRenderData::CreateCopy(LightRenderData& source, MemoryTag tag) {
  void* memory = AllocateAligned(sizeof(LightRenderData), tag, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a private copy of a light's render data; the light keeps its shared record");
    return nullptr;
  }
  LightRenderData* copy = new (memory) LightRenderData(source, tag);
  // The copy keeps the attached command buffers themselves; the record left to its other holders
  // keeps their commands as they were, in duplicates.
  source.commandBuffers = GetLightCommandBufferHooks().DuplicateTable(copy->commandBuffers);
  return copy;
}

// Leaves the cookie id, the owner and entity ids, the bake index, the matrices and the command
// buffers as they are.
void LightRenderData::Reset() {
  shadows.Init();
  color = {1.0f, 1.0f, 1.0f, 1.0f};
  intensity = 1.0f;
  range = kLightDefaultRange;
  type = kLightTypePoint;
  areaWidth = areaHeight = 1.0f;
  spotAngle = kLightDefaultSpotAngle;
  cookieSize = kLightDefaultRange;
  renderMode = 0;
  hasCookie = 0;
  haloEnabled = 0;
  bakingMode = kLightBakingRealtime;
  cullingMask = ~0u;
  Precalculate();
}

void LightRenderData::Validate() {
  if (const Texture* texture = ResolveTexture(cookie)) {
    const bool cube = texture->GetDimension() == kTextureDimensionCube;
    // A point light takes only a cube texture and the other types only a non-cube one; a mismatch
    // drops the cookie without a report.
    if ((type == kLightTypePoint) != cube) {
      cookie = 0;
    } else if (type == kLightTypeSpot && texture->GetDataWidth() != texture->GetDataHeight()) {
      ReportFormatted(kReportError, __FILE__, __LINE__, entityId,
                      "The cookie of a spot light must be square (it is %d x %d); the light has no cookie now",
                      texture->GetDataWidth(), texture->GetDataHeight());
      cookie = 0;
    }
  }
  type = std::clamp(type, kLightTypeSpot, kLightTypeArea);
  if (!IsSingleBakingMode(bakingMode)) bakingMode = kLightBakingRealtime;
  // The negated comparison also catches NaN, which a plain test for below 0 would let through.
  if (!(range >= 0.0f)) range = 0.0f;
  if (!(areaWidth >= 0.0f)) areaWidth = 0.0f;
  if (!(areaHeight >= 0.0f)) areaHeight = 0.0f;
  if (!(cookieSize >= 0.0f)) cookieSize = 0.0f;
  spotAngle = std::fmin(std::fmax(spotAngle, kLightMinSpotAngle), kLightMaxSpotAngle);
  shadows.strength = std::fmin(std::fmax(shadows.strength, 0.0f), 1.0f);
  shadows.offsetA = std::fmin(std::fmax(shadows.offsetA, 0.0f), kLightDefaultRange);
  shadows.offsetB = std::fmin(std::fmax(shadows.offsetB, 0.0f), kLightMaxShadowOffsetB);
  // Comes after the correction of range because the lower bound is computed from it. That bound is
  // at most 0.1, so it cannot cross the upper bound of 10.
  shadows.nearPlane = std::fmin(std::fmax(shadows.nearPlane, ComputeShadowNearPlane(*this)), kLightDefaultRange);
}

void LightRenderData::Precalculate() {
  hasCookie = ResolveTexture(cookie) != nullptr ? 1 : 0;
  // Intensity is multiplied in before the conversion, which happens here whatever the project's
  // colour space is; the block's colour is converted only when that setting is 1. Alpha is scaled
  // but not converted.
  linearColor = {SrgbToLinear(color.r * intensity), SrgbToLinear(color.g * intensity),
                 SrgbToLinear(color.b * intensity), color.a * intensity};
  // A spot angle of 30 gives cos 15° / sin 15°, about 3.73, and 1 / cos 15°, about 1.035. An angle
  // of 0 would divide by zero, which Validate's lower limit of 1 prevents.
  const double half = static_cast<double>(spotAngle) * kHalf * kDegreesToRadians;
  spotCotangent = static_cast<float>(std::cos(half) / std::sin(half));
  spotInverseCosine = static_cast<float>(1.0 / std::cos(half));
  // With intensity 1 and a 1 x 1 area, reach is about 99 and size 0.5, so the light extends about
  // 4.97. At or below the cutoff intensity reach is not positive, and the extent is 0 instead of
  // the root of a negative number.
  const double reach = static_cast<double>(intensity) / kLightAreaCutoff - 1.0;
  const double size = static_cast<double>(std::fmax(areaWidth, areaHeight)) * kHalf;
  areaRange = reach > 0.0 ? static_cast<float>(std::sqrt(reach) * size) : 0.0f;
  // Must follow the assignment of areaRange, which the block reads through GetRange for an area
  // light.
  FillParameterBlock();
}

void LightRenderData::SetMatrices(const TransformComponent& transform) {
  lightToWorld = transform.GetLocalToWorldMatrixNoScale();
  worldToLight = transform.GetWorldToLocalMatrixNoScale();
  // The position and direction rows come from lightToWorld, so without this refill the shader
  // would keep the light's old place.
  FillParameterBlock();
}

void LightRenderData::FillParameterBlock() {
  LightParameterBlock& block = parameters;
  block.type = type;
  const Float3 position = lightToWorld.GetTranslation();
  const Float3 forward = lightToWorld.GetColumn3(2);
  // A range of 10 gives the scale divided by 100; a range of 0 gives 0 instead of a division by
  // zero.
  const float falloff = range > 0.0f ? static_cast<float>(kLightFalloffScale / (static_cast<double>(range) * range)) : 0.0f;
  switch (type) {
    case kLightTypeSpot:
      block.position = {position.x, position.y, position.z, 1.0f};
      block.direction = {forward.x, forward.y, forward.z, 0.0f};
      block.attenuation = falloff;
      block.spotValue = spotAngle;
      break;
    case kLightTypeDirectional:
      block.position = {forward.x, forward.y, forward.z, 0.0f};
      block.direction = {1.0f, 0.0f, 0.0f, 0.0f};
      block.attenuation = 0.0f;
      block.spotValue = kLightNonSpotValue;
      break;
    case kLightTypePoint:
      block.position = {position.x, position.y, position.z, 1.0f};
      block.direction = {1.0f, 0.0f, 0.0f, 0.0f};
      block.attenuation = falloff;
      block.spotValue = kLightNonSpotValue;
      break;
    // Area lights write no rows here, so these keep what an earlier type or the constructor left
    // in them.
    case kLightTypeArea: break;
    default:
      ReportFormatted(kReportError, __FILE__, __LINE__, ownerId,
                      "A light of type %d has no shader values of its kind; only its colour and range are set",
                      type);
      break;
  }
  const bool linear = GetColorSpaceSetting() == 1;
  const float r = color.r * intensity;
  const float g = color.g * intensity;
  const float b = color.b * intensity;
  block.color = {linear ? SrgbToLinear(r) : r, linear ? SrgbToLinear(g) : g, linear ? SrgbToLinear(b) : b,
                 color.a * intensity};
  block.range = GetRange();
}

void LightRenderData::ReleaseCommandBuffers() { GetLightCommandBufferHooks().ReleaseAll(commandBuffers); }

float ComputeShadowNearPlane(const LightRenderData& light) {
  const double scaled = static_cast<double>(light.range) * kLightShadowNearFactor;
  return scaled > kLightShadowNearLimit ? kLightShadowNearCap : static_cast<float>(scaled);
}

// A level set on the light wins over the preset. Without a table or a current preset the fallback
// level is returned, so callers need no null check.
int32_t LightRenderData::GetShadowResolution() const {
  if (shadows.resolution != -1) return shadows.resolution;
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  return preset != nullptr ? preset->shadowResolution : kLightFallbackShadowResolution;
}
