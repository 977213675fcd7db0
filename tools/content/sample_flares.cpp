/*
 * Stores what a glowing light needs in a sample scene: halo and flare shaders, a soft dot texture,
 * a flare asset, and the components that use them. StoreSampleGlowAssets writes the shared assets
 * under the ids in SampleGlowIds, and AddSampleGlowEntity and AddSampleGlowLight refer to the
 * flare asset by id. The flare and halo choices therefore have to agree between the calls. Small
 * record structs give the components their stored layout, with defaults that the functions
 * override only where needed.
 */
#include "tools/content/sample_flares.h"

#include <cmath>
#include <string>

#include "objects/core/core_classes.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/light_halo.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_stored_names.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_data.h"
#include "render/textures/texture_settings.h"
#include "serialization/transfers/value_transfers.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/stored_record.h"
#include "tools/content/stored_texture.h"
#include "tools/content/vulkan_programs.h"

using content_tools::Store;
using content_tools::StoreWithLocalReferences;

namespace {

constexpr int32_t kGlowTextureSize = 32;

// The halo: the vertex colour falling off from the square's centre (texture coordinate 0.5, 0.5)
// to nothing at its edges.
constexpr const char* kSampleHaloFragmentStage =
    "#ifdef FRAGMENT\n"
    "in vec4 v_Color;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  float fall = clamp(1.0 - 2.0 * length(v_TexCoord - vec2(0.5)), 0.0, 1.0);\n"
    "  color = vec4(v_Color.rgb * fall * v_Color.a, 0.0);\n"
    "}\n"
    "#endif\n";

}  // namespace

// Fills a square image with a round dot, brightest in the middle, and stores it under localId.
// Returns false before anything reaches the writer when the image or its pixels could not be made.
bool StoreSoftDotTexture(const char* name, int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t n = kGlowTextureSize;
  TextureImageData* image =
      TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatRGBA32, n * n * 4, 1, 1, true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      // The half moves the sample to the texel's middle, which keeps the dot symmetric: of 32
      // columns, 0 gives -0.484 and 31 gives +0.484.
      const float dx = (static_cast<float>(x) + 0.5f) / n - 0.5f;
      const float dy = (static_cast<float>(y) + 0.5f) / n - 0.5f;
      // Corner texels lie further than 0.5 from the centre, about 0.685, which would give -0.37;
      // without the clamp that negative value would go into an unsigned byte.
      const float fall = std::fmax(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy));
      // Adding 0.5 rounds to the nearest step. At x = y = 15 the fall is about 0.956, giving 244;
      // a fall of 1 would still fit as 255.
      const auto value = static_cast<uint8_t>(255.0f * fall + 0.5f);
      uint8_t* texel = image->pixels.data + 4 * (y * n + x);
      texel[0] = texel[1] = texel[2] = value;
      texel[3] = value;
    }
  }
  StoreBilinearTexture(name, localId, image, kWrapClamp, writer);
  return true;
}

namespace {

// A flare component's stored form: base, flare, colour, brightness, fade speed, ignore mask,
// directional byte.
struct FlareComponentRecord {
  EnableableComponentRecord base;
  StoredReferenceRecord<kSceneObjectReferenceType> flare;
  FloatColor color{1, 1, 1, 1};
  float brightness = 1.0f;
  float fadeSpeed = 1000.0f;  // fully in on the first frame it shows
  BitMask32 ignored{kFlareDefaultIgnoreLayers};
  uint8_t directional = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Calling the base's Transfer directly writes its fields straight into this record, not as a
    // nested field with a name of its own.
    base.Transfer(archive);
    archive.Transfer(flare, "flare");
    TransferValueField(color, "color", archive);
    archive.Transfer(brightness, "brightness");
    archive.Transfer(fadeSpeed, "fadeSpeed");
    TransferValueField(ignored, "ignoredLayers", archive);
    archive.Transfer(directional, "directional", kFieldBool);
  }
};

// The sample's colour and size come from the defaults, so whoever stores a halo has only the owner
// to set.
struct LightHaloRecord {
  EnableableComponentRecord base;
  Rgba8Color color{kSampleHaloColor[0], kSampleHaloColor[1], kSampleHaloColor[2], kSampleHaloColor[3]};
  float size = kSampleHaloSize;
  template <class Archive>
  void Transfer(Archive& archive) {
    base.Transfer(archive);
    TransferValueField(color, "color", archive);
    archive.Transfer(size, "size");
  }
};

// The light's leading settings, then its halo switch and its flare (the named reader finds them by
// name; the fields between keep the engine's defaults).
struct GlowLightRecord {
  static constexpr int16_t kTransferVersion = 7;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  int32_t type = 1;  // directional
  FloatColor color{1.0f, 1.0f, 1.0f, 1.0f};
  float intensity = 1.0f;
  uint8_t halo = 0;
  StoredReferenceRecord<kSceneObjectReferenceType> flare;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(type, "type");
    TransferValueField(color, "color", archive);
    archive.Transfer(intensity, "intensity");
    // The halo and flare names come from the light's shared constants, because a reader that
    // matches by name would miss a field spelt differently here.
    archive.Transfer(halo, kLightFieldHalo, kFieldBool);
    archive.Align();
    archive.Transfer(flare, kLightFieldFlare);
  }
};

}  // namespace

// Writes the halo shader when halo is set, then the flare's texture, shader and asset when flare
// is set. A false return stops at the first failure and leaves whatever was already added in the
// writer.
bool StoreSampleGlowAssets(ObjectFileWriter& writer, const SampleGlowIds& ids, bool flare, bool halo) {
  // The fragment stage reads v_Color and v_TexCoord, so the vertex stage joined in front of it has
  // to write both.
  const std::string haloProgram = std::string(kGlowVertexStage) + kSampleHaloFragmentStage;
  std::vector<uint8_t> vulkan;
  // The order matters: the blob is made before the call that takes it, and a failure there skips
  // that call. The flare reuses the same vector in the same way.
  if (halo && (!MakeSampleHaloVulkanBlob(vulkan) ||
               !StoreAdditiveGlowShader("Sample/Halo", haloProgram.c_str(), ids.haloShader, writer, false, &vulkan,
                                        "_MainTex", EngineProgram::kSampleHalo))) {
    return false;
  }
  if (!flare) return true;
  if (!StoreSoftDotTexture("Sample Glow", ids.texture, writer)) return false;
  // The flare's texture, white with its alpha and colour falling off from the centre, times the
  // element's colour.
  if (!MakeTextureTimesColorVulkanBlob("_FlareTexture", vulkan) ||
      !StoreAdditiveGlowShader("Sample/Flare", TextureTimesColorProgram("_FlareTexture").c_str(), ids.flareShader,
                               writer, false, &vulkan, "_FlareTexture")) {
    return false;
  }
  FlareAsset asset(kMemoryTagDefault, 0);
  // The defaults go in first, since resetting later would wipe the settings below.
  asset.ResetToDefaults();
  asset.SetName("Sample Flare");
  // This field takes an object id, not a record's reference pair, so the local id is cast into it
  // and the asset is stored with StoreWithLocalReferences.
  asset.texture = static_cast<GlobalObjectId>(ids.texture);
  asset.layout = 2;  // one image over the whole texture
  asset.fog = 0;
  // The elements must exist before the loop writes to them; the count matches the table and the
  // loop.
  if (!asset.ResizeElements(3)) return false;
  // The glow on the flare, a smaller blue one half-way to the centre and a faint orange one past it.
  const struct {
    // Position runs along the line from the light at 0 through the centre at 1, so 1.4 lies 0.4 of
    // that distance beyond the centre.
    float position, size;
    FloatColor color;
  } elements[3] = {{0.0f, 120.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
                   {0.5f, 50.0f, {0.4f, 0.6f, 1.0f, 1.0f}},
                   {1.4f, 70.0f, {1.0f, 0.6f, 0.3f, 1.0f}}};
  for (int i = 0; i < 3; ++i) {
    FlareElement& e = asset.elements.data[i];
    e = MakeDefaultFlareElement();
    e.position = elements[i].position;
    e.size = elements[i].size;
    e.color = elements[i].color;
  }
  writer.AddStored(StoreWithLocalReferences(asset, "FlareAsset", kClassIdFlareAsset, ids.asset));
  return true;
}

// Halo and flare keep fixed offsets, so with entity 50 the halo is 52 and the flare 53 even when
// only one is wanted. Each listed component is stored below under the same condition.
void AddSampleGlowEntity(ObjectFileWriter& writer, int64_t entityId, const SampleGlowIds& ids, bool flare, bool halo) {
  std::vector<int64_t> components;
  if (halo) components.push_back(entityId + 2);
  if (flare) components.push_back(entityId + 3);
  AddSceneEntity(writer, "Glow", entityId, {kSampleGlowPosition[0], kSampleGlowPosition[1], kSampleGlowPosition[2]},
                 {}, components, false);
  if (halo) {
    LightHaloRecord record;
    record.base.owner = {0, entityId};
    writer.AddStored(Store(record, "LightHalo", kClassIdLightHalo, entityId + 2, false));
  }
  if (flare) {
    FlareComponentRecord record;
    record.base.owner = {0, entityId};
    // This id is stored by StoreSampleGlowAssets only when its flare argument is true.
    record.flare = {0, ids.asset};
    writer.AddStored(Store(record, "FlareComponent", kClassIdFlareComponent, entityId + 3, false));
  }
}

// The component has no fields beyond owner and enabled, so the bare base record is its whole
// stored form. Switched off, it is still written, with enabled at 0.
void AddSampleCameraFlareSwitch(ObjectFileWriter& writer, int64_t localId, int64_t cameraEntity, bool enabled) {
  EnableableComponentRecord record;
  record.owner = {0, cameraEntity};
  record.enabled = enabled ? 1 : 0;
  // The class name is taken from the engine's class table, with the literal used when the table
  // has no entry.
  const CoreClassRecord* entry = FindCoreClassRecord(kClassIdCameraFlareSwitch);
  writer.AddStored(Store(record, entry != nullptr ? entry->className : "CameraFlareSwitch", kClassIdCameraFlareSwitch,
                         localId, false));
}

// Stores only the light component; lightEntity's own component list has to name localId, as it is
// not written here.
void AddSampleGlowLight(ObjectFileWriter& writer, int64_t localId, int64_t lightEntity, bool halo, int64_t asset) {
  GlowLightRecord light;
  light.owner = {0, lightEntity};
  light.halo = halo ? 1 : 0;
  light.flare = {0, asset};
  writer.AddStored(Store(light, "Light", kClassIdLight, localId, false));
}
