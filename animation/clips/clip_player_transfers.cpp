// The stored form of ClipPlayerComponent (version 3): the switchable component's fields, the default
// clip, the clip list, the wrap mode, the two one-byte switches, alignment and the culling mode.
// Version 2 stored culling as a boolean: the named reader turns it into mode 0 or 1, and a culling
// mode stored beside it wins. Modes 2 and 3 read as 1.
#include "animation/clips/clip_player.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/common_names.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

constexpr int16_t kBooleanCullingVersion = 2;
constexpr char kBooleanCullingFieldName[] = "cullUnseen";

}  // namespace

template <class Archive>
void ClipPlayerComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  archive.TransferReference(defaultClip, "defaultClip", 0, kTypeNameObjectReference);
  TransferReferenceArrayField(clips, "clips", archive);
  archive.Transfer(wrapMode, "wrapMode");
  archive.Transfer(playAutomatically, "playAutomatically", kFieldBool);
  archive.Transfer(animateInFixedStep, "animateInFixedStep", kFieldBool);
  archive.Align();
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersion(kBooleanCullingVersion)) {
      uint8_t cullUnseen = 0;
      archive.Transfer(cullUnseen, kBooleanCullingFieldName, kFieldBool);
      if (archive.WasLastFieldFound()) cullingMode = cullUnseen != 0 ? 1 : 0;
    }
  }
  archive.Transfer(cullingMode, "cullingMode");
  if constexpr (Archive::kKind != ArchiveKind::kBinaryWriter && Archive::kKind != ArchiveKind::kLayoutTreeBuilder &&
                Archive::kKind != ArchiveKind::kReferenceRemapper) {
    if (cullingMode == 2 || cullingMode == 3) cullingMode = 1;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ClipPlayerComponent, "ClipPlayerComponent")
ENGINE_INSTANTIATE_TRANSFERS(ClipPlayerComponent);
