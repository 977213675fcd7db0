// The stored form of ControllerAnimationComponent (version 3): after the graph-driven base, the two
// asset references, the culling and update modes, two switches, alignment, two more switches and
// alignment. Version 2 and earlier stored a fixed-step switch instead of the update mode: the named
// reader turns it into update mode 1 (set) or 0 (clear), whatever update mode was stored beside it.
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_renames.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/common_names.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

constexpr int16_t kFixedStepSwitchVersion = 2;
constexpr char kFixedStepSwitchFieldName[] = "updateInFixedStep";
// The meta flag of the component's one-byte switches.
constexpr FieldMetaFlags kSwitchMetaFlags = 0x800000;

}  // namespace

template <class Archive>
void ControllerAnimationComponent::Transfer(Archive& archive) {
  GraphDrivenComponent::Transfer(archive);
  archive.TransferReference(skeletonAsset, kControllerComponentSkeletonField, 0, kTypeNameObjectReference);
  archive.TransferReference(controllerAsset, kControllerComponentControllerField, 0, kTypeNameObjectReference);
  archive.Transfer(cullingMode, "cullingMode");
  archive.Transfer(updateMode, "updateMode");
  archive.Transfer(applyMotionToEntity, "applyMotionToEntity", kSwitchMetaFlags);
  archive.Transfer(rigOptionByte, "keepMotionVelocities", kSwitchMetaFlags);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(kFixedStepSwitchVersion)) {
      uint8_t fixedStep = 0;
      archive.Transfer(fixedStep, kFixedStepSwitchFieldName, kSwitchMetaFlags);
      updateMode = fixedStep != 0 ? kUpdatePerFixedStep : kUpdatePerFrame;
    }
  }
  archive.Align();
  archive.Transfer(bindToTransforms, "bindToTransforms", kSwitchMetaFlags);
  archive.Transfer(valueBindingOption, "trimConstantValues", kSwitchMetaFlags);
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ControllerAnimationComponent, kControllerComponentTypeName)
ENGINE_INSTANTIATE_TRANSFERS(ControllerAnimationComponent);
