// Full-screen blits through a material on the recording device: every pass or one checked pass, a
// flipped source, the per-eye halves of a side-by-side target, the keyword scope, the copy blit's
// built-in material (looked up again while missing); and the image-effect chain: the order of its
// effects by component, removal, a run through the pooled targets and the plain copy of an empty
// final stage.
#include <cstring>
#include <string>
#include <vector>

#include "files/builtin_resource_registry.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

// Draws full-screen blits and runs effect chains on the recording device, then reads the outcome
// back from the calls it kept: one immediate begin is one quad, and the coordinate calls after it
// are its corners. Materials made by the fixture are collected in a list that TearDown destroys,
// while targets belong to the pool and are released by the test that took them. The copy blit's
// material and the built-in resource registry are global, so both are dropped at the end of a test
// and do not reach the next one.
class MaterialBlitTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    RenderLoopTest::SetUp();
    ForgetBuiltinBlitMaterials();
    SetPoolCameraPixelSize(&Camera64);
  }
  // Sizes the targets that the chain takes from the pool. NewTarget passes its own size and does
  // not depend on this.
  static bool Camera64(int32_t* width, int32_t* height) {
    *width = *height = 64;
    return true;
  }
  void TearDown() override {
    // The copy materials made by the blits live until shutdown: a test ends them itself.
    auto* registry = static_cast<BuiltinResourceRegistry*>(GetGlobalSlot(kBuiltinResourceRegistrySlot));
    // The getter is called only with a registry in place; without one it would look for the copy
    // shader again and report that it cannot be found.
    if (registry != nullptr) {
      if (Material* made = GetBuiltinBlitMaterialA()) objects.push_back(made);
      objects.push_back(registry);
    }
    // The cached material is forgotten before the loop destroys it, so no later blit can pick up a
    // dead pointer.
    ForgetBuiltinBlitMaterials();
    for (Object* object : objects) DestroyObjectNow(object);
    // The registry was destroyed in the loop above, so its slot must not keep pointing at it.
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    chain.ReleaseTargets();
    chain.firstList.FreeStorage();
    chain.secondList.FreeStorage();
    SetPoolCameraPixelSize(nullptr);
    RenderLoopTest::TearDown();
  }
  Material* NewMaterial(int32_t passCount, const char* name = "BlitTestMaterial") {
    // The vector holds passCount copies of the same light mode, one per pass, so a blit of every
    // pass draws exactly passCount quads.
    Material* material = Material::CreateForShader(MakeShader(std::vector<int32_t>(passCount, kLightModeAlways)));
    material->SetName(name);
    objects.push_back(material);
    return material;
  }
  RenderTarget* NewTarget(int32_t size) {
    return GetRenderTargetPool().Acquire(size, size, 0, kRenderTargetFormatDeviceDefault, 0, 0, nullptr, 1);
  }
  size_t Quads() const { return device->Count(kRenderDeviceOperationImmediateBegin); }
  // The v coordinate given with the first corner of every quad.
  std::vector<double> FirstCornerV() const {
    std::vector<double> out;
    // Set by a quad's begin and cleared by the first coordinate call after it, which skips the
    // other three corners. In that call numbers[0] is u and numbers[1] is v.
    bool pending = false;
    for (const RecordedCall& call : device->calls) {
      if (call.operation == kRenderDeviceOperationImmediateBegin) pending = true;
      if (pending && call.operation == kRenderDeviceOperationImmediateTexCoord) {
        out.push_back(call.numbers[1]);
        pending = false;
      }
    }
    return out;
  }
  ShaderRenderState& State() { return *GetGlobalShaderRenderState(); }

  ImageEffectChain chain;
  std::vector<Object*> objects;
};

TEST_F(MaterialBlitTest, PassMinusOneDrawsEveryPassAndAPassOutsideTheShaderDrawsNothing) {
  Material* material = NewMaterial(3);
  RenderTarget* destination = NewTarget(32);
  ASSERT_TRUE(BlitWithMaterial(State(), nullptr, destination, *material, -1, 0, -1, kBlitDefaultScale,
                               kBlitDefaultOffset));
  EXPECT_EQ(Quads(), 3u);
  // The recording is emptied between blits so that Quads counts one blit at a time.
  device->calls.clear();
  ASSERT_TRUE(BlitWithMaterial(State(), nullptr, destination, *material, 1, 0, -1, kBlitDefaultScale,
                               kBlitDefaultOffset));
  EXPECT_EQ(Quads(), 1u);
  device->calls.clear();
  // The shader's passes are 0 to 2, so 3 is the first index outside it. The capture starts only
  // here, which makes the single report belong to this blit.
  ReportCapture reports;
  EXPECT_FALSE(BlitWithMaterial(State(), nullptr, destination, *material, 3, 0, -1, kBlitDefaultScale,
                                kBlitDefaultOffset));
  EXPECT_EQ(Quads(), 0u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("pass 3"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("BlitTestMaterial"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("3 passes"), std::string::npos) << reports.Last();
  GetRenderTargetPool().Release(destination);
}

TEST_F(MaterialBlitTest, ASourceWithNegativeTexelHeightIsDrawnFlipped) {
  Material* material = NewMaterial(1);
  RenderTarget* source = NewTarget(16);
  RenderTarget* destination = NewTarget(16);
  // Both blits stay in the recording with one quad each, so the result lists the upright value
  // first and the flipped one second.
  for (const bool upright : {true, false}) {
    source->SetTexelHeightPositive(upright);
    BlitWithMaterial(State(), source, destination, *material, -1, kBlitSetMainTexture, -1, kBlitDefaultScale,
                     kBlitDefaultOffset);
  }
  // The first corner (the bottom left) samples v 0 upright and v 1 flipped.
  EXPECT_EQ(FirstCornerV(), (std::vector<double>{0.0, 1.0}));
  GetRenderTargetPool().Release(source);
  GetRenderTargetPool().Release(destination);
}

TEST_F(MaterialBlitTest, OnASideBySideTargetEachEyeSamplesItsHalfOfTheMainTexture) {
  const int32_t mainTexture = ShaderPropertyName::IdFromString("_MainTex");
  // The scope is filled by hand and not through Begin, so the device's stereo mode has to be set
  // to match here and put back to 0 at the end.
  StereoBlitScope scope{};
  scope.stereo = 1;
  scope.device = device;
  device->stereoMode = 1;
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  RenderTarget* source = NewTarget(16);
  const SheetTextureSource described = DescribeTextureForSheet(*source);
  // Stored with scale 1 and offset 0, so the values checked below can only come from SetupBlitEye.
  sheet.SetTextureWithScaleOffset(mainTexture, &described, 1.0f, 1.0f, 0.0f, 0.0f);
  const Float2 scale{0.8f, 0.6f};
  const Float2 offset{0.1f, 0.2f};
  for (int32_t eye = 0; eye < 2; ++eye) {
    // Each eye is worked out from the same scale and offset, not from what the eye before it left
    // in the sheet; otherwise the width would be halved twice. With kBlitHalf at 0.5, eye 0 gets
    // scale (0.4, 0.6) and offset (0.1, 0.2), and eye 1 the same scale with offset (0.6, 0.2).
    SetupBlitEye(scope, eye, nullptr, sheet, true, scale, offset);
    const int32_t index = sheet.Find(kSheetTexture, mainTexture);
    ASSERT_GE(index, 0);
    ShaderTextureValue value;
    std::memcpy(&value, sheet.ValueAt(index), sizeof value);
    // The texture's value does not hold the scale and offset itself: derived[0] is their position
    // counted from the start of category 1.
    const ShaderVector so = sheet.GetVectorAt(sheet.CategoryBegin(1) + value.derived[0]);
    EXPECT_FLOAT_EQ(so.x, scale.x * kBlitHalf);
    EXPECT_FLOAT_EQ(so.y, scale.y);
    EXPECT_FLOAT_EQ(so.z, static_cast<float>(eye) * kBlitHalf + offset.x);
    EXPECT_FLOAT_EQ(so.w, offset.y);
  }
  // The device's active eye follows: left, then right.
  const std::vector<RecordedCall> eyes = device->Only(kRenderDeviceOperationSetStereoEyeMask);
  ASSERT_EQ(eyes.size(), 2u);
  // The eye is sent as a mask, 1 shifted left by the eye: 1 for eye 0 and 2 for eye 1.
  EXPECT_EQ(eyes[0].numbers[0], 1.0);
  EXPECT_EQ(eyes[1].numbers[0], 2.0);
  device->stereoMode = 0;
  sheet.DestroyStorage();
  GetRenderTargetPool().Release(source);
}

TEST_F(MaterialBlitTest, TheKeywordScopeAddsTheMaterialsWordsForOneDrawOnly) {
  ShaderRenderState& state = State();
  state.keywords.ClearAll();
  // Set before Begin, so that an End which cleared everything could be told from one which goes
  // back to the earlier set.
  state.keywords.Set(3);
  // Keyword k is bit k % 32 of word k / 32, so 36 is bit 4 of word 1.
  uint32_t words[8] = {};
  words[1] = 1u << 4;  // keyword 36
  ShaderKeywordScope scope{};
  scope.Begin(words, &state);
  EXPECT_TRUE(state.keywords.Has(3));
  EXPECT_TRUE(state.keywords.Has(36));
  scope.End();
  EXPECT_TRUE(state.keywords.Has(3));
  EXPECT_FALSE(state.keywords.Has(36));
}

TEST_F(MaterialBlitTest, TheCopyMaterialIsLookedUpAgainWhileItsShaderIsMissing) {
  RenderTarget* source = NewTarget(16);
  RenderTarget* destination = NewTarget(16);
  {
    ReportCapture reports;
    // The slot holds no registry yet, so the shader cannot be found and nothing is drawn. The
    // failure is not remembered, which is what lets the same call work further down.
    BlitTexture(State(), source, destination);
    EXPECT_EQ(Quads(), 0u);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.Last().find(kBlitCopyShaderName), std::string::npos);
  }
  auto* registry = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(registry, nullptr);
  // From here TearDown finds the registry through the slot and destroys it. Adding it to objects
  // as well would destroy it twice.
  SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
  Shader* copy = MakeShader({kLightModeAlways, kLightModeAlways});
  ASSERT_TRUE(registry->Add(kBlitCopyShaderName, copy->GetObjectId()));
  BlitTexture(State(), source, destination);
  // Both passes of the copy shader, once.
  EXPECT_EQ(Quads(), 2u);
  Material* first = GetBuiltinBlitMaterialA();
  // Once the shader has been found the material is kept, so a second request gives the same
  // object.
  EXPECT_EQ(GetBuiltinBlitMaterialA(), first);
  EXPECT_EQ(first->GetShader(), copy);
  GetRenderTargetPool().Release(source);
  GetRenderTargetPool().Release(destination);
}

TEST_F(MaterialBlitTest, AMultiTapQuadCarriesEveryTapShiftedInTexelsOfTheSource) {
  Material* material = NewMaterial(2);
  RenderTarget* source = NewTarget(16);
  RenderTarget* destination = NewTarget(16);
  const Float2 taps[2] = {{0.0f, 0.0f}, {2.0f, -1.0f}};
  BlitMultiTap(State(), source, destination, *material, 2, taps, -1);
  EXPECT_EQ(Quads(), 2u);
  // Per vertex: unit 0 the corner, unit 1 the corner shifted by (2, -1) texels of 1/16.
  std::vector<RecordedCall> units = device->Only(kRenderDeviceOperationImmediateTexCoordUnit);
  // Two passes, four vertices and two taps make 16 calls. The loop below compares the first eight,
  // which belong to the first pass.
  ASSERT_EQ(units.size(), 2u * 4u * 2u);
  const double corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (size_t vertex = 0; vertex < 4; ++vertex) {
    const RecordedCall& plain = units[vertex * 2];
    const RecordedCall& shifted = units[vertex * 2 + 1];
    EXPECT_EQ(plain.numbers[0], 0.0);
    EXPECT_DOUBLE_EQ(plain.numbers[1], corners[vertex][0]);
    EXPECT_DOUBLE_EQ(plain.numbers[2], corners[vertex][1]);
    EXPECT_EQ(shifted.numbers[0], 1.0);
    // A tap is measured in texels of the 16 x 16 source, so (2, -1) is (0.125, -0.0625). Corner
    // (1, 1) becomes (1.125, 0.9375): the result is not clamped to 0 to 1.
    EXPECT_NEAR(shifted.numbers[1], corners[vertex][0] + 2.0 / 16.0, 1e-6);
    EXPECT_NEAR(shifted.numbers[2], corners[vertex][1] - 1.0 / 16.0, 1e-6);
  }
  GetRenderTargetPool().Release(source);
  GetRenderTargetPool().Release(destination);
}

// ---- The chain ---------------------------------------------------------------------------------

std::vector<std::string>& Calls() {
  // The callbacks are plain functions without access to the fixture, so they share this log. It
  // outlives a test and has to be cleared before each run that is read.
  static std::vector<std::string> calls;
  return calls;
}
// The entry is A, the component's id modulo 1000, then a letter or a dash for each target: id 1042
// with both targets logs A42sd. The component must not be null.
void EffectA(Object* component, RenderTarget* source, RenderTarget* destination) {
  Calls().push_back("A" + std::to_string(component->GetObjectId() % 1000) + (source != nullptr ? "s" : "-") +
                    (destination != nullptr ? "d" : "-"));
}
// Reads none of its arguments, so it can also be listed with a null component.
void EffectB(Object*, RenderTarget*, RenderTarget*) { Calls().push_back("B"); }

TEST_F(MaterialBlitTest, EffectsRunInTheOrderOfTheirComponentsAndTiesKeepTheOrderOfAddition) {
  Entity* entity = CreateEntityWithComponents("effects", "TransformComponent", "Camera", nullptr);
  ASSERT_NE(entity, nullptr);
  Component* transform = entity->GetComponentAt(0);
  Component* camera = entity->GetComponentAt(1);
  ASSERT_EQ(entity->FindComponentIndex(camera), 1);
  // The later component first, then the earlier one twice (A then B).
  chain.AddEffect({camera, &EffectA, 0, 1});
  chain.AddEffect({transform, &EffectA, 0, 1});
  chain.AddEffect({transform, &EffectB, 0, 1});
  // Entries are ordered by the component's index in its entity, 0 for the transform and 1 for the
  // camera, so the camera's effect, added first, ends up last.
  ASSERT_EQ(chain.firstList.size, 3u);
  EXPECT_EQ(chain.firstList[0].component, transform);
  EXPECT_EQ(chain.firstList[0].callback, &EffectA);
  EXPECT_EQ(chain.firstList[1].callback, &EffectB);
  EXPECT_EQ(chain.firstList[2].component, camera);
  // Adding again moves the entry behind its equals; removal takes it from both lists.
  chain.AddEffect({transform, &EffectA, 0, 1});
  // The list now reads B, A, then the camera's A. The old entry was moved and not doubled, since a
  // single removal leaves two.
  EXPECT_EQ(chain.firstList[1].callback, &EffectA);
  // Its last field differs from the one handed to RemoveEffect, so the match rests on the
  // component and the callback.
  chain.secondList.PushBack({transform, &EffectA, 0, 0});
  chain.RemoveEffect({transform, &EffectA, 0, 1});
  EXPECT_EQ(chain.firstList.size, 2u);
  EXPECT_EQ(chain.secondList.size, 0u);

  // A run: every effect reads a target and writes the next; the last one writes the destination.
  chain.Prepare(false, false, 1);
  ASSERT_NE(chain.firstTarget, nullptr);
  Calls().clear();
  RenderTarget* destination = NewTarget(32);
  EXPECT_TRUE(chain.Run(State(), destination, false, true, false, true));
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0], "B");
  // Only the ending is compared, because the digits before it depend on the object's id.
  EXPECT_EQ(Calls()[1].substr(Calls()[1].size() - 2), "sd");
  EXPECT_EQ(chain.entryTarget, destination);
  GetRenderTargetPool().Release(destination);
  // The chain may still list effects that point at this entity's components, so it must not be run
  // after this.
  DestroyEntityHierarchy(entity);
}

TEST_F(MaterialBlitTest, AnEmptyFinalStageCopiesOnceAndNothingRunsWithoutRenderTextures) {
  auto* registry = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
  ASSERT_TRUE(registry->Add(kBlitCopyShaderName, MakeShader({kLightModeAlways})->GetObjectId()));
  RenderTarget* destination = NewTarget(32);
  // Both lists are empty, so the acquisition has to be forced for the final stage to have a target
  // to copy from.
  chain.Prepare(true, false, 1);
  EXPECT_TRUE(chain.Run(State(), destination, true, false, false, true));
  EXPECT_EQ(Quads(), 1u);
  // The final stage gives both targets back.
  EXPECT_EQ(chain.firstTarget, nullptr);

  device->calls.clear();
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  std::memset(caps->renderTextureFormatSupported, 0, sizeof caps->renderTextureFormatSupported);
  // Gives the run an effect it could call, so an empty log shows that it stopped before reaching
  // the list.
  chain.firstList.PushBack({nullptr, &EffectB, 0, 1});
  Calls().clear();
  EXPECT_FALSE(chain.Run(State(), destination, true, true, false, true));
  EXPECT_FALSE(chain.Run(State(), destination, true, false, false, true));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Quads(), 0u);
  // The checks since the table was cleared are all EXPECT, so this line is reached even when one
  // fails and the global table is always restored.
  std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
  GetRenderTargetPool().Release(destination);
}

}  // namespace
