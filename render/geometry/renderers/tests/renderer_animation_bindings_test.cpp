// Renderer animation bindings: the property-path grammar and its ids, the material slot, animated
// shader values written into the renderer's own sheet and read back (falling back to its
// materials), the flag, and registration only with the animation module present.
#include "render/geometry/renderers/renderer_animation_bindings.h"

#include <gtest/gtest.h>

#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

class RendererBindingsTest : public RendererTest {};

TEST_F(RendererBindingsTest, PathsBindFloatsVectorAndColourComponentsAndRefuseTheRest) {
  const uint32_t hash = ComputeCrc32String("_Tint") & kBindingNameMask;
  struct Case {
    const char* path;
    bool wantsReference;
    bool accepted;
    uint32_t id;
  };
  const Case cases[] = {
      {"material._Tint", false, true, hash | kBindingFloatBit},
      {"material._Tint.x", false, true, hash},
      {"material._Tint.w", false, true, hash | (3u << kBindingComponentShift)},
      {"material._Tint.r", false, true, hash | kBindingColorBit},
      {"material._Tint.b", false, true, hash | (2u << kBindingComponentShift) | kBindingColorBit},
      {"material._Tint.q", false, false, 0},
      {"material._Tint.rg", false, false, 0},
      {"material._Tint.", false, false, 0},
      {"materials._Tint", false, false, 0},
      {"material._Tint", true, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(ResolveMaterialPropertyPath(c.path, c.wantsReference, &id), c.accepted) << c.path;
    if (c.accepted) {
      EXPECT_EQ(id, c.id) << c.path;
    }
  }
  // The material array: an index, only for object references, both brackets needed.
  int32_t index = -1;
  EXPECT_TRUE(ResolveMaterialArrayPath("materials[2]", true, &index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(ResolveMaterialArrayPath("materials[2]", false, &index));
  EXPECT_EQ(ParseArrayIndex("materials2]", kMaterialsArrayPrefix), -1);
  EXPECT_EQ(ParseArrayIndex("other[1]", kMaterialsArrayPrefix), -1);
  // Resolution puts the property's name id in place of the CRC, keeping the component bits.
  const int32_t name = ShaderPropertyName::IdFromString("_Tint");
  const uint32_t resolved = ResolveBindingProperty(hash | kBindingColorBit | (1u << kBindingComponentShift));
  EXPECT_EQ(resolved & kBindingNameMask, static_cast<uint32_t>(name) & kBindingNameMask);
  EXPECT_EQ(resolved & ~kBindingNameMask, kBindingColorBit | (1u << kBindingComponentShift));
}

TEST_F(RendererBindingsTest, AnimatedValuesGoToTheRenderersSheetAndFallBackToItsMaterials) {
  const int32_t gloss = Id("_Gloss");
  const int32_t tint = Id("_Tint");
  Shader* shader = MakeShader(MakeData([&](ShaderValueSheet& sheet) {
    sheet.SetFloat(gloss, 0.25f);
    sheet.SetVector(tint, ShaderVector{0.1f, 0.2f, 0.3f, 0.4f});
  }));
  Material* material = NewMaterial(shader);
  ASSERT_NE(material, nullptr);
  TestRenderer* renderer = NewRenderer();
  renderer->SetMaterialCount(1);
  renderer->SetMaterialAt(material->GetObjectId(), 0);
  const uint32_t glossId = kBindingFloatBit | static_cast<uint32_t>(gloss);
  const uint32_t tintZ = (2u << kBindingComponentShift) | static_cast<uint32_t>(tint);
  // Nothing of its own yet: the material's values.
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, glossId), 0.25f);
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, tintZ), 0.3f);
  // Animated: into the renderer's own sheet, the material untouched.
  SetAnimatedShaderProperty(*renderer, glossId, 0.75f);
  SetAnimatedShaderProperty(*renderer, tintZ, 0.9f);
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, glossId), 0.75f);
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, tintZ), 0.9f);
  // The other components of a vector made here start from the default vector.
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, static_cast<uint32_t>(tint)), 0.0f);
  EXPECT_FLOAT_EQ(material->GetFloat(gloss), 0.25f);
  // Both top bits set name nothing: nothing is written.
  SetAnimatedShaderProperty(*renderer, kBindingFloatBit | kBindingColorBit | static_cast<uint32_t>(gloss), 5.0f);
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, glossId), 0.75f);
  // An unknown property with no material holding it reads 0.
  EXPECT_FLOAT_EQ(GetAnimatedShaderProperty(*renderer, kBindingFloatBit | static_cast<uint32_t>(Id("_None"))), 0.0f);
}

TEST_F(RendererBindingsTest, TheHandlersRegisterOnlyWithTheAnimationModule) {
  CreateRendererAnimationBindings();
  EXPECT_EQ(GetRendererAnimationBinding(kRendererFlagBindingKind), nullptr);
  int module = 0;
  SetAnimationModuleInterface(reinterpret_cast<AnimationModuleInterface*>(&module));
  CreateRendererAnimationBindings();
  const ClassId rendererClass = Renderer::typeInfo.classId;
  AnimationBindingHandler* flag = FindAnimationPropertyBinding(rendererClass, kRendererFlagBindingKind);
  ASSERT_NE(flag, nullptr);
  ASSERT_NE(FindAnimationPropertyBinding(rendererClass, kRendererMaterialBindingKind), nullptr);
  AnimationBindingHandler* properties = FindAnimationPropertyBinding(rendererClass, kRendererShaderPropertyBindingKind);
  ASSERT_NE(properties, nullptr);

  TestRenderer* renderer = NewRenderer();
  AnimationBindingKey key{};
  ASSERT_TRUE(flag->ClaimAttribute(CoreString(kRendererFlagPropertyName), false, key));
  BoundAnimationProperty bound{};
  EXPECT_EQ(flag->FindBinding(renderer, key, bound), kValueTypeBool);
  flag->SetValue(bound, 1.0f);
  EXPECT_TRUE(renderer->GetReceivesShadows());
  EXPECT_FLOAT_EQ(flag->GetValue(bound), 1.0f);
  flag->SetValue(bound, 0.2f);
  EXPECT_FALSE(renderer->GetReceivesShadows());
  flag->SetValue(bound, -1.0f);
  EXPECT_TRUE(renderer->GetReceivesShadows());

  AnimationBindingKey colour{};
  ASSERT_TRUE(properties->ClaimAttribute(CoreString("material._Tint.r"), false, colour));
  EXPECT_FALSE(properties->ClaimAttribute(CoreString("material._Tint.q"), false, colour));

  DestroyRendererAnimationBindings();
  EXPECT_EQ(FindAnimationPropertyBinding(rendererClass, kRendererFlagBindingKind), nullptr);
  SetAnimationModuleInterface(nullptr);
}

}  // namespace
