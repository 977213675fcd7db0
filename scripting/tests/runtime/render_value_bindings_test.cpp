// The render value bindings called from scripts: built-in vector ids write the current device's
// table, ids past it raise the argument exception when set and read as absent, blend-shape frames
// refused by the mesh raise with the mesh left as it was, vertex channels and indices go through
// managed arrays, and global array properties round-trip, null arrays and lists refused.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class RenderValueBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    DefineMeshClass();
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    ShaderPropertyName::InitializeRegistry();
    previous_ = GetCurrentRenderDevice();
    SetCurrentRenderDevice(&device);
    ASSERT_TRUE(CreateGlobalShaderRenderState());
  }
  void TearDown() override {
    DestroyGlobalShaderRenderState();
    SetCurrentRenderDevice(previous_);
    if (mesh != nullptr) DestroyObjectNow(mesh);
    ScriptManagerTest::TearDown();
    ShaderPropertyName::ReleaseRegistry();
    UndefineMeshClass();
  }
  // A static method of the probe with int and object arguments, answering text.
  std::string Probe(const char* method, std::initializer_list<int32_t> ints, ManagedObject* object = nullptr,
                    const char* text = nullptr) {
    CoreString out;
    ManagedStringToCoreString(out, InvokeStaticWith("RenderValueProbe", method, object, text, ints));
    return out.CStr();
  }
  // The same for a probe answering an int.
  int32_t ProbeInt(const char* method, std::initializer_list<int32_t> ints, ManagedObject* object = nullptr) {
    ManagedMethodRef ref = FindMethodByName(ScriptClass("RenderValueProbe"), method);
    ManagedMethodCall call;
    call.Construct(ref.method, ref.IsInstance());
    if (object != nullptr) call.AddManagedObject(object);
    for (int32_t value : ints) call.AddInt(value);
    ManagedObject* exception = nullptr;
    const auto result = static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  ManagedObject* MeshWrapper(uint32_t vertexCount) {
    mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->ResizeVertices(vertexCount, 1));
    return GetOrCreateScriptObject(mesh);
  }

  RecordingRenderDevice device{8};
  Mesh* mesh = nullptr;

 private:
  RenderDevice* previous_ = nullptr;
};

const int32_t kVector = static_cast<int32_t>(kBuiltinVectorFlag);
const int32_t kMatrix = static_cast<int32_t>(kBuiltinMatrixFlag);

TEST_F(RenderValueBindings, BuiltinVectorsGoToTheDeviceAndIdsPastItsTableRaise) {
  ShaderValueSheet& sheet = GetGlobalShaderRenderState()->globalValues;
  const int32_t before = sheet.Count();
  EXPECT_EQ(Probe("SetGlobalVector", {kVector + 3, 10}), "done");
  EXPECT_EQ(device.builtins.vectors[3][0], 10.0f);
  EXPECT_EQ(device.builtins.vectors[3][3], 13.0f);
  EXPECT_EQ(sheet.Count(), before);
  EXPECT_EQ(ProbeInt("GetGlobalVector", {kVector + 3}), 1013);

  BuiltinShaderValues saved;
  std::memcpy(&saved, &device.builtins, sizeof saved);
  EXPECT_EQ(Probe("SetGlobalVector", {kVector + kBuiltinVectorCount, 1}), "System.ArgumentException");
  EXPECT_EQ(ProbeInt("GetGlobalVector", {kVector + kBuiltinVectorCount}), 0) << "a getter reads it as absent";
  EXPECT_EQ(Probe("SetGlobalMatrixScale", {kMatrix + kBuiltinMatrixCount, 2}), "System.ArgumentException");
  EXPECT_EQ(std::memcmp(&saved, &device.builtins, sizeof saved), 0);
  EXPECT_EQ(sheet.Count(), before);

  // An ordinary id is the sheet's.
  EXPECT_EQ(Probe("SetGlobalVector", {ShaderPropertyName::IdFromString("_Tint"), 4}), "done");
  EXPECT_EQ(sheet.Count(), before + 1);
  EXPECT_EQ(Probe("SetGlobalMatrixScale", {kMatrix + 1, 2}), "done");
  EXPECT_EQ(device.builtins.matrices[1].m[5], 2.0f);
}

TEST_F(RenderValueBindings, RefusedBlendShapeFramesRaiseAndLeaveTheMeshAlone) {
  ManagedObject* wrapper = MeshWrapper(3);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(Probe("AddFrame", {100, 3}, wrapper, "open"), "done");
  // A weight of 50 after one of 100 on the same channel.
  EXPECT_EQ(Probe("AddFrame", {50, 3}, wrapper, "open"), "System.ArgumentException");
  EXPECT_EQ(Probe("AddFrame", {150, 2}, wrapper, "open"), "System.ArgumentException");
  EXPECT_EQ(mesh->blendShapes.channels[0].frameCount, 1);
  EXPECT_EQ(Probe("AddFrame", {10, 3}, wrapper, "close"), "done");
  EXPECT_EQ(Probe("AddFrame", {200, 3}, wrapper, "open"), "System.ArgumentException");
  EXPECT_EQ(Probe("Describe", {1, 0}, wrapper), "close");
  EXPECT_EQ(ProbeInt("DescribeValues", {1, 0}, wrapper), 10103);
  // A shape or a frame outside the table is the caller's argument error.
  EXPECT_EQ(Probe("Describe", {2, 0}, wrapper), "System.ArgumentException");
  EXPECT_EQ(Probe("Describe", {0, 1}, wrapper), "System.ArgumentException");
}

TEST_F(RenderValueBindings, ChannelsAndIndicesRoundTripThroughManagedArrays) {
  ManagedObject* wrapper = MeshWrapper(3);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(ProbeInt("ChannelRoundTrip", {}, wrapper), 4063);
  EXPECT_EQ(mesh->GetVertexCount(), 4u);
  // A count past the array raises before the mesh changes.
  EXPECT_EQ(Probe("SetPositionsCounted", {3}, wrapper), "System.ArgumentException");
  EXPECT_EQ(mesh->GetVertexCount(), 4u);
  EXPECT_EQ(Probe("SetPositionsCounted", {2}, wrapper), "done");
  EXPECT_EQ(Probe("TrianglesOf", {1}, wrapper), "System.IndexOutOfRangeException");
  EXPECT_EQ(Probe("TrianglesOf", {0}, wrapper), "done");
}

TEST_F(RenderValueBindings, GlobalArraysAreCheckedAndReadBack) {
  const int32_t id = ShaderPropertyName::IdFromString("_Points");
  EXPECT_EQ(ProbeInt("GlobalVectorArray", {id, 3}), 308);
  int32_t count = 0;
  EXPECT_NE(GetSheetArrayValues(GetGlobalShaderRenderState()->globalValues, id, kSheetVector, &count), nullptr);
  EXPECT_EQ(count, 3);
  // An array of no elements reads back as nothing; a null array is refused by name.
  EXPECT_EQ(ProbeInt("GlobalVectorArray", {ShaderPropertyName::IdFromString("_None"), 0}), -1);
  EXPECT_EQ(Probe("GlobalArrayOfNull", {id}), "System.ArgumentNullException");
}

TEST_F(RenderValueBindings, GlobalArraysFillListsInPlace) {
  const int32_t id = ShaderPropertyName::IdFromString("_ListPoints");
  // A list shorter than the values gets a new items array of exactly their count.
  EXPECT_EQ(ProbeInt("GlobalVectorList", {id, 3, 0}), 3 * 100000 + 10000 + 308);
  // A longer one keeps its items array (capacity 8 after five additions) and shrinks its count.
  EXPECT_EQ(ProbeInt("GlobalVectorList", {id, 3, 5}), 8 * 100000 + 10000 + 308);
  // An absent property empties the list.
  EXPECT_EQ(ProbeInt("GlobalVectorList", {ShaderPropertyName::IdFromString("_NoList"), 0, 2}), 4 * 100000 + 10000);
  EXPECT_EQ(ProbeInt("GlobalColorList", {id}), 308);
  EXPECT_EQ(Probe("GlobalListOfNull", {id}), "System.ArgumentNullException");
}

}  // namespace
