// GameEngine.Mesh's blend shapes: frames added from and read into managed Vector3 arrays. The work
// runs in helpers that return before any raise, so no native string or buffer is left behind.
#include "objects/core/object.h"
#include "render/geometry/meshes/editing/mesh_blend_shape_frames.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/blend_shapes.h"
#include "scripting_bindings.gen.h"
#include "scripting/bindings/native_object_arguments.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Three 4-byte floats. Float3 has to match this layout, since the managed elements are used in
// place as Float3.
constexpr size_t kVector3Size = 12;

// Points into the managed array itself without copying; a null array gives a null pointer, which
// is how an omitted delta array is passed on.
const Float3* ElementsOf(ManagedObject* array) {
  return array != nullptr ? reinterpret_cast<const Float3*>(ManagedArrayElementAddress(array, 0, kVector3Size)) : nullptr;
}

// Holds only pointers and lengths, so it is good no longer than the arrays it describes; both
// callers build it inside the call that uses it. Adding a frame reads through it, while
// Body_Mesh_GetBlendShapeFrameVertices passes it as the destination.
BlendShapeFrameDeltas DeltasOf(ManagedObject* positions, ManagedObject* normals, ManagedObject* tangents) {
  return {ElementsOf(positions), GetManagedArrayLength(positions), ElementsOf(normals), GetManagedArrayLength(normals),
          ElementsOf(tangents),  GetManagedArrayLength(tangents)};
}

// Call this only after ruling out kBlendShapeFrameDone, because that value raises the general
// exception at the end as well. The cases need no break, since none of the raising calls returns.
[[noreturn]] void RaiseFrameRefusal(BlendShapeFrameResult result, int32_t channel, int32_t frame) {
  switch (result) {
    case kBlendShapeFrameChannelOutOfRange:
      RaiseExceptionClassB("Blend shape index %d is out of range", channel);
    case kBlendShapeFrameFrameOutOfRange:
      RaiseExceptionClassB("Blend shape frame index %d is out of range", frame);
    case kBlendShapeFrameMissingDeltas:
      RaiseArgumentNullException("deltaVertices");
    case kBlendShapeFrameLengthMismatch:
      RaiseExceptionClassB("The delta arrays must hold one value per vertex of the mesh");
    case kBlendShapeFrameNotLastChannel:
      RaiseExceptionClassB("Frames can only be added to the last blend shape");
    case kBlendShapeFrameWeightNotAscending:
      RaiseExceptionClassB("A blend shape frame's weight must be above the weight of the frame before it");
    case kBlendShapeFrameNoMemory:
    case kBlendShapeFrameDone:
      break;
  }
  RaiseExceptionFromScriptImage("The blend shape frame could not be stored");
}

// The name's native copy lives only inside this call.
BlendShapeFrameResult AddFrameFromScript(Mesh& mesh, ManagedStringRef name, float weight,
                                         const BlendShapeFrameDeltas& deltas) {
  // A null name becomes an empty one. The text must outlive the call below, which gets a pointer
  // into it.
  CoreString text = name.IsNull() ? CoreString() : name.ToStdStringValue();
  return AddBlendShapeFrame(mesh, text.CStr(), weight, deltas);
}

}  // namespace

void Body_Mesh_AddBlendShapeFrame(ManagedObject* self, ManagedStringRef name, float weight, ManagedObject* deltaVertices,
                                 ManagedObject* deltaNormals, ManagedObject* deltaTangents) {
  Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  const BlendShapeFrameResult result =
      AddFrameFromScript(mesh, name, weight, DeltasOf(deltaVertices, deltaNormals, deltaTangents));
  // This row takes no channel or frame number, so -1 fills both; they would show only in the two
  // out-of-range messages.
  if (result != kBlendShapeFrameDone) RaiseFrameRefusal(result, -1, -1);
}

int32_t Body_Mesh_GetBlendShapeCount(ManagedObject* self) {
  // Counts channels, not frames: one channel with 3 frames counts as 1.
  return static_cast<int32_t>(GetNativeArgumentOrRaise<Mesh>(self).blendShapes.channels.size);
}

ManagedObject* Body_Mesh_GetBlendShapeName(ManagedObject* self, int32_t channel) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  const BlendShapeFrameResult check = CheckBlendShapeFrameIndex(mesh, channel, 0);
  // Frame 0 is only a filler for the check. A frame refusal is ignored, so a channel without
  // frames can still give its name.
  if (check == kBlendShapeFrameChannelOutOfRange) RaiseFrameRefusal(check, channel, 0);
  return NewManagedStringFromCString(GetBlendShapeChannelName(mesh.blendShapes, channel));
}

int32_t Body_Mesh_GetBlendShapeFrameCount(ManagedObject* self, int32_t channel) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  const BlendShapeFrameResult check = CheckBlendShapeFrameIndex(mesh, channel, 0);
  // As for the name, only the channel's refusal raises; a channel with no frames reaches the
  // return and answers with its own count.
  if (check == kBlendShapeFrameChannelOutOfRange) RaiseFrameRefusal(check, channel, 0);
  // The check has already refused negative and too large channels, which the cast and the index
  // rely on.
  return mesh.blendShapes.channels[static_cast<size_t>(channel)].frameCount;
}

float Body_Mesh_GetBlendShapeFrameWeight(ManagedObject* self, int32_t channel, int32_t frame) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  const BlendShapeFrameResult check = CheckBlendShapeFrameIndex(mesh, channel, frame);
  // Here the frame matters too, so any result but done raises before the weight is read.
  if (check != kBlendShapeFrameDone) RaiseFrameRefusal(check, channel, frame);
  return GetBlendShapeFrameWeight(mesh, channel, frame);
}

void Body_Mesh_GetBlendShapeFrameVertices(ManagedObject* self, int32_t channel, int32_t frame,
                                         ManagedObject* deltaVertices, ManagedObject* deltaNormals,
                                         ManagedObject* deltaTangents) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  // The indices are not checked separately: the helper's result covers them and the arrays, and
  // the raise waits until it has returned.
  const BlendShapeFrameResult result =
      GetBlendShapeFrameVertices(mesh, channel, frame, DeltasOf(deltaVertices, deltaNormals, deltaTangents));
  if (result != kBlendShapeFrameDone) RaiseFrameRefusal(result, channel, frame);
}

