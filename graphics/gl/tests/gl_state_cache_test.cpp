// The state cache against the recording table: the reset's calls in order, redundant calls skipped
// once the cache is valid, clears, draws, labels and the error drain.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "foundation/tests/report_capture.h"
#include "graphics/gl/gl_debug_marker.h"
#include "graphics/gl/tests/gl_test_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr GLContextHandle kContext = 0x1000;  // the recording table's current context

// Fixture for the tests below: a set-up helper fills the capability records, builds the api and
// then empties the recording, so what a test compares is what its own calls produced. Calls go to
// the recording table, and expectations are written as GL calls rather than as cache contents.
class GLStateCacheTest : public RecordedGLApiTest {
 protected:
  // The counts are kept at one or two so the expected reset list stays short while still showing
  // the loops: two uniform bindings give glBindBufferBase for indices 0 and 1, and two texture
  // units give two sampler unbinds. The records are filled before Initialize, which may read them
  // during set-up.
  void InitializeDesktop() {
    capabilities.textureUnits = 2;
    capabilities.supportsCompute = 1;
    glCapabilities.glHasFramebufferSrgb = 1;
    glCapabilities.hasMultisampledRenderTargets = 1;
    glCapabilities.glHasSeamlessCubeMaps = 1;
    glCapabilities.glHasPolygonMode = 1;
    glCapabilities.glHasSamplerObjects = 1;
    glCapabilities.glHasDrawIndirect = 1;
    glCapabilities.glHasCopyBuffer = 1;
    glCapabilities.glHasUniformBuffers = 1;
    glCapabilities.glUniformBufferBindings = 2;
    glCapabilities.hasTransformFeedback = 1;
    glCapabilities.glTransformFeedbackBuffers = 1;
    glCapabilities.glShaderStorageBindings = 1;
    glCapabilities.glAtomicCounterBindings = 1;
    glCapabilities.glHasVertexArrayObjects = 1;
    glCapabilities.glHasSeparateReadDrawFramebuffers = 1;
    glCapabilities.glMaxVertexAttribs = 2;
    Initialize(kGLLevelCore45);
    // Set-up may issue GL calls of its own; dropping them here lets a test compare the whole
    // recording.
    table.ClearCalls();
  }
  // Sets just the two counts the reset loops over. The desktop flags are not switched on, which is
  // what shortens the reset list for this level.
  void InitializeEs2() {
    capabilities.textureUnits = 2;
    glCapabilities.glMaxVertexAttribs = 2;
    Initialize(kGLLevelES2);
    table.ClearCalls();
  }
  // Brings the cache into its valid state and forgets the calls that took. A setter tested
  // afterwards is therefore measured against the reset defaults: blend off, program 0, unit 0
  // active, back faces culled.
  void Reset() {
    api.ResetState();
    table.ClearCalls();
  }
};

// The calls of reset steps 2 and 3 (the capabilities the level does not have left out).
std::vector<RecordedGLCall> ExpectedCommonStart(bool desktop) {
  // The depth test is switched off here and on again in the next step, so both calls belong in the
  // list. Merging them into the final state would no longer match the recorded sequence.
  std::vector<RecordedGLCall> calls = {
      GLCall("glDisable", GL_DEPTH_TEST),         GLCall("glDisable", GL_BLEND),
      GLCall("glDisable", GL_SAMPLE_ALPHA_TO_COVERAGE), GLCall("glDisable", GL_STENCIL_TEST),
      GLCall("glDisable", GL_POLYGON_OFFSET_FILL), GLCall("glDisable", GL_SCISSOR_TEST),
  };
  // The position matters: sRGB comes after the scissor test and before dithering, and the
  // comparison is order-sensitive.
  if (desktop) calls.push_back(GLCall("glDisable", GL_FRAMEBUFFER_SRGB));
  calls.push_back(GLCall("glEnable", GL_DITHER));
  if (desktop) {
    calls.push_back(GLCall("glEnable", GL_MULTISAMPLE));
    calls.push_back(GLCall("glEnable", GL_TEXTURE_CUBE_MAP_SEAMLESS));
  }
  // The resulting depth state neither rejects nor writes: the test is on, but with GL_ALWAYS and
  // the depth mask off. Blending with GL_ONE, GL_ZERO passes the source through, and both stencil
  // faces get reference 0 and mask 0xFF.
  const std::vector<RecordedGLCall> step3 = {
      GLCall("glDepthMask", GL_FALSE),
      GLCall("glEnable", GL_DEPTH_TEST),
      GLCall("glDepthFunc", GL_ALWAYS),
      GLCall("glColorMask", 1, 1, 1, 1),
      GLCall("glBlendFuncSeparate", GL_ONE, GL_ZERO, GL_ONE, GL_ZERO),
      GLCall("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD),
      GLCall("glStencilFuncSeparate", GL_FRONT, GL_ALWAYS, 0, 0xFF),
      GLCall("glStencilOpSeparate", GL_FRONT, GL_KEEP, GL_KEEP, GL_KEEP),
      GLCall("glStencilFuncSeparate", GL_BACK, GL_ALWAYS, 0, 0xFF),
      GLCall("glStencilOpSeparate", GL_BACK, GL_KEEP, GL_KEEP, GL_KEEP),
      GLCall("glStencilMask", 0xFF),
      GLCall("glCullFace", GL_BACK),
      GLCall("glEnable", GL_CULL_FACE),
      GLCall("glFrontFace", GL_CW),
  };
  calls.insert(calls.end(), step3.begin(), step3.end());
  return calls;
}

// Units are walked from the highest down, so the walk ends with unit 0 active. With two units that
// is GL_TEXTURE1 and then GL_TEXTURE0; a later test relies on unit 0 being the cached one.
std::vector<RecordedGLCall> ExpectedTextureUnits() {
  return {GLCall("glActiveTexture", GL_TEXTURE1), GLCall("glBindTexture", GL_TEXTURE_2D, 0),
          GLCall("glActiveTexture", GL_TEXTURE0), GLCall("glBindTexture", GL_TEXTURE_2D, 0)};
}

// Matches the complete sequence rather than picking out calls, so an added, missing or moved reset
// step fails here and the expected list has to change with it.
TEST_F(GLStateCacheTest, ResetAtLevel12IssuesEveryStepInOrder) {
  InitializeDesktop();
  api.ResetState();
  std::vector<RecordedGLCall> expected = ExpectedCommonStart(true);
  // The indexed entries follow the counts from the desktop set-up: samplers 0 and 1 for two
  // texture units, uniform buffers 0 and 1, and one binding each for transform feedback, shader
  // storage and atomic counters.
  const std::vector<RecordedGLCall> rest = {
      GLCall("glDisable", GL_POLYGON_OFFSET_LINE),
      GLCall("glPolygonMode", GL_FRONT_AND_BACK, GL_FILL),
      GLCall("glBindSampler", 0, 0),
      GLCall("glBindSampler", 1, 0),
      GLCall("glBindBuffer", GL_ARRAY_BUFFER, 0),
      GLCall("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0),
      GLCall("glBindBuffer", GL_DRAW_INDIRECT_BUFFER, 0),
      GLCall("glBindBuffer", GL_COPY_READ_BUFFER, 0),
      GLCall("glBindBuffer", GL_COPY_WRITE_BUFFER, 0),
      GLCall("glBindBufferBase", GL_UNIFORM_BUFFER, 0, 0),
      GLCall("glBindBufferBase", GL_UNIFORM_BUFFER, 1, 0),
      GLCall("glBindBufferBase", GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0),
      GLCall("glBindBufferBase", GL_SHADER_STORAGE_BUFFER, 0, 0),
      GLCall("glBindBufferBase", GL_ATOMIC_COUNTER_BUFFER, 0, 0),
      GLCall("glBindBuffer", GL_DISPATCH_INDIRECT_BUFFER, 0),
      GLCall("glUseProgram", 0),
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  for (const RecordedGLCall& call : ExpectedTextureUnits()) expected.push_back(call);
  // The vertex array is bound before the attribute arrays are disabled because GL keeps the enable
  // flags in the bound vertex array object. In the other order the flags of whichever object was
  // bound earlier would be cleared.
  const std::vector<RecordedGLCall> end = {
      GLCall("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0),
      GLCall("glPixelStorei", GL_PACK_ALIGNMENT, 1),
      GLCall("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
      GLCall("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 0),
      GLCall("glBindFramebuffer", GL_READ_FRAMEBUFFER, 0),
      GLCall("glBindVertexArray", 0),
      GLCall("glDisableVertexAttribArray", 0),
      GLCall("glDisableVertexAttribArray", 1),
  };
  expected.insert(expected.end(), end.begin(), end.end());
  // ElementsAreArray checks both length and order, so one surplus call at the end is enough to
  // fail.
  EXPECT_THAT(table.Calls(), ElementsAreArray(expected));
  EXPECT_TRUE(api.IsCacheValid());
  EXPECT_EQ(api.GetContextHandle(), kContext);
}

// The ES 2 list has no polygon mode, sampler, indexed buffer or vertex array calls, and just two
// buffer targets are unbound. What remains keeps the same relative order as on desktop.
TEST_F(GLStateCacheTest, ResetAtLevel1SkipsWhatEs2LacksAndSetsNoRowLength) {
  InitializeEs2();
  api.ResetState();
  std::vector<RecordedGLCall> expected = ExpectedCommonStart(false);
  expected.push_back(GLCall("glBindBuffer", GL_ARRAY_BUFFER, 0));
  expected.push_back(GLCall("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0));
  expected.push_back(GLCall("glUseProgram", 0));
  for (const RecordedGLCall& call : ExpectedTextureUnits()) expected.push_back(call);
  const std::vector<RecordedGLCall> end = {
      GLCall("glPixelStorei", GL_PACK_ALIGNMENT, 1),
      GLCall("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
      // One framebuffer target: the read binding goes through it again.
      GLCall("glBindFramebuffer", GL_FRAMEBUFFER, 0),
      GLCall("glBindFramebuffer", GL_FRAMEBUFFER, 0),
      GLCall("glDisableVertexAttribArray", 0),
      GLCall("glDisableVertexAttribArray", 1),
  };
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_THAT(table.Calls(), ElementsAreArray(expected));
  // The two pixel store calls are the pack and unpack alignments; a third would mean the row
  // length had been sent too.
  EXPECT_EQ(table.CountCalls("glPixelStorei"), 2);
}

TEST_F(GLStateCacheTest, DefaultObjectsOfAnotherContextBindTheInvalidName) {
  InitializeDesktop();
  // The sum is 0x100001000. Cut to 32 bits it becomes 0x1000, equal to kContext, so a comparison
  // on a narrowed handle would take the two contexts for one and this test would fail.
  const GLContextHandle other = kContext + 0x100000000ull;  // differs only above 32 bits
  // The first pair is the default framebuffer and the second the default vertex array, each a name
  // with its owning context. Framebuffers and vertex arrays are not shared between GL contexts, so
  // name 7 of another context must not be bound here as 7.
  api.ResetState({7, other}, {9, other});
  // One bind for the draw target and one for the read target.
  EXPECT_EQ(table.CountCalls("glBindFramebuffer"), 2);
  EXPECT_THAT(table.Calls(), ::testing::Contains(GLCall("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, kInvalidGLName)));
  EXPECT_THAT(table.Calls(), ::testing::Contains(GLCall("glBindVertexArray", kInvalidGLName)));
  table.ClearCalls();
  // The same names, now owned by the current context, go through unchanged as 7 and 9.
  api.ResetState({7, kContext}, {9, kContext});
  EXPECT_THAT(table.Calls(), ::testing::Contains(GLCall("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 7)));
  EXPECT_THAT(table.Calls(), ::testing::Contains(GLCall("glBindVertexArray", 9)));
  // Binding the same pair again is skipped; name 0 binds 0 whatever its owner.
  table.ClearCalls();
  // The reset has just bound these defaults, so the cache already holds both pairs and nothing
  // reaches the driver.
  api.BindFramebuffer(0, {7, kContext});
  api.BindVertexArray({9, kContext});
  EXPECT_THAT(table.Calls(), IsEmpty());
  // Name 0 is exempt from the ownership check, so the foreign owner leads to a bind of 0 and not
  // of kInvalidGLName. It still goes out, because framebuffer 7 was bound before.
  api.BindFramebuffer(0, {0, other});
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 0)));
}

TEST_F(GLStateCacheTest, RedundantSettersAreSkippedOnlyOnceTheCacheIsValid) {
  InitializeDesktop();
  // Before the first reset every call reaches the driver.
  api.EnableCapability(kGLBlend);
  // A repeat of the previous call, yet it is sent: until a reset the cache does not know the
  // driver's real state and cannot judge a call redundant.
  api.EnableCapability(kGLBlend);
  api.UseProgram(3, false);
  api.UseProgram(3, false);
  EXPECT_EQ(table.CountCalls("glEnable"), 2);
  EXPECT_EQ(table.CountCalls("glUseProgram"), 2);
  // The reset puts blending back to off and the program back to 0, so the first of each repeated
  // pair below is a real change again.
  Reset();
  api.EnableCapability(kGLBlend);
  api.EnableCapability(kGLBlend);
  api.DisableCapability(kGLScissorTest);  // already off after the reset
  api.UseProgram(3, false);
  api.UseProgram(3, false);
  api.SetActiveTextureUnit(0);  // the reset leaves unit 0 active
  // Mode 2 matches what the reset left, GL_BACK with culling enabled, so nothing is sent.
  // Wireframe off likewise matches GL_FILL.
  api.SetCullMode(2);
  api.SetWireframe(false);
  api.BindBuffer(kGLArraySlot, 4);
  api.BindBuffer(kGLArraySlot, 4);
  api.SetPatchVertices(3);  // unknown after the reset
  api.SetPatchVertices(3);
  // Twelve setter calls shrink to four GL calls: one for each value that differs from the reset
  // defaults or was unknown.
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glEnable", GL_BLEND), GLCall("glUseProgram", 3),
                                         GLCall("glBindBuffer", GL_ARRAY_BUFFER, 4),
                                         GLCall("glPatchParameteri", GL_PATCH_VERTICES, 3)));
  EXPECT_EQ(RecordingGLTable::CountRedundantStateCalls(table.Calls()), 0);
}

TEST_F(GLStateCacheTest, CullModeAndWireframeSwitchTheirCapabilities) {
  InitializeDesktop();
  Reset();
  // Mode 0 disables culling and leaves the face alone. Mode 1 then sends GL_FRONT because the
  // reset had set GL_BACK, and enables culling after the face is in place.
  api.SetCullMode(0);
  api.SetCullMode(1);
  // Wireframe changes two things together, the line offset capability and the polygon mode, so
  // both must follow when it is toggled.
  api.SetWireframe(true);
  EXPECT_THAT(table.Calls(),
              ElementsAre(GLCall("glDisable", GL_CULL_FACE), GLCall("glCullFace", GL_FRONT),
                          GLCall("glEnable", GL_CULL_FACE), GLCall("glEnable", GL_POLYGON_OFFSET_LINE),
                          GLCall("glPolygonMode", GL_FRONT_AND_BACK, GL_LINE)));
  // Culling off and on again with the same face sends the face no second time.
  table.ClearCalls();
  // The cached face survives culling being off: GL_FRONT is still current, so returning to mode 1
  // needs the enable alone.
  api.SetCullMode(0);
  api.SetCullMode(1);
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glDisable", GL_CULL_FACE), GLCall("glEnable", GL_CULL_FACE)));
  // Without polygon modes (ES) wireframe does nothing.
  glCapabilities.glHasPolygonMode = 0;
  table.ClearCalls();
  // Wireframe is still on from above, so this would be a real change. The empty recording
  // therefore comes from the missing capability and not from the redundancy check.
  api.SetWireframe(false);
  EXPECT_THAT(table.Calls(), IsEmpty());
}

TEST_F(GLStateCacheTest, StencilStateIsTranslatedAndSkippedForTheSameRecordAndReference) {
  InitializeDesktop();
  // The two faces get different functions and operations, so swapping front and back would show.
  // The masks differ as well: 0x0F must arrive in glStencilFuncSeparate and 0xF0 in glStencilMask.
  StencilStateDesc desc = {1, 0x0F, 0xF0, 0, 3, 2, 1, 5, 8, 6, 7, 0};
  const GLStencilRecord record(desc);
  api.SetStencilState(&record, 4);
  api.SetStencilState(&record, 4);  // skipped even though the cache is not valid yet
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glEnable", GL_STENCIL_TEST),
                                         GLCall("glStencilFuncSeparate", GL_FRONT, GL_EQUAL, 4, 0x0F),
                                         GLCall("glStencilOpSeparate", GL_FRONT, GL_ZERO, GL_INVERT, GL_REPLACE),
                                         GLCall("glStencilFuncSeparate", GL_BACK, GL_ALWAYS, 4, 0x0F),
                                         GLCall("glStencilOpSeparate", GL_BACK, GL_DECR_WRAP, GL_KEEP, GL_INCR_WRAP),
                                         GLCall("glStencilMask", 0xF0)));
  table.ClearCalls();
  // The reference is part of the comparison: the same record with 5 instead of 4 resends the
  // function of both faces, since GL takes the reference there.
  api.SetStencilState(&record, 5);
  EXPECT_EQ(table.CountCalls("glStencilFuncSeparate"), 2);
  // A reset puts the driver's stencil state back to its default, so the same record goes out again.
  api.ResetState();
  table.ClearCalls();
  api.SetStencilState(&record, 5);
  EXPECT_EQ(table.CountCalls("glStencilFuncSeparate"), 2);
  // The reset had disabled the stencil test, so the record has to enable it again. A skip based
  // just on record and reference would leave stencilling off.
  EXPECT_EQ(table.CountCalls("glEnable"), 1);
}

TEST_F(GLStateCacheTest, AlphaOnlyClearRestoresTheFullColourMask) {
  InitializeDesktop();
  Reset();
  // Called through the api's GL entry directly, so the driver mask becomes red only. The clear
  // below must not depend on that mask.
  api.glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
  table.ClearCalls();
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  api.Clear(kGLClearColor, color, true, 1.0f, 0);
  // The mask is narrowed to alpha before glClear, because GL applies the colour mask to clears.
  // Afterwards all four channels are opened; the red-only mask set above does not come back.
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glColorMask", 0, 0, 0, 1),
                                         GLCall("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f),
                                         GLCall("glClear", GL_COLOR_BUFFER_BIT), GLCall("glColorMask", 1, 1, 1, 1)));
  table.ClearCalls();
  // With no clear flags even the alpha-only request leaves the colour mask untouched.
  api.Clear(0, color, true, 1.0f, 0);
  EXPECT_THAT(table.Calls(), IsEmpty());
}

TEST_F(GLStateCacheTest, DepthClearUsesTheFloatEntryOnlyWhenTheDriverHasIt) {
  InitializeDesktop();
  const float color[4] = {};
  // The flag changes after set-up, so Clear has to consult it at call time. The value 0.5 is exact
  // in float and in double, which lets one expected number serve both entries.
  for (uint8_t hasFloat : {0, 1}) {
    glCapabilities.glHasClearDepthf = hasFloat;
    table.ClearCalls();
    api.Clear(kGLClearDepth | kGLClearStencil, color, false, 0.5f, 3);
    // No mask calls appear in the list: glClear honours the depth and stencil write masks, so a
    // caller has to have writes enabled beforehand. The colour is ignored without its flag.
    EXPECT_THAT(table.Calls(), ElementsAre(GLCall(hasFloat ? "glClearDepthf" : "glClearDepth", 0.5),
                                           GLCall("glClearStencil", 3),
                                           GLCall("glClear", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)));
  }
}

TEST_F(GLStateCacheTest, IndexedDrawsUseTheBaseVertexEntriesOnlyForANonZeroBaseVertex) {
  // These flags are set before the set-up helper runs, which leaves them as they are.
  glCapabilities.glHasBaseVertex = 1;
  capabilities.supportsInstancing = 1;
  InitializeDesktop();
  struct Case {
    GLint baseVertex;
    GLsizei instances;
    RecordedGLCall expected;
  };
  // The arguments change places on the way: offset 12 and count 6 go in, and GL receives the count
  // first and the offset after the index type. With 16-bit indices, offset 12 starts at the
  // seventh index. Instance count 1 takes the non-instanced entry.
  const Case cases[] = {
      {0, 1, GLCall("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 12)},
      {0, 3, GLCall("glDrawElementsInstanced", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 12, 3)},
      {5, 1, GLCall("glDrawElementsBaseVertex", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 12, 5)},
      {5, 3, GLCall("glDrawElementsInstancedBaseVertex", GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 12, 3, 5)},
  };
  for (const Case& c : cases) {
    table.ClearCalls();
    api.DrawElements(kTopologyTriangles, 12, 6, c.baseVertex, c.instances);
    EXPECT_THAT(table.Calls(), ElementsAre(c.expected));
  }
  // Without the capability a base vertex is not passed on, whatever the driver exports.
  glCapabilities.glHasBaseVertex = 0;
  table.ClearCalls();
  // Base vertex 5 is given on purpose: the expected call has no place for it and falls back to
  // plain glDrawElements.
  api.DrawElements(kTopologyLines, 0, 2, 5, 1);
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glDrawElements", GL_LINES, 2, GL_UNSIGNED_SHORT, 0)));
}

TEST_F(GLStateCacheTest, PatchProgramsDrawPatchesExceptIndirectly) {
  capabilities.supportsInstancing = 1;
  InitializeDesktop();
  Reset();
  // The flag marks the program as one that draws patches. The cache remembers it, and the direct
  // draws below replace their topology with GL_PATCHES.
  api.UseProgram(8, true);
  table.ClearCalls();
  api.DrawArrays(kTopologyTriangles, 0, 3, 1);
  api.DrawArrays(kTopologyTriangles, 0, 3, 2);
  // Both indirect draws use buffer 11, so it is bound once, for the first of them. They pass the
  // topology they were given, GL_TRIANGLES and GL_LINES.
  api.DrawArraysIndirect(kTopologyTriangles, 11, 16);
  api.DrawElementsIndirect(kTopologyLines, 11, 32);
  // Two modes are in play: glBeginTransformFeedback takes the topology, GL_POINTS, while the draw
  // between begin and end uses GL_PATCHES. The 4 is the vertex count, starting from vertex 0.
  api.DrawTransformFeedback(kTopologyPoints, 4);
  EXPECT_THAT(table.Calls(),
              ElementsAre(GLCall("glDrawArrays", GL_PATCHES, 0, 3), GLCall("glDrawArraysInstanced", GL_PATCHES, 0, 3, 2),
                          GLCall("glBindBuffer", GL_DRAW_INDIRECT_BUFFER, 11),
                          GLCall("glDrawArraysIndirect", GL_TRIANGLES, 16),
                          GLCall("glDrawElementsIndirect", GL_LINES, GL_UNSIGNED_SHORT, 32),
                          GLCall("glBeginTransformFeedback", GL_POINTS), GLCall("glDrawArrays", GL_PATCHES, 0, 4),
                          GLCall("glEndTransformFeedback")));
  // A plain program draws its topology.
  api.UseProgram(9, false);
  table.ClearCalls();
  api.DrawArrays(kTopologyTriangleStrip, 1, 4, 1);
  // The dispatch buffer has its own binding target, so buffer 12 is bound there before the
  // dispatch and the draw indirect binding stays as it was.
  api.DispatchComputeIndirect(12, 8);
  api.DispatchCompute(1, 2, 3);
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glDrawArrays", GL_TRIANGLE_STRIP, 1, 4),
                                         GLCall("glBindBuffer", GL_DISPATCH_INDIRECT_BUFFER, 12),
                                         GLCall("glDispatchComputeIndirect", 8), GLCall("glDispatchCompute", 1, 2, 3)));
}

TEST_F(GLStateCacheTest, LabelsNeedDebugLabelsAndUseTheObjectKindTable) {
  InitializeDesktop();
  table.Export("glLabelObjectEXT");
  table.Export("glGetObjectLabelEXT");
  // The label entries were exported after the first set-up, so Initialize runs again to pick them
  // up.
  Initialize(kGLLevelCore45);
  table.ClearCalls();
  // The entry points are present by now but the capability is still 0, and the capability decides.
  api.SetObjectLabel(7, 5, 4, "tree");
  EXPECT_THAT(table.Calls(), IsEmpty());
  glCapabilities.glHasDebugLabels = 1;
  char label[8] = {};
  GLsizei length = 0;
  api.SetObjectLabel(7, 5, 4, "tree");
  api.GetObjectLabel(9, 6, 8, &length, label);
  // Sizes are asserted before indexing into the recording, because a failed ASSERT leaves the test
  // while an EXPECT would go on to read past the end.
  ASSERT_EQ(table.Calls().size(), 2u);
  EXPECT_EQ(table.Calls()[0].name, "glLabelObjectEXT");
  EXPECT_EQ(table.Calls()[0].arguments[0], GL_TEXTURE);
  EXPECT_EQ(table.Calls()[1].name, "glGetObjectLabelEXT");
  EXPECT_EQ(table.Calls()[1].arguments[0], GL_FRAMEBUFFER);
  // An uncounted label goes with its length: the extension refuses a negative one.
  table.ClearCalls();
  api.SetObjectLabel(7, 5, -1, "tree");
  api.SetObjectLabel(7, 5, 0, "sky");
  ASSERT_EQ(table.Calls().size(), 2u);
  // Both -1 and 0 count as uncounted, and the length is measured from the text: 4 for "tree" and 3
  // for "sky".
  EXPECT_EQ(table.Calls()[0].arguments[2], 4);
  EXPECT_EQ(table.Calls()[1].arguments[2], 3);
}

// Log lines of the error drain, kept by a filter hook that keeps them off the log.
std::vector<std::string>& LoggedLines() {
  // A function-local static, so the lines outlive a test; whoever installs the hook has to clear
  // them first.
  static std::vector<std::string> lines;
  return lines;
}
// The hook takes no user pointer, so it reaches its storage through LoggedLines. Lines longer than
// 255 characters are cut by the buffer.
bool KeepLine(int, const char* format, va_list arguments) {
  char text[256];
  vsnprintf(text, sizeof(text), format, arguments);
  LoggedLines().push_back(text);
  return false;
}

TEST_F(GLStateCacheTest, ErrorDrainReportsElevenAndLeavesTheRestQueued) {
  InitializeDesktop();
  ReportCapture reports;
  SetLogFilterHook(KeepLine);
  LoggedLines().clear();
  EXPECT_TRUE(CheckGLErrors(api, "draw", "file.cpp", 10));
  EXPECT_EQ(reports.Count(), 0u);
  // Thirteen queued errors exceed the drain's limit: eleven are reported and two stay in the
  // queue, as checked below. The first two entries differ so a known name, an unknown code and the
  // ordinary case can be told apart by position.
  std::vector<GLenum> errors(13, GL_INVALID_OPERATION);
  errors[0] = GL_INVALID_ENUM;
  errors[1] = 0x1234;
  table.QueueErrors(errors);
  // The context text is a value, never a format.
  EXPECT_FALSE(CheckGLErrors(api, "100% %s %n", "file.cpp", 10));
  // The hook comes off before the first ASSERT. A failing ASSERT returns from the test at once and
  // would otherwise leave the hook installed for later tests.
  SetLogFilterHook(nullptr);
  ASSERT_EQ(reports.Count(), 11u);
  EXPECT_NE(ReportCapture::Reports()[0].text.find("100% %s %n: OpenGL error GL_INVALID_ENUM"), std::string::npos);
  EXPECT_NE(ReportCapture::Reports()[1].text.find("unknown OpenGL error"), std::string::npos);
  EXPECT_NE(ReportCapture::Reports()[2].text.find("GL_INVALID_OPERATION"), std::string::npos);
  // The flags are masked before comparing, so further flags on the report do not matter.
  EXPECT_EQ(ReportCapture::Reports()[0].flags & kReportAssert, kReportAssert);
  EXPECT_EQ(table.PendingErrors(), 2u);
  // Besides the reports' own lines, one line says the drain stopped.
  std::vector<std::string> stopLines;
  // The lines of the reports pass through the same hook, hence the search for the stop line by its
  // text instead of a count of all lines.
  for (const std::string& line : LoggedLines()) {
    if (line.find("pending") != std::string::npos) stopLines.push_back(line);
  }
  ASSERT_EQ(stopLines.size(), 1u);
  EXPECT_NE(stopLines[0].find(" 10 "), std::string::npos);
  // Without an error query there is nothing to drain.
  api.glGetError = nullptr;
  // A missing query gives the same result as an empty queue, true, and the null context text is
  // accepted.
  EXPECT_TRUE(CheckGLErrors(api, nullptr, "file.cpp", 11));
}

TEST_F(GLStateCacheTest, ArrayRebindWrapperRestoresTheArrayBufferAfterEachIndexBind) {
  // Set before Initialize because the wrapper is put in front of glBindBuffer during set-up.
  glCapabilities.glRebindArrayBufferAfterIndexBind = 1;
  Initialize(kGLLevelCore45);
  // If the second run wrapped the wrapper, one index bind would be followed by two array binds,
  // and the exact list below would fail.
  Initialize(kGLLevelCore45);  // a second set-up keeps one wrapper
  table.ClearCalls();
  // No array buffer has been bound yet, so the restore after index buffer 6 binds 0. The array
  // bind of 5 is remembered and passes through once, and the restore after index buffer 7 then
  // binds 5.
  api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 6);
  api.glBindBuffer(GL_ARRAY_BUFFER, 5);
  api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 7);
  EXPECT_THAT(table.Calls(), ElementsAre(GLCall("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 6),
                                         GLCall("glBindBuffer", GL_ARRAY_BUFFER, 0),
                                         GLCall("glBindBuffer", GL_ARRAY_BUFFER, 5),
                                         GLCall("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 7),
                                         GLCall("glBindBuffer", GL_ARRAY_BUFFER, 5)));
}

TEST_F(GLStateCacheTest, DebugMarkerInsertsOnlyWithTheDebugExtension) {
  InitializeDesktop();
  ASSERT_NE(api.debugMarker, nullptr);
  api.debugMarker->Insert("frame");
  EXPECT_EQ(table.CountCalls("glDebugMessageInsert"), 0);
  // Switched on after the marker object exists: the marker looks at the flag at insert time, so no
  // new set-up is needed.
  glCapabilities.glHasKhrDebug = 1;
  api.debugMarker->Insert("frame");
  ASSERT_EQ(table.Calls().size(), 1u);
  const RecordedGLCall& call = table.Calls()[0];
  EXPECT_EQ(call.name, "glDebugMessageInsert");
  // The text is the last argument; the length before it says it ends at its terminator.
  const std::vector<double> leading(call.arguments.begin(), call.arguments.end() - 1);
  EXPECT_EQ(leading, (std::vector<double>{GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 0,
                                           GL_DEBUG_SEVERITY_NOTIFICATION, -1}));
}

TEST_F(GLStateCacheTest, ReleasedObjectsLeaveNoTablesAndInitializeAndResetRefuse) {
  InitializeDesktop();
  // Establishes that row 27 counts as an integer format while the tables exist, so the false
  // result after the release is due to the release.
  EXPECT_TRUE(IsIntegerFormatRow(27));
  api.ReleaseOwnedObjects();
  EXPECT_EQ(api.translation, nullptr);
  EXPECT_EQ(api.debugMarker, nullptr);
  EXPECT_FALSE(IsIntegerFormatRow(27));
  ReportCapture reports;
  int32_t level = kGLLevelCore45;
  EXPECT_FALSE(api.Initialize(&level));
  // Cleared after the refused Initialize, so the empty recording at the end speaks for the reset
  // and the framebuffer bind.
  table.ClearCalls();
  api.ResetState();
  api.BindFramebuffer(0, {3, kContext});
  // Three calls were made after the release but two reports are expected; none of the three may
  // crash on the released tables.
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_THAT(table.Calls(), IsEmpty());
}

}  // namespace
