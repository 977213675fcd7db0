// The stored form of Camera (version 2): after the enableable component's part, nineteen settings
// in a fixed order, aligned to 4 bytes after the orthographic flag and after the occlusion flag
// (not after the last field). Everything else keeps its value when a camera is read.
#include "render/lighting/cameras/camera.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {
constexpr char kClearFlagsField[] = "clearFlags";
constexpr char kBackgroundColorField[] = "backgroundColor";
constexpr char kViewportRectField[] = "normalizedViewportRect";
constexpr char kNearClipField[] = "nearClip";
constexpr char kFarClipField[] = "farClip";
constexpr char kFieldOfViewField[] = "fieldOfView";
constexpr char kOrthographicSizeField[] = "orthographicSize";
constexpr char kDepthField[] = "depth";
constexpr char kCullingMaskField[] = "cullingMask";
constexpr char kRenderingPathField[] = "renderingPath";
constexpr char kTargetTextureField[] = "targetTexture";
constexpr char kTargetTextureType[] = "Ref<RenderTarget>";
constexpr char kTargetDisplayField[] = "targetDisplay";
constexpr char kStereoEyeMaskField[] = "stereoEyeMask";
constexpr char kHdrField[] = "hdr";
constexpr char kOcclusionCullingField[] = "occlusionCulling";
constexpr char kStereoConvergenceField[] = "stereoConvergence";
constexpr char kStereoSeparationField[] = "stereoSeparation";
constexpr char kStereoSingleEyeField[] = "stereoSingleEye";
}  // namespace

// The order of these calls is the stored layout, and the archive type decides whether values are
// read or written. Moving, adding or dropping a call shifts every field after it.
template <class Archive>
void Camera::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // Stored as their unsigned and signed 32-bit forms.
  archive.Transfer(reinterpret_cast<uint32_t&>(settings.clearFlags), kClearFlagsField);
  TransferValueField(settings.backgroundColor, kBackgroundColorField, archive);
  TransferValueField(settings.normalizedViewportRect, kViewportRectField, archive);
  archive.Transfer(settings.nearClip, kNearClipField);
  archive.Transfer(settings.farClip, kFarClipField);
  archive.Transfer(settings.fieldOfView, kFieldOfViewField);
  archive.Transfer(settings.orthographic, kCameraOrthographicFieldName, kFieldBool);
  // A one-byte flag that starts on a 4-byte boundary is followed by three bytes of padding, so the
  // next float starts on a boundary again.
  archive.Align();
  archive.Transfer(settings.orthographicSize, kOrthographicSizeField);
  archive.Transfer(settings.depth, kDepthField);
  TransferValueField(settings.cullingMask, kCullingMaskField, archive);
  archive.Transfer(settings.renderingPath, kRenderingPathField);
  // Stores a reference to the render target, not its contents.
  archive.TransferReference(settings.targetTexture, kTargetTextureField, 0, kTargetTextureType);
  archive.Transfer(settings.targetDisplay, kTargetDisplayField);
  // The cast works on the setting's own storage, so a read lands directly in it; the enumeration
  // must stay 32 bits wide.
  archive.Transfer(reinterpret_cast<int32_t&>(settings.stereoEyeMask), kStereoEyeMaskField);
  archive.Transfer(settings.hdrRequested, kHdrField, kFieldBool);
  archive.Transfer(settings.occlusionCulling, kOcclusionCullingField, kFieldBool);
  // One alignment serves both flags before it: two one-byte flags from a boundary need two bytes
  // of padding. Aligning between them would move the second flag.
  archive.Align();
  archive.Transfer(settings.stereoConvergence, kStereoConvergenceField);
  archive.Transfer(settings.stereoSeparation, kStereoSeparationField);
  // With no alignment after it, the data ends just past this flag, so whatever follows in the same
  // stream cannot assume a 4-byte boundary.
  archive.Transfer(settings.stereoSingleEye, kStereoSingleEyeField, kFieldBool);
}

// The template's body is visible in this source file alone, so its instantiations belong here;
// other sources could not link to them otherwise.
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Camera)
ENGINE_INSTANTIATE_TRANSFERS(Camera);
