/*
 * Builds 16-byte keys by chained hashing: each extension hashes some bytes with the key so far as
 * its seed, so both the values and the order of the calls shape the result. The sky, light and
 * material functions feed in the values that count and nest finished keys inside others, as the
 * skybox key does with the material's key. Positions and directions are quantised first, so tiny
 * movements leave a key unchanged. Reordering, merging or dropping an extension changes the keys
 * built through it.
 */
#include "gi/integration/gi_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/spooky_hash.h"
#include "foundation/math/color_space.h"
#include "foundation/reporting/report.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/textures/materials/material.h"

// Shifting the bytes out, lowest first, fixes the stored order on any platform: first = 0x0102
// gives bytes[0] = 2 and bytes[1] = 1.
GiHashKey MakeGiHashKey(uint64_t first, uint64_t second) {
  GiHashKey key;
  for (int i = 0; i < 8; ++i) {
    key.bytes[i] = static_cast<uint8_t>(first >> (8 * i));
    key.bytes[8 + i] = static_cast<uint8_t>(second >> (8 * i));
  }
  return key;
}

// SpookyHash128 reads the two halves as seeds and overwrites them with the result. The key is
// written only after the hash is done, so bytes may point into the key itself.
void ExtendGiHashKey(GiHashKey* key, const void* bytes, size_t length) {
  uint64_t first = key->Half(0);
  uint64_t second = key->Half(1);
  SpookyHash128(bytes, length, &first, &second);
  *key = MakeGiHashKey(first, second);
}

namespace {

int32_t Quantize(float value) {
  return static_cast<int32_t>(std::trunc(static_cast<double>(value) * kGiKeyQuantScale + kGiKeyQuantOffset));
}

template <size_t N>
GiHashKey HashQuantized(const float (&values)[N]) {
  int32_t quantized[N];
  for (size_t i = 0; i < N; ++i) quantized[i] = Quantize(values[i]);
  GiHashKey key;
  ExtendGiHashKey(&key, quantized, sizeof quantized);
  return key;
}

// Alpha is not a colour channel and goes in unconverted. The four floats form one 16-byte
// extension.
void ExtendWithLinearColour(GiHashKey* key, const FloatColor& colour) {
  const float linear[4] = {SrgbToLinear(colour.r), SrgbToLinear(colour.g), SrgbToLinear(colour.b), colour.a};
  ExtendGiHashKey(key, linear, sizeof linear);
}

// Hashes the name's text without its terminator, so the key does not depend on the number the name
// has as an id.
void ExtendWithName(GiHashKey* key, int32_t nameId) {
  ShaderPropertyName name;
  name.id = nameId;
  const char* text = name.ToString();
  ExtendGiHashKey(key, text, std::strlen(text));
}

Material* AsMaterial(Object* object) {
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

}  // namespace

GiHashKey HashQuantizedMatrix(const float (&values)[16]) { return HashQuantized(values); }
GiHashKey HashQuantizedVector3(const float (&values)[3]) { return HashQuantized(values); }

GiHashKey ComputeFlatAmbientKey(const SceneRenderSettings& settings) {
  const FloatColor& sky = settings.ambientSkyColor;
  GiHashKey key;
  // The zero key returned here is only the flat part; ComputeSkyKey still extends it with the mode
  // and the fixed word.
  if (sky.r == 0.0f && sky.g == 0.0f && sky.b == 0.0f) return key;
  ExtendWithLinearColour(&key, sky);
  return key;
}

// Each colour is seeded by the one before, so swapping two different colours gives another key.
// Black gets no special case here.
GiHashKey ComputeTrilightAmbientKey(const SceneRenderSettings& settings) {
  GiHashKey key;
  ExtendWithLinearColour(&key, settings.ambientSkyColor);
  ExtendWithLinearColour(&key, settings.ambientEquatorColor);
  ExtendWithLinearColour(&key, settings.ambientGroundColor);
  return key;
}

// Without a sun, its owner or a transform, the unrotated axis (0, 0, 1) is used, so such a scene
// shares its key with one whose sun is not rotated.
GiHashKey ComputeSkyboxKey(const SceneRenderSettings& settings, const Material* skyMaterial) {
  Float3 direction{0.0f, 0.0f, kGiSunAxisZ};
  if (const Light* sun = settings.GetSunLight()) {
    Entity* owner = sun->GetOwner();
    Component* transform = owner != nullptr ? FindComponentOfType(owner, &TransformComponent::typeInfo) : nullptr;
    if (transform != nullptr) {
      direction = static_cast<TransformComponent*>(transform)->RotateDirectionToWorld(direction);
    }
  }
  const float values[3] = {direction.x, direction.y, direction.z};
  const GiHashKey directionKey = HashQuantizedVector3(values);
  GiHashKey key = ComputeMaterialKey(skyMaterial);
  ExtendGiHashKey(&key, directionKey.bytes, sizeof directionKey.bytes);
  return key;
}

GiHashKey ComputeSkyKey(const SceneRenderSettings& settings) {
  const int32_t mode = settings.ambientMode;
  GiHashKey key;
  // The material is resolved only in sky mode. If it is missing or not a Material, the flat colour
  // is used instead, yet the mode hashed below keeps that key apart from a real flat sky.
  Material* material = mode == kAmbientModeSky ? AsMaterial(ResolveObjectReference(&settings.skyMaterial)) : nullptr;
  if (material != nullptr) {
    key = ComputeSkyboxKey(settings, material);
    // The intensity counts only on this path; changing it in the other modes leaves the key as it
    // was.
    ExtendGiHashKeyWithFloat(&key, settings.ambientIntensity);
  } else if (mode == kAmbientModeThreeColor) {
    key = ComputeTrilightAmbientKey(settings);
  } else {
    key = ComputeFlatAmbientKey(settings);
  }
  ExtendGiHashKeyWithFloat(&key, static_cast<float>(mode));
  const uint32_t word = kGiSkyKeyWord;
  ExtendGiHashKey(&key, &word, sizeof word);
  return key;
}

GiHashKey ComputeSkyKey() {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  return settings != nullptr ? ComputeSkyKey(*settings) : GiHashKey{};
}

GiHashKey ComputeLightKey(const LightRenderData& data, float bounce) {
  GiHashKey key;
  ExtendGiHashKeyWithWord(&key, data.type);
  float matrix[16];
  std::memcpy(matrix, data.worldToLight.m, sizeof matrix);
  // Clearing the translation means that moving a directional light keeps its key, while rotating
  // it still changes the matrix.
  if (data.type == kLightTypeDirectional) {
    matrix[12] = 0.0f;
    matrix[13] = 0.0f;
    matrix[14] = 0.0f;
    matrix[15] = kGiHomogeneousOne;
  }
  const GiHashKey matrixKey = HashQuantizedMatrix(matrix);
  ExtendGiHashKey(&key, matrixKey.bytes, sizeof matrixKey.bytes);
  // From here the values go in unquantised, so any change in their bits gives a new key.
  ExtendGiHashKeyWithFloat(&key, data.GetRange());
  ExtendGiHashKeyWithFloat(&key, data.spotAngle);
  const float colour[4] = {data.color.r, data.color.g, data.color.b, data.color.a};
  ExtendGiHashKey(&key, colour, sizeof colour);
  ExtendGiHashKeyWithFloat(&key, data.intensity);
  ExtendGiHashKeyWithFloat(&key, bounce);
  ExtendGiHashKeyWithWord(&key, data.shadows.type);
  // These zeros carry nothing about the light, but each extension still alters the hash, so
  // removing one would change the key of every light.
  ExtendGiHashKeyWithFloat(&key, 0.0f);
  ExtendGiHashKeyWithFloat(&key, 0.0f);
  const uint8_t zeros[8] = {};
  ExtendGiHashKey(&key, zeros, sizeof zeros);
  return key;
}

GiHashKey ComputeLightKey(const Light& light) {
  return ComputeLightKey(*light.GetRenderData(), light.GetSecondaryIntensity());
}

// Every saved property gets a key of its own, and the keys are sorted before being hashed
// together, which makes the result independent of the containers' order. The flags word and the
// keywords follow as separate extensions.
GiHashKey ComputeMaterialKey(const Material* material) {
  GiHashKey key;
  if (material == nullptr) return key;
  const SavedMaterialProperties& properties = material->savedProperties;
  DynamicArray<GiHashKey> items;
  items.tag = kGiTemporaryLabel;
  const size_t total = properties.textures.size() + properties.floats.size() + properties.vectors.size();
  // Room for all the items is reserved up front. On failure the key stays zero, the same as for a
  // null material.
  if (!items.ReserveElements(total)) {
    ReportMessage("GI: no memory for a material key", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return key;
  }
  for (const auto& [name, texture] : properties.textures) {
    GiHashKey item;
    ExtendWithName(&item, name);
    const float scale[2] = {texture.scaleX, texture.scaleY};
    const float offset[2] = {texture.offsetX, texture.offsetY};
    // Scale and offset are two 8-byte extensions; hashing them as one block of 16 would give a
    // different key.
    ExtendGiHashKey(&item, scale, sizeof scale);
    ExtendGiHashKey(&item, offset, sizeof offset);
    items.PushBack(item);
  }
  for (const auto& [name, value] : properties.floats) {
    GiHashKey item;
    ExtendWithName(&item, name);
    ExtendGiHashKeyWithFloat(&item, value);
    items.PushBack(item);
  }
  for (const auto& [name, vector] : properties.vectors) {
    GiHashKey item;
    ExtendWithName(&item, name);
    ExtendGiHashKey(&item, &vector, 16);
    items.PushBack(item);
  }
  std::sort(items.data, items.data + items.size, GiHashKeyLess);
  // Each item as its first half, then its second: the bytes as stored.
  static const GiHashKey kNoItems[1] = {};
  // Three properties make one 48-byte extension. With none the call still runs with length 0, and
  // kNoItems gives it a valid pointer.
  ExtendGiHashKey(&key, items.size != 0 ? items.data : kNoItems, items.size * sizeof(GiHashKey));
  items.FreeStorage();
  ExtendGiHashKeyWithWord(&key, static_cast<int32_t>(material->flagsWord));
  const CoreString& keywords = material->GetKeywordString();
  ExtendGiHashKey(&key, keywords.CStr(), keywords.Size());
  return key;
}

// Keys for kinds 1 and 2 change whenever inputBatchCount does, and those for 3, 4 and 7 whenever
// outputChangeCount does, even if the base key is the same. Other kinds depend only on the base
// and the kind.
GiHashKey GiEngineManager::DeriveKeyForKind(const GiHashKey& base, int32_t kind) const {
  GiHashKey key = base;
  ExtendGiHashKeyWithWord(&key, kind);
  if (kind == 1 || kind == 2) {
    ExtendGiHashKey(&key, &inputBatchCount, sizeof inputBatchCount);
  } else if (kind == 3 || kind == 4 || kind == 7) {
    ExtendGiHashKey(&key, &outputChangeCount, sizeof outputChangeCount);
  }
  return key;
}
