// The translation tables per level and capability, the fixed tables and the blend and stencil records.
#include <gtest/gtest.h>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_translation_tables.h"

namespace {

// Builds the translation tables from hand-set capability flags and a GL level, then checks the GL
// enums and flags that come out. A format lookup takes two steps: a texture, render-texture or
// depth number gives a row, and the row gives a GLFormatRecord. Several tests change flags or
// level and build the same tables object again, so a build must replace whatever the previous one
// left. The tests after the fixture's need no tables: they call the fixed lookups, or construct
// blend and stencil records straight from descriptions.
class GLTranslationTablesTest : public ::testing::Test {
 protected:
  // Reads the capability members as they stand at the call, so a flag set afterwards shows up only
  // after another Build. The returned reference is to the fixture's own tables, which the next
  // Build rewrites.
  const GLTranslationTables& Build(int32_t level) {
    tables.Build(capabilities, gl, level);
    return tables;
  }
  GraphicsCapabilities capabilities;
  // The braces zero every flag, so a test names only the capabilities it wants present.
  GLCapabilities gl{};
  GLTranslationTables tables;
};

// Row 4 is the sRGB partner of row 3. At ES2 its internal format and its format must be the same
// unsized enum, while ES3 pairs a sized internal format with plain GL_RGBA.
TEST_F(GLTranslationTablesTest, Es2WithoutStorageUsesTheUnsizedSrgbFormatOnBothSides) {
  gl.hasSrgbTextures = 1;
  Build(kGLLevelES2);
  EXPECT_EQ(tables.GetRowForTextureFormat(kPixelFormatRGBA32, false), 3);
  EXPECT_EQ(tables.GetRowForTextureFormat(kPixelFormatRGBA32, true), 4);
  const GLFormatRecord& record = tables.GetFormatRecordForTextureFormat(kPixelFormatRGBA32, true);
  EXPECT_EQ(record.internalFormat, static_cast<uint32_t>(GL_SRGB_ALPHA));
  EXPECT_EQ(record.format, static_cast<uint32_t>(GL_SRGB_ALPHA));
  EXPECT_EQ(record.flags, 0u);
  // With sized formats (another level) the sized sRGB format with the plain format.
  Build(kGLLevelES3);
  EXPECT_EQ(tables.GetFormatRecord(4).internalFormat, static_cast<uint32_t>(GL_SRGB8_ALPHA8));
  EXPECT_EQ(tables.GetFormatRecord(4).format, static_cast<uint32_t>(GL_RGBA));
}

TEST_F(GLTranslationTablesTest, TheSrgbPartnerOfTheReorderedFourChannelRowKeepsItsAlpha) {
  Build(kGLLevelCore45);
  // No sRGB capability is set here, yet row 10 is expected to hold the sRGB format, unlike row 35
  // in the next test.
  EXPECT_EQ(tables.GetRowForTextureFormat(kPixelFormatARGB32, true), 10);
  EXPECT_EQ(tables.GetFormatRecord(10).internalFormat, static_cast<uint32_t>(GL_SRGB8_ALPHA8));
  EXPECT_EQ(tables.GetFormatRecord(10).format, static_cast<uint32_t>(GL_RGBA));
}

// The fallback changes what a row holds, not which row is chosen: 34 leads to 35 both times, and
// row 35 holds the linear DXT1 format until hasSrgbTextures is set and the tables are built again.
TEST_F(GLTranslationTablesTest, SrgbPartnersFallBackToTheLinearFormatWithoutSrgbTextures) {
  Build(kGLLevelCore45);
  EXPECT_EQ(GetSrgbPartnerRow(34), 35);
  EXPECT_EQ(tables.GetFormatRecord(35).internalFormat, static_cast<uint32_t>(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
  gl.hasSrgbTextures = 1;
  Build(kGLLevelCore45);
  EXPECT_EQ(tables.GetFormatRecord(35).internalFormat, static_cast<uint32_t>(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT));
  // Rows without a partner are their own.
  EXPECT_EQ(GetSrgbPartnerRow(12), 12);
  EXPECT_EQ(GetSrgbPartnerRow(-1), -1);
}

TEST_F(GLTranslationTablesTest, RenderTextureAndEtcRows) {
  Build(kGLLevelCore45);
  EXPECT_EQ(tables.GetRowForRenderTextureFormat(16, false), 12);
  EXPECT_EQ(tables.GetFormatRecord(12).internalFormat, static_cast<uint32_t>(GL_R8));
  EXPECT_EQ(tables.GetRowForRenderTextureFormat(20, false), 7);
  // A render-texture format can answer -1 instead of a row, and looking up record -1 must give a
  // default GLFormatRecord rather than read outside the table.
  EXPECT_EQ(tables.GetRowForRenderTextureFormat(21, false), -1);
  EXPECT_EQ(tables.GetFormatRecord(-1), GLFormatRecord{});
  EXPECT_EQ(tables.GetRowForTextureFormat(kPixelFormatETC1RGB, false), 55);
  EXPECT_EQ(tables.GetFormatRecord(55).internalFormat, static_cast<uint32_t>(GL_COMPRESSED_RGB8_ETC2));
  EXPECT_EQ(tables.GetFormatRecord(55).size, 16u);
  // The row for ETC1 stays 55 at each level. Core 4.5 loads it through the ETC2 format, while ES2
  // names the ETC1 extension format and adds the flag that stops the mips at 4.
  Build(kGLLevelES2);
  EXPECT_EQ(tables.GetFormatRecord(55).internalFormat, static_cast<uint32_t>(GL_ETC1_RGB8_OES));
  EXPECT_EQ(tables.GetFormatRecord(55).flags, kGLFormatCompressed | kGLFormatMipsStopAt4);
}

TEST_F(GLTranslationTablesTest, FormatsWithoutACounterpartAndOutOfRangeNumbersGiveRowZero) {
  Build(kGLLevelCore45);
  // Named formats are mixed with raw numbers, including both ends of the range: -1 lies just below
  // it and kTextureFormatLimit closes it. The streamed format tells which entry failed.
  const TextureFormat formats[] = {kPixelFormatNone,          kPixelFormatPackedGRGB, kPixelFormatDXT1Crunched, 37,
                                   kPixelFormatAltBlockRGBA8, -1,                     kTextureFormatLimit,      kPixelFormatABGR32};
  for (TextureFormat format : formats) {
    EXPECT_EQ(tables.GetRowForTextureFormat(format, true), 0) << format;
  }
  // Row 0 is the answer here, whereas render-texture format 21 gives -1 in the test above, so the
  // two results must stay distinct.
  EXPECT_EQ(tables.GetRowForRenderTextureFormat(23, false), 0);
  EXPECT_EQ(tables.GetRowForDepthKind(2), 31);
  EXPECT_EQ(tables.GetRowForDepthKind(3), 0);
  EXPECT_EQ(tables.GetBufferTarget(10), kUnsupportedGLEnum);
}

TEST_F(GLTranslationTablesTest, StorageDepthAndBgraRowsFollowTheCapabilities) {
  gl.glHasTextureStorage = 1;
  // Takes immutable storage away from the S3TC rows alone: compressed row 34 loses the flag, while
  // compressed row 40 and uncompressed row 3 keep it.
  gl.glNoStorageForS3tc = 1;
  gl.glHasPackedDepthStencil = 1;
  gl.glBgraSupport = 1;
  Build(kGLLevelES3);
  EXPECT_EQ(tables.GetFormatRecord(3).flags, kGLFormatImmutableStorage);
  EXPECT_EQ(tables.GetFormatRecord(34).flags, kGLFormatCompressed);
  EXPECT_EQ(tables.GetFormatRecord(40).flags, kGLFormatCompressed | kGLFormatImmutableStorage);
  EXPECT_EQ(tables.GetFormatRecord(31), (GLFormatRecord{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                                                        kGLFormatDepth | kGLFormatStencil | kGLFormatImmutableStorage, 4, 3}));
  EXPECT_EQ(tables.GetFormatRecord(7).internalFormat, static_cast<uint32_t>(GL_BGRA8_EXT));
  EXPECT_EQ(tables.GetFormatRecord(7).format, static_cast<uint32_t>(GL_BGRA));
  EXPECT_EQ(tables.GetFormatRecord(13).internalFormat, static_cast<uint32_t>(GL_ALPHA));
  EXPECT_EQ(tables.GetFormatRecord(13).flags, kGLFormatImmutableStorage);
  // Rows 26 and 27 lie on either side of a boundary, so an off-by-one in the integer range fails
  // one of the two checks.
  EXPECT_TRUE(tables.IsIntegerFormatRow(27));
  EXPECT_FALSE(tables.IsIntegerFormatRow(26));
  // Clears the flags of the first build; otherwise packed depth-stencil and texture storage would
  // still be set when the 24-bit depth row is checked.
  gl = GLCapabilities{};
  gl.glHasDepth24 = 1;
  gl.glBgraSupport = 2;
  Build(kGLLevelCore45);
  EXPECT_EQ(tables.GetFormatRecord(31).internalFormat, static_cast<uint32_t>(GL_DEPTH_COMPONENT24));
  EXPECT_EQ(tables.GetFormatRecord(7).internalFormat, static_cast<uint32_t>(GL_RGBA8));
  EXPECT_EQ(tables.GetFormatRecord(7).format, static_cast<uint32_t>(GL_RGBA));
  EXPECT_EQ(tables.GetFormatRecord(13).internalFormat, static_cast<uint32_t>(GL_R8));
  EXPECT_EQ(tables.GetFormatRecord(19).type, static_cast<uint32_t>(GL_HALF_FLOAT));
  gl = GLCapabilities{};
  gl.glUseNonlinearDepth16 = 1;
  Build(kGLLevelES2);
  EXPECT_EQ(tables.GetFormatRecord(31).internalFormat, static_cast<uint32_t>(GL_DEPTH_COMPONENT16_NONLINEAR_NV));
  // GL_HALF_FLOAT_OES and GL_HALF_FLOAT are different numbers, so ES2 needs its own value both in
  // the format records and in the vertex component types.
  EXPECT_EQ(tables.GetFormatRecord(19).type, static_cast<uint32_t>(GL_HALF_FLOAT_OES));
  EXPECT_EQ(tables.GetVertexComponentType(1), static_cast<GLenum>(GL_HALF_FLOAT_OES));
}

TEST_F(GLTranslationTablesTest, TargetsObjectKindsAndFramebufferTargetsPerCapability) {
  Build(kGLLevelES2);
  EXPECT_EQ(tables.GetTextureTarget(kGLTexture2D), static_cast<GLenum>(GL_TEXTURE_2D));
  EXPECT_EQ(tables.GetTextureTarget(kGLTexture3D), kUnsupportedGLEnum);
  EXPECT_EQ(tables.GetTextureTarget(kGLTextureCubeArray), kUnsupportedGLEnum);
  EXPECT_EQ(tables.GetTextureTarget(1), kUnsupportedGLEnum);
  // Without separate read and draw framebuffers, target 1 is plain GL_FRAMEBUFFER. With them, 0
  // becomes the draw target and 1 the read target.
  EXPECT_EQ(tables.GetFramebufferTarget(1), static_cast<GLenum>(GL_FRAMEBUFFER));
  // Object kinds name objects for debug labels: the EXT identifier is expected without KHR_debug,
  // the core one with it.
  EXPECT_EQ(tables.GetObjectKindIdentifier(0), static_cast<GLenum>(GL_BUFFER_OBJECT_EXT));
  capabilities.supports3DTextures = 1;
  capabilities.supportsCubeMapArrays = 1;
  gl.glHasSeparateReadDrawFramebuffers = 1;
  gl.glHasKhrDebug = 1;
  Build(kGLLevelCore45);
  EXPECT_EQ(tables.GetTextureTarget(kGLTexture3D), static_cast<GLenum>(GL_TEXTURE_3D));
  EXPECT_EQ(tables.GetTextureTarget(kGLTextureCubeArray), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_ARRAY));
  EXPECT_EQ(tables.GetFramebufferTarget(0), static_cast<GLenum>(GL_DRAW_FRAMEBUFFER));
  EXPECT_EQ(tables.GetFramebufferTarget(1), static_cast<GLenum>(GL_READ_FRAMEBUFFER));
  EXPECT_EQ(tables.GetObjectKindIdentifier(0), static_cast<GLenum>(GL_BUFFER));
  EXPECT_EQ(tables.GetObjectKindIdentifier(9), static_cast<GLenum>(GL_FRAMEBUFFER));
}

TEST(GLFixedTables, ShaderStagesSearchBackAndUnknownValuesAreMarked) {
  // Round trip: each stage index goes to its GL enum and must come back as the same index, which
  // also proves that no two stages share an enum.
  for (int32_t stage = 0; stage < kGLShaderStageCount; ++stage) EXPECT_EQ(FindGLShaderStage(GetGLShaderStage(stage)), uint32_t(stage));
  EXPECT_EQ(FindGLShaderStage(GL_TEXTURE_2D), kUnsupportedGLEnum);
  EXPECT_STREQ(GetGLShaderStageName(4), "fragment");
  EXPECT_EQ(GetGLCompareFunction(9), kUnsupportedGLEnum);
  EXPECT_EQ(GetGLBlendOperation(-1), kUnsupportedGLEnum);
  // Zero and kUnsupportedGLEnum are separate answers: index 2 gives 0, while 17 gives the marker.
  EXPECT_EQ(GetGLCapability(2), 0u);
  EXPECT_EQ(GetGLCapability(17), kUnsupportedGLEnum);
  EXPECT_EQ(GetGLTopology(kTopologyLineStrip), static_cast<GLenum>(GL_LINE_STRIP));
  // The second argument says whether mips are used. Without them the filter must not be a mipmap
  // one, since GL treats a texture lacking its mip levels as incomplete under such a filter.
  EXPECT_EQ(GetGLMinificationFilter(2, true), static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
  EXPECT_EQ(GetGLMinificationFilter(2, false), static_cast<GLenum>(GL_LINEAR));
}

// Gives every target the same values, with which the record reports that no blending is needed.
// Each case can then change one thing and see its effect alone.
BlendStateDesc DefaultBlend() {
  BlendStateDesc desc{};
  for (TargetBlendDesc& target : desc.targets) target = {0x0F, 1, 0, 1, 0, 0, 0, 0};
  return desc;
}

TEST(GLBlendRecordTest, TranslatesEntriesAndDecidesWhetherBlendingIsNeeded) {
  BlendStateDesc desc = DefaultBlend();
  EXPECT_EQ(GLBlendRecord(desc).needsBlending, 0);
  // Alpha to coverage turns needsBlending on by itself, with every target still at its default.
  desc.flags = kBlendAlphaToCoverage;
  EXPECT_EQ(GLBlendRecord(desc).needsBlending, 1);
  desc = DefaultBlend();
  // One differing target is enough to need blending. Source 5 becomes GL_SRC_ALPHA, destination 10
  // GL_ONE_MINUS_SRC_ALPHA, colour operation 4 GL_MAX and alpha operation 21 GL_MULTIPLY_KHR.
  desc.targets[3] = {0x0F, 5, 10, 1, 0, 4, 21, 0};
  const GLBlendRecord record(desc);
  EXPECT_EQ(record.needsBlending, 1);
  const GLBlendEntry& entry = record.entries[3];
  EXPECT_EQ(entry.sourceColor, GL_SRC_ALPHA);
  EXPECT_EQ(entry.destinationColor, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(entry.colorOperation, GL_MAX);
  EXPECT_EQ(entry.alphaOperation, GL_MULTIPLY_KHR);
  // Flags gather from both operations of an entry: GL_MAX brings the min-max flag and
  // GL_MULTIPLY_KHR the advanced one. Entry 0 must stay unmarked.
  EXPECT_EQ(entry.flags, kGLBlendEntryMinMax | kGLBlendEntryAdvanced);
  EXPECT_EQ(record.entries[0].flags, 0);
  // The record also keeps the description with its untranslated numbers, so the source is still 5
  // here.
  EXPECT_EQ(record.description.targets[3].sourceColor, 5);
}

TEST(GLStencilRecordTest, TranslatesFunctionsAndOperationsOfBothFaces) {
  // The last eight numbers are two groups of a compare function and three operations. The same
  // number means different things by position: 2 is GL_LESS as the first function but GL_REPLACE
  // as an operation in the second group. The groups differ throughout, so swapped faces would
  // fail.
  const StencilStateDesc desc = {1, 0xFF, 0xFF, 0, 2, 3, 4, 6, 7, 1, 2, 5};
  const GLStencilRecord record(desc);
  const uint16_t expected[8] = {GL_LESS, GL_INCR, GL_DECR, GL_INCR_WRAP, GL_GEQUAL, GL_ZERO, GL_REPLACE, GL_INVERT};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(record.values[i], expected[i]) << i;
}

}  // namespace
