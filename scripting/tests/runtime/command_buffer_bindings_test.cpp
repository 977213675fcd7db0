// The command buffer and shader value sheet bindings called from C#: clears record the flags of
// what they clear, temporary targets the depth mode of their bits, a colour-target array outside
// one to eight is reported and records nothing, every binding of a released buffer or sheet raises
// the null-object exception, sheets keep their sections apart, and the records the collector
// finalises are released on the main thread; a draw keeps the values its block held when recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/jobs/background_job_queue.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_stream.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class CommandBufferBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshClass());
    BindingTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
  }
  void TearDown() override {
    // Finalised records were queued to the main thread: release them before the engine stops.
    GetBackgroundJobQueue()->RunMainThreadCallbacks();
    BindingTest::TearDown();
    ShaderPropertyName::ReleaseRegistry();
    UndefineMeshClass();
  }
};

struct Recorded {
  uint32_t kind;
  const uint8_t* payload;
};

std::vector<Recorded> Walk(CommandBuffer& buffer) {
  std::vector<Recorded> out;
  CommandStreamReader reader(const_cast<uint8_t*>(buffer.StreamData()), buffer.StreamSize(), buffer.GetName());
  CommandView view;
  while (reader.Next(&view)) out.push_back({view.kind, view.payload});
  return out;
}

TEST_F(CommandBufferBindings, ClearsRecordTheirFlagsAndTemporaryTargetsTheirDepthMode) {
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_NE(buffer, nullptr);
  buffer->AddReference();  // the test's own; the script releases the handle's
  ManagedObject* handle = NewNativePointerHandle(FindEngineManagedClass("CommandBuffer"), "native", buffer);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(RunManaged("CommandBufferTests:ClearsTargetsAndTemporaryTargets", {handle}));
  EXPECT_EQ(buffer->GetReferenceCount(), 1);
  const std::vector<Recorded> commands = Walk(*buffer);
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[3].kind, kCommandSetGlobalFloatArray);
  ClearTargetCommand depthOnly, colorOnly;
  ASSERT_EQ(commands[0].kind, kCommandClearTarget);
  ASSERT_EQ(commands[1].kind, kCommandClearTarget);
  std::memcpy(&depthOnly, commands[0].payload, sizeof depthOnly);
  std::memcpy(&colorOnly, commands[1].payload, sizeof colorOnly);
  EXPECT_EQ(depthOnly.flags, 6u);
  EXPECT_EQ(depthOnly.depth, 1.0f);
  EXPECT_EQ(colorOnly.flags, 1u);
  EXPECT_EQ(colorOnly.color[1], 0.5f);
  ASSERT_EQ(commands[2].kind, kCommandAcquireTemporaryTarget);
  AcquireTemporaryTargetCommand temporary;
  std::memcpy(&temporary, commands[2].payload, sizeof temporary);
  EXPECT_EQ(temporary.depthMode, 2);
  EXPECT_EQ(temporary.width, 64);
  buffer->Release();
}

TEST_F(CommandBufferBindings, ADrawKeepsTheValuesItsBlockHeldWhenItWasRecorded) {
  CommandBuffer* buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_NE(buffer, nullptr);
  buffer->AddReference();
  ManagedObject* handle = NewNativePointerHandle(FindEngineManagedClass("CommandBuffer"), "native", buffer);
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_TRUE(handle != nullptr && mesh != nullptr);
  EXPECT_TRUE(RunManaged("CommandBufferTests:ValueBlocksAreCopiedWhenRecorded", {handle, GetOrCreateScriptObject(mesh)}));
  const std::vector<Recorded> commands = Walk(*buffer);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, kCommandDrawMesh);
  EXPECT_EQ(commands[1].kind, kCommandDrawMeshInstanced);
  DrawMeshCommand draw;
  std::memcpy(&draw, commands[0].payload, sizeof draw);
  EXPECT_EQ(draw.mesh, mesh->GetObjectId());
  ASSERT_GE(draw.sheet, 0);
  const ShaderValueSheet* copy = buffer->GetSheet(static_cast<size_t>(draw.sheet));
  const int32_t level = ShaderPropertyName::IdFromString("_Level");
  ASSERT_GE(copy->Find(kSheetFloat, level), 0);
  EXPECT_EQ(copy->GetFloatAt(copy->Find(kSheetFloat, level)), 1.0f) << "the later change stays out of the draw";
  buffer->Release();
  DestroyObjectNow(mesh);
}

TEST_F(CommandBufferBindings, EveryBindingOfAReleasedBufferRaises) {
  EXPECT_TRUE(RunManaged("CommandBufferTests:EveryRecordingAfterReleaseRaises"));
}

TEST_F(CommandBufferBindings, SheetsKeepTheirSectionsApartAndRaiseOnceReleased) {
  EXPECT_TRUE(RunManaged("CommandBufferTests:SheetSectionsDefaultsAndRelease"));
}

}  // namespace
