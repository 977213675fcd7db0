// The stored form of CubeProbe (version 2): after the enableable component's part, the capture
// settings in a fixed order, the four switches, the importance aligned to 4, then the custom and the
// baked texture. The named reader upgrades version 1, whose intensity was stored in linear space.
#include "foundation/math/color_space.h"
#include "render/lighting/probes/cube_probe.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

template <class Archive>
void CubeProbe::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  EnableableComponent::Transfer(archive);
  archive.Transfer(probeType, "type");
  archive.Transfer(probeMode, "mode");
  archive.Transfer(refreshMode, "refreshMode");
  archive.Transfer(timeSlicing, "timeSlicing");
  archive.Transfer(resolution, "resolution");
  archive.Transfer(spareInt, "spareInt");
  TransferFloatWords(&boxSize.x, 3, "boxSize", kTypeNameFloat3, archive);
  TransferFloatWords(&boxOffset.x, 3, "boxOffset", kTypeNameFloat3, archive);
  archive.Transfer(nearClip, "nearClip");
  archive.Transfer(farClip, "farClip");
  archive.Transfer(shadowDistance, "shadowDistance");
  archive.Transfer(clearFlags, "clearFlags");
  TransferValueField(backgroundColor, "backgroundColor", archive);
  BitMask32 mask{cullingMask};
  TransferValueField(mask, "cullingMask", archive);
  cullingMask = mask.bits;
  archive.Transfer(intensity, "intensity");
  archive.Transfer(spareFloat, "spareFloat");
  archive.Transfer(hdr, "hdr", kFieldBool);
  archive.Transfer(boxProjection, "boxProjection", kFieldBool);
  archive.Transfer(spareFlag, "spareFlag", kFieldBool);
  archive.Transfer(occlusionCulling, "occlusionCulling", kFieldBool);
  archive.Transfer(importance, "importance");
  archive.Align();
  archive.TransferReference(customTexture, "customTexture", 0, "Ref<Texture>");
  archive.TransferReference(bakedTexture, "bakedTexture", 0, "Ref<Texture>");
  if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) intensity = LinearToSrgb(intensity);
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(CubeProbe)
ENGINE_INSTANTIATE_TRANSFERS(CubeProbe);
