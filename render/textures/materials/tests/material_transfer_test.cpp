// The stored form of a material: reproducible bytes, first-wins duplicates, what the named reader
// keeps and clears, and the same material from every reader kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/textures/materials/tests/material_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// The fields of a material up to the custom queue only: a named archive of an older writer.
struct ShortMaterial {
  CoreString name;
  GlobalObjectId shader = 0;
  CoreString keywords;
  // This value and the queue's 2500 are what the test looks for after reading, to show that both
  // fields arrived.
  uint32_t flagsWord = 9;
  int32_t queue = 2500;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The quoted names are what a named reader matches on, so they must be the material's stored
    // names whatever the members here are called; queue, for one, is written as customRenderQueue.
    archive.Transfer(name, "name");
    archive.Align();
    archive.TransferReference(shader, "shader", 0, "Ref<Shader>");
    archive.Transfer(keywords, "shaderKeywords");
    archive.Align();
    archive.Transfer(flagsWord, "flagsWord");
    archive.Transfer(queue, "customRenderQueue");
  }
};

class MaterialTransferTest : public MaterialTest {
 protected:
  Shader* PlainShader() { return MakeShader(MakeData(nullptr)); }
  static void Replace(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
    // Equal lengths keep every stored length and position after the text valid. A fatal assertion
    // returns from this helper only, so the calling test still runs on.
    ASSERT_EQ(from.size(), to.size());
    // Finds the first occurrence only; later ones stay as they are.
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end()) << from;
    std::copy(to.begin(), to.end(), at);
  }
};

TEST_F(MaterialTransferTest, EqualValuesSetInAnyOrderWriteEqualBytesSortedByNameText) {
  Shader* shader = PlainShader();
  auto fill = [&](Material* material, bool reversed) {
    const char* names[] = {"_b", "_Z", "_a"};
    for (int32_t i = 0; i < 3; ++i) {
      // Reversed, the indices run 2, 1, 0, so the names are inserted as _a, _Z, _b and not as _b,
      // _Z, _a.
      const char* name = names[reversed ? 2 - i : i];
      // The value is the code of the name's letter, 98 for b, 90 for Z and 97 for a, so a value
      // stored under the wrong name would show.
      material->savedProperties.floats[Id(name)] = static_cast<float>(name[1]);
      material->savedProperties.vectors[Id(name)] = {1, 2, 3, static_cast<float>(name[1])};
    }
    const char* tags[] = {"TagB", "TagA", "Tag"};
    for (int32_t i = 0; i < 3; ++i) material->SetTag(tags[reversed ? 2 - i : i], "Value");
  };
  Material* first = NewMaterial(shader);
  Material* second = NewMaterial(shader);
  fill(first, false);
  fill(second, true);
  StoredObject a, b;
  a.Store(*first, "Material");
  b.Store(*second, "Material");
  EXPECT_EQ(a.Bytes(), b.Bytes());
  const std::vector<uint8_t> bytes = a.Bytes();
  const std::string text(bytes.begin(), bytes.end());
  // Z is 0x5A and a is 0x61, so _Z comes first; an order that ignored case would put it last.
  EXPECT_LT(text.find("_Z"), text.find("_a")) << "unsigned byte order of the texts";
  EXPECT_LT(text.find("_a"), text.find("_b"));
  // The explicit length 4 keeps the zero byte in the search text, so this finds the key Tag itself
  // and not the beginning of TagA or TagB.
  EXPECT_LT(text.find(std::string("Tag\0", 4)), text.find("TagA")) << "the shorter key first";

  // Every reader kind gives the same material back.
  auto check = [&](Material* read, const char* kind) {
    EXPECT_EQ(read->savedProperties.floats, first->savedProperties.floats) << kind;
    EXPECT_EQ(read->savedProperties.vectors, first->savedProperties.vectors) << kind;
    EXPECT_EQ(read->shaderId, shader->GetObjectId()) << kind;
    EXPECT_STREQ(read->GetTag("TagA", false, "").CStr(), "Value") << kind;
  };
  Material* binary = Keep(Material::CreateRuntime());
  a.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(a.failed);
  check(binary, "binary");
  Material* named = Keep(Material::CreateRuntime());
  a.ReadNamed(*named, "Material");
  check(named, "named");
}

TEST_F(MaterialTransferTest, AStoredDuplicateNameKeepsItsFirstOccurrence) {
  Material* material = NewMaterial(PlainShader());
  material->savedProperties.floats[Id("_P")] = 1.0f;
  material->savedProperties.floats[Id("_Q")] = 2.0f;
  material->SetTag("KeyP", "first");
  material->SetTag("KeyQ", "second");
  StoredObject stored;
  stored.Store(*material, "Material");
  std::vector<uint8_t> bytes = stored.Bytes();
  // Names are stored in text order, so _P with 1 comes before _Q with 2. Renaming the second
  // leaves two entries called _P, and the 1 has to survive. The tag keys are treated the same way,
  // leaving "first" as the value to keep.
  Replace(bytes, "_Q", "_P");
  Replace(bytes, "KeyQ", "KeyP");
  stored.SetBytes(bytes);
  Material* read = Keep(Material::CreateRuntime());
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->savedProperties.floats.size(), 1u);
  EXPECT_FLOAT_EQ(read->savedProperties.floats.at(Id("_P")), 1.0f);
  EXPECT_STREQ(read->GetTag("KeyP", false, "").CStr(), "first");
  EXPECT_EQ(read->GetBlock()->tagOverrides.size(), 1u);
}

TEST_F(MaterialTransferTest, ANamedArchiveWithoutTagsClearsOverridesAndOneWithoutValuesKeepsThem) {
  Material* material = NewMaterial(PlainShader());
  material->SetTag("Kind", "Glass");
  material->savedProperties.floats[Id("_Kept")] = 4.0f;
  ShortMaterial older;
  older.name = "older";
  StoredObject stored;
  stored.Store(older, "Material");
  // Reads over a material that already holds a tag and a float. The archive has fields for
  // neither, yet the tag overrides are emptied and the saved float stays.
  stored.ReadNamed(*material, "Material");
  EXPECT_STREQ(material->GetName(), "older");
  EXPECT_EQ(material->flagsWord, 9u);
  EXPECT_EQ(material->customRenderQueue, 2500);
  EXPECT_TRUE(material->GetBlock()->tagOverrides.empty());
  EXPECT_FLOAT_EQ(material->savedProperties.floats.at(Id("_Kept")), 4.0f);

  // Overrides that an earlier read brought go the same way on a later read without the field.
  Material* tagged = NewMaterial(PlainShader());
  tagged->SetTag("Kind", "Metal");
  StoredObject withTags;
  withTags.Store(*tagged, "Material");
  // Puts an override back by reading, so the next read without the field has to remove one that
  // came from an archive and not from SetTag.
  withTags.ReadNamed(*material, "Material");
  EXPECT_STREQ(material->GetTag("Kind", false, "").CStr(), "Metal");
  stored.ReadNamed(*material, "Material");
  EXPECT_TRUE(material->GetBlock()->tagOverrides.empty());
  EXPECT_STREQ(material->GetTag("Kind", false, "none").CStr(), "none");
}

TEST_F(MaterialTransferTest, AWrittenMaterialListsEveryDeclaredPropertyUnlessBuiltSinceItsReset) {
  const int32_t x = Id("_X");
  Shader* shader = MakeShader(MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, 2.0f); }));
  Material* material = Keep(Material::CreateRuntime());
  material->shaderId = shader->GetObjectId();  // as read, before activation
  // Nothing has been built, so the default 2 is not saved yet; this is the state in which the
  // material is stored.
  ASSERT_TRUE(material->savedProperties.floats.empty());
  StoredObject stored;
  // Storing has to build the material first, which brings the declared _X with its default into
  // the saved values that are written.
  stored.Store(*material, "Material");
  Material* read = Keep(Material::CreateRuntime());
  stored.ReadBinary<BinaryReader>(*read);
  // The map is read directly because GetFloat could build the material and supply the 2 from the
  // shader, hiding a value missing from the bytes.
  EXPECT_FLOAT_EQ(read->savedProperties.floats.at(x), 2.0f);
}

}  // namespace
