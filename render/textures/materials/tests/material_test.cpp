// The material: its build order (defaults, missing saved entries, saved values), setters that touch
// only saved names, keywords, tag overrides, instances and the saved-values services beneath it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/report_capture.h"
#include "render/pipeline/shaders/saved_material_properties.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

// Follows values through cycles of build, write and rebuild to show which of them last. A built
// sheet holds what getters return and is discarded by ClearBuiltProperties, while savedProperties
// stays and is laid over the shader's defaults at the next build. Most tests therefore write a
// value, clear the sheet and read again, since a getter on a cleared material builds it anew.
// Others compare the block of a material with that of its copies and instances. The last test
// works on saved values alone and manages the property name registry itself.
class MaterialBuildTest : public MaterialTest {
 protected:
  // A shader declaring the float _X with the default given.
  Shader* ShaderWithX(float value, const char* name = "Test/X") {
    const int32_t x = Id("_X");
    return MakeShader(MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, value); }), name);
  }
};

TEST_F(MaterialBuildTest, SetterOnANameNeverSavedReachesOnlyTheSheetUntilOneBuildSavedIt) {
  Shader* shader = ShaderWithX(2.0f);
  // As a loaded material before its activation: a shader, nothing built, nothing saved.
  Material* material = Keep(Material::CreateRuntime());
  ASSERT_NE(material, nullptr);
  // Assigning the id directly, and not through SetShader, leaves the material unbuilt.
  material->shaderId = shader->GetObjectId();
  const int32_t x = Id("_X");
  // This call builds first, and the build saves the default 2. The name wasn't saved when the call
  // began, so 5 goes into the sheet and the saved map keeps 2.
  material->SetFloat(x, 5.0f);
  EXPECT_FLOAT_EQ(material->GetFloat(x), 5.0f) << "the sheet takes the value";
  EXPECT_FLOAT_EQ(material->savedProperties.floats.at(x), 2.0f) << "the build saved the default, not the value";
  material->ClearBuiltProperties();
  EXPECT_FLOAT_EQ(material->GetFloat(x), 2.0f) << "a rebuild brings the default back";

  // Now saved: the value survives rebuilds and a change to another shader that declares the name.
  material->SetFloat(x, 5.0f);
  material->ClearBuiltProperties();
  EXPECT_FLOAT_EQ(material->GetFloat(x), 5.0f);
  material->customRenderQueue = 3100;
  // The new shader's default is 7, but the saved 5 is laid over it. The queue set to 3100 just
  // before falls back to -1.
  material->SetShader(ShaderWithX(7.0f, "Test/OtherX"));
  EXPECT_FLOAT_EQ(material->GetFloat(x), 5.0f);
  EXPECT_EQ(material->customRenderQueue, -1) << "a shader change resets the custom queue";
}

TEST_F(MaterialBuildTest, SavedValuesOfUndeclaredNamesWaitForAShaderThatDeclaresThem) {
  Material* material = NewMaterial(ShaderWithX(2.0f));
  const int32_t y = Id("_Y");
  // Written to the saved map directly, because a setter would not save a name the shader doesn't
  // declare.
  material->savedProperties.floats[y] = 9.0f;
  // The sheet in use was built before _Y was saved; clearing it makes the next query build again
  // with the entry present.
  material->ClearBuiltProperties();
  EXPECT_FALSE(material->HasProperty(y)) << "not declared: kept, not applied";
  EXPECT_FLOAT_EQ(material->GetFloat(y), 0.0f);
  EXPECT_EQ(material->savedProperties.floats.count(y), 1u);
  const int32_t yId = y;
  // This shader declares _Y with default 1 and no longer declares _X. The waiting 9 wins over the
  // 1, and the entry for _X is not pruned.
  material->SetShader(MakeShader(MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(yId, 1.0f); })));
  EXPECT_FLOAT_EQ(material->GetFloat(y), 9.0f);
  EXPECT_EQ(material->savedProperties.floats.count(Id("_X")), 1u) << "the first shader's name stays saved";
}

TEST_F(MaterialBuildTest, MatricesArraysAndTexturesOfUnsavedNamesAreSheetOnly) {
  Material* material = NewMaterial(ShaderWithX(2.0f));
  // A scale by 2, so its first element can be told from the identity's 1.
  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  const int32_t m = Id("_M");
  material->SetMatrix(m, matrix);
  EXPECT_FLOAT_EQ(material->GetMatrix(m)[0], 2.0f);
  EXPECT_FLOAT_EQ(material->GetMatrix(Id("_Absent"))[0], 1.0f) << "absent matrices read as the identity";
  material->SetVector(Id("_V"), {1, 2, 3, 4});
  EXPECT_EQ(material->GetVector(Id("_V")), (ShaderVector{1, 2, 3, 4}));
  EXPECT_TRUE(material->savedProperties.vectors.empty());
  // Neither _M nor _V has a saved entry, so nothing can bring them back once the sheet is gone.
  material->ClearBuiltProperties();
  EXPECT_FALSE(material->HasProperty(m));
  EXPECT_FALSE(material->HasProperty(Id("_V")));
  // A texture that isn't there reads as scale 1, 1 and offset 0, 0, which leaves coordinates
  // unchanged.
  EXPECT_EQ(material->GetTextureScaleOffset(Id("_Nowhere")), (ShaderVector{1, 1, 0, 0}));
}

TEST_F(MaterialBuildTest, DeclaredTexturesAreSavedWithTheirScaleOffsetAndDerivedVectorsNeverAre) {
  const int32_t tex = Id("_MainTex");
  const int32_t colour = Id("_Tint");
  Shader* shader = MakeShader(MakeData([=](ShaderValueSheet& sheet) {
    sheet.CreateTextureProperty(tex, 2);
    sheet.SetTextureDerivedVector(tex, 2.0f, 3.0f, 0.5f, 0.25f);
    sheet.SetVector(colour, {0.5f, 0.5f, 0.5f, 1.0f}, kSheetSetColor);
  }));
  Material* material = NewMaterial(shader);
  ASSERT_EQ(material->savedProperties.textures.count(tex), 1u);
  // Scale 2, 3 and offset 0.5, 0.25 come from the derived vector in the sheet. They are stored in
  // the texture's entry, which is why that vector needs no entry of its own. Texture id 0 means
  // none is assigned.
  EXPECT_EQ(material->savedProperties.textures.at(tex), (SavedTextureValue{2.0f, 3.0f, 0.5f, 0.25f, 0}));
  ASSERT_EQ(material->savedProperties.vectors.size(), 1u) << "only the declared vector, no derived one";
  EXPECT_NEAR(material->savedProperties.vectors.at(colour).x, 0.5f, 1e-5f) << "saved as the user sees it";
  // A copy is used so that the material's own saved values can't be altered by the second pass.
  SavedMaterialProperties again = material->savedProperties;
  EXPECT_FALSE(again.AddMissingFromSheet(material->GetBlock()->sheet)) << "a second pass adds nothing";

  // Components count scale x, scale y, offset x, offset y from 0, so index 2 is offset x. After
  // the rebuild the four values read 2, 3, 0.75, 0.25.
  material->SetTextureScaleOffsetComponent(tex, 2, 0.75f);
  EXPECT_FLOAT_EQ(material->savedProperties.textures.at(tex).offsetX, 0.75f);
  material->ClearBuiltProperties();
  EXPECT_EQ(material->GetTextureScaleOffset(tex), (ShaderVector{2.0f, 3.0f, 0.75f, 0.25f}));
  EXPECT_EQ(material->GetTexture(tex), nullptr);
}

TEST_F(MaterialBuildTest, KeywordsKeepASortedStringAndAnEnabledKeywordChangesNothingTheSecondTime) {
  Material* material = NewMaterial(ShaderWithX(2.0f));
  material->EnableKeyword("B");
  material->EnableKeyword("A");
  EXPECT_STREQ(material->GetKeywordString().CStr(), "A B");
  // Clears the stale flag, so the checks below can tell whether a later keyword call sets it
  // again.
  material->UpdateStateKeys();
  ASSERT_EQ(material->GetBlock()->flags & MaterialValueBlock::kStateKeysStale, 0u);
  material->keywordString = "marker";  // a rebuild of the string would replace it
  material->EnableKeyword("A");
  EXPECT_EQ(material->GetBlock()->flags & MaterialValueBlock::kStateKeysStale, 0u);
  EXPECT_STREQ(material->GetKeywordString().CStr(), "marker");
  // A real change does both things the repeated call skipped: it rewrites the string, replacing
  // the marker, and marks the state keys stale.
  material->DisableKeyword("B");
  EXPECT_STREQ(material->GetKeywordString().CStr(), "A");
  EXPECT_NE(material->GetBlock()->flags & MaterialValueBlock::kStateKeysStale, 0u);

  material->SetKeywords({CoreString("Z"), CoreString("C")});
  EXPECT_STREQ(material->GetKeywordString().CStr(), "C Z");
  // Only the string changes here; the mask still holds C and Z. Completing the setup takes the
  // mask from the string, so A comes in and Z drops out.
  material->keywordString = "A B";
  material->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_TRUE(material->GetBlock()->keywordMask.Has(InternName256("A")));
  EXPECT_FALSE(material->GetBlock()->keywordMask.Has(InternName256("Z"))) << "activation parses the string";
}

TEST_F(MaterialBuildTest, TagOverridesWinOverTheShaderAndANegativeValueRemovesOnlyAnExistingOne) {
  ShaderData* data = MakeData(nullptr);
  // The tag sits on the sub-shader, where GetTag looks once the material has no override of that
  // name.
  data->subShaders[0]->tags[NameToIdMap::Lookup("Kind")] = NameToIdMap::Lookup("Opaque");
  Material* material = NewMaterial(MakeShader(data));
  EXPECT_STREQ(material->GetTag("Kind", false, "none").CStr(), "Opaque");
  EXPECT_STREQ(material->GetTag("Missing", false, "none").CStr(), "none");
  material->SetTag("Kind", "Glass");
  EXPECT_STREQ(material->GetTag("Kind", true, "none").CStr(), "Glass");
  // There is no override named Other, so the negative value must neither add an entry nor disturb
  // Kind; the count stays 1.
  material->SetTagOverride(NameToIdMap::Lookup("Other"), -1);
  EXPECT_EQ(material->GetBlock()->tagOverrides.size(), 1u);
  material->SetTag("Kind", "");
  EXPECT_STREQ(material->GetTag("Kind", false, "none").CStr(), "Opaque");
  EXPECT_TRUE(material->GetBlock()->tagOverrides.empty());
}

TEST_F(MaterialBuildTest, PassQueriesReportBadIndicesAndNamesMatchExactly) {
  ShaderPass* first = MakePass();
  first->name = "Base";
  ShaderPass* second = MakePass();
  // Base is a prefix of BaseAdd, so a lookup comparing only the shorter length would return pass 0
  // for BaseAdd. The query for Bas tries the same from the other side.
  second->name = "BaseAdd";
  Material* material = NewMaterial(MakeShader(MakeData(nullptr, {first, second})));
  EXPECT_EQ(material->GetPassCount(), 2);
  EXPECT_EQ(material->FindPass("BaseAdd"), 1);
  EXPECT_EQ(material->FindPass("Bas"), -1);
  EXPECT_STREQ(material->GetPassName(0).CStr(), "Base");
  ReportCapture capture;
  // With two passes the valid indices are 0 and 1, so 2 is the first one out of range.
  EXPECT_STREQ(material->GetPassName(2).CStr(), "");
  EXPECT_EQ(capture.Count(), 1u);

  Material* bare = Keep(Material::CreateRuntime());
  EXPECT_EQ(bare->FindPass("Base"), -1) << "no shader and no default shader";
  EXPECT_EQ(bare->GetFloat(Id("_X")), 0.0f);
  // The two queries on the material without a shader add one report between them to the one
  // already counted.
  EXPECT_EQ(capture.Count(), 2u);
}

TEST_F(MaterialBuildTest, CopiesShareTheBlockUntilOneWritesAndInstancesAreMadeOncePerOwner) {
  Material* source = NewMaterial(ShaderWithX(2.0f));
  source->SetFloat(Id("_X"), 4.0f);
  source->EnableKeyword("K");
  Material* copy = Keep(Material::CreateCopy(*source));
  EXPECT_FLOAT_EQ(copy->GetFloat(Id("_X")), 4.0f);
  EXPECT_STREQ(copy->GetKeywordString().CStr(), "K");

  // Holding a reference makes the block shared, which forces the next write onto a private copy.
  // The held block keeps 4 while the source moves on to 6.
  MaterialValueBlock* held = source->AcquireProperties();
  source->SetFloat(Id("_X"), 6.0f);
  EXPECT_NE(source->GetBlock(), held) << "a writer makes the shared block private";
  EXPECT_FLOAT_EQ(held->sheet.GetFloatAt(held->sheet.Find(kSheetFloat, Id("_X"))), 4.0f);
  // Balances AcquireProperties; held must not be read after this.
  held->Release();

  Object* owner = Keep(Material::CreateRuntime());
  Material* instance = Keep(Material::GetInstance(source, owner, true));
  ASSERT_NE(instance, source);
  EXPECT_EQ(instance->ownerId, owner->GetObjectId());
  EXPECT_EQ(std::string(instance->GetName()), std::string(source->GetName()) + kMaterialInstanceSuffix);
  EXPECT_FLOAT_EQ(instance->GetFloat(Id("_X")), 6.0f);
  // The instance's block names the instance as its builder, not the source it was made from.
  EXPECT_EQ(instance->GetBlock()->builderId, instance->GetObjectId());
  // A material that already belongs to this owner is returned as it is, so repeated calls don't
  // pile up instances.
  EXPECT_EQ(Material::GetInstance(instance, owner, true), instance);
}

// A material class that makes its instances itself, as a generated material does.
class SelfCloningMaterial : public Material {
 public:
  SelfCloningMaterial() : Material(kMemoryTagMaterial, 0) {}
  // Mutable because CreateInstanceObject is const and still has to record its calls.
  mutable int32_t clones = 0;
  mutable Material* made = nullptr;

 protected:
  // Returns a bare material. Name, shader, owner and values are left to GetInstance, and the test
  // below checks that it fills them in.
  Material* CreateInstanceObject() const override {
    ++clones;
    made = Material::CreateRuntime();
    return made;
  }
};

TEST_F(MaterialBuildTest, AClassThatMakesItsOwnInstancesGetsThemFilledLikeAnyOther) {
  Material* source = NewMaterial(ShaderWithX(2.0f));
  source->SetFloat(Id("_X"), 7.0f);
  SelfCloningMaterial cloning;
  cloning.SetName("Generated");
  cloning.shaderId = source->shaderId;
  // The 7 reaches the instance through these saved values, since the shader's own default is 2.
  cloning.savedProperties = source->savedProperties;
  Object* owner = Keep(Material::CreateRuntime());
  Material* instance = Keep(Material::GetInstance(&cloning, owner, true));
  EXPECT_EQ(cloning.clones, 1);
  ASSERT_EQ(instance, cloning.made);
  EXPECT_STREQ(instance->GetName(), (std::string("Generated") + kMaterialInstanceSuffix).c_str());
  EXPECT_EQ(instance->shaderId, source->shaderId);
  EXPECT_EQ(instance->ownerId, owner->GetObjectId());
  EXPECT_FLOAT_EQ(instance->GetFloat(Id("_X")), 7.0f);
  // This material lives on the stack and is not in objects_, so TearDown won't destroy it; its
  // block is given back here, while the object system still runs.
  cloning.ReleasePropertyBlock();
}

TEST(SavedMaterialProperties, NamesAreWrittenInTheOrderOfTheirTextsAndMergingKeepsExistingEntries) {
  // There is no fixture here to set up the registry, so the test starts it before the first name
  // lookup and releases it after the last.
  ShaderPropertyName::InitializeRegistry();
  SavedMaterialProperties saved;
  // Registered in an order unlike the alphabet, so that ids and texts disagree.
  for (const char* name : {"_b", "_C", "_a", "_\xC3\xA9"}) saved.floats[ShaderPropertyName::IdFromString(name)] = 1.0f;
  std::vector<std::string> names;
  for (const auto& [id, value] : saved.SortFloatsByName()) names.push_back(ShaderPropertyName{id}.ToString());
  // The order is that of unsigned bytes: C is 0x43, a is 0x61, b is 0x62 and the accented letter
  // starts with 0xC3. Compared as signed chars, the last would come first.
  EXPECT_EQ(names, (std::vector<std::string>{"_C", "_a", "_b", "_\xC3\xA9"}));

  SavedMaterialProperties other;
  other.floats[ShaderPropertyName::IdFromString("_a")] = 7.0f;
  other.floats[ShaderPropertyName::IdFromString("_new")] = 3.0f;
  // _a is in both sets and keeps its 1 over the incoming 7; _new is only in the other set and is
  // added with its 3.
  saved.MergeMissing(other);
  EXPECT_FLOAT_EQ(saved.floats.at(ShaderPropertyName::IdFromString("_a")), 1.0f);
  EXPECT_FLOAT_EQ(saved.floats.at(ShaderPropertyName::IdFromString("_new")), 3.0f);
  ShaderPropertyName::ReleaseRegistry();
}

}  // namespace
