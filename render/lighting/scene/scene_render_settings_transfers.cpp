// The stored form of the scene render settings (version 7): the fields in a fixed order, aligned to
// 4 bytes after the fog flag and after the ambient mode. The named reader upgrades older stores:
// version 1 and older held one ambient colour (flat ambient), version 4 and older kept flat ambient
// in the equator colour, version 5 and older held the intensities sRGB-encoded the other way, and
// version 6 and older colours not yet scaled by the ambient intensity.
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/scene/scene_render_settings_names.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {

FloatColor Scaled(const FloatColor& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a * s}; }

}  // namespace

template <class Archive>
void SceneRenderSettings::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  archive.Transfer(fogEnabled, kSceneFieldFogEnabled, kFieldBool);
  archive.Align();
  TransferValueField(fogColor, kSceneFieldFogColor, archive);
  archive.Transfer(fogMode, kSceneFieldFogMode);
  archive.Transfer(fogDensity, kSceneFieldFogDensity);
  archive.Transfer(fogStart, kSceneFieldFogStart);
  archive.Transfer(fogEnd, kSceneFieldFogEnd);
  bool oldAmbient = false;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) {
      oldAmbient = true;
      TransferValueField(ambientSkyColor, kSceneFieldOldAmbientColor, archive);
      ambientEquatorColor = ambientGroundColor = ambientSkyColor;
      ambientMode = kAmbientModeFlat;
    }
  }
  if (!oldAmbient) {
    TransferValueField(ambientSkyColor, kSceneFieldAmbientSky, archive);
    TransferValueField(ambientEquatorColor, kSceneFieldAmbientEquator, archive);
    TransferValueField(ambientGroundColor, kSceneFieldAmbientGround, archive);
  }
  archive.Transfer(ambientIntensity, kSceneFieldAmbientIntensity);
  if (!oldAmbient) archive.Transfer(ambientMode, kSceneFieldAmbientMode);
  archive.Align();
  archive.TransferReference(skyMaterial, kSceneFieldSkyMaterial, 0, "Ref<Material>");
  archive.Transfer(haloStrength, kSceneFieldHaloStrength);
  archive.Transfer(flareStrength, kSceneFieldFlareStrength);
  archive.Transfer(flareFadeSpeed, kSceneFieldFlareFadeSpeed);
  archive.TransferReference(sceneTexture, kSceneFieldSceneTexture, 0, "Ref<Texture>");
  archive.TransferReference(defaultTexture, kSceneFieldDefaultTexture, 0, "Ref<Texture>");
  archive.Transfer(reflectionMode, kSceneFieldReflectionMode);
  archive.Transfer(reflectionResolution, kSceneFieldReflectionResolution);
  archive.Transfer(reflectionBounces, kSceneFieldReflectionBounces);
  archive.Transfer(reflectionIntensity, kSceneFieldReflectionIntensity);
  archive.TransferReference(customReflection, kSceneFieldCustomReflection, 0, "Ref<Texture>");
  TransferValueField(skyHarmonics, kSceneFieldSkyHarmonics, archive);
  archive.TransferReference(skyReflection, kSceneFieldSkyReflection, 0, "Ref<Texture>");
  archive.TransferReference(sun, kSceneFieldSun, 0, "Ref<Light>");
  TransferValueField(skyTint, kSceneFieldSkyTint, archive);

  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(4) && ambientMode == kAmbientModeFlat) ambientSkyColor = ambientEquatorColor;
    if (archive.IsStoredVersionAtMost(5)) {
      if (ambientMode != kAmbientModeThreeColor && GetColorSpaceSetting() == 1) {
        ambientIntensity = LinearToSrgb(ambientIntensity);
      }
      reflectionIntensity = LinearToSrgb(reflectionIntensity);
    }
    if (archive.IsStoredVersionAtMost(6)) {
      ambientSkyColor = Scaled(ambientSkyColor, ambientIntensity);
      ambientEquatorColor = Scaled(ambientEquatorColor, ambientIntensity);
      ambientGroundColor = Scaled(ambientGroundColor, ambientIntensity);
    }
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(SceneRenderSettings)
ENGINE_INSTANTIATE_TRANSFERS(SceneRenderSettings);
