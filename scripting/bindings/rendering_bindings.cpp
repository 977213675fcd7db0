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
#include "render/geometry/meshes/editing/mesh_combining.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/environment_record.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/textures/materials/material.h"
#include "scripting/bindings/mesh_objects.h"
#include "scripting/managed_list_fill.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/flares/flare_component.h"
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

// 27 floats of 4 bytes make 108. Coefficients cross between native and managed arrays as raw
// blocks, so the size must match the managed record exactly.
static_assert(sizeof(SphericalHarmonicsL2) == 108, "a probe's coefficients are 27 floats");

// Draws with the last activated pass under the current camera's view, which is put back after.
void DrawMeshNowWithLastPass(Mesh& mesh, const Matrix44& world, int32_t submesh) {
  // Checked before the device is touched, so that a refused draw leaves the view matrix alone.
  if (GetLastImmediatePassShader() == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, mesh.GetObjectId(),
                    "Mesh '%s' is not drawn: no material pass is active (or its shader is gone)", mesh.GetName());
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // Held as a copy, not as the device's pointer, because the matrix behind that pointer is about
  // to be replaced.
  const Matrix44 savedView = *device->GetViewMatrix();
  CameraRegistry* cameras = GetCameraRegistry();
  // Without a current camera the mesh is drawn under the view the device already has, and the
  // restore below merely sets the same matrix again.
  if (Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr) {
    device->SetViewMatrix(camera->GetWorldToCameraMatrix());
  }
  DrawMeshWithMatrix(GetLastImmediatePassChannels(), mesh, world, submesh, 0);
  // Must follow the draw on every path that changed the view, or later draws would run under the
  // camera's view. A new early return between the two would have to restore it as well.
  device->SetViewMatrix(savedView);
}

ManagedClass* EngineValueClass(const char* name) {
  return FindManagedClass(kEngineAssemblyName, kEngineManagedNamespace, name);
}

// A new managed array of count records of the value class, copied from records.
ManagedObject* NewRecordArray(ManagedClass* elementClass, const void* records, size_t count, size_t size) {
  // A managed class that was not found ends as a null array, so callers can pass the look-up's
  // result straight in.
  if (elementClass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(elementClass, size, count);
  // An empty array has no first element to take the address of, hence the count test. The block
  // copy suits plain values only; arrays of object references in these bindings are filled through
  // the runtime's reference setters.
  if (array != nullptr && count != 0) std::memcpy(ManagedArrayElementAddress(array, 0, size), records, count * size);
  return array;
}

}  // namespace

void Body_RenderCommands_DrawMeshNow(Mesh* mesh, const Float3& position, const Quat& rotation, int32_t submesh) {
  Matrix44 world;
  // The rotation is converted first and the position then placed in elements 12 to 14, the
  // translation part, so the conversion cannot overwrite it. No scale is involved; a script that
  // needs one has to pass a whole matrix.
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
  // Missing capabilities count as a limit of 0, which refuses every index. With a limit of 8,
  // index 7 passes and index 8 is refused.
  const int32_t limit = capabilities != nullptr ? capabilities->maxRandomWriteTargets : 0;
  if (index >= limit) {
    SetPendingBindingException(kBindingRaiseIndexRange, "Write target index %d is out of range: the device has %d",
                               index, limit);
    return;
  }
  // The handle is read only after the index has passed, so a call with both faults raises the
  // index exception.
  ComputeDataBuffer* record = ReadHandleRecord<ComputeDataBuffer>(buffer);
  if (record == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The compute buffer's native record is gone");
    return;
  }
  // The counter is reset before the buffer is bound, so the shader starts from 0 unless the script
  // asked to keep the count. The reset happens even when no device is current.
  if (!keepCounter) record->SetCounterValue(0);
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetRandomWriteBuffer(index, static_cast<int32_t>(record->handle));
}

ManagedObject* Body_ProbeSetData_GetPositions(ProbeSetData& native) {
  const DynamicArray<Float3>& positions = native.GetRecord().positions;
  // The records go over in one block, which relies on the managed vector having the three-float
  // layout of Float3.
  return NewRecordArray(GetCommonManagedTypes().vector3Class, positions.data, positions.size, sizeof(Float3));
}

ManagedObject* Body_ProbeSetData_GetCoefficients(ProbeSetData& native) {
  const DynamicArray<SphericalHarmonicsL2>& coefficients = native.GetCoefficients();
  return NewRecordArray(EngineValueClass("ProbeCoefficients"), coefficients.data, coefficients.size, sizeof(SphericalHarmonicsL2));
}

void Body_ProbeSetData_SetCoefficients(ProbeSetData& native, ManagedObject* values) {
  const uintptr_t length = GetManagedArrayLength(values);
  // The lengths must match exactly; 9 or 11 records for 10 probes are both refused and nothing is
  // stored. A null array is refused even for a set without probes.
  if (values == nullptr || length != static_cast<uintptr_t>(native.GetProbeCount())) {
    SetPendingBindingException(kBindingRaiseArgument, "%zu coefficient records were given for %d probes",
                               static_cast<size_t>(length), native.GetProbeCount());
    return;
  }
  // The managed records are first copied into native storage, so SetCoefficients works on memory
  // that does not belong to the managed array. For a length of 0 the copy is skipped, as there is
  // no first element.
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
  // One reference per bone, in the renderer's bone order. A missing transform class gives null,
  // whereas a renderer without bones gives an empty array.
  ManagedObject* array = transformClass != nullptr ? NewManagedArray(transformClass, sizeof(void*), bones.size) : nullptr;
  if (array != nullptr) FillManagedArrayFromReferences(array, bones.data, bones.size, 0);
  return array;
}

ManagedObject* Body_DisplayManager_GetResolutions() {
  std::vector<ResolutionRecord> resolutions;
  // Without a display manager the vector stays empty and the script gets an array of length 0.
  if (DisplayManager* display = GetDisplayManager()) display->GetResolutions(resolutions, 0);
  static_assert(sizeof(ResolutionRecord) == 12, "a resolution is three integers");
  return NewRecordArray(EngineValueClass("Resolution"), resolutions.data(), resolutions.size(), sizeof(ResolutionRecord));
}

ManagedObject* Body_RenderPresetTable_GetPresetNames() {
  const RenderPresetTable* table = GetRenderPresetTable();
  // A missing table yields an empty string array instead of null, so a script can loop over the
  // names without a test.
  if (table == nullptr) return NewManagedStringArray(nullptr, 0);
  RecordArray<CoreString> names = table->GetPresetNames();
  return NewManagedStringArray(names.data, names.size);
}

namespace {

constexpr int32_t kShadowModeBits = 3;

// The shadow casting mode and receiving switch as the drawable's flag fields.
uint32_t PlacementFlags(int32_t placementValue, bool placementFlag) {
  // The mask keeps the lowest two bits, so an odd value cannot spill into the neighbouring flags:
  // 2 stays 2, while 5 is cut to 1. The result is then shifted to its field and joined with the
  // receiving bit.
  return (static_cast<uint32_t>(placementValue & kShadowModeBits) << kRenderableShadowCastingShift) |
         (placementFlag ? kRenderableReceivesShadows : 0u);
}

void DrawInstanced(Mesh* mesh, int32_t submesh, Material* material, const void* matrixBytes, int32_t count,
                   ManagedObject* values, int32_t placementValue, bool placementFlag, int32_t layer, Camera* camera) {
  // Both public bodies pass null for a count of 0, so an empty draw ends here without an error.
  if (count <= 0 || matrixBytes == nullptr) return;
  std::vector<Matrix44> matrices(static_cast<size_t>(count));
  // The matrices are taken as one block of count times 64 bytes, which is why the callers must
  // have checked the count against the managed array or list beforehand.
  std::memcpy(static_cast<void*>(matrices.data()), matrixBytes, matrices.size() * sizeof(Matrix44));
  DrawMeshInstancedRequest(mesh, material, layer, PlacementFlags(placementValue, placementFlag), matrices.data(), count,
                           ReadHandleRecord<ShaderValueSheet>(values), camera, submesh);
}

// A managed lightmap pair: two texture references.
struct ManagedLightmapPair {
  // The order of the two references is part of the layout: the first is read and written as the
  // colour texture, the second as the direction texture.
  ManagedObject* first;
  ManagedObject* second;
};

bool ConvertLightmapPair(const void* record, LightmapPair& pair) {
  ManagedLightmapPair managed;
  // The record is copied out whole before its references are turned into ids, so the raw bytes
  // need not be aligned for the struct.
  std::memcpy(&managed, record, sizeof managed);
  pair.color = GetGlobalObjectIdOfManagedObject(managed.first);
  pair.direction = GetGlobalObjectIdOfManagedObject(managed.second);
  // No record is ever refused here, so an incomplete result in
  // Body_LightingDataHolder_SetLightmaps can only come from FillPairsFromManagedArray itself.
  return true;
}

ManagedObject* WrapperOfId(GlobalObjectId id) {
  // Id 0 means no object and becomes null without a look-up.
  return id != 0 ? GetOrCreateScriptObject(ResolveObjectReference(&id)) : nullptr;
}

// The managed combine records, laid out as the layout manifest says (4-byte fields only).
struct CombineRecord {
  int32_t meshId;
  // Not read by the combine body; it holds its four bytes so that secondMeshId stays at offset 8.
  int32_t unused;
  int32_t secondMeshId;
  float matrix[16];
  // Becomes the entry's scale and offset for texture coordinate set 1, and valueB the one for set
  // 2.
  float valueA[4];
  float valueB[4];
};
// Three integers (12), the matrix (64) and two groups of four floats (32) add up to 108 without
// padding. The size is also the step between array elements, so a wrong one would misread each
// record after the first.
static_assert(sizeof(CombineRecord) == 108, "the managed combine record");
struct CombineIntoRecord {
  int32_t meshId;
  // Handed on unchanged as the entry's baseVertex.
  int32_t copied;
  // Not read; it keeps submesh at offset 12.
  int32_t unused;
  int32_t submesh;
  float matrix[16];
};
// Four integers (16) and the matrix (64) make 80, again used as the step between elements.
static_assert(sizeof(CombineIntoRecord) == 80, "the managed combine-into record");

// The combine list from managed records: each record's mesh ids resolved (null for 0).
Mesh* ResolveMesh(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  // The type test comes before the cast, because an id may belong to an object that is no mesh.
  // Such an id ends as null, like one that resolves to nothing.
  return object != nullptr && IsA(object, &Mesh::typeInfo) ? static_cast<Mesh*>(object) : nullptr;
}

}  // namespace

void Body_RenderCommands_DrawMeshInstanced(Mesh* mesh, int32_t submesh, Material* material, ManagedObject* matrices,
                                           int32_t count, ManagedObject* values, int32_t placementValue,
                                           bool placementFlag, int32_t layer, Camera* camera) {
  const uintptr_t length = GetManagedArrayLength(matrices);
  // The sign is tested before the cast, since a negative count would turn into a huge unsigned
  // one. With 10 matrices, counts 0 to 10 pass, while 11 and -1 raise the exception.
  if (count < 0 || static_cast<uintptr_t>(count) > length) {
    SetPendingBindingException(kBindingRaiseArgument, "The count %d is not within the %zu matrices", count,
                               static_cast<size_t>(length));
    return;
  }
  // No element address is asked for when count is 0, as the array may be empty. DrawInstanced
  // takes the null as nothing to draw.
  DrawInstanced(mesh, submesh, material, count > 0 ? ManagedArrayElementAddress(matrices, 0, sizeof(Matrix44)) : nullptr,
                count, values, placementValue, placementFlag, layer, camera);
}

void Body_RenderCommands_DrawMeshInstancedFromList(Mesh* mesh, int32_t submesh, Material* material,
                                                   ManagedObject* matrices, ManagedObject* values,
                                                   int32_t placementValue, bool placementFlag, int32_t layer,
                                                   Camera* camera) {
  ManagedObject* items = nullptr;
  size_t count = 0;
  // Gives the array behind the list together with the number of items in use. Only that count may
  // bound the draw, because the array behind a managed list can be longer than its contents.
  if (!ReadManagedListItems(matrices, &items, &count)) {
    SetPendingBindingException(kBindingRaiseArgument, "%s", "The matrices are no list");
    return;
  }
  DrawInstanced(mesh, submesh, material, count > 0 ? ManagedArrayElementAddress(items, 0, sizeof(Matrix44)) : nullptr,
                static_cast<int32_t>(count), values, placementValue, placementFlag, layer, camera);
}

void Body_CommandBuffer_ExecuteNow(ManagedObject* buffer) {
  CommandBuffer* commands = ReadHandleRecord<CommandBuffer>(buffer);
  // The managed object can outlive its native record; a released buffer raises the exception
  // instead of being run.
  if (commands == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The command buffer has been released");
    return;
  }
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  RenderNodeQueue queue;
  // The queue is built and torn down by hand, so no return may be added between Construct and
  // Destroy without destroying it. Prepare and Execute must share this queue and run in this
  // order.
  queue.Construct(kMemoryTagThreadTemp);
  commands->Prepare(state, &queue);
  commands->Execute(state, &queue);
  // Comes after Execute, which may still use the frame's resources, and before the queue goes
  // away.
  commands->ReleaseFrameResources();
  queue.Destroy();
}

void Body_LightingDataHolder_SampleProbesAt(const Float3& position, Renderer* renderer,
                                            SphericalHarmonicsL2* coefficients) {
  EnvironmentRecord environment;
  FillEnvironmentRecord(&environment, GetRenderLoopHooks().GetEnvironmentSources());
  // The renderer's stored hint gives the probe search its starting point, and -1 stands for no
  // hint. The same value has to go into both the sample's set-up and the search; nothing is
  // written back to the renderer.
  const int32_t hint = renderer != nullptr ? renderer->block.probeHint : -1;
  ProbeSample sample;
  InitProbeSample(hint, &sample);
  SampleProbeInterpolation(&environment, position, hint, &sample);
  SphericalHarmonicsL2 result;
  // Last step of a chain: the environment is filled, the position is turned into a probe sample,
  // and the sample and environment together give the coefficients. Each call needs the output of
  // the one before.
  SampleAmbientSh(&environment, &sample, &result);
  std::memcpy(static_cast<void*>(coefficients), &result, sizeof result);
}

void Body_LightingDataHolder_SetLightmaps(ManagedObject* pairs) {
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  std::vector<LightmapPair> converted;
  // The conversion runs before the holder is tested, so the managed array is read even when there
  // is nowhere to store the result.
  const bool complete = FillPairsFromManagedArray(pairs, sizeof(ManagedLightmapPair), converted, &ConvertLightmapPair);
  if (holder == nullptr) return;
  // An incomplete conversion is not stored in part: the list is emptied and the holder ends up
  // without lightmaps.
  if (!complete) converted.clear();
  holder->SetLightmapPairs(converted.data(), static_cast<int32_t>(converted.size()));
  // Must follow SetLightmapPairs, because the shared texture ids are rebuilt from the pairs just
  // stored.
  holder->RebuildSharedTextureIds();
}

ManagedObject* Body_LightingDataHolder_GetLightmaps() {
  ManagedClass* pairClass = EngineValueClass("LightmapPair");
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  // No active holder counts as 0 pairs, so the script gets an empty array. The loop below touches
  // the holder only for a count above 0.
  const size_t count = holder != nullptr ? holder->GetLightmapPairs().size : 0;
  ManagedObject* array = pairClass != nullptr ? NewManagedArray(pairClass, sizeof(ManagedLightmapPair), count) : nullptr;
  for (size_t i = 0; array != nullptr && i < count; ++i) {
    const LightmapPair& pair = holder->GetLightmapPairs()[i];
    // Each element holds its two references in place, so its address is read as a two-entry table:
    // entry 0 colour, entry 1 direction, the order ConvertLightmapPair expects. They go in through
    // the runtime's setter, not as raw bytes, because the garbage collector has to learn of stored
    // references.
    auto* slots = reinterpret_cast<ManagedObject**>(ManagedArrayElementAddress(array, i, sizeof(ManagedLightmapPair)));
    ManagedArraySetReferenceAt(array, &slots[0], WrapperOfId(pair.color));
    ManagedArraySetReferenceAt(array, &slots[1], WrapperOfId(pair.direction));
  }
  return array;
}

ManagedObject* Body_Component_GetFirstReference(Component& native) {
  // The components whose first own field is an object reference: the holder's mesh, the flare's
  // asset and the camera sky's material. Other components have no such reference.
  if (IsA(&native, &MeshHolder::typeInfo)) return WrapperOfId(static_cast<MeshHolder&>(native).GetMesh());
  if (IsA(&native, &FlareComponent::typeInfo)) return WrapperOfId(static_cast<FlareComponent&>(native).flare);
  if (IsA(&native, &CameraSkyComponent::typeInfo)) {
    return WrapperOfId(static_cast<CameraSkyComponent&>(native).GetMaterialId());
  }
  // A supported component whose reference is empty also answers null, so the result does not tell
  // the two cases apart.
  return nullptr;
}

ManagedObject* Body_Mesh_CombineIntoNewMesh(ManagedObject* records, const CoreString& name) {
  const uintptr_t count = GetManagedArrayLength(records);
  // Entries start from MeshCombineEntry's defaults. The fields this record does not carry, such as
  // subMeshIndex and baseVertex, keep them.
  std::vector<MeshCombineEntry> entries(static_cast<size_t>(count));
  for (uintptr_t i = 0; i < count; ++i) {
    CombineRecord record;
    std::memcpy(static_cast<void*>(&record), ManagedArrayElementAddress(records, i, sizeof record), sizeof record);
    // An id that is 0 or no longer names a mesh leaves null in the entry; the entry stays in the
    // list, so the order of the records is kept.
    entries[i].mesh = ResolveMesh(record.meshId);
    entries[i].overrideMesh = ResolveMesh(record.secondMeshId);
    std::memcpy(static_cast<void*>(&entries[i].transform), record.matrix, sizeof record.matrix);
    std::memcpy(entries[i].texCoord1ScaleOffset, record.valueA, sizeof record.valueA);
    std::memcpy(entries[i].texCoord2ScaleOffset, record.valueB, sizeof record.valueB);
  }
  // Created only after the records have been read. If it fails, the exception is left pending and
  // null returned, with nothing to undo.
  Mesh* mesh = CreateMeshObject(0, kMemoryTagConstructedObject);
  if (mesh == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No mesh could be made");
    return nullptr;
  }
  mesh->SetName(name.CStr());
  CombineMeshes(entries.data(), entries.size(), *mesh, true, true);
  return GetOrCreateScriptObject(mesh);
}

void Body_Mesh_CombineInto(ManagedObject* records, Mesh* target) {
  const uintptr_t count = GetManagedArrayLength(records);
  std::vector<MeshCombineEntry> entries(static_cast<size_t>(count));
  for (uintptr_t i = 0; i < count; ++i) {
    CombineIntoRecord record;
    std::memcpy(static_cast<void*>(&record), ManagedArrayElementAddress(records, i, sizeof record), sizeof record);
    entries[i].mesh = ResolveMesh(record.meshId);
    // Unlike Body_Mesh_CombineIntoNewMesh, this body takes the submesh from the record and sets
    // neither an override mesh nor scale and offset values.
    entries[i].subMeshIndex = record.submesh;
    std::memcpy(static_cast<void*>(&entries[i].transform), record.matrix, sizeof record.matrix);
    entries[i].baseVertex = record.copied;
  }
  // The combined data goes to the graphics side only when CombineMeshes reports success; after a
  // failure the upload is skipped.
  if (CombineMeshes(entries.data(), entries.size(), *target, false, true)) target->UploadMeshData(false);
}
