// Command buffers: the recorded stream's layout, the walk over bad streams, the nodes Prepare
// reserves, the targets Execute restores, built-in values and temporary targets; and the event
// tables of cameras and lights: attachments, copies and firing.
#include <cstring>

#include "foundation/reporting/report_once.h"
#include "foundation/tests/report_capture.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/loop/command_buffer.h"
#include "render/pipeline/loop/command_buffer_event_table.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/targets/render_target.h"

namespace {
// One command as the reader returned it. The payload is held as an offset from the start of the
// stream, not as a pointer, so tests can compare it with plain numbers and read the payload back
// later from StreamData.
struct WalkedCommand {
  uint32_t kind;
  size_t payloadOffset;
  size_t payloadSize;
};

// Collects commands until the reader stops. Next returns false both at a proper end and at a bad
// command, so a caller that must tell the two apart passes failed. The commands read before the
// stop are returned in either case.
std::vector<WalkedCommand> Walk(CommandBuffer& buffer, bool* failed = nullptr) {
  std::vector<WalkedCommand> out;
  CommandStreamReader reader(const_cast<uint8_t*>(buffer.StreamData()), buffer.StreamSize(), buffer.GetName());
  CommandView view;
  while (reader.Next(&view)) {
    out.push_back({view.kind, static_cast<size_t>(view.payload - buffer.StreamData()), view.payloadSize});
  }
  if (failed != nullptr) *failed = reader.Failed();
  return out;
}

// A stream of 32-bit words, as a tool would hand-write it.
bool SetWords(CommandBuffer& buffer, std::vector<uint32_t> words) {
  // Malformed words are accepted here, and a bad command only shows once the stream is walked. The
  // bad-stream test relies on this, as it asserts success for every broken case.
  return buffer.SetStreamBytes(words.data(), words.size() * sizeof(uint32_t));
}

Matrix44 Identity() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

// The fields are target type, name id and object id. A name id of -1 leaves the object id to pick
// the target; NamedTarget does the reverse with object id 0.
RenderTargetIdentifier ObjectTarget(const RenderTarget* target) { return {kTargetTypeObject, -1, target->GetObjectId()}; }
RenderTargetIdentifier NamedTarget(int32_t nameId) { return {kTargetTypeObject, nameId, 0}; }
}  // namespace

// Holds one buffer, one node queue and the global shader state for each test. The usual order is
// record, Prepare to reserve nodes and targets, Execute to replay, then clear the queue and
// release the frame resources. Tests that leave the last two steps out have them done by TearDown.
class CommandBufferTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    RenderLoopTest::SetUp();
    // Each message is reported once until this set is cleared, so a report left by an earlier test
    // would otherwise be swallowed here and break the counts.
    ClearReportedMessageSet();
    state = GetGlobalShaderRenderState();
    buffer = CommandBuffer::Construct(kMemoryTagCommandBuffer);
    ASSERT_NE(buffer, nullptr);
    queue.Construct(kMemoryTagFrame);
  }
  void TearDown() override {
    // Nodes go before the buffer: a draw-mesh node can use a value sheet that the buffer owns.
    queue.Clear();
    queue.Destroy();
    // GoogleTest still runs TearDown after a fatal failure in SetUp, so the buffer can be null
    // here.
    if (buffer != nullptr) {
      buffer->ReleaseFrameResources();
      buffer->Release();
    }
    ClearReportedMessageSet();
    RenderLoopTest::TearDown();
  }
  // The caller must give the target back with Release on the pool; TearDown does not do it.
  RenderTarget* PooledTarget(int32_t size) {
    RenderTarget* target = GetRenderTargetPool().Acquire(size, size, 0, 0, 0, 0, nullptr, 1);
    EXPECT_NE(target, nullptr);
    return target;
  }
  // Asks the device what is bound, so the checks see the effect of a restore and not only what
  // RenderTarget recorded.
  RenderSurface* ActiveColor() {
    RenderSurface* surface = nullptr;
    device->GetActiveColorSurface(&surface, 0);
    return surface;
  }

  ShaderRenderState* state = nullptr;
  CommandBuffer* buffer = nullptr;
  RenderNodeQueue queue;
};

TEST_F(CommandBufferTest, CommandsLieAtFourByteOffsetsWithTheirPayloadSizes) {
  const float vector[4] = {1, 2, 3, 4};
  ASSERT_TRUE(buffer->RecordDrawRenderer(0, 0, 0, -1));
  ASSERT_TRUE(buffer->RecordSetGlobalFloat(5, 1.5f));
  // A count of zero with a null pointer is a valid command: it is stored as the 8-byte head with
  // no elements.
  ASSERT_TRUE(buffer->RecordSetGlobalFloatArray(6, nullptr, 0));
  ASSERT_TRUE(buffer->RecordSetGlobalVector(7, vector));
  EXPECT_EQ(buffer->StreamSize(), (4u + 24) + (4 + 8) + (4 + 8) + (4 + 20));
  EXPECT_EQ(buffer->StreamCapacity(), kCommandStreamInitialCapacity);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->StreamData()) % 64, 0u);
  EXPECT_EQ(buffer->GetNodeCommandCount(), 1);
  EXPECT_TRUE(buffer->HasGlobalValues());
  const std::vector<WalkedCommand> walked = Walk(*buffer);
  ASSERT_EQ(walked.size(), 4u);
  // Each payload follows a 4-byte kind. The first starts at 4 and ends at 28, so the next kind
  // lies at 28 and its payload at 32. That one ends at 40, which gives 44, and the third ends at
  // 52, which gives 56. The last ends at 76, the stream size.
  const WalkedCommand expected[4] = {{0, 4, 24}, {11, 32, 8}, {16, 44, 8}, {12, 56, 20}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(walked[i].kind, expected[i].kind) << i;
    EXPECT_EQ(walked[i].payloadOffset, expected[i].payloadOffset) << i;
    EXPECT_EQ(walked[i].payloadSize, expected[i].payloadSize) << i;
  }
  // Counted kinds take their elements after the 8-byte head; the stream grows past its first 256.
  const std::vector<float> matrices(16 * 5, 0.5f);
  // Five matrices of 64 bytes add 4 + 8 + 320 to the 76 bytes already there. The total of 408 does
  // not fit in 256, so this single command forces the growth.
  ASSERT_TRUE(buffer->RecordSetGlobalMatrixArray(8, matrices.data(), 5));
  EXPECT_EQ(buffer->StreamSize(), 76u + 4 + 8 + 5 * 64);
  EXPECT_EQ(Walk(*buffer).back().payloadSize, 8u + 5 * 64);
  EXPECT_GE(buffer->StreamCapacity(), 256u + kCommandStreamGrowth);
}

TEST_F(CommandBufferTest, BadStreamsStopTheWalkWithOneReportNamingTheKinds) {
  buffer->SetName("bad stream");
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    size_t walked;  // commands read before the stop
    const char* kinds;
  };
  const uint32_t floatBits = 0x3F800000u;
  // A previous kind of 21 in the expected text means that no command came before, since 21 is not
  // a valid kind itself. In the first two cases the float takes three words, so the bad kind is
  // read at word 3. Kind 12 needs 20 payload bytes and finds 8. For kind 18, 0x04000001 matrices
  // of 64 bytes make 0x100000040 bytes, which would pass for 64 if the size were cut to 32 bits.
  const Case cases[] = {
      {"kind 21 after a float", {11, 5, floatBits, 21, 0, 0}, 1, "command kind 21, previous kind 11"},
      {"cut inside a payload", {11, 5, floatBits, 12, 9, 0}, 1, "command kind 12, previous kind 11"},
      {"a count past the end", {16, 1, 0x7FFFFFFFu, 0}, 0, "command kind 16, previous kind 21"},
      {"a count that wraps 32 bits", {18, 1, 0x04000001u, 0}, 0, "command kind 18, previous kind 21"},
      {"a negative count", {17, 1, 0xFFFFFFFFu}, 0, "command kind 17, previous kind 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes each case start with no remembered reports, so its count of one does not depend on the
    // cases before it.
    ClearReportedMessageSet();
    ReportCapture capture;
    ASSERT_TRUE(SetWords(*buffer, c.words));
    bool failed = false;
    EXPECT_EQ(Walk(*buffer, &failed).size(), c.walked);
    EXPECT_TRUE(failed);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find(c.kinds), std::string::npos) << capture.Last();
    EXPECT_NE(capture.Last().find("bad stream"), std::string::npos);
    // Replaying the same stream neither crashes nor repeats the report.
    buffer->Prepare(state, &queue);
    buffer->Execute(state, &queue);
    buffer->ApplyGlobalValues(state);
    EXPECT_EQ(capture.Count(), 1u);
  }
}

// A draw command gets its node in Prepare even when it has nothing to draw. Such a node stays
// neutral, with no cleanup, no sheet and no materials, so clearing the queue has nothing to give
// back for it.
TEST_F(CommandBufferTest, GlobalValuesNeedNoNodesAndAMissingRendererLeavesANeutralNode) {
  ASSERT_TRUE(buffer->RecordSetGlobalFloat(5, 2.0f));
  buffer->Prepare(state, &queue);
  EXPECT_EQ(queue.Count(), 0u);

  buffer->Clear();
  ASSERT_TRUE(buffer->RecordDrawRenderer(0, 0, 0, -1));
  ASSERT_TRUE(buffer->RecordDrawRenderer(12345, 0, 0, 0));  // names no object
  buffer->Prepare(state, &queue);
  ASSERT_EQ(queue.Count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(queue[i].cleanup, nullptr);
    EXPECT_EQ(queue[i].block.propertySheet, nullptr);
    EXPECT_EQ(queue[i].materialCount, 0);
  }
  for (const WalkedCommand& command : Walk(*buffer)) {
    DrawRendererCommand payload;
    // Copies the payload out of the byte stream, as the stream is raw storage and not an object of
    // the command's type.
    std::memcpy(&payload, buffer->StreamData() + command.payloadOffset, sizeof payload);
    // An index of -1 ties the command to no node, which is how Execute comes to skip it even
    // though the queue holds two.
    EXPECT_EQ(payload.nodeIndex, -1);
  }
  buffer->Execute(state, &queue);
  EXPECT_EQ(device->Count(kRenderDeviceOperationSetWorldMatrixAndType), 0u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationBeginPassSetup), 0u) << "no pass is applied";
  queue.Clear();  // nothing to release for the neutral nodes
}

// Execute must put back the targets that were active before it, even after a target command that
// fails. The original is bound first so that there is something to restore, and the buffer
// switches to another target before the failing name.
TEST_F(CommandBufferTest, ExecuteRestoresTheTargetsWhenALaterCommandCannotResolveItsTarget) {
  RenderTarget* original = PooledTarget(32);
  RenderTarget* other = PooledTarget(16);
  RenderTarget::SetActive(original, 0, -1, 0, 0);
  ASSERT_EQ(ActiveColor(), original->colorSurface);
  device->SetViewMatrix(Identity());
  ASSERT_TRUE(buffer->RecordSetTarget(ObjectTarget(other), 0, -1, 0));
  const float color[4] = {0, 0, 0, 1};
  ASSERT_TRUE(buffer->RecordClearTarget(1, color, 1.0f, 0));
  ASSERT_TRUE(buffer->RecordSetTarget(NamedTarget(ShaderPropertyName::IdFromString("_NeverAcquired")), 0, -1, 0));
  ASSERT_TRUE(buffer->RecordClearTarget(1, color, 1.0f, 0));
  ReportCapture capture;
  buffer->Prepare(state, &queue);
  buffer->Execute(state, &queue);
  EXPECT_EQ(ActiveColor(), original->colorSurface);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("_NeverAcquired"), std::string::npos) << capture.Last();
  // Both clears run: a target that cannot be resolved skips its own command and does not end the
  // replay.
  EXPECT_EQ(device->Count(kRenderDeviceOperationClear), 2u);
  // A buffer that only clears leaves the binding alone.
  buffer->Clear();
  ASSERT_TRUE(buffer->RecordClearTarget(1, color, 1.0f, 0));
  const size_t setups = device->targetSetups.size();
  buffer->Execute(state, &queue);
  // No new target setup means that Execute did not rebind even the same targets when no command
  // changed them.
  EXPECT_EQ(device->targetSetups.size(), setups);
  // Unbinds the original before it goes back to the pool, so that the device is not left with a
  // pooled surface as its active target.
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  GetRenderTargetPool().Release(original);
  GetRenderTargetPool().Release(other);
}

// An id with a built-in flag goes to the device's table when its index is inside that table, and a
// plain id goes to the global sheet. A flagged id with an index past the table reaches neither: it
// is reported and skipped.
TEST_F(CommandBufferTest, BuiltinIdsReachTheDeviceTablesOnlyInsideThem) {
  const float value[4] = {1, 2, 3, 4};
  const int32_t builtin = static_cast<int32_t>(kBuiltinVectorFlag | 5u);
  const int32_t plain = ShaderPropertyName::IdFromString("_PlainVector");
  // Carries an index too large for the vector table. Together with the matrix id below it accounts
  // for the two reports expected later.
  const auto outside = static_cast<int32_t>(0x40001000u);
  const auto outsideMatrix = static_cast<int32_t>(kBuiltinMatrixFlag | 19u);
  ASSERT_TRUE(buffer->RecordSetGlobalVector(builtin, value));
  ASSERT_TRUE(buffer->RecordSetGlobalVector(plain, value));
  ASSERT_TRUE(buffer->RecordSetGlobalVector(outside, value));
  ASSERT_TRUE(buffer->RecordSetGlobalMatrix(outsideMatrix, Identity()));
  ASSERT_TRUE(buffer->RecordSetGlobalFloat(plain + 1, 3.0f));
  ReportCapture capture;
  buffer->Prepare(state, &queue);
  buffer->Execute(state, &queue);
  EXPECT_EQ(std::memcmp(device->builtins.vectors[5], value, sizeof value), 0);
  EXPECT_GE(state->globalValues.Find(kSheetVector, plain), 0);
  // Find returns a negative index for a missing value. The built-in vector must be absent here
  // because it was written to the device alone.
  EXPECT_LT(state->globalValues.Find(kSheetVector, builtin), 0);
  EXPECT_LT(state->globalValues.Find(kSheetVector, outside), 0);
  EXPECT_GE(state->globalValues.Find(kSheetFloat, plain + 1), 0) << "the commands after the skipped ones still run";
  EXPECT_EQ(capture.Count(), 2u);
  // The same stream again: the reports are not repeated.
  buffer->Execute(state, &queue);
  EXPECT_EQ(capture.Count(), 2u);
}

TEST_F(CommandBufferTest, ATemporaryTargetBecomesAGlobalTextureAndGoesBackToThePoolOnce) {
  const int32_t name = ShaderPropertyName::IdFromString("_CommandTemp");
  const int32_t global = ShaderPropertyName::IdFromString("_CommandGlobal");
  ASSERT_TRUE(buffer->RecordAcquireTemporaryTarget(name, 64, 32, DepthModeFromBits(24), 1, 0, 0, 1));
  // A repeated name still takes a second target from the pool, so the count rises by two. The name
  // keeps resolving to the first one, as the 64 x 32 check below shows.
  ASSERT_TRUE(buffer->RecordAcquireTemporaryTarget(name, 8, 8, 0, 0, 0, 0, 1));  // the same name again
  ASSERT_TRUE(buffer->RecordSetGlobalTexture(global, NamedTarget(name)));
  ASSERT_TRUE(buffer->RecordReleaseTemporaryTarget(name));
  RenderTargetPool& pool = GetRenderTargetPool();
  const size_t inUse = pool.GetInUseCount();
  buffer->Prepare(state, &queue);
  ASSERT_EQ(buffer->GetTemporaryTargetCount(), 2u);
  EXPECT_EQ(pool.GetInUseCount(), inUse + 2);
  buffer->Execute(state, &queue);
  const int32_t index = state->globalValues.Find(kSheetTexture, global);
  ASSERT_GE(index, 0);
  const auto* texture = reinterpret_cast<const ShaderTextureValue*>(state->globalValues.ValueAt(index));
  // The first target recorded under the name: 64 x 32 with depth and stencil.
  RenderTarget* first = nullptr;
  // The name still resolves after Execute although the stream contains a release command for it.
  // The targets go back to the pool in ReleaseFrameResources.
  ASSERT_TRUE(buffer->ResolveTarget(kTargetTypeObject, name, "test", &first));
  EXPECT_EQ(first->width, 64);
  EXPECT_EQ(first->depthMode, 2);
  EXPECT_EQ(texture->binding.textureId, first->textureId);
  EXPECT_GE(state->globalValues.Find(kSheetTexture, name), 0) << "the acquire publishes it under its name";
  buffer->ReleaseFrameResources();
  // The second call must find nothing left, otherwise the same targets would be returned to the
  // pool twice.
  buffer->ReleaseFrameResources();
  EXPECT_EQ(buffer->GetTemporaryTargetCount(), 0u);
  EXPECT_EQ(pool.GetInUseCount(), inUse);
}

TEST_F(CommandBufferTest, ACopyHoldsTheStreamCountersNameAndPrivateSheets) {
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagShaderRuntime);
  sheet.SetFloat(ShaderPropertyName::IdFromString("_SheetValue"), 4.0f);
  buffer->SetName("copied");
  ASSERT_TRUE(buffer->RecordDrawMesh(Identity(), 0, 0, 0, -1, &sheet));
  // Recording copied the sheet: later changes of the script's sheet do not reach the command.
  sheet.SetFloat(ShaderPropertyName::IdFromString("_Later"), 1.0f);
  ASSERT_EQ(buffer->GetSheetCount(), 1u);
  EXPECT_EQ(buffer->GetSheet(0)->Count(), 1);
  CommandBuffer* copy = CommandBuffer::CopyConstruct(*buffer);
  ASSERT_NE(copy, nullptr);
  // The copy starts with its own single reference, whatever the count of the source, and is
  // released separately.
  EXPECT_EQ(copy->GetReferenceCount(), 1);
  EXPECT_STREQ(copy->GetName(), "copied");
  EXPECT_EQ(copy->GetNodeCommandCount(), 1);
  ASSERT_EQ(copy->StreamSize(), buffer->StreamSize());
  EXPECT_EQ(std::memcmp(copy->StreamData(), buffer->StreamData(), buffer->StreamSize()), 0);
  ASSERT_EQ(copy->GetSheetCount(), 1u);
  // Sheets are duplicated, not shared, so either buffer can be released without taking the other's
  // values away.
  EXPECT_NE(copy->GetSheet(0), buffer->GetSheet(0));
  EXPECT_EQ(copy->GetSheet(0)->Count(), 1);
  copy->Release();
  sheet.DestroyStorage();
}

class CommandBufferEventTableTest : public CommandBufferTest {};

// An attachment holds a reference, and Remove drops every entry of the buffer in that slot.
// Copying a table moves the original buffers into the copy and leaves the source table with fresh
// duplicates, so code holding a pointer to a buffer finds it in the copy.
TEST_F(CommandBufferEventTableTest, TwiceAttachedOnceRemovedAndCopiesKeepTheOriginalBuffers) {
  CommandBufferEventTable* table = NewCommandBufferEventTable(kCameraCommandBufferEventCount);
  ASSERT_NE(table, nullptr);
  CommandBuffer* other = CommandBuffer::Construct(kMemoryTagCommandBuffer);
  ASSERT_TRUE(table->Add(3, buffer));
  ASSERT_TRUE(table->Add(3, other));
  ASSERT_TRUE(table->Add(3, buffer));
  // One reference belongs to the test and two to the attachments. Remove takes both of those away,
  // which leaves 1 below.
  EXPECT_EQ(buffer->GetReferenceCount(), 3);
  table->Remove(3, buffer);
  ASSERT_EQ(table->GetSlot(3).size, 1u);
  EXPECT_EQ(table->GetSlot(3)[0], other);
  EXPECT_EQ(buffer->GetReferenceCount(), 1);

  ASSERT_TRUE(table->Add(7, buffer));
  CommandBufferEventTable copy{};
  ASSERT_TRUE(copy.CopyConstruct(*table));
  EXPECT_EQ(copy.GetSlot(3)[0], other);
  EXPECT_EQ(copy.GetSlot(7)[0], buffer);
  // The test holds one reference and the copy's slot 7 the other. The source table gave up its own
  // when it took a duplicate.
  EXPECT_EQ(buffer->GetReferenceCount(), 2) << "the earlier counts are unchanged";
  CommandBuffer* deep = table->GetSlot(7)[0];
  EXPECT_NE(deep, buffer);
  EXPECT_EQ(deep->GetReferenceCount(), 1);
  EXPECT_EQ(table->GetTotalCount(), 2);
  copy.ReleaseAll();
  copy.DestroyStorage();
  EXPECT_EQ(buffer->GetReferenceCount(), 1);
  // Drops the test's own reference. The one from the attachment went with the copy's ReleaseAll.
  other->Release();
  DeleteCommandBufferEventTable(table);
}

TEST_F(CommandBufferEventTableTest, CamerasAndLightsOwnTablesAndAnEmptyEventDoesNothing) {
  Camera* camera = NewCamera();
  ASSERT_NE(camera->commandBufferEvents, nullptr);
  EXPECT_EQ(camera->commandBufferEvents->count, kCameraCommandBufferEventCount);
  LightRenderData* light = LightRenderData::Create(kMemoryTagDefault);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(light->commandBuffers, nullptr);
  EXPECT_EQ(light->commandBuffers->count, kLightCommandBufferEventCount);
  light->ReleaseReference();

  RenderLoopHooks defaults;
  // Counts all device calls, so an event without buffers is shown to touch nothing, not merely to
  // draw nothing.
  const size_t calls = device->calls.size();
  defaults.FireCameraEvent(*camera, kEventBeforeSky, &queue);
  EXPECT_EQ(device->calls.size(), calls);
  EXPECT_EQ(queue.Count(), 0u);

  // An attached clear runs through the loop's and the camera code's firing alike.
  const float color[4] = {1, 0, 0, 1};
  ASSERT_TRUE(buffer->RecordClearTarget(1, color, 1.0f, 0));
  ASSERT_TRUE(buffer->RecordDrawRenderer(0, 0, 0, -1));
  ASSERT_TRUE(camera->commandBufferEvents->Add(kEventBeforeSky, buffer));
  // The queue may be null even though the buffer holds a draw command. The single node counted
  // below therefore comes from the second firing, which is given the queue.
  defaults.FireCameraEvent(*camera, kEventBeforeSky, nullptr);
  GetCameraRenderServices().RunCommandBufferEvent(*camera, kEventBeforeSky, queue);
  EXPECT_EQ(device->Count(kRenderDeviceOperationClear), 2u);
  EXPECT_EQ(queue.Count(), 1u);
  // The camera's table holds a reference to the buffer, and it must be gone before the count can
  // return to the test's own 1.
  camera->ReleaseCommandBuffers();
  EXPECT_EQ(buffer->GetReferenceCount(), 1);
}

// Draw-mesh commands need meshes: the mesh class is defined before the object system starts.
class CommandBufferMeshTest : public CommandBufferTest {
 protected:
  void SetUp() override {
    DefineMeshClass();
    CommandBufferTest::SetUp();
  }
  void TearDown() override {
    // The reverse of SetUp: the base class shuts down first, while the mesh class is still
    // defined.
    CommandBufferTest::TearDown();
    UndefineMeshClass();
  }
};

// The material has two passes, so one valid command gives two draws and two uploads of its sheet.
// The command without a mesh gets a neutral node and adds no draw.
TEST_F(CommandBufferMeshTest, ADrawMeshCommandDrawsEveryPassWithItsSheetAndItsNodeGivesTheMeshBack) {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->ResizeVertices(3, 0x1));
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(indices, 3, 0, kTopologyTriangles, true));
  Material* material = Material::CreateForShader(MakeShader({kLightModeAlways, kLightModeAlways}));
  ASSERT_NE(material, nullptr);
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagShaderRuntime);
  sheet.SetFloat(ShaderPropertyName::IdFromString("_PerDraw"), 2.0f);
  ASSERT_TRUE(buffer->RecordDrawMesh(Identity(), mesh->GetObjectId(), material->GetObjectId(), 0, -1, &sheet));
  ASSERT_TRUE(buffer->RecordDrawMesh(Identity(), 0, material->GetObjectId(), 0, -1, nullptr));  // no mesh
  // Can be destroyed before the replay because recording took a copy; the uploads are later
  // checked against the buffer's sheet, not this one.
  sheet.DestroyStorage();

  buffer->Prepare(state, &queue);
  ASSERT_EQ(queue.Count(), 2u);
  EXPECT_NE(queue[0].customData, nullptr);
  EXPECT_NE(queue[0].cleanup, nullptr);
  EXPECT_EQ(queue[1].cleanup, nullptr);
  EXPECT_EQ(buffer->GetMaterialDataCount(), 1u);
  buffer->Execute(state, &queue);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDrawBuffers), 2u) << "one draw per pass";
  const std::vector<RecordedCall> values = device->Only(kRenderDeviceOperationSetShaderValues);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].pointers[0], buffer->GetSheet(0));
  // The node's cleanup gives the mesh back, and ReleaseFrameResources drops the material data.
  // Both must happen before the two objects are destroyed below.
  queue.Clear();
  buffer->ReleaseFrameResources();
  EXPECT_EQ(buffer->GetMaterialDataCount(), 0u);
  DestroyObjectNow(material);
  DestroyObjectNow(mesh);
}

// ApplyGlobalValues walks the same stream but acts only on the commands that set global values,
// and needs neither Prepare nor a queue. Draws and clears are passed over.
TEST_F(CommandBufferTest, ApplyingGlobalValuesAloneWritesTheGivenSheetAndDrawsNothing) {
  const float value[4] = {5, 6, 7, 8};
  const int32_t builtin = static_cast<int32_t>(kBuiltinVectorFlag | 7u);
  const int32_t plain = ShaderPropertyName::IdFromString("_ShadowPassValue");
  ASSERT_TRUE(buffer->RecordDrawRenderer(0, 0, 0, -1));
  const float color[4] = {0, 0, 0, 0};
  ASSERT_TRUE(buffer->RecordClearTarget(7, color, 1.0f, 0));
  ASSERT_TRUE(buffer->RecordSetGlobalVector(builtin, value));
  ASSERT_TRUE(buffer->RecordSetGlobalFloat(plain, 0.25f));
  // A separate state shows that values go to the sheet passed in and not to the global one. It is
  // constructed and destroyed by hand, so DestroyStorage must close the test.
  ShaderRenderState scratch;
  scratch.Construct();
  const float before = device->builtins.vectors[7][0];
  buffer->ApplyGlobalValues(&scratch);
  EXPECT_EQ(device->Count(kRenderDeviceOperationClear), 0u);
  EXPECT_EQ(device->builtins.vectors[7][0], before) << "built-in ids go through the sheet here";
  EXPECT_GE(scratch.globalValues.Find(kSheetVector, builtin), 0);
  const int32_t index = scratch.globalValues.Find(kSheetFloat, plain);
  ASSERT_GE(index, 0);
  EXPECT_FLOAT_EQ(scratch.globalValues.GetFloatAt(index), 0.25f);
  EXPECT_LT(state->globalValues.Find(kSheetFloat, plain), 0) << "the global state is not touched";
  scratch.DestroyStorage();
}
