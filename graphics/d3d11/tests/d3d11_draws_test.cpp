// Draws on the layer: the device's calls for submesh ranges (instances, per-draw constants, patch
// topologies, stereo passes, statistics), the built-in matrices a program asks for, the texture
// binding caches, and the layer's own checks of what a draw reads.
#include <memory>
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/d3d11/tests/hand_shaders.h"
#include "graphics/d3d11/tests/reference_matrices.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

// The vertex buffer holds this many vertices, so 0 to 999 are valid. The range checks further down
// sit right on that edge: 999 passes, 1000 does not.
constexpr int32_t kVertices = 1000;

// SetUp leaves one vertex program bound and one position-only layout, vertex buffer and index
// buffer ready, and Draw sends ranges over them through DrawBuffers. A test then reads the outcome
// from four places: the layer's call log, the layer's draw counters, the shadow of the per-draw
// constants and the device's own statistics.
class D3D11Draws : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
    SetBackendRenderDevice(device);
    std::vector<uint8_t> storage;
    vertexProgram = static_cast<D3D11ShaderProgram*>(
        CreateGpuProgramForType(15, ProgramBlob(HandVertexShader({}, 0x001020F2, 0), storage), 0));
    ASSERT_NE(vertexProgram, nullptr);
    ASSERT_TRUE(vertexProgram->IsValid());
    VertexLayoutKey key{};
    key.channels[kChannelPosition] = {0, 0, 0, 3};
    entry = std::make_unique<VertexLayoutEntry>(1u, key);
    layout = entry.get();
    ASSERT_NE(layout, nullptr);
    vertices = device->CreateVertexBuffer();
    // Three floats a vertex make 12 bytes, which has to agree with the stride Draw passes; 1000
    // vertices fill 12000 bytes.
    const std::vector<float> positions(3 * kVertices, 0.25f);
    device->UpdateBuffer(vertices, 0, 0, static_cast<int32_t>(positions.size() * 4), positions.data(), 0);
    // All 36 indices name vertex 7, so an ordinary draw stays inside the vertex buffer. They also
    // give the buffer its 72 bytes, which the test of reads past the end quotes.
    SetIndices(std::vector<uint16_t>(36, 7));
    // The array is indexed by stage: 1 is the vertex stage here and 4 the hull stage in
    // BindHullStandIn. Stages left out are null.
    GpuProgramBindings* programs[6] = {nullptr, vertexProgram};
    device->ApplyGpuPrograms(programs, nullptr, nullptr);
    // The hand-made program declares no constants, so the fixture itself ties the per-draw buffer
    // to the vertex stage. The record is kept because PerDrawWord reads its shadow.
    perDraw = device->constantBuffers.SetStageSlot(kBuiltinBufferPerDraw, 1, 5, 16);
    ASSERT_NE(perDraw, nullptr);
    // These two come last so that the calls made while setting up do not show in a test's
    // expectations. They do different work: ClearLog empties the list of calls, while BeginFrame
    // sets the draw counters back to zero.
    control->ClearLog();
    control->BeginFrame();
  }
  // Programs and buffers are given back through the device first, then the registry lets go of the
  // device, and only then does the base class tear down. The hull program exists only in tests
  // that called BindHullStandIn.
  void TearDown() override {
    if (device != nullptr) {
      device->DestroyGpuProgram(vertexProgram);
      if (hullProgram != nullptr) device->DestroyGpuProgram(hullProgram);
      device->DeleteBuffer(vertices);
      device->DeleteBuffer(indices);
    }
    SetBackendRenderDevice(nullptr);
    D3D11Test::TearDown();
  }
  // The buffer is created on the first call and refilled on later ones, so a test can change the
  // indices between draws while TearDown still has just one buffer to delete. The size is passed
  // in bytes, two for each index.
  void SetIndices(const std::vector<uint16_t>& values) {
    if (indices == nullptr) indices = device->CreateIndexBuffer();
    device->UpdateBuffer(indices, 0, 0, static_cast<int32_t>(values.size() * 2), values.data(), 0);
  }
  // Without indexed, the index buffer is null and the draw uses the first vertex and vertex count
  // of each range in place of its index fields.
  void Draw(const std::vector<DrawRange>& ranges, bool indexed = true) {
    const VertexStream stream{vertices, 12};
    device->DrawBuffers(indexed ? indices : nullptr, &stream, 1, ranges.data(), static_cast<int32_t>(ranges.size()),
                        layout, 1u << kChannelPosition);
  }
  // A hull-stage program whose blob the layer cannot use: the device still treats the stage as
  // programmed.
  void BindHullStandIn() {
    // Creation still returns an object for these bytes, which is what lets the stage count as
    // programmed. The capture is in scope while the program is made, and the vertex program is
    // passed again because the array describes all the stages together.
    const uint8_t junk[8] = {0, 'D', 'X', 'B', 'C', 0, 0, 0};
    ReportCapture reports;
    hullProgram = CreateD3D11ShaderProgram(device->sharedMaps, 4, 20, junk, sizeof junk);
    ASSERT_NE(hullProgram, nullptr);
    GpuProgramBindings* programs[6] = {nullptr, vertexProgram, nullptr, nullptr, hullProgram};
    device->ApplyGpuPrograms(programs, nullptr, nullptr);
  }
  // Reads the processor-side copy of the constants, not the buffer on the layer. The index counts
  // 32-bit words: a draw puts its first instance in word 0 and its instance count in word 1.
  uint32_t PerDrawWord(int index) const {
    uint32_t word;
    memcpy(&word, perDraw->shadow + 4 * index, 4);
    return word;
  }
  // Entries of the log whose name starts with prefix, in order.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < control->GetLogSize(); ++i) {
      // Only a match at position 0 counts. The prefix "Draw" therefore takes in DrawIndexed,
      // DrawInstanced and the like, and comparing Calls("Draw") with a full list also proves that
      // no other kind of draw was made.
      if (Entry(i).rfind(prefix, 0) == 0) out.push_back(Entry(i));
    }
    return out;
  }

  D3D11ShaderProgram* vertexProgram = nullptr;
  D3D11ShaderProgram* hullProgram = nullptr;
  std::unique_ptr<VertexLayoutEntry> entry;
  VertexLayoutEntry* layout = nullptr;
  DeviceBuffer* vertices = nullptr;
  DeviceBuffer* indices = nullptr;
  ConstantBufferRecord* perDraw = nullptr;
};

// An indexed range that starts at index 0 with base vertex 0 and spans the whole vertex buffer.
// Tests that need another start or base vertex spell out the DrawRange themselves.
DrawRange Range(int32_t topology, int32_t indexCount, int32_t instances, int32_t firstInstance = 0) {
  return DrawRange{topology, 0, indexCount, 0, 0, kVertices, instances, firstInstance};
}

// An instance count of 0 is taken as 1, both in the call, which is the plain DrawIndexed, and in
// the constants. The first instance, 4, has no place in that call and reaches the shader only
// through word 0.
TEST_F(D3D11Draws, NoInstanceCountDrawsOneInstanceAndARepeatedRangeWritesThePerDrawConstantsOnce) {
  device->BeginFrameStatistics();
  Draw({Range(kTopologyTriangles, 36, 0, 4)});
  EXPECT_EQ(Calls("Draw"), (std::vector<std::string>{"DrawIndexed(36,0,0)"}));
  EXPECT_EQ(PerDrawWord(0), 4u);
  EXPECT_EQ(PerDrawWord(1), 1u);
  // 4 is Direct3D's triangle list.
  EXPECT_EQ(Calls("IASetPrimitiveTopology"), (std::vector<std::string>{"IASetPrimitiveTopology(4)"}));
  // The prefix stops after the buffer's label, so it matches a map of this buffer whatever
  // arguments follow.
  const std::string perDrawMap = "Map(" + Label("buf", perDraw->buffer);
  EXPECT_EQ(Calls(perDrawMap).size(), 1u);
  // The same range again: neither the constants nor the topology are sent again.
  Draw({Range(kTopologyTriangles, 36, 0, 4)});
  // The log was not cleared between the draws, so these counts cover both; a count of 1 means the
  // second draw sent nothing.
  EXPECT_EQ(Calls(perDrawMap).size(), 1u);
  EXPECT_EQ(Calls("IASetPrimitiveTopology").size(), 1u);
  EXPECT_EQ(Calls("IASetInputLayout").size(), 1u);
  EXPECT_EQ(Calls("VSSetShader").size(), 1u);
  // The layer accepted both; the statistics count 12 triangles a draw.
  EXPECT_EQ(control->GetDrawCounters().draws, 2);
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 0);
  // 36 indices make 12 triangles, twice. The vertex figure below comes from the vertex count of
  // the range, 1000 a draw, and not from the number of indices.
  EXPECT_EQ(device->currentStatistics.primitives, 24u);
  EXPECT_EQ(device->currentStatistics.drawCalls, 2u);
  EXPECT_EQ(device->currentStatistics.batches, 2u);
  EXPECT_EQ(device->currentStatistics.vertices, 2u * kVertices);
  device->EndFrameStatistics();
  // Outside the measured frame nothing is counted.
  Draw({Range(kTopologyTriangles, 36, 0)});
  // The total stays at the 2 of the measured frame: ending the frame stops the counting but keeps
  // the figures readable.
  EXPECT_EQ(device->currentStatistics.drawCalls, 2u);
}

TEST_F(D3D11Draws, TopologiesComeFromTheirTablesAndPatchesUnderAHullProgram) {
  device->BeginFrameStatistics();
  // Quads have no list outside patches: skipped, not counted.
  Draw({Range(kTopologyQuads, 8, 1), Range(kTopologyLines, 8, 1), Range(kTopologyPoints, 8, 1)});
  // 2 is the line list and 1 the point list. The 8 indices give 4 lines and 8 points, and these
  // make up the primitives expected below.
  EXPECT_EQ(Calls("IASetPrimitiveTopology"),
            (std::vector<std::string>{"IASetPrimitiveTopology(2)", "IASetPrimitiveTopology(1)"}));
  EXPECT_EQ(device->currentStatistics.primitives, 4u + 8u);
  EXPECT_EQ(device->currentStatistics.drawCalls, 2u);
  EXPECT_EQ(device->currentStatistics.batches, 0u);  // the first range was skipped
  // The statistics frame is still open, so its figures are set back by hand; otherwise the 12
  // primitives of the first half would be added to those of the patches.
  control->ClearLog();
  device->currentStatistics.Reset();
  BindHullStandIn();
  Draw({Range(kTopologyTriangles, 36, 1), Range(kTopologyQuads, 8, 1), Range(kTopologyTriangleStrip, 8, 1)});
  // 35 and 36 are Direct3D's patch lists of 3 and 4 control points. With a hull program bound,
  // triangles and quads turn into patches, so quads now have an entry while the strip is skipped.
  EXPECT_EQ(Calls("IASetPrimitiveTopology"),
            (std::vector<std::string>{"IASetPrimitiveTopology(35)", "IASetPrimitiveTopology(36)"}));
  // 12 triangles, then 8 quad indices give 4 primitives; the strip has no patch entry.
  EXPECT_EQ(device->currentStatistics.primitives, 12u + 4u);
  // The device counts both draws although the layer rejects them below: its statistics record what
  // was sent, not what was accepted. The batch is counted this time because the first range of the
  // call was drawn.
  EXPECT_EQ(device->currentStatistics.drawCalls, 2u);
  EXPECT_EQ(device->currentStatistics.batches, 1u);
  // The layer refuses patches without a hull shader of its own and names the reason.
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 2);
  EXPECT_NE(std::string(control->GetRejectedDraw(0)).find("patch list without a hull shader"), std::string::npos);
}

TEST_F(D3D11Draws, StereoModeOneDrawsEachRangeForEveryEyeOfTheMask) {
  device->stereoMode = 1;
  // One bit for each eye: 3 asks for eyes 0 and 1, and the 1 used further down asks for eye 0
  // alone.
  device->SetStereoEyeMask(3);
  Draw({Range(kTopologyTriangles, 36, 1), Range(kTopologyTriangles, 12, 1)});
  // Each range twice; the eye index buffer of eye 1 is committed between the two passes.
  const std::vector<std::string> draws = Calls("DrawIndexed");
  // The passes go by eye and not by range: the whole list is drawn for one eye and then again for
  // the other. That keeps it to one switch of the eye between the passes.
  EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexed(36,0,0)", "DrawIndexed(12,0,0)", "DrawIndexed(36,0,0)",
                                             "DrawIndexed(12,0,0)"}));
  // The eye drawn last stays current after the call, so the next draw starts from eye 1 and has to
  // switch back when the mask holds only eye 0.
  EXPECT_EQ(device->currentEye, 1);
  EXPECT_EQ(device->stereoValue, 1);
  // Only eye 0 while eye 1 is current: one pass, after the switch.
  control->ClearLog();
  device->SetStereoEyeMask(1);
  Draw({Range(kTopologyTriangles, 36, 1)});
  EXPECT_EQ(Calls("DrawIndexed").size(), 1u);
  EXPECT_EQ(device->currentEye, 0);
  // An unknown mode draws nothing.
  control->ClearLog();
  device->stereoMode = 3;
  Draw({Range(kTopologyTriangles, 36, 1)});
  EXPECT_TRUE(Calls("Draw").empty());
}

// In this mode one call serves both eyes: 3 instances go out as 6, while the constants keep the 3
// the caller asked for and the first instance stays 2.
TEST_F(D3D11Draws, StereoModeTwoDoublesTheInstancesOfTheCallButNotOfTheConstants) {
  device->stereoMode = 2;
  device->BeginFrameStatistics();
  Draw({Range(kTopologyTriangles, 36, 3, 2)});
  EXPECT_EQ(Calls("Draw"), (std::vector<std::string>{"DrawIndexedInstanced(36,6,0,0,2)"}));
  EXPECT_EQ(PerDrawWord(0), 2u);
  EXPECT_EQ(PerDrawWord(1), 3u);
  // The statistics follow the doubled call: 36 indices are 12 triangles, times 6 instances is 72.
  EXPECT_EQ(device->currentStatistics.primitives, 12u * 6u);
  // A single instance doubled is instanced too; without indices the vertex calls are used.
  control->ClearLog();
  Draw({DrawRange{kTopologyTriangles, 0, 0, 0, 3, 6, 1, 0}}, false);
  // The arguments are 6 vertices, 2 instances, first vertex 3 and first instance 0. With the mode
  // back at 0 the same range has one instance and becomes the plain Draw(6,3).
  EXPECT_EQ(Calls("Draw"), (std::vector<std::string>{"DrawInstanced(6,2,3,0)"}));
  device->stereoMode = 0;
  control->ClearLog();
  Draw({DrawRange{kTopologyTriangles, 0, 0, 0, 3, 6, 1, 0}}, false);
  EXPECT_EQ(Calls("Draw"), (std::vector<std::string>{"Draw(6,3)"}));
}

TEST_F(D3D11Draws, IndirectDrawsReadTheirArgumentsFromAComputeBuffer) {
  // Indexed arguments: 36 indices, 2 instances, first index 0, base vertex 990, first instance 0.
  const int32_t words[5] = {36, 2, 0, 990, 0};
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = sizeof words;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // Direct3D takes a buffer as the source of indirect arguments only if it was created with this
  // flag.
  desc.MiscFlags = D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
  const D3D11_SUBRESOURCE_DATA data{words, 0, 0};
  ID3D11Buffer* arguments = nullptr;
  ASSERT_EQ(GetD3D11Device()->CreateBuffer(&desc, &data, &arguments), S_OK);
  // The device finds argument buffers by id. Only 9 is added here, so 10 serves below as the
  // unknown one.
  device->resources.AddComputeBuffer(9, D3D11ComputeBufferEntry{arguments, nullptr, nullptr, 0});
  // The program's position input has no layout in a procedural draw: the layer says so, having
  // read the arguments.
  control->BeginFrame();
  device->DrawIndexedProceduralIndirect(kTopologyTriangles, indices, 9, 0);
  // The call is in the log even though the draw is rejected: the log holds what reached the layer,
  // and the counters hold what became of it.
  EXPECT_EQ(Entry(control->FindCall("DrawIndexedInstancedIndirect", 0)),
            "DrawIndexedInstancedIndirect(" + Label("buf", arguments) + ",0)");
  EXPECT_NE(std::string(control->GetRejectedDraw(0)).find("no input layout for input POSITION0"), std::string::npos)
      << control->GetRejectedDraw(0);
  // Arguments leaving the buffer, and an unknown buffer id, draw nothing.
  control->ClearLog();
  // A draw without indices reads four 32-bit arguments, 16 bytes. From offset 8 they would end at
  // byte 24, past the 20 bytes of the buffer.
  device->DrawProceduralIndirect(kTopologyTriangles, 9, 8);
  EXPECT_NE(Entry(control->FindCall("Refused", 0)).find("the arguments leave the buffer"), std::string::npos);
  device->DrawProceduralIndirect(kTopologyTriangles, 10, 0);
  // The one logged call is the refused one at offset 8; the unknown id never reaches the layer.
  // The rejected draw counted below is still the indexed one from before, since clearing the log
  // leaves the counters alone and the refusal adds nothing to them.
  EXPECT_EQ(control->CountCalls("DrawInstancedIndirect"), 1);
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 1);
}

TEST_F(D3D11Draws, TheLayerRefusesADrawReadingPastItsBuffersAndNamesTheIndex) {
  std::vector<uint16_t> values(36, 3);
  // One bad index among good ones, away from both ends, shows that the layer reads the index data
  // itself and can name the position.
  values[17] = 1200;
  SetIndices(values);
  control->BeginFrame();
  Draw({Range(kTopologyTriangles, 36, 1)});
  D3D11LayerDrawCounters counters = control->GetDrawCounters();
  EXPECT_EQ(counters.draws, 0);
  EXPECT_EQ(counters.rejectedDraws, 1);
  const std::string reason = control->GetRejectedDraw(0);
  EXPECT_NE(reason.find("index 1200 at position 17"), std::string::npos) << reason;
  EXPECT_NE(reason.find("1000 vertices"), std::string::npos) << reason;
  // Asking past the last rejected draw gives an empty string and not null, so the tests can build
  // a std::string from the result without checking it.
  EXPECT_STREQ(control->GetRejectedDraw(1), "");
  // The last index in range passes; a base vertex pushing it out does not.
  values[17] = kVertices - 1;
  SetIndices(values);
  // The indices are 3 and 999. Base vertex 0 keeps them in range; 1 moves 999 to 1000, one past
  // the end; -4 moves 3 to -1, below the start. The rejected counts begin at 1 because the draw
  // with index 1200 belongs to the same frame.
  const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 1}, {1, 2}, {-4, 3}};  // base vertex, rejected so far
  for (const auto& [baseVertex, rejected] : cases) {
    Draw({DrawRange{kTopologyTriangles, 0, 36, baseVertex, 0, kVertices, 1, 0}});
    EXPECT_EQ(control->GetDrawCounters().rejectedDraws, rejected) << baseVertex;
  }
  EXPECT_EQ(control->GetDrawCounters().draws, 1);
  // Indices past the index buffer, and vertices past the vertex buffer.
  Draw({DrawRange{kTopologyTriangles, 60, 12, 0, 0, kVertices, 1, 0}});
  EXPECT_NE(std::string(control->GetRejectedDraw(3)).find("past the 72 bytes of the index buffer"), std::string::npos);
  // Three vertices from 998 are 998, 999 and 1000, and the last valid one is 999.
  Draw({DrawRange{kTopologyTriangles, 0, 0, 0, 998, 3, 1, 0}}, false);
  EXPECT_NE(std::string(control->GetRejectedDraw(4)).find("vertices 998 to 1000"), std::string::npos);
  control->BeginFrame();
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 0);
}

TEST_F(D3D11Draws, AProgramsModelViewProjectionIsWrittenIntoItsBufferAtEachDraw) {
  GpuProgramParameters parameters;
  // 128 bytes hold exactly two matrices of 64 bytes: the world matrix first, the combined one
  // after it.
  const int32_t buffer = parameters.AddConstantBuffer(300, 128, 0);
  ASSERT_EQ(buffer, 0);
  parameters.Finalize();
  // Entry 0 (model-view-projection) at byte 64 of buffer 0, entry 2 (world) at byte 0.
  parameters.GetBuiltinMatrixBindings().entries[0] = {64, 4, 4, 1, 0, buffer};
  parameters.GetBuiltinMatrixBindings().entries[2] = {0, 4, 4, 1, 0, buffer};
  ASSERT_NE(device->GetConstantBuffer(300, 128, nullptr), nullptr);
  GpuProgramBindings* programs[6] = {nullptr, vertexProgram};
  GpuProgramParameters* sets[6] = {nullptr, &parameters};
  device->ApplyGpuPrograms(programs, sets, nullptr);
  Matrix44 world, view, projection;
  // Every fifth element of the 16 lies on the diagonal, so these start as plain scales. The
  // elements set afterwards make the matrices differ in shape, so that a product taken in the
  // wrong order gives other numbers.
  for (int i = 0; i < 16; ++i) {
    world.m[i] = (i % 5 == 0) ? 2.0f : 0.0f;
    view.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    projection.m[i] = (i % 5 == 0) ? 0.5f : 0.0f;
  }
  world.m[15] = 1.0f;
  view.m[12] = 3.0f;
  view.m[14] = -7.0f;
  projection.m[11] = -1.0f;
  // A new view resets the world matrix: the world comes last.
  device->SetViewMatrix(view);
  device->SetProjectionMatrix(projection);
  device->SetWorldMatrix(world);
  Draw({Range(kTopologyTriangles, 36, 1)});
  // The expected value uses the projection as the device holds it for drawing, not the one handed
  // to SetProjectionMatrix.
  const Matrix44& deviceProjection = device->builtins.matrices[kBuiltinMatrixDeviceProjection];
  const Matrix44 expected = Multiply(deviceProjection, Multiply(view, world));
  const ConstantBufferRecord* record = device->constantBuffers.Find(MakeConstantBufferKey(300, 128));
  ASSERT_NE(record, nullptr);
  Matrix44 stored;
  memcpy(&stored, record->shadow + 64, 64);
  // The product is compared with a tolerance because it comes from rounded arithmetic. The world
  // matrix is stored as it was given, so it must match byte for byte.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(stored.m[i], expected.m[i], 1e-5f) << i;
  EXPECT_EQ(memcmp(record->shadow, &world, 64), 0);
}

TEST_F(D3D11Draws, ASheetsValuesReachTheConstantBuffersOfTheBoundPrograms) {
  // The hooks are put in before the parameters are built and taken out at the end, so they do not
  // stay installed for other tests.
  InstallProgramValueStreamHooks();
  GpuProgramParameters parameters;
  const int32_t buffer = parameters.AddConstantBuffer(300, 96, 0);
  // Value 302 is placed at byte 64 of the 96-byte buffer, so its four floats fill bytes 64 to 79,
  // the range both comparisons read.
  ASSERT_TRUE(parameters.AddValueEx(302, 64, 1, 0, 1, 4, buffer, 0, nullptr));
  parameters.SetConstantBufferBindIndex(buffer, 2);
  parameters.Finalize();
  ASSERT_NE(device->GetConstantBuffer(300, 96, nullptr), nullptr);
  GpuProgramBindings* programs[6] = {nullptr, vertexProgram};
  GpuProgramParameters* sets[6] = {nullptr, &parameters};
  device->ApplyGpuPrograms(programs, sets, nullptr);
  const ConstantBufferRecord* record = device->constantBuffers.Find(MakeConstantBufferKey(300, 96));
  ASSERT_NE(record, nullptr);
  // An empty sheet writes nothing.
  ShaderValueSheet sheet;
  // The sheet's storage is managed by hand: Construct before the first use, DestroyStorage after
  // the last.
  sheet.Construct(kMemoryTagDefault);
  device->SetShaderValues(&sheet);
  const std::vector<uint8_t> zero(16, 0);
  EXPECT_EQ(memcmp(record->shadow + 64, zero.data(), 16), 0);
  sheet.SetVector(302, ShaderVector{0.5f, 1.5f, 2.5f, 3.5f});
  device->SetShaderValues(&sheet);
  const float expected[4] = {0.5f, 1.5f, 2.5f, 3.5f};
  EXPECT_EQ(memcmp(record->shadow + 64, expected, 16), 0);
  // The bind index 2 given to the parameters ends up as the buffer's slot in stage 1, the vertex
  // stage.
  EXPECT_EQ(record->stageSlot[1], 2);
  sheet.DestroyStorage();
  RemoveProgramValueStreamHooks();
}

TEST_F(D3D11Draws, TextureBindingsWithASamplerAreSentOnceAndOthersEveryTime) {
  const std::vector<uint8_t> pixels(16, 0x40);
  device->UploadTexture2D(21, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  control->ClearLog();
  // The fields are the slot, the sampler and the texture id. A sampler of -1, as in the second
  // binding, means none.
  const TextureBinding withSampler[1] = {{3, 2, 21}};
  device->SetTextures(2, 1, withSampler);
  device->SetTextures(2, 1, withSampler);
  EXPECT_EQ(Calls("PSSetShaderResources").size(), 1u);
  const TextureBinding withoutSampler[1] = {{4, -1, 21}};
  device->SetTextures(2, 1, withoutSampler);
  device->SetTextures(2, 1, withoutSampler);
  // The log still holds the one call of the first pair. Both calls of the second pair went
  // through, which makes three.
  EXPECT_EQ(Calls("PSSetShaderResources").size(), 3u);
  // A new upload unbinds the texture where the caches hold it and the next binding reaches the layer.
  device->UploadTexture2D(21, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  EXPECT_NE(control->FindCall("PSSetShaderResources", 0), -1);
  control->ClearLog();
  device->SetTextures(2, 1, withSampler);
  EXPECT_EQ(Calls("PSSetShaderResources").size(), 1u);
  // Stages and slots outside the caches are reported and bind nothing.
  ReportCapture reports;
  control->ClearLog();
  const TextureBinding outside[1] = {{32, 0, 21}};
  device->SetTextures(2, 1, outside);
  // The stages run from 0 to 5, as in the program arrays, so 6 is the first one outside. The slots
  // 32 and 40 of the other two calls are out of range as well, and each call gives one report.
  device->SetTextures(6, 1, withSampler);
  device->SetStageBuffer(1, 40, 7);
  EXPECT_EQ(reports.Count(), 3u);
  EXPECT_TRUE(Calls("PSSetShaderResources").empty());
  EXPECT_TRUE(Calls("VSSetShaderResources").empty());
  device->DeleteTexture(21);
}

// The conflict is found from the bindings alone: no pixel program is bound and the vertex program
// declares no texture. The first draw resolves it and the second finds nothing left to do, so two
// accepted draws give one hazard.
TEST_F(D3D11Draws, ABoundTargetReadByAShaderIsUnboundAtTheDrawAndCounted) {
  ID3D11Device* d3d = GetD3D11Device();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = 4;
  desc.Height = 4;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(d3d->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D11RenderTargetView* target = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(d3d->CreateRenderTargetView(texture, nullptr, &target), S_OK);
  ASSERT_EQ(d3d->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  // Both bindings are set on the context directly, so the same texture is a render target and a
  // shader input when the draw comes.
  context->OMSetRenderTargets(1, &target, nullptr);
  context->PSSetShaderResources(0, 1, &view);
  control->BeginFrame();
  Draw({Range(kTopologyTriangles, 36, 1)});
  Draw({Range(kTopologyTriangles, 36, 1)});
  EXPECT_EQ(control->GetDrawCounters().draws, 2);
  EXPECT_EQ(control->GetDrawCounters().hazards, 1);
  EXPECT_EQ(control->CountCalls("Hazard"), 1);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  view->Release();
  target->Release();
  texture->Release();
}

// Clears on the layer, against the bytes a plain encoder gives.
class D3D11Clears : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
  }
  // The caller owns the texture and must release it. Width 3 and height 2 differ, so swapped axes
  // or a wrong row pitch would show in ExpectTexels, which relies on this size.
  ID3D11Texture2D* MakeTexture(DXGI_FORMAT format, uint32_t bind, uint32_t arraySize = 1) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 3;
    desc.Height = 2;
    desc.MipLevels = 1;
    desc.ArraySize = arraySize;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
  }
  // Every texel of the subresource equals the bytes.
  void ExpectTexels(ID3D11Texture2D* texture, uint32_t subresource, const std::vector<uint8_t>& texel) {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint32_t pitch = 0;
    ASSERT_TRUE(control->GetSubresourceBytes(texture, subresource, &bytes, &size, &pitch));
    for (uint32_t y = 0; y < 2; ++y) {
      for (uint32_t x = 0; x < 3; ++x) {
        // Rows are stepped by the pitch the layer reports, which need not equal three texels. The
        // length of the expected bytes serves as the texel size, so it must fit the format.
        EXPECT_EQ(memcmp(bytes + y * pitch + x * texel.size(), texel.data(), texel.size()), 0) << x << "," << y;
      }
    }
  }
};

// Clamps to 0 to 1, then rounds to the nearest step: 0.5 gives 127.5, plus 0.5 is 128; 0.25 gives
// 63.75, plus 0.5 cut down is 64.
uint8_t Round8(float value) {
  const float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

TEST_F(D3D11Clears, ColourClearsEncodeInTheViewsFormat) {
  // 1.5 and -1 lie outside the range of the normalised formats, which clamp them to 255 and 0. The
  // float formats keep them.
  const float color[4] = {0.5f, 1.5f, -1.0f, 0.25f};
  // 0.5 in sRGB: 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354.
  const struct {
    DXGI_FORMAT format;
    // The bytes in memory order. BGRA therefore starts with blue, the clamped 0, and sRGB encodes
    // the colours but leaves alpha linear. Half floats are stored low byte first: 0.5 is 0x3800,
    // 1.5 is 0x3E00, -1 is 0xBC00 and 0.25 is 0x3400.
    std::vector<uint8_t> texel;
  } cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {Round8(0.5f), 255, 0, Round8(0.25f)}},
      {DXGI_FORMAT_B8G8R8A8_UNORM, {0, 255, Round8(0.5f), Round8(0.25f)}},
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {Round8(0.735357f), 255, 0, Round8(0.25f)}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, {0x00, 0x38, 0x00, 0x3E, 0x00, 0xBC, 0x00, 0x34}},
      {DXGI_FORMAT_R32_FLOAT, {0x00, 0x00, 0x00, 0x3F}},
  };
  for (const auto& c : cases) {
    ID3D11Texture2D* texture = MakeTexture(c.format, D3D11_BIND_RENDER_TARGET);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(GetD3D11Device()->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    GetD3D11ImmediateContext()->ClearRenderTargetView(view, color);
    ExpectTexels(texture, 0, c.texel);
    view->Release();
    texture->Release();
  }
}

TEST_F(D3D11Clears, DepthAndStencilAreWrittenByTheFlags) {
  ID3D11Texture2D* texture = MakeTexture(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
  ID3D11DepthStencilView* view = nullptr;
  ASSERT_EQ(GetD3D11Device()->CreateDepthStencilView(texture, nullptr, &view), S_OK);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  context->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x12);
  // The depth takes the three low bytes, lowest first, and the stencil the fourth. The later
  // clears pass a value for the part their flag leaves out, and that value must not appear.
  ExpectTexels(texture, 0, {0xFF, 0xFF, 0xFF, 0x12});
  // Stencil only keeps the depth; depth only keeps the stencil.
  context->ClearDepthStencilView(view, D3D11_CLEAR_STENCIL, 0.0f, 0x34);
  ExpectTexels(texture, 0, {0xFF, 0xFF, 0xFF, 0x34});
  context->ClearDepthStencilView(view, D3D11_CLEAR_DEPTH, 0.5f, 0x56);
  // 0.5 * 16777215 is 8388607.5, and adding 0.5 gives 8388608, or 0x800000, so the depth bytes are
  // 00, 00, 80.
  const uint32_t half = static_cast<uint32_t>(0.5 * 16777215.0 + 0.5);
  ExpectTexels(texture, 0, {static_cast<uint8_t>(half), static_cast<uint8_t>(half >> 8),
                            static_cast<uint8_t>(half >> 16), 0x34});
  view->Release();
  texture->Release();
}

}  // namespace

namespace {

TEST_F(D3D11Draws, AProgramGivenForAnotherStageIsNotBoundThere) {
  ReportCapture reports;
  // The same vertex program is given for stage 1, where it belongs, and for stage 2, where it is
  // turned down. Applying the array twice gives a single report, so the mismatch is not reported
  // again at every bind.
  GpuProgramBindings* programs[6] = {nullptr, vertexProgram, vertexProgram};
  device->ApplyGpuPrograms(programs, nullptr, nullptr);
  device->ApplyGpuPrograms(programs, nullptr, nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(device->HasProgramForStage(1));
  EXPECT_FALSE(device->HasProgramForStage(2));
  Draw({Range(kTopologyTriangles, 36, 0, 1)});
  EXPECT_EQ(control->CountCalls("PSSetShader"), 0);
  EXPECT_EQ(control->GetDrawCounters().draws, 1);
}

TEST_F(D3D11Draws, TheDeclarationComesFromTheLayoutTheEntryDescribes) {
  // An entry whose device object belongs to another device still draws with this one's declaration.
  int foreign = 0;
  // The address of a local stands in for another device's object. It is taken out again at the
  // end, because the entry outlives this test body and would be left pointing at a variable that
  // is gone.
  entry->deviceDeclaration.store(&foreign);
  Draw({Range(kTopologyTriangles, 36, 0, 1)});
  EXPECT_EQ(control->GetDrawCounters().draws, 1);
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 0);
  // Asking twice gives the same pointer, so the declaration is kept and not built anew at each
  // draw.
  EXPECT_EQ(device->DeclarationOf(layout), device->DeclarationOf(layout));
  entry->deviceDeclaration.store(nullptr);
}

TEST_F(D3D11Draws, ImmediateGeometryWithoutADeclarationDrawsWithTheLayoutOfImmediateVertices) {
  // The immediate builder hands over no declaration: the fixed one of its 88-byte vertices serves.
  EXPECT_EQ(device->DeclarationOf(nullptr), device->DeclarationOf(nullptr));
  EXPECT_NE(device->DeclarationOf(nullptr), device->DeclarationOf(layout));
  const int32_t mask = 1 << kChannelPosition;
  device->ImmediateBegin(kTopologyQuads, &mask);
  device->ImmediateVertex(0.0f, 0.0f, 0.5f);
  device->ImmediateVertex(0.0f, 1.0f, 0.5f);
  device->ImmediateVertex(1.0f, 1.0f, 0.5f);
  device->ImmediateVertex(1.0f, 0.0f, 0.5f);
  // Quads are drawn here without a hull program, unlike the ranges given to DrawBuffers, which
  // skips them. The result counts primitives: four vertices, one quad.
  EXPECT_EQ(device->ImmediateEnd(), 1);  // one quad
  EXPECT_EQ(control->GetDrawCounters().draws, 1);
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 0) << control->GetRejectedDraw(0);
  // Three floats of position at 0 and four of colour at 24 (formats 6 and 2), in stream 0.
  const std::vector<std::string> layouts = Calls("CreateInputLayout");
  ASSERT_FALSE(layouts.empty());
  // The fields after the semantic begin with the format, the stream and the byte offset. The last
  // layout created is the one to check, as this draw is the latest to need one.
  EXPECT_NE(layouts.back().find(",POSITION0:6:0:0:0"), std::string::npos) << layouts.back();
  EXPECT_NE(layouts.back().find(",COLOR0:2:0:24:0"), std::string::npos) << layouts.back();
}

// Declarations in a vertex program's body: a 2D texture at t0, a sampler at s0, a 4-float constant
// buffer at cb0.
const std::vector<uint32_t> kDeclareTexture = {0x04001858, 0x00107000, 0, 0x00005555};
const std::vector<uint32_t> kDeclareSampler = {0x0300005A, 0x00106000, 0};
const std::vector<uint32_t> kDeclareConstants = {0x04000059, 0x00208E46, 0, 1};

TEST_F(D3D11Draws, EmptyViewAndSamplerSlotsAreCountedWhileAMissingConstantBufferRefusesTheDraw) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  struct Case {
    const std::vector<uint32_t>* declaration;
    bool bindView;
    int32_t draws, rejected, unboundViews, unboundSamplers;
    const char* reason;
  };
  // An empty view reads zeros and an empty sampler slot is the default sampler state, as the runtime
  // has them; a constant buffer has no such stand-in.
  const Case cases[] = {
      {&kDeclareTexture, false, 1, 0, 1, 0, ""},
      {&kDeclareTexture, true, 1, 0, 0, 0, ""},
      {&kDeclareSampler, false, 1, 0, 0, 1, ""},
      {&kDeclareConstants, false, 0, 1, 0, 0, "the vertex shader's constant buffer 0 is not bound"},
  };
  const std::vector<uint8_t> pixels(16, 0x40);
  device->UploadTexture2D(21, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  const TextureBinding texture[1] = {{0, -1, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<uint8_t> storage;
    auto* program = static_cast<D3D11ShaderProgram*>(
        CreateGpuProgramForType(15, ProgramBlob(HandVertexShader(*c.declaration, 0x001020F2, 0), storage), 0));
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsValid());
    GpuProgramBindings* programs[6] = {nullptr, program};
    device->ApplyGpuPrograms(programs, nullptr, nullptr);
    ID3D11ShaderResourceView* none = nullptr;
    // The slots are emptied on the context before each row, so that the texture bound in the
    // second row cannot carry over into the later ones.
    context->VSSetShaderResources(0, 1, &none);
    ID3D11SamplerState* noSampler = nullptr;
    context->VSSetSamplers(0, 1, &noSampler);
    // The binding has no sampler, so the device sends it every time. One with a sampler could be
    // held back by the caches, which do not see the slots being emptied on the context.
    if (c.bindView) device->SetTextures(1, 1, texture);
    // The counters start from zero for each row, so the expected figures are those of one draw and
    // rejected draw 0 is this row's own.
    control->BeginFrame();
    control->ClearLog();
    Draw({Range(kTopologyTriangles, 36, 1)});
    const D3D11LayerDrawCounters counters = control->GetDrawCounters();
    EXPECT_EQ(counters.draws, c.draws);
    EXPECT_EQ(counters.rejectedDraws, c.rejected);
    EXPECT_EQ(counters.unboundViews, c.unboundViews);
    EXPECT_EQ(control->CountCalls("UnboundView"), c.unboundViews);
    EXPECT_EQ(counters.unboundSamplers, c.unboundSamplers);
    EXPECT_EQ(control->CountCalls("UnboundSampler"), c.unboundSamplers);
    EXPECT_NE(std::string(control->GetRejectedDraw(0)).find(c.reason), std::string::npos)
        << control->GetRejectedDraw(0);
    // The fixture's program is bound again before this one is destroyed, so the device is not left
    // with a destroyed program bound.
    GpuProgramBindings* restore[6] = {nullptr, vertexProgram};
    device->ApplyGpuPrograms(restore, nullptr, nullptr);
    device->DestroyGpuProgram(program);
  }
  device->DeleteTexture(21);
}

}  // namespace
