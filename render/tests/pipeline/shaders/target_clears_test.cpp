/*
 * Checks how a render target is cleared and bound, by reading the calls that a recording null
 * device has noted. A clear goes either to the device or to a full-screen quad drawn with one of
 * eight shader passes, depending on the viewport and the capabilities. The fixture supplies a quad
 * shader whose passes can be told apart by stencil reference, and a back buffer whose width
 * decides whether the viewport covers it. The remaining tests cover the textured quad, pending
 * surface actions and the checks on buffer lists from scripts.
 */
#include "render/pipeline/shaders/target_clears.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/interfaces/managed_asset_lookup.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/tests/pipeline/shaders/shader_assembly_fixture.h"

namespace {

// Kept outside the fixture because the draw data source is a plain function, which cannot carry a
// pointer to the test.
ShaderData* gQuadShader = nullptr;
ShaderData* QuadShader() { return gQuadShader; }

// Remembers the managed exceptions raised.
class RaisedExceptions final : public ManagedAssetLookup {
 public:
  // Only records the message and returns, so the code under test runs on after raising and has to
  // return its refusal itself.
  void RaiseArgumentException(const char* message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;
};

class TargetClears : public ShaderAssemblyTest {
 protected:
  void SetUp() override {
    ShaderAssemblyTest::SetUp();
    state.passStencil = 1;
    // Eight passes told apart by their stencil reference, which each application hands the device.
    gQuadShader = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    for (int32_t i = 0; i < passCount; ++i) {
      ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
      // Has to be set before CacheDeviceStates, which builds the device state from the values the
      // pass has at that moment.
      pass->stencilReference = {static_cast<float>(i), kShaderPropertyNone};
      pass->CacheDeviceStates(0, nullptr, nullptr);
      subShader->AddPass(pass);
    }
    // The shader data takes over the sub-shader and its passes; TearDown deletes only the data.
    gQuadShader->AddSubShader(subShader);
    SetImmediateDrawDataSource(&QuadShader);
    // The device holds a bare pointer to a member of this fixture, so TearDown takes it back.
    nullDevice.backBufferColor = &backBuffer;
    backBuffer = {};
    backBuffer.backBuffer = 1;
  }
  void TearDown() override {
    // Detached before the shader is deleted, so the source cannot hand out a freed one.
    SetImmediateDrawDataSource(nullptr);
    DeleteTagged(gQuadShader, kMemoryTagShaderRuntime);
    gQuadShader = nullptr;
    nullDevice.backBufferColor = nullptr;
    ShaderAssemblyTest::TearDown();
  }
  // The null device's viewport is always (0, 0, 1, 1): the back buffer's size decides what it covers.
  void Clear(int32_t targetWidth, uint32_t flags) {
    // Width 1 makes the viewport cover the whole target; width 2 leaves it the left half.
    backBuffer.width = targetWidth;
    backBuffer.height = 1;
    // Emptied first so that the counts after a Clear belong to that clear alone.
    nullDevice.calls.clear();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ClearCurrentRenderTarget(flags, color, 1.0f, 0, &state);
  }
  std::vector<std::vector<double>> Vertices() const {
    std::vector<std::vector<double>> vertices;
    for (const RecordedCall& call : nullDevice.Only(kRenderDeviceOperationImmediateVertex)) vertices.push_back(call.numbers);
    return vertices;
  }
  int32_t AppliedPass() const {
    const std::vector<RecordedCall> stencil = nullDevice.Only(kRenderDeviceOperationSetStencilState);
    // The stencil reference equals the index of the pass. Anything other than exactly one stencil
    // call gives -1, so a second applied pass also fails the test.
    return stencil.size() == 1 ? static_cast<int32_t>(stencil[0].numbers.at(0)) : -1;
  }

  int32_t passCount = kClearQuadPassCount;
  RenderSurface backBuffer{};
};

TEST_F(TargetClears, TheViewportAndTheCapabilitiesChooseBetweenTheDeviceClearAndTheQuad) {
  // With this at 0 the device clear reaches the whole target, so it may be used only when the
  // viewport covers everything.
  GetGraphicsCapabilities()->clearsViewportOnly = 0;
  Clear(1, kClearColor | kClearDepth);
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationClear), 1u) << "the whole target: the device clears";
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationImmediateBegin), 0u);

  Clear(2, kClearColor | kClearStencil);  // the viewport is the left half
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationClear), 0u);
  const std::vector<RecordedCall> begins = nullDevice.Only(kRenderDeviceOperationImmediateBegin);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].numbers.at(0), static_cast<double>(kTopologyQuads));
  // The low three flag bits pick the pass: colour with stencil gives 5, depth alone gives 2. Three
  // bits have eight combinations, hence eight passes.
  EXPECT_EQ(AppliedPass(), 5) << "pass flags & 7";
  const std::vector<std::vector<double>> quad = {{0, 0, kScreenQuadDepth}, {0, 1, kScreenQuadDepth},
                                                 {1, 1, kScreenQuadDepth}, {1, 0, kScreenQuadDepth}};
  EXPECT_EQ(Vertices(), quad);
  const std::vector<RecordedCall> colors = nullDevice.Only(kRenderDeviceOperationImmediateColor);
  // The colour is given once and holds for the four vertices.
  ASSERT_EQ(colors.size(), 1u);
  EXPECT_EQ(colors[0].numbers, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationImmediateEnd), 1u);
  EXPECT_FALSE(nullDevice.GetUserStateFlag());

  // A device that clears viewports clears the left half itself; with clearWithQuad every clear is a quad.
  GetGraphicsCapabilities()->clearsViewportOnly = 1;
  Clear(2, kClearColor);
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationClear), 1u);
  // Takes precedence even where the viewport covers the target and the device could clear by
  // itself.
  GetGraphicsCapabilities()->clearWithQuad = 1;
  Clear(1, kClearDepth);
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationClear), 0u);
  EXPECT_EQ(Vertices().size(), 4u);
  EXPECT_EQ(AppliedPass(), 2);
}

TEST_F(TargetClears, TheQuadSavesTheMatricesAndTheUserFlagAndNeedsEightPasses) {
  GetGraphicsCapabilities()->clearWithQuad = 1;
  nullDevice.SetUserStateFlag(true);
  // Starts true, so the check also fails if the quad is never begun and the callback never sees
  // it.
  bool flagDuringDraw = true;
  nullDevice.inspect = [&](RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationImmediateBegin) flagDuringDraw = nullDevice.GetUserStateFlag();
  };
  Clear(1, kClearColor);
  // Removed before the test ends, since the callback refers to a local variable.
  nullDevice.inspect = nullptr;
  EXPECT_FALSE(flagDuringDraw);
  EXPECT_TRUE(nullDevice.GetUserStateFlag());
  // The saved matrices are put back after the quad: projection, view, world.
  std::vector<int32_t> after;
  bool ended = false;
  for (const RecordedCall& call : nullDevice.calls) {
    if (ended && (call.operation == kRenderDeviceOperationSetProjectionMatrix ||
                  call.operation == kRenderDeviceOperationSetViewMatrix ||
                  call.operation == kRenderDeviceOperationSetWorldMatrix)) {
      after.push_back(call.operation);
    }
    // Updated after the check above, so only matrix calls that follow the end of the quad are
    // collected; those that set the quad up are passed over.
    ended = ended || call.operation == kRenderDeviceOperationImmediateEnd;
  }
  EXPECT_EQ(after, (std::vector<int32_t>{kRenderDeviceOperationSetProjectionMatrix, kRenderDeviceOperationSetViewMatrix,
                                         kRenderDeviceOperationSetWorldMatrix}));

  gQuadShader->subShaders[0]->passes.size = 7;  // one short (the eighth stays owned by the data)
  Clear(1, kClearColor);
  // Put back before the checks, so that the eighth pass is freed with the others whatever they
  // find.
  gQuadShader->subShaders[0]->passes.size = 8;
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationImmediateBegin), 0u);
  // With too few passes the clear is dropped altogether; it does not fall back to the device.
  EXPECT_EQ(nullDevice.Count(kRenderDeviceOperationClear), 0u) << "nothing is drawn";
}

// The rectangle is x, y, width, height, so u runs from 0.25 to 0.75 and v from 0.5 to 0.75.
// Flipped, the first corner takes v = 0.75 and the second 0.5, the reverse of the plain order.
TEST_F(TargetClears, ATexturedQuadCarriesTheRectangleFlippedOnRequest) {
  nullDevice.calls.clear();
  DrawTexturedScreenQuad(nullDevice, nullptr, true, FloatRect{0.25f, 0.5f, 0.5f, 0.25f});
  const std::vector<RecordedCall> coordinates = nullDevice.Only(kRenderDeviceOperationImmediateTexCoord);
  ASSERT_EQ(coordinates.size(), 4u);
  EXPECT_EQ(coordinates[0].numbers, (std::vector<double>{0.25, 0.75, 0}));
  EXPECT_EQ(coordinates[1].numbers, (std::vector<double>{0.25, 0.5, 0}));
  EXPECT_EQ(coordinates[2].numbers, (std::vector<double>{0.75, 0.5, 0}));
  EXPECT_EQ(coordinates[3].numbers, (std::vector<double>{0.75, 0.75, 0}));
}

TEST_F(TargetClears, ASurfaceListTakesEachPendingActionOnce) {
  RenderSurface color{};
  RenderSurface depth{};
  color.pending[0] = 2;
  color.pending[1] = 3;
  depth.pending[0] = 1;
  RenderSurface* colors[1] = {&color};
  const SurfaceList list{1, colors, &depth, 0, -1, 0, 0};
  BindSurfaceList(nullDevice, list);
  // Binding hands over the pending actions and resets them to 0, so the second setup names the
  // same surface with nothing pending. Without the reset an action would run again on each bind.
  BindSurfaceList(nullDevice, list);
  ASSERT_EQ(nullDevice.targetSetups.size(), 2u);
  EXPECT_EQ(nullDevice.targetSetups[0].colorPendingFirst[0], 2);
  EXPECT_EQ(nullDevice.targetSetups[0].colorPendingSecond[0], 3);
  EXPECT_EQ(nullDevice.targetSetups[0].depthPending[0], 1);
  EXPECT_EQ(nullDevice.targetSetups[1].colorPendingFirst[0], 0);
  EXPECT_EQ(nullDevice.targetSetups[1].depthPending[0], 0);
  EXPECT_EQ(nullDevice.targetSetups[1].color[0], &color);
}

TEST_F(TargetClears, ScriptBufferListsAreCheckedBeforeAnythingIsBound) {
  RaisedExceptions raised;
  SetManagedAssetLookup(&raised);
  RenderSurface screenDepth{};
  // Marks the surface as the screen's; the list check compares this mark between buffers.
  screenDepth.backBuffer = 1;
  RenderSurface texture{};
  const ScriptRenderBuffer screen{0, &backBuffer};
  const ScriptRenderBuffer depth{0, &screenDepth};
  const ScriptRenderBuffer noDepthSurface{0, nullptr};
  const ScriptRenderBuffer mixed[2] = {screen, {0, &texture}};
  nullDevice.calls.clear();
  // Colour and depth both belong to the screen, the one accepted list here. The four after it fail
  // for a missing depth surface, a count of zero, screen and texture colours mixed, and a texture
  // colour with the screen's depth.
  EXPECT_TRUE(ValidateRenderBufferList(1, &screen, &depth));
  EXPECT_FALSE(ValidateRenderBufferList(1, &screen, &noDepthSurface));
  EXPECT_FALSE(ValidateRenderBufferList(0, &screen, &depth));
  EXPECT_FALSE(ValidateRenderBufferList(2, mixed, &depth));
  const ScriptRenderBuffer textureOnly{0, &texture};
  EXPECT_FALSE(ValidateRenderBufferList(1, &textureOnly, &depth)) << "colour and depth differ";
  EXPECT_EQ(raised.messages.size(), 4u);
  EXPECT_TRUE(nullDevice.calls.empty()) << "a refused list changes nothing";
  // Detached here because the recorder is a local object.
  SetManagedAssetLookup(nullptr);

  // A list whose first buffer is the screen's binds the back buffer, whatever follows.
  const ScriptRenderBuffer screenFirst[2] = {screen, {0, &texture}};
  // The second colour buffer and the trailing 3, 2, 1 do not reach the device: one colour is
  // bound, at mip level 0 and with cube face -1.
  SetRenderTargetsFromScriptHandles(2, screenFirst, depth, 3, 2, 1);
  ASSERT_FALSE(nullDevice.targetSetups.empty());
  const RenderTargetSetup& bound = nullDevice.targetSetups.back();
  EXPECT_EQ(bound.colorCount, 1);
  EXPECT_EQ(bound.color[0], &backBuffer);
  EXPECT_EQ(bound.mipLevel, 0);
  EXPECT_EQ(bound.cubeFace, -1);
}

}  // namespace
