// The stored form of Light (version 7): after the enableable component's part, the settings in a
// fixed order, aligned to 4 bytes after the halo flag and after the bake index. The named reader
// upgrades older stores: version 2 and older have no cookie size (it follows the spot angle),
// version 6 and older a baked flag in place of the bake index, version 5 and older half the
// intensity (and in gamma space).
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_stored_names.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

const char* const kLightSecondaryIntensityFieldName = "bounceIntensity";
const char* const kLightSecondaryIntensityFormerName = "indirectIntensity";
const char* const kLightFormerBakedFieldName = "baked";
const char* const LightShadowSettings::kTransferTypeName = "ShadowSettings";

namespace {

// Carried, and kept out of editing views.
constexpr FieldMetaFlags kBakeIndexMetaFlags = 0x800001;

}  // namespace

template <class Archive>
void LightShadowSettings::Transfer(Archive& archive) {
  archive.Transfer(type, kLightFieldType);
  archive.Transfer(resolution, kLightFieldShadowResolution);
  archive.Transfer(customSize, kLightFieldShadowCustomSize);
  archive.Transfer(strength, kLightFieldShadowStrength);
  archive.Transfer(offsetA, kLightFieldShadowOffsetA);
  archive.Transfer(offsetB, kLightFieldShadowOffsetB);
  archive.Transfer(nearPlane, kLightFieldShadowNear);
}

template <class Archive>
void Light::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (IsReadingArchiveKind(kKind)) {
    if (!MakeRenderDataUnique()) return;
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    if (archive.writeBack != 0 && !MakeRenderDataUnique()) return;
  }
  EnableableComponent::Transfer(archive);
  LightRenderData& d = *renderData_;
  archive.Transfer(d.type, kLightFieldType);
  TransferValueField(d.color, kLightFieldColor, archive);
  archive.Transfer(d.intensity, kLightFieldIntensity);
  archive.Transfer(d.range, kLightFieldRange);
  archive.Transfer(d.spotAngle, kLightFieldSpotAngle);
  bool readCookieSize = true;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(2)) {
      readCookieSize = false;
      d.cookieSize = d.spotAngle * kLightOldCookieSizeFromSpotAngle;
    }
  }
  if (readCookieSize) archive.Transfer(d.cookieSize, kLightFieldCookieSize);
  archive.Transfer(d.shadows, kLightFieldShadows);
  archive.TransferReference(d.cookie, kLightFieldCookie, 0, "Ref<Texture>");
  archive.Transfer(d.haloEnabled, kLightFieldHalo, kFieldBool);
  archive.Align();
  bool readBakeIndex = true;
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(6)) {
      readBakeIndex = false;
      bool baked = d.bakeIndex >= 0;
      archive.Transfer(baked, kLightFormerBakedFieldName, kFieldBool);
      d.bakeIndex = baked ? -1 : -2;
    }
  }
  if (readBakeIndex) archive.Transfer(d.bakeIndex, kLightFieldBakeIndex, kBakeIndexMetaFlags);
  archive.Align();
  archive.TransferReference(flare_, kLightFieldFlare, 0, "Ref<FlareAsset>");
  archive.Transfer(d.renderMode, kLightFieldRenderMode);
  BitMask32 mask{d.cullingMask};
  TransferValueField(mask, kLightFieldCullingMask, archive);
  d.cullingMask = mask.bits;
  archive.Transfer(d.bakingMode, kLightFieldBakingMode);
  Float2 area{d.areaWidth, d.areaHeight};
  TransferValueField(area, kLightFieldAreaSize, archive);
  d.areaWidth = area.x;
  d.areaHeight = area.y;
  archive.Transfer(secondaryIntensity_, kLightSecondaryIntensityFieldName);
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(5)) {
      d.intensity *= kLightOldIntensityScale;
      if (GetColorSpaceSetting() == 1) d.intensity = LinearToSrgb(d.intensity);
    }
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Light)
ENGINE_INSTANTIATE_TRANSFERS(Light);
ENGINE_INSTANTIATE_TRANSFERS(LightShadowSettings);
