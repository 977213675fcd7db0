// State objects and their appliers over the recording table: only changed calls reach OpenGL.
#include <gtest/gtest.h>

#include "graphics/gl/gl_device_state_cache.h"
#include "graphics/gl/tests/gl_test_fixture.h"

namespace {

// Sets state objects made from descriptions and compares the OpenGL calls that reach a recording
// table with the ones a change should cost. The setup initialises at level 12 and then clears the
// recording, so calls made while initialising are not counted. A test gets an object, sets it, and
// reads both the recorded calls and the cache's current pointers. Targets and overrides are
// written straight into the cache's fields and count from the next set.
class GLDeviceStateCacheTest : public RecordedGLApiTest {
 protected:
  void SetUp() override {
    Initialize(12);
    cache.Initialize(&api);
    table.ClearCalls();
  }

  // All targets get the same mask and factors, so a test varies just two things: the flags (1
  // sends blending per target, 0 sends it once for all) and the write mask.
  static BlendStateDesc Blending(uint32_t flags, uint8_t mask) {
    BlendStateDesc desc = GetDefaultBlendDesc();
    for (TargetBlendDesc& target : desc.targets) {
      target.writeMask = mask;
      target.sourceColor = 4;  // not the default one/zero: blending is on
      target.destinationColor = 5;
    }
    desc.flags = flags;
    return desc;
  }

  GLDeviceStateCache cache;
};

TEST_F(GLDeviceStateCacheTest, EqualDescriptionsShareOneObjectAndTheSecondSetIssuesNothing) {
  const GLBlendState* blend = cache.GetBlendState(Blending(0, 0x0F));
  EXPECT_EQ(cache.GetBlendState(Blending(0, 0x0F)), blend);
  EXPECT_EQ(blend->record.backendHandle, blend);
  cache.SetBlendState(blend);
  EXPECT_EQ(table.CountCalls("glEnable"), 1);
  EXPECT_EQ(table.CountCalls("glBlendFuncSeparate"), 1);
  table.ClearCalls();
  // The object is already current, so setting it again must cost no call at all.
  cache.SetBlendState(blend);
  EXPECT_TRUE(table.Calls().empty());
}

TEST_F(GLDeviceStateCacheTest, SwitchingFromPerTargetToSharedBlendingResendsTheMask) {
  // With two colour targets the per-target form sends one mask call and one blend function call
  // for each, hence the counts of 2 below.
  cache.targets.colorCount = 2;
  cache.SetBlendState(cache.GetBlendState(Blending(1, 0x0F)));
  EXPECT_EQ(table.CountCalls("glColorMaski"), 2);
  EXPECT_EQ(table.CountCalls("glBlendFuncSeparatei"), 2);
  table.ClearCalls();
  // The mask is 0x0F in both objects, but it was last sent per target, so the shared call must go
  // out again. Blending is already on, so no glEnable is expected.
  cache.SetBlendState(cache.GetBlendState(Blending(0, 0x0F)));
  const std::vector<RecordedGLCall> expected = {
      GLCall("glColorMask", 1, 1, 1, 1),
      GLCall("glBlendFuncSeparate", GetGLBlendFactor(4), GetGLBlendFactor(5), GL_ONE, GL_ZERO),
      GLCall("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD),
  };
  EXPECT_EQ(table.Calls(), expected);
}

TEST_F(GLDeviceStateCacheTest, ABlendWithoutTargetZeroWritesIsTheNoColourWriteBlend) {
  cache.SetBlendState(cache.GetBlendState(Blending(0, 0)));
  EXPECT_EQ(cache.currentBlend, cache.noColorWriteBlend);
  // Blending is off in it: only the mask goes out.
  EXPECT_EQ(table.Calls(), std::vector<RecordedGLCall>{GLCall("glColorMask", 0, 0, 0, 0)});

  // A colour clear switches the writes on for itself and leaves the full-mask object current.
  table.ClearCalls();
  const float color[4] = {1, 0, 0, 1};
  // The three flags select colour, depth and stencil, in that order.
  cache.ClearWithWriteMasks(true, false, false, color, 1.0f, 0);
  EXPECT_EQ(table.CountCalls("glColorMask"), 1);
  EXPECT_EQ(table.Calls().front(), GLCall("glColorMask", 1, 1, 1, 1));
  EXPECT_EQ(cache.currentBlend, cache.defaultBlend);
  EXPECT_EQ(table.CountCalls("glClear"), 1);

  // A colour target without storage masks every write.
  cache.targets.colorHasStorage = false;
  cache.SetBlendState(cache.GetBlendState(Blending(0, 0x0F)));
  EXPECT_EQ(cache.currentBlend->record.desc.targets[0].writeMask, 0);
}

TEST_F(GLDeviceStateCacheTest, DepthBiasesAddAndAZeroBiasSwitchesPolygonOffsetOff) {
  const GLRasterState* biased = cache.GetRasterState({2, 2, 0.0f});
  // The depth bias is kept as a whole number: 2 plus 1.5 gives 3, not 3.5. The slope bias keeps
  // its fraction, 0 plus 0.25.
  EXPECT_EQ(cache.WithDepthBias(biased, 1.5f, 0.25f)->record.desc.depthBias, 3);
  EXPECT_EQ(cache.WithDepthBias(biased, 1.5f, 0.25f)->record.desc.slopeScaledDepthBias, 0.25f);

  cache.overrides.depthBias = 1.5f;
  cache.SetRasterState(biased);
  EXPECT_EQ(cache.currentRaster->record.desc.depthBias, 3);
  // glPolygonOffset takes the slope factor first and the units second, so the bias of 3 is the
  // second argument.
  EXPECT_EQ(table.Calls(), (std::vector<RecordedGLCall>{GLCall("glPolygonOffset", 0.0, 3.0),
                                                        GLCall("glEnable", GL_POLYGON_OFFSET_FILL)}));
  cache.overrides.depthBias = 0.0f;
  table.ClearCalls();
  cache.SetRasterState(cache.GetRasterState({2, 0, 0.0f}));
  EXPECT_EQ(table.Calls(), (std::vector<RecordedGLCall>{GLCall("glPolygonOffset", 0.0, 0.0),
                                                        GLCall("glDisable", GL_POLYGON_OFFSET_FILL)}));
  // A forced cull mode replaces the object's.
  cache.overrides.forcedCullMode = 0;
  // This is the same description as in the last set, so the change from 2 to 0 can come from the
  // override alone.
  cache.SetRasterState(cache.GetRasterState({2, 0, 0.0f}));
  EXPECT_EQ(cache.currentRaster->record.desc.cullMode, 0);
}

TEST_F(GLDeviceStateCacheTest, DepthAndStencilClearsForceTheirWrites) {
  cache.SetDepthState(cache.GetDepthState({0, 4}));
  EXPECT_EQ(table.Calls(), std::vector<RecordedGLCall>{GLCall("glDepthFunc", GL_LEQUAL)});
  StencilStateDesc stencil = GetDefaultStencilDesc();
  stencil.writeMask = 0x0F;
  cache.SetStencilState(cache.GetStencilState(stencil), 3);
  table.ClearCalls();
  // The colour flag is off, so no colour is passed. The comparison was already sent, so only the
  // depth write flag may change.
  cache.ClearWithWriteMasks(false, true, true, nullptr, 1.0f, 0);
  EXPECT_EQ(table.CountCalls("glDepthMask"), 1);
  EXPECT_EQ(table.CountCalls("glDepthFunc"), 0);
  EXPECT_EQ(cache.currentDepth->record.desc.write, 1);
  EXPECT_EQ(cache.currentStencil->record.desc.writeMask, 0xFF);
  // The clear changes the stencil write mask to 0xFF but must keep the reference given with the
  // earlier set.
  EXPECT_EQ(cache.stencilReference, 3);
  // Without depth storage the default depth object is used.
  cache.targets.depthHasStorage = false;
  cache.SetDepthState(cache.GetDepthState({1, 4}));
  EXPECT_EQ(cache.currentDepth, cache.defaultDepth);
}

TEST_F(GLDeviceStateCacheTest, AResetLeavesEveryStageEmptyAndTheDefaultsCurrent) {
  // Marks one stage with values that differ from the reset ones, so the loop below shows the reset
  // overwriting them.
  cache.textureStages.stages[3] = {7, 1, 2};
  cache.SetBlendState(cache.GetBlendState(Blending(0, 0x0F)));
  cache.ResetDeviceState(false, nullptr, nullptr);
  for (const GLTextureStage& stage : cache.textureStages.stages) {
    EXPECT_EQ(stage.texture, kInvalidGLName);
    EXPECT_EQ(stage.samplerMode, 4);
  }
  // Minus one matches no stage index, so no texture unit counts as selected.
  EXPECT_EQ(cache.textureStages.activeStage, -1);
  EXPECT_EQ(cache.currentBlend, cache.defaultBlend);
  EXPECT_EQ(cache.currentRaster->record.desc.cullMode, 2);
  EXPECT_EQ(cache.dirtyBits & kGLBuiltInMatrixBits, kGLBuiltInMatrixBits);
  // The first bind on a stage after the reset always reaches OpenGL.
  table.ClearCalls();
  BindTextureStage(api, cache.textureStages, 7, kGLTexture2D, 3, 4);
  EXPECT_GE(table.CountCalls("glBindTexture"), 1);
}

}  // namespace
