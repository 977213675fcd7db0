/*
 * Packs small textures into an atlas and checks its size, format and bytes, along with the
 * rectangle each input receives. Every texture is filled with one byte value, so a copied area can
 * be recognised in the atlas by that value and an untouched one by its zeros. Later tests go below
 * PackTextures, placing rectangles straight into an AtlasTree and checking the number ranges of
 * the format classes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/textures/atlas/texture_atlas.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

class TextureAtlasTest : public TextureTest {
 protected:
  // Fills the raw pixel store, so for a compressed format the value is repeated through the block
  // bytes and is not a colour. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function
  // that returns a value.
  Texture2D* Make(int32_t w, int32_t h, int32_t format, bool mips, uint8_t fill) {
    Texture2D* t = NewTexture2D();
    EXPECT_TRUE(t->InitTexture(w, h, format, mips ? kTextureCreateMipChain : 0, 1, -1, nullptr));
    std::memset(t->imageData->pixels.data, fill, t->imageData->GetPixelByteCount());
    return t;
  }
};

void ExpectRect(const FloatRect& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.width, w);
  EXPECT_FLOAT_EQ(r.height, h);
}

}  // namespace

// Each side is rounded up by itself, 100 to 128 and 60 to 64, so the atlas need not be square. The
// rectangle is given as fractions of the atlas, not in texels.
TEST_F(TextureAtlasTest, OneTextureGetsTheSmallestPowerOfTwoAtlas) {
  Texture2D* texture = Make(100, 60, kPixelFormatARGB32, false, 0x7F);
  Texture2D* atlas = NewTexture2D();
  FloatRect rect;
  ASSERT_TRUE(PackTextures(*atlas, &texture, 1, 0, 2048, &rect, false, false));
  EXPECT_EQ(atlas->GetDataWidth(), 128);
  EXPECT_EQ(atlas->GetDataHeight(), 64);
  EXPECT_EQ(atlas->GetFormat(), kPixelFormatARGB32);
  ExpectRect(rect, 0, 0, 100.0f / 128, 60.0f / 64);
  ImageView view;
  ASSERT_TRUE(atlas->imageData->GetImage(view, 0, 0));
  EXPECT_EQ(view.Row(59)[99 * 4], 0x7F);  // the texture's last texel
  EXPECT_EQ(view.Row(10)[100 * 4], 0);    // beside it, zeroed
  EXPECT_EQ(view.Row(60)[0], 0);
}

// Results follow the input order and null keeps its slot: rects[1] is empty, rects[2] belongs to
// b, and rects[3] repeats rects[0] because both are a.
TEST_F(TextureAtlasTest, DuplicatesShareAPlacementAndNullGetsNothing) {
  Texture2D* a = Make(32, 32, kPixelFormatARGB32, false, 1);
  Texture2D* b = Make(16, 16, kPixelFormatARGB32, false, 2);
  Texture2D* inputs[4] = {a, nullptr, b, a};
  FloatRect rects[4];
  Texture2D* atlas = NewTexture2D();
  ASSERT_TRUE(PackTextures(*atlas, inputs, 4, 0, 2048, rects, true, true));
  ExpectRect(rects[1], 0, 0, 0, 0);
  EXPECT_EQ(std::memcmp(&rects[0], &rects[3], sizeof(FloatRect)), 0);
  EXPECT_GT(rects[2].width, 0);
  EXPECT_TRUE(atlas->noLongerReadable);  // applied and made unreadable
  EXPECT_FALSE(atlas->readable);
}

TEST_F(TextureAtlasTest, CompressedInputsKeepTheirBlocks) {
  // DXT1 alone: a DXT1 atlas with the blocks copied as they are.
  Texture2D* dxt1 = Make(8, 8, kPixelFormatDXT1, false, 0x11);
  // The same atlas is packed twice in this test; the second call replaces the format, size and
  // pixels of the first.
  Texture2D* atlas = NewTexture2D();
  FloatRect rects[2];
  ASSERT_TRUE(PackTextures(*atlas, &dxt1, 1, 0, 2048, rects, false, false));
  EXPECT_EQ(atlas->GetFormat(), kPixelFormatDXT1);
  EXPECT_EQ(atlas->imageData->pixels.data[0], 0x11);

  // With a DXT5 input the atlas is DXT5 and the DXT1 blocks get an opaque alpha block in front.
  Texture2D* dxt5 = Make(16, 16, kPixelFormatDXT5, false, 0x55);
  Texture2D* both[2] = {dxt5, dxt1};
  ASSERT_TRUE(PackTextures(*atlas, both, 2, 0, 2048, rects, false, false));
  EXPECT_EQ(atlas->GetFormat(), kPixelFormatDXT5);
  const int32_t w = atlas->GetDataWidth();
  // Turns the rectangle back into block coordinates: fraction times atlas size gives texels, and 4
  // texels make a block. A DXT5 block takes 16 bytes, so a placement at texel (16, 0) would start
  // at block 4, byte 64.
  const int32_t bx = static_cast<int32_t>(rects[1].x * w) / 4;
  const int32_t by = static_cast<int32_t>(rects[1].y * atlas->GetDataHeight()) / 4;
  const uint8_t* block = atlas->imageData->pixels.data + (static_cast<size_t>(by) * (w / 4) + bx) * 16;
  // The first 8 bytes of a DXT5 block hold alpha and the last 8 hold colour, in the place where
  // the DXT1 block's 8 bytes arrive unchanged.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0xFF) << i;
  for (int i = 8; i < 16; ++i) EXPECT_EQ(block[i], 0x11) << i;
  EXPECT_EQ(atlas->imageData->pixels.data[0], 0x55);  // the DXT5 texture (larger) went first, at (0, 0)
}

// A compressed level can be copied only while each placement covers whole 4 x 4 blocks. The
// 16-texel textures shrink to 8, 4 and then 2 texels, so copying ends after level 2.
TEST_F(TextureAtlasTest, CompressedMipCopyingStopsWhenBlocksNoLongerAlign) {
  Texture2D* inputs[2] = {Make(16, 16, kPixelFormatDXT1, true, 0xAA), Make(16, 16, kPixelFormatDXT1, true, 0xBB)};
  FloatRect rects[2];
  Texture2D* atlas = NewTexture2D();
  ASSERT_TRUE(PackTextures(*atlas, inputs, 2, 0, 2048, rects, false, false));
  ASSERT_EQ(atlas->GetFormat(), kPixelFormatDXT1);
  ASSERT_EQ(atlas->GetDataWidth(), 32);
  ASSERT_EQ(atlas->GetDataHeight(), 16);
  // Levels of 256, 64, 16 and 8 bytes. At level 2 each texture is one block (at x 0 and 4); at
  // level 3 the placements are 2 texels wide and nothing is copied.
  const uint8_t* level2 = atlas->imageData->pixels.data + 256 + 64;
  // Two textures of equal size may be placed in either order, so the expected bytes are taken from
  // whichever lies at x 0.
  const uint8_t first = rects[0].x == 0 ? 0xAA : 0xBB, second = first == 0xAA ? 0xBB : 0xAA;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(level2[i], first) << i;
  for (int i = 8; i < 16; ++i) EXPECT_EQ(level2[i], second) << i;
  // These 8 bytes are all of level 3, which stays zeroed.
  for (int i = 16; i < 24; ++i) EXPECT_EQ(level2[i], 0) << i;
}

// DXT1 with DXT5 alone would give a DXT5 atlas, as shown above. Here one case mixes inputs with
// and without mipmaps, and the other has a 64-texel texture that must be halved to fit 32; either
// is enough to fall back to ARGB32.
TEST_F(TextureAtlasTest, MixedMipmapsOrHalvingGiveAnUncompressedAtlas) {
  struct Case {
    const char* name;
    int32_t firstWidth;
    bool firstMips;
    int32_t maxSize;
  } cases[] = {
      {"with and without mipmaps", 16, true, 2048},
      {"wider than the limit", 64, false, 32},
  };
  for (const Case& c : cases) {
    Texture2D* first = Make(c.firstWidth, 16, kPixelFormatDXT1, c.firstMips, 0x22);
    Texture2D* second = Make(16, 16, kPixelFormatDXT5, false, 0x33);
    Texture2D* inputs[2] = {first, second};
    FloatRect rects[2];
    Texture2D* atlas = NewTexture2D();
    ASSERT_TRUE(PackTextures(*atlas, inputs, 2, 0, c.maxSize, rects, false, false)) << c.name;
    EXPECT_EQ(atlas->GetFormat(), kPixelFormatARGB32) << c.name;
    EXPECT_LE(atlas->GetDataWidth(), std::max(c.maxSize, 8)) << c.name;
  }
}

TEST_F(TextureAtlasTest, PackingThatCannotFitGivesUpAfterTheShrinkRounds) {
  // Blocks of 4 x 4 cannot shrink further; an 8 x 8 atlas holds four of them.
  Texture2D* inputs[5];
  // The loop variable is a reference to the pointer, so the assignment fills the array itself.
  for (Texture2D*& t : inputs) t = Make(4, 4, kPixelFormatARGB32, false, 9);
  FloatRect rects[5];
  Texture2D* atlas = NewTexture2D();
  const size_t before = ErrorCount();
  EXPECT_FALSE(PackTextures(*atlas, inputs, 5, 0, 8, rects, false, false));
  EXPECT_EQ(ErrorCount(), before);  // silently
  // Four textures of 4 x 4 fill 8 x 8 exactly. The same inputs and atlas now succeed, so the fifth
  // texture alone caused the failure.
  EXPECT_TRUE(PackTextures(*atlas, inputs, 4, 0, 8, rects, false, false));
}

// A leaf is taken whole when the leftover space is too small to be useful: at most twice the
// padding, or under 4 when aligned. Otherwise it is split and the rectangle goes into a child.
TEST(AtlasTree, LeftoverSpaceIsAbsorbedOrSplit) {
  struct Case {
    float nodeW, nodeH, w, h, pad;
    bool align;
    bool whole;  // the leaf itself is taken
  } cases[] = {
      {12, 12, 10, 10, 1, false, true},   // 2 short in both: 2 <= 1 x 2
      {13, 12, 10, 10, 1, false, false},  // 3 short across: split
      {13, 13, 10, 10, 0, true, true},    // aligned, 3 x 3 left
      {14, 10, 10, 10, 0, true, false},   // aligned, 4 left across
  };
  for (const Case& c : cases) {
    AtlasTree tree;
    AtlasNode* root = tree.NewNode();
    root->width = c.nodeW;
    root->height = c.nodeH;
    AtlasNode* placed = InsertAtlasRect(tree, root, c.w, c.h, c.pad, c.pad, c.align);
    ASSERT_NE(placed, nullptr);
    // Getting the root back means it was taken whole; any other node means it was split. In both
    // cases the rectangle starts at the leaf's corner.
    EXPECT_EQ(placed == root, c.whole) << c.nodeW << "x" << c.nodeH;
    EXPECT_EQ(placed->x, 0);
    EXPECT_EQ(placed->y, 0);
  }
  // Aligned splits fall on multiples of 4; a used leaf and a too small one refuse.
  AtlasTree tree;
  AtlasNode* root = tree.NewNode();
  root->width = 64;
  root->height = 16;
  // The width of 6 is rounded up to 8, so the second rectangle starts at x 8. The two use 16 of
  // the 64 across, and the 48 left cannot take a width of 60.
  ASSERT_NE(InsertAtlasRect(tree, root, 6, 16, 0, 0, true), nullptr);
  AtlasNode* second = InsertAtlasRect(tree, root, 6, 16, 0, 0, true);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->x, 8);
  EXPECT_EQ(InsertAtlasRect(tree, root, 60, 16, 0, 0, true), nullptr);
}

// Tests the numbers at the edges of the ranges, since a class is decided by the format's number.
// 37 to 40 are uncompressed between the compressed 36 and 41, and the BC6H or BC7 range ends at
// 25, right where BC4 or BC5 begins at 26.
TEST(TextureFormatClasses, CompressedFormats) {
  for (int32_t f : {13, 23, 37, 38, 39, 40}) EXPECT_FALSE(IsCompressedTextureFormat(f)) << f;
  for (int32_t f : {10, 24, 36, 41, 59}) EXPECT_TRUE(IsCompressedTextureFormat(f)) << f;
  EXPECT_TRUE(IsBC4OrBC5Format(26) && IsBC4OrBC5Format(27) && !IsBC4OrBC5Format(25));
  EXPECT_TRUE(IsBC6HOrBC7Format(24) && IsBC6HOrBC7Format(25) && !IsBC6HOrBC7Format(26));
  EXPECT_TRUE(IsCrunchedFormat(28) && IsCrunchedFormat(29) && !IsCrunchedFormat(30));
  EXPECT_TRUE(IsATCFormat(35) && IsATCFormat(36) && !IsATCFormat(34));
}
