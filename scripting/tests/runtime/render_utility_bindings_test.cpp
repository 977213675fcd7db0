// The colour text, component, compute, mesh, drawing-utility and rendering bindings called from C#:
// short and long colour texts agree and a bad one writes all bits set; a gone component leaves null
// in the caller's slot and raises; named messages reach each listening script of the entity once,
// its ancestors or its subtree, and nothing while it is inactive; compute transfers never pass the
// buffer or the array whatever element size is claimed; mesh limits are reported and leave the
// mesh as it was; targets and slots outside the device's raise naming the limit; probe coefficients
// of the wrong count raise and change nothing; a draw now without an active pass reports once and
// draws nothing; compute buffers handed to materials, sheets and command buffers are kept as their
// device handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/jobs/background_job_queue.h"
#include "foundation/math/spherical_harmonics.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/compute/compute_program.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_stream.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/compute_bindings.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Prepares native objects, runs C# test methods on their script wrappers, and checks what reached
// a recording render device or the objects' own fields. This base fixture defines the object
// classes, makes its recording device the current one and starts the shader system. Root entities
// and kept objects stand in two lists that teardown destroys, so a test that destroys an entity
// itself must take it off the list. Two derived fixtures add lights and cameras, or flares and
// skies, by defining their classes before the base setup.
class RenderUtilityBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineSkinnedRendererClass());
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineComputeProgramClass());
    ASSERT_TRUE(DefineProbeSetDataClass());
    ASSERT_TRUE(DefineLightingDataHolderClass());
    BindingTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    // The result tells whether this call made the table; TearDown destroys it in that case alone
    // and leaves a table that was already there.
    keywordsMade_ = KeywordNameTable::Create();
    // The device in use before is remembered, so that TearDown can put it back before this
    // fixture's own device is destroyed with the fixture.
    previous_ = GetCurrentRenderDevice();
    SetCurrentRenderDevice(&device);
    // The render state and the shader system are started after the recording device has become
    // current, and TearDown shuts both down before it is replaced.
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    ASSERT_TRUE(InitializeShaderSystem());
  }
  void TearDown() override {
    // Entities go first, because their components can refer to kept meshes and materials. Only
    // roots are listed, as children are destroyed with their hierarchy.
    for (Entity* entity : roots_) DestroyEntityHierarchy(entity);
    // Reverse order of creation destroys later objects before earlier ones; the material made by
    // OnePassMaterial is among them and so goes before its shader.
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) DestroyObjectNow(*it);
    if (shader_ != nullptr) {
      // The shader data belongs to the fixture and not to the shader. The pointer is cleared so
      // that the shader's destruction does not reach the data, which is freed separately below
      // under its own tag.
      shader_->compiledState = nullptr;
      DestroyObjectNow(shader_);
    }
    if (data_ != nullptr) DeleteTagged(data_, kMemoryTagShaderRuntime);
    ShutdownShaderSystem();
    DestroyGlobalShaderRenderState();
    SetCurrentRenderDevice(previous_);
    if (keywordsMade_) KeywordNameTable::Destroy();
    BindingTest::TearDown();
    ShaderPropertyName::ReleaseRegistry();
    // The classes are undefined in the reverse of the order in which SetUp defined them, after the
    // shared teardown has finished with its objects.
    UndefineLightingDataHolderClass();
    UndefineProbeSetDataClass();
    UndefineComputeProgramClass();
    UndefineMeshHolderClass();
    UndefineSkinnedRendererClass();
    UndefineRendererClass();
    UndefineMeshClass();
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
  }
  // A material on a shader of one pass without programs: the pass can be activated for drawing.
  Material* OnePassMaterial() {
    // The fixture has one place each for the data and the shader, so a test may call this helper
    // once; a second call would overwrite the pointers that TearDown needs.
    data_ = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* sheet = NewTagged<ShaderValueSheet>(kMemoryTagShaderRuntime);
    sheet->Construct(kMemoryTagShaderRuntime);
    // The sheet is handed to the shader data with no reference counted for this function, which
    // does not release it later.
    sheet->referenceCount = 0;
    data_->SetDefaultValues(sheet);
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    subShader->AddPass(NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal));
    data_->AddSubShader(subShader);
    shader_ = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // The hand-built data takes the place of a compiled shader through a cast, which saves the
    // test from compiling one. TearDown has to undo this before it destroys the shader.
    shader_->compiledState = reinterpret_cast<CompiledShader*>(data_);
    // The material goes on the kept list while the shader does not, so the material is destroyed
    // first.
    return Keep(Material::CreateForShader(shader_));
  }
  // A child is attached to its parent's transform and left out of the root list, since destroying
  // the parent's hierarchy destroys it too. An entity without a parent is listed, so TearDown
  // would find it.
  Entity* NewEntity(const char* name, Entity* parent = nullptr) {
    Entity* entity = CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) {
      GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    } else {
      roots_.push_back(entity);
    }
    return entity;
  }
  // Each call adds another script component of the same managed class, so one entity can carry
  // several listeners.
  Component* AddListener(Entity* entity) {
    return AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass("Listener"), nullptr);
  }
  // Three vertices and three submeshes of the same triangle (submesh s from index byte 6 s); null when
  // it could not be built.
  Mesh* ThreeSubmeshMesh() {
    // The mesh is kept before it is filled, so TearDown destroys it even when a later step fails
    // and null is returned.
    auto* mesh = Keep(static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
    if (!mesh->ResizeVertices(3, 1) || !mesh->SetSubMeshCount(3, false)) return nullptr;
    const uint16_t triangle[3] = {0, 1, 2};
    for (uint32_t i = 0; i < 3; ++i) {
      // Three indices of 2 bytes take 6 bytes, so the submeshes start at bytes 0, 6 and 12. The
      // draw tests use these offsets to tell which submesh was drawn.
      if (!mesh->SetIndices16(triangle, 3, i, 0, true)) return nullptr;
    }
    return mesh;
  }
  // Hands the object to TearDown for destruction and returns it with its own type, so a creation
  // can be wrapped in one expression. A kept object must not be destroyed by the test as well.
  template <class T>
  T* Keep(T* object) {
    objects_.push_back(object);
    return object;
  }

  RecordingRenderDevice device{8};
  // Tests that create entities with further components, without NewEntity, add them here
  // themselves.
  std::vector<Entity*> roots_;

 private:
  RenderDevice* previous_ = nullptr;
  Shader* shader_ = nullptr;
  ShaderData* data_ = nullptr;
  bool keywordsMade_ = false;
  std::vector<Object*> objects_;
};

TEST_F(RenderUtilityBindings, ColourTextAndTheEmptyNameList) {
  EXPECT_TRUE(RunManaged("RenderUtilityTests:ColourTextParsesShortAndLongForms"));
  EXPECT_TRUE(RunManaged("RenderUtilityTests:EmptyNameListIsEmpty"));
}

TEST_F(RenderUtilityBindings, AGoneComponentLeavesNullInTheSlotAndRaises) {
  Entity* entity = NewEntity("Gone");
  // The wrapper has to be made while the transform still exists; the script then holds a wrapper
  // whose native object is gone.
  ManagedObject* transform = GetOrCreateScriptObject(GetTransformOfEntity(entity));
  // The entity is destroyed by the test, so it is taken off the list to keep TearDown from
  // destroying it a second time.
  roots_.clear();
  DestroyEntityHierarchy(entity);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:GoneComponentLeavesNullInTheSlotAndRaises", {transform}));
}

TEST_F(RenderUtilityBindings, ComponentMessagesReachEachListeningScriptOnce) {
  Entity* parent = NewEntity("Parent");
  Entity* child = NewEntity("Child", parent);
  ASSERT_NE(AddListener(parent), nullptr);
  ASSERT_NE(AddListener(child), nullptr);
  // The child gets a second listener, so a message to its entity must arrive twice, once for each
  // script. Counted over the parent's subtree, there are three listeners: one on the parent and
  // two on the child.
  ASSERT_NE(AddListener(child), nullptr);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:ComponentMessagesReachTheEntityItsAncestorsAndItsSubtree",
                         {GetOrCreateScriptObject(GetTransformOfEntity(parent)),
                          GetOrCreateScriptObject(GetTransformOfEntity(child))}));
  // The script tries messages on an inactive entity too; the child must be active again when it
  // returns.
  EXPECT_TRUE(child->IsEffectivelyActive());
}

// The expected answers are the native object's own, handed over as text: class number, run-time
// bytes, per-frame flags and layout switch, for the child's transform and then its listener.
TEST_F(RenderUtilityBindings, AComponentAnswersItsObjectModelQueriesAndItsEntitysPlace) {
  Entity* parent = NewEntity("Placed");
  Entity* child = NewEntity("PlacedChild", parent);
  auto* parentTransform = static_cast<TransformComponent*>(GetTransformOfEntity(parent));
  auto* childTransform = static_cast<TransformComponent*>(GetTransformOfEntity(child));
  // The parent stands at (1, 0, 0) and the child at (0, 2, 3) relative to it, so the child's world
  // position is (1, 2, 3). The two differ, which shows up a binding that returns one for the
  // other.
  parentTransform->SetLocalPosition(Float3{1.0f, 0.0f, 0.0f});
  childTransform->SetLocalPosition(Float3{0.0f, 2.0f, 3.0f});
  Component* listener = AddListener(child);
  ASSERT_NE(listener, nullptr);
  std::string expected;
  for (Component* component : {static_cast<Component*>(childTransform), listener}) {
    // Each component adds four numbers, each followed by a space, so the finished text holds eight
    // fields. The flags are cast to a signed 32-bit number before they are written as text.
    expected += std::to_string(component->GetTypeInfo()->classId) + " " + std::to_string(component->GetRuntimeMemorySize()) +
                " " + std::to_string(static_cast<int32_t>(component->GetComponentFlags())) + " " +
                (component->HasVariableLayout() ? "1" : "0") + " ";
  }
  // This entity has no parent and was given no position, the counterpart to the placed child.
  Entity* loose = NewEntity("Loose");
  Component* unplaced = GetTransformOfEntity(loose);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:AComponentAnswersItsObjectModelQueries",
                         {GetOrCreateScriptObject(childTransform), GetOrCreateScriptObject(listener),
                          GetOrCreateScriptObject(unplaced), NewManagedStringFromCString(expected.c_str())}));
}

TEST_F(RenderUtilityBindings, ComputeTransfersAreCappedByTheBufferAndTheArray) {
  EXPECT_TRUE(RunManaged("RenderUtilityTests:ComputeBufferTransfersNeverPassTheBufferOrTheArray"));
  // Calls are sorted by operation, and the last recorded number of each transfer is taken as its
  // size. Both lists keep the order of the calls.
  std::vector<double> written, read;
  for (const RecordedCall& call : device.calls) {
    if (call.operation == kRenderDeviceOperationSetComputeBufferData) written.push_back(call.numbers.back());
    if (call.operation == kRenderDeviceOperationReadComputeBufferData) read.push_back(call.numbers.back());
  }
  EXPECT_EQ(written, (std::vector<double>{64.0, 16.0})) << "the empty array sends nothing";
  EXPECT_EQ(read, std::vector<double>{64.0});
  // One destruction must have been recorded by now; the next managed test works on a buffer that
  // has already been released.
  EXPECT_EQ(device.Count(kRenderDeviceOperationDestroyComputeBuffer), 1u) << "released at the end of its use";
  EXPECT_TRUE(RunManaged("RenderUtilityTests:ReleasedComputeBufferRaisesTheFormattedNullException"));
}

TEST_F(RenderUtilityBindings, ACollectedComputeBufferIsReleasedOnTheMainThreadAtTheNextFrame) {
  EXPECT_TRUE(RunManaged("RenderUtilityTests:CollectedComputeBuffersAreQueued"));
  const size_t made = device.Count(kRenderDeviceOperationCreateComputeBuffer);
  // The creation count is fixed first, because it is the upper bound for the releases checked
  // below.
  EXPECT_EQ(made, 50u);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDestroyComputeBuffer), 0u) << "the finaliser released nothing itself";
  // Finalisers run outside the main thread, so they queue the release. Running the queued
  // callbacks here does what the next frame would do.
  GetBackgroundJobQueue()->RunMainThreadCallbacks();
  const size_t released = device.Count(kRenderDeviceOperationDestroyComputeBuffer);
  // Which buffers a collection finds is not certain, so the number released is held between 1 and
  // 50 instead of being fixed.
  EXPECT_GE(released, 1u) << "the main thread released what the finaliser queued";
  EXPECT_LE(released, made);
}

TEST_F(RenderUtilityBindings, TheShutdownSweepReleasesTheBuffersScriptsStillHoldOnce) {
  // Buffers from earlier work may still be counted, so the checks are relative. With 2 such
  // buffers, the count rises to 5, the sweep returns 5 and the device records 5 more destructions.
  const int32_t before = CountScriptComputeBuffers();
  const size_t destroyedBefore = device.Count(kRenderDeviceOperationDestroyComputeBuffer);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:HoldThreeComputeBuffers"));
  EXPECT_EQ(CountScriptComputeBuffers(), before + 3);
  EXPECT_EQ(ReleaseRemainingScriptComputeBuffers(), before + 3);
  EXPECT_EQ(CountScriptComputeBuffers(), 0);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDestroyComputeBuffer), destroyedBefore + static_cast<size_t>(before) + 3);
  // The managed objects outlive the sweep and are released once more by the script; the
  // destruction count must stay where the sweep left it.
  EXPECT_TRUE(RunManaged("RenderUtilityTests:ReleasingSweptBuffersDoesNothing"));
  EXPECT_EQ(device.Count(kRenderDeviceOperationDestroyComputeBuffer), destroyedBefore + static_cast<size_t>(before) + 3)
      << "a release after the sweep frees nothing twice";
}

TEST_F(RenderUtilityBindings, AMissingKernelRaisesTheEngineExceptionWhileHasKernelIsFalse) {
  // The program is newly created and given no kernels, so looking one up by name has nothing to
  // find.
  auto* program = Keep(static_cast<ComputeProgram*>(
      CreateObjectOfType(&ComputeProgram::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:MissingKernelRaisesButHasKernelAnswersFalse",
                         {GetOrCreateScriptObject(program)}));
}

TEST_F(RenderUtilityBindings, MeshLimitsAreReportedAndDeviceBuffersOutsideTheRecordRaise) {
  EXPECT_TRUE(RunManaged("RenderUtilityTests:MeshLimitsAreReportedAndLeaveTheMeshUnchanged"));
  EXPECT_TRUE(RunManaged("RenderUtilityTests:DeviceVertexBufferOutsideTheDrawRecordRaisesNamingIndexAndCount"));
}

TEST_F(RenderUtilityBindings, TargetsSlotsAndPlanes) {
  GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const int32_t units = capabilities->textureUnits;
  const int32_t writeTargets = capabilities->maxRandomWriteTargets;
  // The limits are fixed at 16 and 8 so that the script can expect these numbers in the exception
  // texts. It gets the same values as strings below, so a change here has to be made there too.
  capabilities->textureUnits = 16;
  capabilities->maxRandomWriteTargets = 8;
  EXPECT_TRUE(RunManaged("RenderUtilityTests:RenderTargetsAndGlobalTexturesCheckTheirArguments",
                         {NewManagedStringFromCString("16")}));
  EXPECT_TRUE(RunManaged("RenderUtilityTests:PlanesAgainstBoxes"));
  EXPECT_TRUE(RunManaged("RenderUtilityTests:WriteTargetIndexAtTheCapabilityRaisesNamingIndexAndLimit",
                         {NewManagedStringFromCString("8")}));
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetRandomWriteBuffer), 1u) << "only the slot within the limit";
  ASSERT_EQ(device.targetSetups.size(), 1u) << "the empty array bound nothing";
  EXPECT_EQ(device.targetSetups[0].colorCount, 8) << "nine surfaces cut to eight";
  // The capability record outlives this test, so the saved limits are put back.
  capabilities->textureUnits = units;
  capabilities->maxRandomWriteTargets = writeTargets;
}

TEST_F(RenderUtilityBindings, ProbeCoefficientsOfTheWrongCountChangeNothing) {
  auto* probes = Keep(static_cast<ProbeSetData*>(
      CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  ASSERT_NE(probes, nullptr);
  SphericalHarmonicsL2 records[3];
  for (int p = 0; p < 3; ++p) {
    // The record gets one position for each probe before the coefficients are set, so that three
    // records are the right count.
    probes->GetRecord().positions.PushBack({float(p), 0.0f, 0.0f});
    // Each record has 27 values, 9 for each of three colours. The formula makes all 81 differ:
    // probe 0 holds 0 to 26, probe 1 holds 27 to 53 and probe 2 holds 54 to 80.
    for (int k = 0; k < 27; ++k) records[p].coefficients[k] = float(p * 27 + k);
  }
  ASSERT_TRUE(probes->SetCoefficients(records, 3));
  EXPECT_TRUE(RunManaged("RenderUtilityTests:CoefficientsOfTheWrongCountRaiseAndChangeNothing",
                         {GetOrCreateScriptObject(probes)}));
  ASSERT_EQ(probes->GetCoefficients().size, 3u);
  // The last value of the last probe is 2 x 27 + 26 = 80; it would not survive a refused call that
  // had shortened or overwritten the array.
  EXPECT_EQ(probes->GetCoefficients()[2].coefficients[26], 80.0f);
}

TEST_F(RenderUtilityBindings, DrawNowWithoutAnActivePassDrawsNothingAndReportsOnce) {
  auto* mesh = Keep(static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  // The mesh has vertices, but no material pass is activated before the script draws it.
  ASSERT_TRUE(mesh->ResizeVertices(3, 1));
  EXPECT_TRUE(RunManaged("RenderUtilityTests:DrawNowWithoutAPassReportsOnce", {GetOrCreateScriptObject(mesh)}));
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 0u);
}

TEST_F(RenderUtilityBindings, DrawNowWithTheActivatedPassDrawsEverySubmeshOnce) {
  Mesh* mesh = ThreeSubmeshMesh();
  ASSERT_NE(mesh, nullptr);
  Material* material = OnePassMaterial();
  ASSERT_NE(material, nullptr);
  // With a single pass, the number of draws depends on the submeshes alone, so the three below
  // stand for one draw each.
  ASSERT_EQ(material->GetPassCount(), 1);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:DrawNowDrawsEverySubmesh",
                         {GetOrCreateScriptObject(mesh), GetOrCreateScriptObject(material)}));
  EXPECT_EQ(device.Count(kRenderDeviceOperationDrawBuffers), 3u);
}

TEST_F(RenderUtilityBindings, ReferencesFillAnArrayFromTheirFirstIndexAndNullTheRest) {
  auto* mesh = Keep(static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  ManagedObject* wrapper = GetOrCreateScriptObject(mesh);
  // The array starts full of the same wrapper, so an element that should be set to null can be
  // told from one that was left alone.
  ManagedObject* objects[5] = {wrapper, wrapper, wrapper, wrapper, wrapper};
  // The element class is taken from the wrapper itself, so the array can hold it whatever managed
  // class the mesh is wrapped by.
  ManagedObject* array = NewManagedPointerArray(objects, 5, gScriptRuntimeApi.RuntimeObjectGetClass(wrapper));
  ASSERT_NE(array, nullptr);
  const GlobalObjectId ids[2] = {mesh->GetObjectId(), 0};
  // Two ids are written from index 1: index 1 gets the mesh and index 2 gets null for id 0.
  // Indices 3 and 4 lie past the list and become null, while index 0 stays as it was. The result 2
  // counts the ids, including the one that gave null.
  EXPECT_EQ(FillManagedArrayFromReferences(array, ids, 2, 1), 2u);
  EXPECT_EQ(ManagedArrayGetPointer(array, 0), wrapper) << "before the first index, untouched";
  EXPECT_EQ(ManagedArrayGetPointer(array, 1), wrapper) << "the mesh's wrapper";
  for (uintptr_t i = 2; i < 5; ++i) EXPECT_EQ(ManagedArrayGetPointer(array, i), nullptr) << "id 0 and past the list: " << i;
}

TEST_F(RenderUtilityBindings, TheLightmapTableIsReplacedWholeAndEmptiedByNullOrAnEmptyArray) {
  auto* holder = Keep(static_cast<LightingDataHolder*>(
      CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  ASSERT_NE(holder, nullptr);
  // The bindings find the holder through this slot, so it is filled before the script runs.
  SetGlobalSlot(kLightingDataHolderSlot, holder);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:LightmapTableIsReplacedAndNullOrEmptyLeavesItEmpty"));
  EXPECT_EQ(holder->GetLightmapPairs().size, 0u);
  // The holder is on the kept list and is destroyed in TearDown, so the slot must not point at it
  // any longer.
  SetGlobalSlot(kLightingDataHolderSlot, nullptr);
}

TEST_F(RenderUtilityBindings, SkinnedRendererWeightsBonesAndTheMeshHoldersReference) {
  Entity* entity = CreateEntityWithFlags(CoreString("Skinned"), true, 0, "TransformComponent", "SkinnedRenderer",
                                         "MeshHolder", nullptr);
  ASSERT_NE(entity, nullptr);
  // The entity was not made by NewEntity and is added to the roots here, so that its components
  // are destroyed with it.
  roots_.push_back(entity);
  auto* mesh = Keep(static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  EXPECT_TRUE(RunManaged(
      "RenderUtilityTests:SkinnedRendererAndMeshHolderReferences",
      {GetOrCreateScriptObject(FindComponentOfType(entity, &SkinnedRenderer::typeInfo)),
       GetOrCreateScriptObject(FindComponentOfType(entity, &MeshHolder::typeInfo)), GetOrCreateScriptObject(mesh)}));
}

TEST_F(RenderUtilityBindings, TheRenderingBlockHoldsItsTwentyFiveEntries) {
  size_t rows = 0;
  // Only rows of the block named "Rendering" count, so a binding added to that block or taken from
  // it needs the number below changed as well.
  for (const BindingManifestRow& row : GetBindingManifestRows()) rows += row.block == "Rendering" ? 1 : 0;
  EXPECT_EQ(rows, 25u);
}

// With cameras and lights as well: what drawing now from scripts is placed, lit and viewed by.
class DrawNowBindings : public RenderUtilityBindings {
 protected:
  // The further classes are defined before the base setup and undefined after the base teardown,
  // so they last as long as the objects made from them.
  void SetUp() override {
    ASSERT_TRUE(DefineLightClass());
    ASSERT_TRUE(DefineCameraClass());
    ASSERT_TRUE(DefineGraphicsConfigClass());
    RenderUtilityBindings::SetUp();
    SetDisplaySizeSource(&Display800x600);
  }
  void TearDown() override {
    SetDisplaySizeSource(nullptr);
    RenderUtilityBindings::TearDown();
    UndefineGraphicsConfigClass();
    UndefineCameraClass();
    UndefineLightClass();
  }
  // A static member can be passed as a plain function pointer. It reports a fixed size, so results
  // that depend on the display do not vary with the machine.
  static bool Display800x600(int32_t* width, int32_t* height) {
    *width = 800;
    *height = 600;
    return true;
  }
  // The light belongs to an entity of its own on the root list; a test that wants the light gone
  // destroys that entity and takes it off the list.
  Light* NewLight(const char* name, const FloatColor& color) {
    Entity* entity = CreateEntityWithFlags(CoreString(name), true, 0, "TransformComponent", "Light", nullptr);
    EXPECT_NE(entity, nullptr);
    roots_.push_back(entity);
    auto* light = static_cast<Light*>(FindComponentOfType(entity, &Light::typeInfo));
    light->SetColor(color);
    return light;
  }
  // Copies one vector out of the device's built-in values, so a test can read it by component. The
  // index comes from the resolved light value ids.
  Float4 Builtin(int32_t index) const {
    Float4 value;
    std::memcpy(&value, device.builtins.vectors[index], sizeof value);
    return value;
  }
};

TEST_F(DrawNowBindings, DeviceDrawsTakeTheMaterialsPassAndEachRecordsPlace) {
  Mesh* mesh = ThreeSubmeshMesh();
  ASSERT_NE(mesh, nullptr);
  Material* material = OnePassMaterial();
  ASSERT_NE(material, nullptr);
  Entity* placed = NewEntity("Placed");
  GetTransformOfEntity(placed)->SetLocalPosition({5.0f, 0.0f, 0.0f});
  // Each draw's world translation (as the device stores it: the recording device answers its
  // queries with identities) and its first index byte (submesh s starts at byte 6 s).
  std::vector<std::pair<float, int32_t>> draws;
  // The hook sees each recorded call as it happens, which is needed because the world matrix
  // changes from draw to draw and would be lost by the end of the script.
  device.inspect = [&](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationDrawBuffers || call.ranges.empty()) return;
    // The qualified name calls the base class's function directly and goes past the recording
    // device's override. Element 12 is the x translation.
    draws.emplace_back(device.RenderDevice::GetWorldMatrix()->m[12], call.ranges[0].firstIndexByte);
  };
  EXPECT_TRUE(RunManaged("RenderUtilityTests:DeviceDrawsNowWithAMaterialOrTheStateAsItIs",
                         {GetOrCreateScriptObject(mesh), GetOrCreateScriptObject(material),
                          GetOrCreateScriptObject(GetTransformOfEntity(placed))}));
  // The hook captures the local list by reference, so it is removed before that list goes out of
  // scope.
  device.inspect = nullptr;
  // The first pair is submesh 0 drawn with the material. The next three are the whole mesh, at
  // bytes 0, 6 and 12. The last two come from draw records: submesh 1 at the placed entity, x = 5,
  // and submesh 2 back at the origin.
  const std::vector<std::pair<float, int32_t>> expected = {
      {0.0f, 0}, {0.0f, 0}, {0.0f, 6}, {0.0f, 12}, {5.0f, 6}, {0.0f, 12}};
  EXPECT_EQ(draws, expected) << "submesh 0 with the material; every submesh at the origin; one draw per record";
  EXPECT_EQ(device.RenderDevice::GetWorldMatrix()->m[12], 0.0f) << "the world matrix is put back";
}

TEST_F(DrawNowBindings, ImmediateLightsTakeTheLiveLightsInOrder) {
  Light* first = NewLight("First", {1.0f, 0.0f, 0.0f, 1.0f});
  Light* gone = NewLight("Gone", {0.0f, 1.0f, 0.0f, 1.0f});
  Light* second = NewLight("Second", {0.0f, 0.0f, 1.0f, 1.0f});
  // The wrapper is made while the light still lives, so the script gets an object that is not null
  // itself but has lost its native light.
  ManagedObject* goneWrapper = GetOrCreateScriptObject(gone);
  Entity* goneEntity = gone->GetOwner();
  // Taken off the root list before it is destroyed, or TearDown would destroy the same entity
  // again. The owner was read above, while the light could still be asked for it.
  roots_.erase(std::find(roots_.begin(), roots_.end(), goneEntity));
  DestroyEntityHierarchy(goneEntity);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:ImmediateLightsSkipWhatIsNotALiveLight",
                         {GetOrCreateScriptObject(first), goneWrapper, GetOrCreateScriptObject(second)}));
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  const Float4 slot0 = Builtin(ids.lightColor0);
  // The colours of the lights lie in consecutive vectors, so the light in slot n is found at the
  // first id plus n.
  const Float4 slot1 = Builtin(ids.lightColor0 + 1);
  const Float4 slot2 = Builtin(ids.lightColor0 + 2);
  // The colours are pure red and pure blue, so testing for zero and above zero identifies the
  // light without depending on how intensity scales the stored value.
  EXPECT_GT(slot0.x, 0.0f);
  EXPECT_EQ(slot0.z, 0.0f) << "the first light's red";
  EXPECT_EQ(slot1.x, 0.0f);
  EXPECT_GT(slot1.z, 0.0f) << "the second live light's blue, the null and the gone one skipped";
  EXPECT_EQ(slot2.x + slot2.y + slot2.z, 0.0f) << "no third light";
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // The x component holds the number of lights: three wrappers were passed, and the two live ones
  // are counted.
  EXPECT_EQ(ReadLightVector(device, *state, ids.lightCount).x, 2.0f);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:NoImmediateLightsLeaveNone"));
  EXPECT_EQ(ReadLightVector(device, *state, ids.lightCount).x, 0.0f);
  // The old colour must be cleared along with the count, so the red of the first light does not
  // stay in its slot.
  EXPECT_EQ(Builtin(ids.lightColor0).x, 0.0f);
}

TEST_F(DrawNowBindings, ASetUpCameraBecomesCurrentAndWithoutTheFlagNoneIs) {
  Entity* entity = CreateEntityWithFlags(CoreString("Eye"), true, 0, "TransformComponent", "Camera", nullptr);
  ASSERT_NE(entity, nullptr);
  roots_.push_back(entity);
  GetTransformOfEntity(entity)->SetLocalPosition({0.0f, 0.0f, -4.0f});
  auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
  // The same wrapper serves both runs, so the second differs from the first in the flag alone.
  ManagedObject* wrapper = GetOrCreateScriptObject(camera);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:SetUpCameraBecomesCurrent", {wrapper}));
  EXPECT_EQ(GetCameraRegistry()->GetCurrentCamera(), camera);
  // The view moves the world by the camera's distance: the origin lies 4 in front of it.
  EXPECT_FLOAT_EQ(std::fabs(device.builtins.matrices[kBuiltinMatrixView].m[14]), 4.0f);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:WithoutTheFlagNoCameraIsCurrent", {wrapper}));
  // The first run left this camera current, so a null here shows that the second run cleared it.
  EXPECT_EQ(GetCameraRegistry()->GetCurrentCamera(), nullptr);
}

TEST_F(RenderUtilityBindings, OffscreenUpdatesCombinedMeshRangesAndTheScenesProbeData) {
  Entity* entity = CreateEntityWithFlags(CoreString("Skinned"), true, 0, "TransformComponent", "SkinnedRenderer",
                                         nullptr);
  ASSERT_NE(entity, nullptr);
  roots_.push_back(entity);
  auto* renderer = static_cast<SkinnedRenderer*>(FindComponentOfType(entity, &SkinnedRenderer::typeInfo));
  Entity* root = NewEntity("Root");
  auto* probes = Keep(static_cast<ProbeSetData*>(
      CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  auto* holder = Keep(static_cast<LightingDataHolder*>(
      CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
  // The script reaches the holder through the slot, while the renderer, the root and the probe
  // data are passed to it as wrappers.
  SetGlobalSlot(kLightingDataHolderSlot, holder);
  EXPECT_TRUE(RunManaged("RenderUtilityTests:OffscreenUpdatesCombinedRangesAndTheScenesProbeData",
                         {GetOrCreateScriptObject(renderer), GetOrCreateScriptObject(root), GetOrCreateScriptObject(probes),
                          NewManagedStringFromCString(std::to_string(kSkinnedRendererKind).c_str())}));
  EXPECT_EQ(renderer->boundsFromBones, 1);
  EXPECT_EQ(renderer->block.staticBatch.firstSubmesh, 4);
  // A count wider than 16 bits loses its upper part: 65537, for example, would be kept as 1.
  EXPECT_EQ(renderer->block.staticBatch.submeshCount, 1) << "the count is kept in 16 bits";
  // The root is kept by its object id and not by a pointer, so the ids are compared.
  EXPECT_EQ(renderer->staticBatchRoot, root->GetObjectId());
  EXPECT_EQ(holder->GetProbeDataId(), probes->GetObjectId());
  // Emptied before TearDown destroys the kept holder, to which the slot would otherwise still
  // point.
  SetGlobalSlot(kLightingDataHolderSlot, nullptr);
}

// With flares and camera skies too: components whose first own field is a reference.
class ComponentReferenceBindings : public RenderUtilityBindings {
 protected:
  void SetUp() override {
    // These classes must be known before the base setup runs, and TearDown removes them in reverse
    // order once the base has destroyed the entities.
    ASSERT_TRUE(DefineFlareAssetClass());
    ASSERT_TRUE(DefineFlareComponentClasses());
    ASSERT_TRUE(DefineCameraSkyComponentClass());
    RenderUtilityBindings::SetUp();
  }
  void TearDown() override {
    RenderUtilityBindings::TearDown();
    UndefineCameraSkyComponentClass();
    UndefineFlareComponentClasses();
    UndefineFlareAssetClass();
  }
};

TEST_F(ComponentReferenceBindings, FlaresAndSkiesGiveTheirReferenceAndOtherComponentsNone) {
  Entity* entity = CreateEntityWithFlags(CoreString("Flared"), true, 0, "TransformComponent", "FlareComponent",
                                         "CameraSkyComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  roots_.push_back(entity);
  // The asset is created and kept as a plain object, which is enough because the test needs
  // nothing but its wrapper.
  auto* asset = Keep(CreateObjectOfType(&FlareAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(asset, nullptr);
  Material* material = OnePassMaterial();
  ASSERT_NE(material, nullptr);
  // The first two arguments are the components and the next two the asset and material they are to
  // refer to. The transform comes last, as a component that has no such reference to give.
  EXPECT_TRUE(RunManaged("RenderUtilityTests:FirstReferencesOfFlaresAndSkies",
                         {GetOrCreateScriptObject(FindComponentOfType(entity, &FlareComponent::typeInfo)),
                          GetOrCreateScriptObject(FindComponentOfType(entity, &CameraSkyComponent::typeInfo)),
                          GetOrCreateScriptObject(asset), GetOrCreateScriptObject(material),
                          GetOrCreateScriptObject(GetTransformOfEntity(entity))}));
}

// A compute buffer handed to a material, the global sheet, a value sheet or a command buffer is
// kept as the device buffer's handle; a null or released one as 0, and an indirect draw refuses it.
TEST_F(RenderUtilityBindings, ComputeBuffersAreKeptAsTheirDeviceHandles) {
  Material* material = OnePassMaterial();
  CommandBuffer* commands = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_NE(commands, nullptr);
  commands->AddReference();  // the test's own; the script releases the handle's
  // Wraps the native pointer in a managed object, so the script works on the very command buffer
  // that is read back below.
  ManagedObject* handle = NewNativePointerHandle(FindEngineManagedClass("CommandBuffer"), "native", commands);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(
      RunManaged("BufferValueTests:ComputeBuffersReachEveryValueHolder", {GetOrCreateScriptObject(material), handle}));
  ASSERT_EQ(device.Count(kRenderDeviceOperationCreateComputeBuffer), 2u);

  // Returns -1 when the sheet has no buffer value of that name, 0 when the name is stored without
  // a buffer, and the device handle otherwise. The 64-bit result keeps a large 32-bit handle apart
  // from -1.
  auto bufferOf = [](const ShaderValueSheet& sheet, const char* name) -> int64_t {
    const int32_t index = sheet.Find(kSheetBuffer, ShaderPropertyName::IdFromString(name));
    if (index < 0) return -1;
    uint32_t value = 0;
    std::memcpy(&value, sheet.ValueAt(index), sizeof value);
    return value;
  };
  MaterialValueBlock* block = material->AcquireProperties();
  ASSERT_NE(block, nullptr);
  const int64_t stored = bufferOf(block->sheet, "_Points");
  const int64_t gone = bufferOf(block->sheet, "_Gone");
  // Both values have been copied out by now, so the block acquired above can be given back.
  block->Release();
  // Above 0 rules out both a missing entry and an empty one, so the value can serve as the
  // expected handle in the checks that follow.
  EXPECT_GT(stored, 0) << "the material holds the device buffer";
  // Exactly 0 is wanted: the name is present in the sheet, where -1 would mean that it was not
  // stored at all.
  EXPECT_EQ(gone, 0) << "a released buffer is stored as none";
  EXPECT_EQ(bufferOf(GetGlobalShaderRenderState()->globalValues, "_Points"), stored);

  // Keeps the kind and payload pointer of each command. The payloads are read after the loop, so
  // the command buffer is not released until the end of the test.
  std::vector<std::pair<uint32_t, const uint8_t*>> recorded;
  CommandStreamReader reader(const_cast<uint8_t*>(commands->StreamData()), commands->StreamSize(), commands->GetName());
  CommandView view;
  while (reader.Next(&view)) recorded.emplace_back(view.kind, view.payload);
  ASSERT_EQ(recorded.size(), 3u) << "the refused draws recorded nothing";
  ASSERT_EQ(recorded[0].first, kCommandDrawProceduralIndirect);
  DrawProceduralCommand draw;
  // The payload is a run of bytes in the stream, so it is copied into the structure instead of
  // being read through a cast pointer that might be misaligned.
  std::memcpy(&draw, recorded[0].second, sizeof draw);
  // In an indirect draw, these two shared fields hold the buffer's handle and an offset, here 16,
  // in place of a count and a number of instances.
  EXPECT_EQ(draw.countOrBuffer, stored);
  EXPECT_EQ(draw.instancesOrOffset, 16);
  // The sheet is an index into the command buffer's own sheets. A negative one would turn into a
  // huge number in the conversion below, so the test stops here in that case.
  ASSERT_GE(draw.sheet, 0);
  EXPECT_EQ(bufferOf(*commands->GetSheet(static_cast<size_t>(draw.sheet)), "_Points"), stored) << "the value sheet's";
  SetGlobalBufferCommand set, cleared;
  ASSERT_EQ(recorded[1].first, kCommandSetGlobalBuffer);
  ASSERT_EQ(recorded[2].first, kCommandSetGlobalBuffer);
  std::memcpy(&set, recorded[1].second, sizeof set);
  std::memcpy(&cleared, recorded[2].second, sizeof cleared);
  // The stream keeps the order of the script's calls: the first command sets the global buffer to
  // the live handle, and the second sets it to 0.
  EXPECT_EQ(set.buffer, stored);
  EXPECT_EQ(cleared.buffer, 0u);
  // Gives back the reference the test took for itself, after the last read from the stream and its
  // sheets.
  commands->Release();
}

}  // namespace
