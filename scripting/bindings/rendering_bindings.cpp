// The hand bodies of the rendering block: meshes drawn now with the pass a script activated last
// (the view of the current camera while they draw), compute buffers bound as write targets, the
// probe set's positions and coefficients, the skinned renderer's bones, the display's resolutions
// and the render presets' names.
#include <cstring>
#include <vector>

#include "app/window/display_manager.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/spherical_harmonics.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/shader_bindings.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_bridge.h"
#include "scripting_bindings.gen.h"

namespace {

static_assert(sizeof(SphericalHarmonicsL2) == 108, "a probe's coefficients are 27 floats");

// Draws with the last activated pass under the current camera's view, which is put back after.
void DrawMeshNowWithLastPass(Mesh& mesh, const Matrix44& world, int32_t submesh) {
  if (GetLastImmediatePassShader() == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "Mesh '%s' is not drawn: no material pass is active (or its shader is gone)", mesh.GetName());
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const Matrix44 savedView = *device->GetViewMatrix();
  CameraRegistry* cameras = GetCameraRegistry();
  if (Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr) {
    device->SetViewMatrix(camera->GetWorldToCameraMatrix());
  }
  DrawMeshWithMatrix(GetLastImmediatePassChannels(), mesh, world, submesh, 0);
  device->SetViewMatrix(savedView);
}

ManagedClass* EngineValueClass(const char* name) {
  return FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, name);
}

// A new managed array of count records of the value class, copied from records.
ManagedObject* NewRecordArray(ManagedClass* elementClass, const void* records, size_t count, size_t size) {
  if (elementClass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(elementClass, size, count);
  if (array != nullptr && count != 0) std::memcpy(ManagedArrayElementAddress(array, 0, size), records, count * size);
  return array;
}

}  // namespace

void Body_RenderCommands_DrawMeshNow(Mesh* mesh, const Float3& position, const Quat& rotation, int32_t submesh) {
  Matrix44 world;
  QuaternionToMatrix(rotation, world);
  world.m[12] = position.x;
  world.m[13] = position.y;
  world.m[14] = position.z;
  DrawMeshNowWithLastPass(*mesh, world, submesh);
}

void Body_RenderCommands_DrawMeshNowWithMatrix(Mesh* mesh, const Matrix44& matrix, int32_t submesh) {
  DrawMeshNowWithLastPass(*mesh, matrix, submesh);
}

void Body_RenderCommands_SetBufferWriteTarget(int32_t index, ManagedObject* buffer, bool keepCounter) {
  if (index < 0) {
    SetPendingBindingException(kBindingRaiseIndexRange, "Write target index %d is negative", index);
    return;
  }
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const int32_t limit = capabilities != nullptr ? capabilities->maxRandomWriteTargets : 0;
  if (index >= limit) {
    SetPendingBindingException(kBindingRaiseIndexRange, "Write target index %d is out of range: the device has %d",
                               index, limit);
    return;
  }
  ComputeDataBuffer* record = ReadHandleRecord<ComputeDataBuffer>(buffer);
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The compute buffer's native record is gone");
    return;
  }
  if (!keepCounter) record->SetCounterValue(0);
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetRandomWriteBuffer(index, static_cast<int32_t>(record->handle));
}

ManagedObject* Body_ProbeSetData_GetPositions(ProbeSetData& native) {
  const DynamicArray<Float3>& positions = native.GetRecord().positions;
  return NewRecordArray(GetCommonManagedTypes().vector3Class, positions.data, positions.size, sizeof(Float3));
}

ManagedObject* Body_ProbeSetData_GetCoefficients(ProbeSetData& native) {
  const DynamicArray<SphericalHarmonicsL2>& coefficients = native.GetCoefficients();
  return NewRecordArray(EngineValueClass("ProbeCoefficients"), coefficients.data, coefficients.size, sizeof(SphericalHarmonicsL2));
}

void Body_ProbeSetData_SetCoefficients(ProbeSetData& native, ManagedObject* values) {
  const uintptr_t length = GetManagedArrayLength(values);
  if (values == nullptr || length != static_cast<uintptr_t>(native.GetProbeCount())) {
    SetPendingBindingException(kBindingRaiseArgument, "%zu coefficient records were given for %d probes",
                               static_cast<size_t>(length), native.GetProbeCount());
    return;
  }
  std::vector<SphericalHarmonicsL2> records(length);
  if (length != 0) {
    std::memcpy(records.data(), ManagedArrayElementAddress(values, 0, sizeof(SphericalHarmonicsL2)),
                length * sizeof(SphericalHarmonicsL2));
  }
  native.SetCoefficients(records.data(), static_cast<int32_t>(length));
}

ManagedObject* Body_SkinnedRenderer_GetBones(SkinnedRenderer& native) {
  const DynamicArray<GlobalObjectId>& bones = native.GetBones();
  ManagedClass* transformClass = GetCommonManagedTypes().transformClass;
  ManagedObject* array = transformClass != nullptr ? NewManagedArray(transformClass, sizeof(void*), bones.size) : nullptr;
  if (array != nullptr) FillManagedArrayFromReferences(array, bones.data, bones.size, 0);
  return array;
}

ManagedObject* Body_DisplayManager_GetResolutions() {
  std::vector<ResolutionRecord> resolutions;
  if (DisplayManager* display = GetDisplayManager()) display->GetResolutions(resolutions, 0);
  static_assert(sizeof(ResolutionRecord) == 12, "a resolution is three integers");
  return NewRecordArray(EngineValueClass("Resolution"), resolutions.data(), resolutions.size(), sizeof(ResolutionRecord));
}

ManagedObject* Body_RenderPresetTable_GetPresetNames() {
  const RenderPresetTable* table = GetRenderPresetTable();
  if (table == nullptr) return NewManagedStringArray(nullptr, 0);
  RecordArray<CoreString> names = table->GetPresetNames();
  return NewManagedStringArray(names.data, names.size);
}
