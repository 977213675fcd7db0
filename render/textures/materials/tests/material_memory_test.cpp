// A material whose block cannot be made private, on the real heaps: the write is refused with a
// report, and neither the holder of the shared block nor the material's saved values see a change.
#include <gtest/gtest.h>

#include "objects/tests/memory/exhausted_heaps.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

class MaterialMemoryTest : public MaterialTest {};

TEST_F(MaterialMemoryTest, AWriteThatNeedsAPrivateBlockIsRefusedWhenNoneCanBeHad) {
  const int32_t x = Id("_X");
  Material* material = NewMaterial(MakeShader(MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, 2.0f); })));
  material->SetFloat(x, 3.0f);
  MaterialValueBlock* held = material->AcquireProperties();  // shared from here on
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(material->GetBlock(), held);
  int32_t errors = 0;
  {
    ExhaustedHeaps exhausted;
    material->SetFloat(x, 5.0f);
    material->EnableKeyword("REFUSED");
    material->SetTag("Kind", "Refused");
    errors = exhausted.GetErrorCount();
  }
  EXPECT_GE(errors, 1);
  EXPECT_EQ(material->GetBlock(), held) << "the shared block stays the material's";
  EXPECT_FLOAT_EQ(held->sheet.GetFloatAt(held->sheet.Find(kSheetFloat, x)), 3.0f) << "the holder sees no change";
  EXPECT_FLOAT_EQ(material->savedProperties.floats.at(x), 3.0f) << "the saved value is kept";
  EXPECT_TRUE(held->keywordMask == ShaderKeywordSet{});
  EXPECT_TRUE(material->GetKeywordString().Size() == 0);
  EXPECT_TRUE(held->tagOverrides.empty());

  material->SetFloat(x, 5.0f);  // with memory the write goes through, onto a private copy
  EXPECT_NE(material->GetBlock(), held);
  EXPECT_FLOAT_EQ(material->GetFloat(x), 5.0f);
  EXPECT_FLOAT_EQ(held->sheet.GetFloatAt(held->sheet.Find(kSheetFloat, x)), 3.0f);
  held->Release();
}

}  // namespace
