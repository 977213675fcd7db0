/*
 * Turns the engine's numeric formats, states and kinds into GL enums, with fixed tables for what
 * is the same on every context and member tables for what depends on it. Build must run once the
 * capabilities are known; it fills the member tables, and the getters then merely index them. A
 * texture format goes through two steps: first to a row number, moved to the sRGB partner if
 * asked, then to the record with the GL formats and flags. Most enum lookups answer a bad index
 * with kUnsupportedGLEnum, while row lookups answer with the empty row 0. The blend and stencil
 * records at the end translate whole state descriptions ahead of time through the same lookups.
 */
#include "graphics/gl/gl_translation_tables.h"

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_capabilities.h"

namespace {

// GL_QUADS exists only in the compatibility profile's header.
constexpr GLenum kGLQuads = 0x0007;

// Indexed by the engine's texture format; the value is a row in Build's record list. Format 10
// gives row 34, the first S3TC row. Row 0 is the empty record and marks formats without a GL
// equivalent here. Several formats may share a row, as 48 and 54 share row 67.
constexpr int32_t kTextureFormatRows[kGLTextureFormatCount] = {
    0,  13, 18, 1,  3,  9,  25, 15, 5,  14,  // 0-9
    34, 36, 38, 17, 7,  19, 20, 21, 22, 23,  // 10-19
    25, 0,  0,  24, 42, 43, 40, 41, 0,  0,   // 20-29
    45, 49, 47, 51, 55, 53, 54, 0,  0,  0,   // 30-39
    0,  63, 64, 65, 66, 57, 59, 61, 67, 69,  // 40-49
    71, 73, 75, 77, 67, 69, 71, 73, 75, 77,  // 50-59
    0,  0,                                   // 60-61
};
// The same for render texture formats. Entry 21 is -1 rather than 0; GetFormatRecord turns both
// into an empty record, but code that compares row numbers meets two different values.
constexpr int32_t kRenderTextureFormatRows[kGLRenderTextureFormatCount] = {
    3, 0, 21, 0, 15, 17, 16, 0, 11, 0, 0, 25, 23, 20, 22, 19, 12, 29, 28, 27, 7, -1, 26,
};
// Kind 0 has no depth buffer, kind 1 uses the 16-bit depth row and kind 2 the depth and stencil
// row.
constexpr int32_t kDepthKindRows[kGLDepthKindCount] = {0, 30, 31};

// Lists the linear rows whose next row is the sRGB version of the same format. No partner is
// listed itself, so asking twice is harmless: 34 becomes 35, and 35 stays 35. A new pair must be
// placed side by side in the record list and added here.
constexpr bool HasSrgbPartner(int32_t row) {
  switch (row) {
    case 1: case 3: case 5: case 7: case 9: case 34: case 36: case 38: case 43: case 45: case 47: case 49:
    case 51: case 55: case 57: case 59: case 61: case 67: case 69: case 71: case 73: case 75: case 77:
      return true;
    default:
      return false;
  }
}

// Shared bounds check for the enum tables. The array size is deduced from the argument, so a table
// that grows needs no change here. A 0 stored inside a table is returned as 0, not as the
// unsupported marker.
template <typename T, int N>
GLenum Lookup(const T (&table)[N], int32_t index) {
  return index >= 0 && index < N ? static_cast<GLenum>(table[index]) : kUnsupportedGLEnum;
}

// Both ends of the table, 0 and 8, mean that the test passes.
constexpr GLenum kCompareFunctions[kGLCompareFunctionCount] = {
    GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS,
};
constexpr GLenum kStencilOperations[kGLStencilOperationCount] = {
    GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP,
};
constexpr GLenum kBlendFactors[kGLBlendFactorCount] = {
    GL_ZERO,      GL_ONE,       GL_DST_COLOR,           GL_SRC_COLOR,          GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
    GL_ONE_MINUS_SRC_ALPHA,
};
// The order matters beyond the lookup: GLBlendRecord recognises minimum and maximum by the indices
// 3 and 4 and the advanced equations by 21 to 35. The logical operations fill 5 to 20. An entry
// inserted in the middle would shift those ranges.
constexpr GLenum kBlendOperations[kGLBlendOperationCount] = {
    GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
    // the logical operations
    GL_CLEAR, GL_SET, GL_COPY, GL_COPY_INVERTED, GL_NOOP, GL_INVERT, GL_AND, GL_NAND, GL_OR, GL_NOR, GL_XOR,
    GL_EQUIV, GL_AND_REVERSE, GL_AND_INVERTED, GL_OR_REVERSE, GL_OR_INVERTED,
    // the advanced equations
    GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR, GL_LIGHTEN_KHR, GL_COLORDODGE_KHR,
    GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR, GL_HSL_HUE_KHR,
    GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR,
};
// Index 2 is the quad topology, which core and ES contexts do not draw; the table does not check
// for that.
constexpr GLenum kTopologies[kGLTopologyCount] = {
    GL_TRIANGLES, GL_TRIANGLE_STRIP, kGLQuads, GL_LINES, GL_LINE_STRIP, GL_POINTS,
};
// Entries 2 and 3 have no GL capability and hold 0.
constexpr GLenum kCapabilities[kGLCapabilityCount] = {
    GL_BLEND,
    GL_CULL_FACE,
    0,
    0,
    GL_DEPTH_TEST,
    GL_DITHER,
    GL_FRAMEBUFFER_SRGB,
    GL_DEPTH_CLAMP,  // the desktop-only capability the device switches
    GL_MULTISAMPLE,
    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE,
    GL_RASTERIZER_DISCARD,
    GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SCISSOR_TEST,
    GL_STENCIL_TEST,
    GL_TEXTURE_CUBE_MAP_SEAMLESS,
    GL_PROGRAM_POINT_SIZE,
};
// The order is shared with kShaderStageNames, and FindGLShaderStage returns positions in this
// table, so the two tables must change together.
constexpr GLenum kShaderStages[kGLShaderStageCount] = {
    GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
    GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER,
};
constexpr const char* kShaderStageNames[kGLShaderStageCount] = {
    "vertex", "tessellation control", "tessellation evaluation", "geometry", "fragment", "compute",
};
// Without mipmaps mode 2 has no levels to blend and becomes plain linear, the same as mode 1. With
// them, mode 1 filters within the nearest level and mode 2 also blends between two levels.
constexpr GLenum kMinificationFilters[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
constexpr GLenum kMipmappedMinificationFilters[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                                     GL_LINEAR_MIPMAP_LINEAR};
constexpr GLenum kMagnificationFilters[3] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
constexpr GLenum kWrapModes[4] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE};
constexpr GLenum kReadBuffers[kGLReadBufferCount] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_BACK};
// The index is a set of bits: 1 for color, 2 for depth and 4 for stencil. Index 5 therefore copies
// color and stencil.
constexpr GLbitfield kBlitMasks[8] = {
    0,
    GL_COLOR_BUFFER_BIT,
    GL_DEPTH_BUFFER_BIT,
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
    GL_STENCIL_BUFFER_BIT,
    GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
    GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
};
constexpr uint32_t kVertexAttributeKinds[kGLVertexAttributeKindCount] = {1, 2, 3, 4};
// Mode 0 changes nothing. Mode 1 reads a red-only texture as alpha with black color, which is how
// a GL_ALPHA texture samples. Mode 2 swaps red and blue, and mode 3 spreads red over the three
// colors with full alpha.
constexpr GLSwizzleRecord kSwizzleRecords[kGLSwizzleModeCount] = {
    {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
    {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},
    {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA},
    {GL_RED, GL_RED, GL_RED, GL_ONE},
};

// Out-of-range rows refer to this zeroed record, so GetFormatRecord can return a reference without
// a null case.
const GLFormatRecord kNoFormat{};

}  // namespace

// Everything starts at zero. Until Build has run, a lookup with a valid index gives 0 and not the
// unsupported marker.
GLTranslationTables::GLTranslationTables()
    : framebufferTargets_{}, textureTargets_{}, formats_{}, textureFormatRows_{}, renderTextureFormatRows_{},
      depthKindRows_{}, vertexComponentTypes_{}, bufferTargets_{}, objectKinds_{} {}

// Fills the member tables for one context. AllocateTexture and UploadTextureLevel choose between
// sized and unsized formats by the glLevel in the capabilities, so the level passed here must
// agree with it.
void GLTranslationTables::Build(const GraphicsCapabilities& capabilities, const GLCapabilities& gl,
                                int32_t level) {
  // 1 to 3: the rows of the engine's formats and depth kinds.
  for (int i = 0; i < kGLTextureFormatCount; ++i) textureFormatRows_[i] = kTextureFormatRows[i];
  for (int i = 0; i < kGLDepthKindCount; ++i) depthKindRows_[i] = kDepthKindRows[i];
  for (int i = 0; i < kGLRenderTextureFormatCount; ++i) renderTextureFormatRows_[i] = kRenderTextureFormatRows[i];

  // 4: the format records.
  const uint32_t S = gl.glHasTextureStorage ? kGLFormatImmutableStorage : 0;
  const bool es2 = level == kGLLevelES2;
  const bool desktop = IsDesktopGLLevel(level);
  // ES 2 image calls take unsized internal formats, but glTexStorage demands sized ones. An ES 2
  // context with texture storage therefore counts as sized.
  const bool sized = !es2 || gl.glHasTextureStorage;
  const bool srgbTextures = gl.hasSrgbTextures != 0;
  const GLenum srgb = sized ? GL_SRGB8 : GL_SRGB;
  const GLenum srgbAlpha = sized ? GL_SRGB8_ALPHA8 : GL_SRGB_ALPHA;
  // On ES 2 without sized formats the pixel format has to repeat the internal one, so sRGB must be
  // named in both places. Elsewhere sRGB appears in the internal format alone, and the pixel data
  // is described as plain RGB or RGBA.
  const bool unsizedSrgbFormat = es2 && !sized && srgbTextures;
  const GLenum srgbFormat = unsizedSrgbFormat ? GL_SRGB : GL_RGB;
  const GLenum srgbAlphaFormat = unsizedSrgbFormat ? GL_SRGB_ALPHA : GL_RGBA;
  // The ES 2 extension gave half floats an enum value different from the later core one, so the
  // two cannot be exchanged.
  const GLenum halfFloat = es2 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
  // The starting pair stores the BGRA row as RGBA. With support value 1 the data is described as
  // BGRA, and the internal format has three forms: desktop GL stores it as RGBA8, ES with storage
  // needs the sized BGRA8 name, and ES without it the unsized one.
  GLenum bgraInternal = sized ? GL_RGBA8 : GL_RGBA, bgraFormat = GL_RGBA;
  if (gl.glBgraSupport == 1) {
    bgraInternal = desktop ? GL_RGBA8 : (gl.glHasTextureStorage ? GL_BGRA8_EXT : GL_BGRA_EXT);
    bgraFormat = GL_BGRA;
  }
  // With support value 2 the alpha row becomes a red texture. Its shader result then lands in red,
  // so it takes a swizzle such as mode 1 to be read as alpha.
  const bool redAlpha = gl.glBgraSupport == 2;
  // The alpha row has its own flag rule: immutable storage applies only beyond ES 2 and with a
  // nonzero support value. In other cases it takes the mutable route even if its neighbours do
  // not.
  const uint32_t alphaFlags = (!es2 && gl.glHasTextureStorage && gl.glBgraSupport != 0) ? kGLFormatImmutableStorage : 0;
  const GLenum depth16 = gl.glUseNonlinearDepth16 ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16;
  // Starts from 16-bit depth and is replaced by something better if the context has it: packed
  // 24-bit depth with 8-bit stencil first, else 24-bit depth alone. The flags are carried over
  // unchanged, so the stencil flag also stays on the variants without stencil bits.
  GLFormatRecord depthStencil{depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, kGLFormatDepth | kGLFormatStencil | S, 4, 3};
  if (gl.glHasPackedDepthStencil) {
    depthStencil = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depthStencil.flags, 4, 3};
  } else if (gl.glHasDepth24) {
    depthStencil = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, depthStencil.flags, 4, 3};
  }
  // Two capability switches can withhold immutable storage from the S3TC and ETC groups
  // separately. Those textures then go through the compressed image calls, while the other
  // compressed groups keep following S.
  const uint32_t s3tc = kGLFormatCompressed | (gl.glNoStorageForS3tc ? 0 : S);
  // The extra flag is what makes MinimumLevelSize answer 4 and so trims the last mip levels of ETC
  // and EAC textures.
  const uint32_t etc = kGLFormatCompressed | kGLFormatMipsStopAt4 | (gl.glNoStorageForEtc ? 0 : S);
  const uint32_t packed = kGLFormatCompressed | S;
  // An sRGB compressed row falls back to the linear format before it without sRGB textures.
  auto srgbOr = [srgbTextures](GLenum srgbFormatValue, GLenum linear) { return srgbTextures ? srgbFormatValue : linear; };

  // A record's position is its row number, and these numbers are written out in
  // kTextureFormatRows, kRenderTextureFormatRows, kDepthKindRows, HasSrgbPartner and
  // MinimumLevelSize. Inserting a record in the middle breaks them all; appending does not.
  // Compressed records have 0 for pixel format and type, because the compressed calls take
  // neither.
  const GLFormatRecord rows[kGLFormatRowCount] = {
      {},
      {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, S, 3, 3},
      {srgb, srgbFormat, GL_UNSIGNED_BYTE, S, 3, 3},
      {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, S, 4, 4},
      {srgbAlpha, srgbAlphaFormat, GL_UNSIGNED_BYTE, S, 4, 4},
      {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, S, 5, 3},
      {srgb, srgbFormat, GL_UNSIGNED_BYTE, S, 5, 3},
      {bgraInternal, bgraFormat, GL_UNSIGNED_BYTE, S, 6, 4},
      {srgbAlpha, bgraFormat, GL_UNSIGNED_BYTE, S, 6, 4},
      {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, S, 8, 4},
      // The sRGB partner of a four-channel row keeps its alpha.
      {srgbAlpha, GL_RGBA, GL_UNSIGNED_BYTE, S, 8, 4},
      {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, S, 4, 4},
      {GL_R8, GL_RED, GL_UNSIGNED_BYTE, S, 1, 1},
      {redAlpha ? GLenum{GL_R8} : GLenum{GL_ALPHA}, redAlpha ? GLenum{GL_RED} : GLenum{GL_ALPHA}, GL_UNSIGNED_BYTE,
       alphaFlags, 7, 1},
      {GL_R16, GL_RED, GL_UNSIGNED_SHORT, S, 7, 2},
      {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, S, 3, 2},
      {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, S, 4, 2},
      {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, S, 4, 2},
      {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, S, 6, 2},
      {GL_R16F, GL_RED, halfFloat, kGLFormatHalfFloat | S, 1, 2},
      {GL_RG16F, GL_RG, halfFloat, kGLFormatHalfFloat | S, 2, 4},
      {GL_RGBA16F, GL_RGBA, halfFloat, kGLFormatHalfFloat | S, 4, 8},
      {GL_R32F, GL_RED, GL_FLOAT, kGLFormatFloat32 | S, 1, 4},
      {GL_RG32F, GL_RG, GL_FLOAT, kGLFormatFloat32 | S, 2, 8},
      {GL_RGB32F, GL_RGB, GL_FLOAT, kGLFormatFloat32 | S, 3, 12},
      {GL_RGBA32F, GL_RGBA, GL_FLOAT, kGLFormatFloat32 | S, 4, 16},
      {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, S, 3, 4},
      {GL_R32I, GL_RED_INTEGER, GL_INT, kGLFormatInteger | S, 1, 4},
      {GL_RG32I, GL_RG_INTEGER, GL_INT, kGLFormatInteger | S, 2, 8},
      {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, kGLFormatInteger | S, 4, 16},
      {depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, kGLFormatDepth | S, 4, 2},
      depthStencil,
      {GL_STENCIL_INDEX8, 0, 0, kGLFormatStencil | S, 4, 1},
      {GL_COVERAGE_COMPONENT4_NV, 0, 0, S, 4, 0},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, s3tc, 3, 8},
      {srgbOr(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT), 0, 0, s3tc, 3, 8},
      {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, s3tc, 4, 16},
      {srgbOr(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), 0, 0, s3tc, 4, 16},
      {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, s3tc, 4, 16},
      {srgbOr(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 0, 0, s3tc, 4, 16},
      {GL_COMPRESSED_RED_RGTC1, 0, 0, packed, 1, 8},
      {GL_COMPRESSED_RG_RGTC2, 0, 0, packed, 2, 16},
      {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, packed, 3, 16},
      {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, packed, 4, 16},
      {srgbOr(GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM), 0, 0, packed, 4, 16},
      {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, packed, 3, 32},
      {srgbOr(GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG), 0, 0, packed, 3, 32},
      {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, packed, 3, 32},
      {srgbOr(GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG), 0, 0, packed, 3, 32},
      {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, packed, 4, 32},
      {srgbOr(GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG), 0, 0, packed, 4, 32},
      {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, packed, 4, 32},
      {srgbOr(GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG), 0, 0, packed, 4, 32},
      {GL_ATC_RGB_AMD, 0, 0, packed, 3, 8},
      {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 0, 0, packed, 4, 16},
      {es2 ? GLenum{GL_ETC1_RGB8_OES} : GLenum{GL_COMPRESSED_RGB8_ETC2}, 0, 0, etc, 3, 16},
      {es2 ? GLenum{GL_ETC1_RGB8_OES} : GLenum{GL_COMPRESSED_SRGB8_ETC2}, 0, 0, etc, 3, 16},
      {GL_COMPRESSED_RGB8_ETC2, 0, 0, etc, 3, 8},
      {GL_COMPRESSED_SRGB8_ETC2, 0, 0, etc, 3, 8},
      {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, etc, 4, 8},
      {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, etc, 4, 8},
      {GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0, etc, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0, etc, 4, 16},
      {GL_COMPRESSED_R11_EAC, 0, 0, etc, 1, 8},
      {GL_COMPRESSED_SIGNED_R11_EAC, 0, 0, etc, 1, 8},
      {GL_COMPRESSED_RG11_EAC, 0, 0, etc, 2, 16},
      {GL_COMPRESSED_SIGNED_RG11_EAC, 0, 0, etc, 2, 16},
      {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_RGBA_ASTC_5x5_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_RGBA_ASTC_6x6_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_RGBA_ASTC_10x10_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 0, 0, packed, 4, 16},
      {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 0, 0, packed, 4, 16},
  };
  for (int i = 0; i < kGLFormatRowCount; ++i) formats_[i] = rows[i];

  // 5: texture targets of kinds 2 to 6.
  textureTargets_[0] = GL_TEXTURE_2D;
  // A kind that the context lacks gets the unsupported marker, which callers can test before
  // touching GL, as AllocateMultisampleTexture does.
  textureTargets_[1] = capabilities.supports3DTextures ? GL_TEXTURE_3D : kUnsupportedGLEnum;
  textureTargets_[2] = GL_TEXTURE_CUBE_MAP;
  textureTargets_[3] = capabilities.supportsTextureArrays ? GL_TEXTURE_2D_ARRAY : kUnsupportedGLEnum;
  textureTargets_[4] = capabilities.supportsCubeMapArrays ? GL_TEXTURE_CUBE_MAP_ARRAY : kUnsupportedGLEnum;
  // Slot 5 answers for kind 7, since GetTextureTarget subtracts 2 from the kind.
  textureTargets_[5] = gl.glHasMultisampledTextures ? GL_TEXTURE_2D_MULTISAMPLE : kUnsupportedGLEnum;

  // 6 to 9.
  const GLenum components[5] = {GL_FLOAT, halfFloat, GL_UNSIGNED_BYTE, GL_BYTE, GL_UNSIGNED_INT};
  for (int i = 0; i < 5; ++i) vertexComponentTypes_[i] = components[i];
  // Unlike the texture targets, these are stored without asking for support. Getting a target back
  // does not prove that the context has that kind of buffer.
  const GLenum buffers[kGLBufferTargetCount] = {
      GL_ELEMENT_ARRAY_BUFFER,      GL_ARRAY_BUFFER,        GL_COPY_WRITE_BUFFER, GL_COPY_READ_BUFFER,
      GL_DISPATCH_INDIRECT_BUFFER,  GL_DRAW_INDIRECT_BUFFER, GL_UNIFORM_BUFFER,   GL_TRANSFORM_FEEDBACK_BUFFER,
      GL_SHADER_STORAGE_BUFFER,     GL_ATOMIC_COUNTER_BUFFER,
  };
  for (int i = 0; i < kGLBufferTargetCount; ++i) bufferTargets_[i] = buffers[i];
  // The first five kinds have one identifier in the EXT label extension and another in KHR_debug;
  // the rest are the same in both. The EXT values are written first, and the block below replaces
  // just those five.
  const GLenum objects[kGLObjectKindCount] = {
      GL_BUFFER_OBJECT_EXT,   GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT, GL_VERTEX_ARRAY_OBJECT_EXT,
      GL_QUERY_OBJECT_EXT,    GL_TRANSFORM_FEEDBACK, GL_SAMPLER,           GL_TEXTURE,
      GL_RENDERBUFFER,        GL_FRAMEBUFFER,
  };
  for (int i = 0; i < kGLObjectKindCount; ++i) objectKinds_[i] = objects[i];
  if (gl.glHasKhrDebug) {
    const GLenum core[5] = {GL_BUFFER, GL_SHADER, GL_PROGRAM, GL_VERTEX_ARRAY, GL_QUERY};
    for (int i = 0; i < 5; ++i) objectKinds_[i] = core[i];
  }
  // Slot 0 is for drawing and slot 1 for reading. A context without separate bindings gets the
  // same target in both, so there binding one replaces the other.
  if (gl.glHasSeparateReadDrawFramebuffers) {
    framebufferTargets_[0] = GL_DRAW_FRAMEBUFFER;
    framebufferTargets_[1] = GL_READ_FRAMEBUFFER;
  } else {
    framebufferTargets_[0] = framebufferTargets_[1] = GL_FRAMEBUFFER;
  }
}

GLenum GLTranslationTables::GetFramebufferTarget(int index) const { return Lookup(framebufferTargets_, index); }

// Kinds start at 2: kind 4 reads slot 2, the cube map. Kinds 0 and 1 give a negative index and so
// the unsupported marker.
GLenum GLTranslationTables::GetTextureTarget(int32_t kind) const { return Lookup(textureTargets_, kind - 2); }

// The reference points into this object, so it must not outlive the tables, and another Build
// changes the record behind it.
const GLFormatRecord& GLTranslationTables::GetFormatRecord(int32_t row) const {
  return row >= 0 && row < kGLFormatRowCount ? formats_[row] : kNoFormat;
}

// An unknown format gives row 0, the empty record. Format 10 gives 34, or 35 with srgb; a format
// without a partner keeps its linear row, so a request for sRGB is not certain to be met.
int32_t GLTranslationTables::GetRowForTextureFormat(TextureFormat format, bool srgb) const {
  if (format < 0 || format >= kGLTextureFormatCount) return 0;
  const int32_t row = textureFormatRows_[format];
  return srgb ? GetSrgbPartnerRow(row) : row;
}

int32_t GLTranslationTables::GetRowForRenderTextureFormat(int32_t format, bool srgb) const {
  if (format < 0 || format >= kGLRenderTextureFormatCount) return 0;
  // The -1 entry passes through unchanged, with or without srgb, because it has no partner.
  const int32_t row = renderTextureFormatRows_[format];
  return srgb ? GetSrgbPartnerRow(row) : row;
}

const GLFormatRecord& GLTranslationTables::GetFormatRecordForTextureFormat(TextureFormat format, bool srgb) const {
  return GetFormatRecord(GetRowForTextureFormat(format, srgb));
}

// Unknown kinds get row 0, the same answer as kind 0, no depth buffer.
int32_t GLTranslationTables::GetRowForDepthKind(int32_t kind) const {
  return kind >= 0 && kind < kGLDepthKindCount ? depthKindRows_[kind] : 0;
}

GLenum GLTranslationTables::GetBufferTarget(int32_t slot) const { return Lookup(bufferTargets_, slot); }

GLenum GLTranslationTables::GetVertexComponentType(int32_t type) const { return Lookup(vertexComponentTypes_, type); }

GLenum GLTranslationTables::GetObjectKindIdentifier(int32_t kind) const { return Lookup(objectKinds_, kind); }

// Works on row numbers alone and does not look at the context. Whether the partner record really
// holds an sRGB format was settled when Build filled it.
int32_t GetSrgbPartnerRow(int32_t row) { return HasSrgbPartner(row) ? row + 1 : row; }

// The getters from here to the shader stage share one contract: an index outside the table gives
// kUnsupportedGLEnum and raises no error, so the caller has to check before passing the value to
// GL.
GLenum GetGLCompareFunction(int32_t function) { return Lookup(kCompareFunctions, function); }
GLenum GetGLStencilOperation(int32_t operation) { return Lookup(kStencilOperations, operation); }
GLenum GetGLBlendFactor(int32_t factor) { return Lookup(kBlendFactors, factor); }
GLenum GetGLBlendOperation(int32_t operation) { return Lookup(kBlendOperations, operation); }
GLenum GetGLTopology(int32_t topology) { return Lookup(kTopologies, topology); }
// Capabilities 2 and 3 return 0, so a caller has to test for 0 as well as for the unsupported
// marker.
GLenum GetGLCapability(int32_t capability) { return Lookup(kCapabilities, capability); }
GLenum GetGLShaderStage(int32_t stage) { return Lookup(kShaderStages, stage); }

// The way back from a GL enum to a stage index: GL_FRAGMENT_SHADER gives 4. An unknown type gives
// the unsupported marker, which must not be used as an index.
uint32_t FindGLShaderStage(GLenum type) {
  for (int i = 0; i < kGLShaderStageCount; ++i) {
    if (kShaderStages[i] == type) return static_cast<uint32_t>(i);
  }
  return kUnsupportedGLEnum;
}

// Returns string constants, so nothing has to be freed, and an invalid stage still gives printable
// text for a message.
const char* GetGLShaderStageName(int32_t stage) {
  return stage >= 0 && stage < kGLShaderStageCount ? kShaderStageNames[stage] : "unknown";
}

// The caller decides about mipmaps because the same mode maps to different enums: mode 2 gives
// GL_LINEAR_MIPMAP_LINEAR with them and GL_LINEAR without.
GLenum GetGLMinificationFilter(int32_t mode, bool mipmapped) {
  return mipmapped ? Lookup(kMipmappedMinificationFilters, mode) : Lookup(kMinificationFilters, mode);
}
GLenum GetGLMagnificationFilter(int32_t mode) { return Lookup(kMagnificationFilters, mode); }
GLenum GetGLWrapMode(int32_t mode) { return Lookup(kWrapModes, mode); }
GLenum GetGLSrgbDecode(bool decode) { return decode ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT; }
GLenum GetGLReadBuffer(int32_t index) { return Lookup(kReadBuffers, index); }
// Only the lowest three bits count, which also keeps the index inside the table: flags of 13 are
// read as 5, color and stencil.
GLbitfield GetGLBlitMask(int32_t copyFlags) { return kBlitMasks[copyFlags & 7]; }

// Valid kinds 0 to 3 become 1 to 4, which leaves 0 free to mean an unknown kind.
uint32_t GetGLVertexAttributeKind(int32_t kind) {
  return kind >= 0 && kind < kGLVertexAttributeKindCount ? kVertexAttributeKinds[kind] : 0;
}

const GLSwizzleRecord& GetGLSwizzleRecord(int32_t mode) {
  // An unknown mode falls back to record 0, the unchanged channel order, so the reference is valid
  // for any input.
  return kSwizzleRecords[mode >= 0 && mode < kGLSwizzleModeCount ? mode : 0];
}

// Translates the blend state of eight render targets once, so that applying it later needs no
// lookups, and works out whether blending is needed at all.
GLBlendRecord::GLBlendRecord(const BlendStateDesc& desc) : description(desc), entries{}, needsBlending(0) {
  bool differs = false;
  for (int i = 0; i < 8; ++i) {
    const TargetBlendDesc& target = desc.targets[i];
    GLBlendEntry& entry = entries[i];
    // The enums in the blend tables fit into 16 bits, which keeps an entry small.
    entry.sourceColor = static_cast<uint16_t>(GetGLBlendFactor(target.sourceColor));
    entry.destinationColor = static_cast<uint16_t>(GetGLBlendFactor(target.destinationColor));
    entry.sourceAlpha = static_cast<uint16_t>(GetGLBlendFactor(target.sourceAlpha));
    entry.destinationAlpha = static_cast<uint16_t>(GetGLBlendFactor(target.destinationAlpha));
    entry.colorOperation = static_cast<uint16_t>(GetGLBlendOperation(target.colorOperation));
    entry.alphaOperation = static_cast<uint16_t>(GetGLBlendOperation(target.alphaOperation));
    // These two tests look at the engine's index and not at the GL enum, so they depend on the
    // order of kBlendOperations. Either the color or the alpha operation is enough to set a flag.
    auto minMax = [](uint8_t operation) { return operation == 3 || operation == 4; };
    auto advanced = [](uint8_t operation) { return operation >= 21 && operation <= 35; };
    entry.flags = 0;
    if (minMax(target.colorOperation) || minMax(target.alphaOperation)) entry.flags |= kGLBlendEntryMinMax;
    if (advanced(target.colorOperation) || advanced(target.alphaOperation)) entry.flags |= kGLBlendEntryAdvanced;
    // One, zero and add give back the source color unchanged, which equals no blending. A single
    // target that deviates sets the result for the whole record. Unused targets count too: a
    // zeroed one has GL_ZERO as its source factor and so turns blending on, which means that the
    // eight descriptions must be filled in.
    differs = differs || entry.sourceColor != GL_ONE || entry.destinationColor != GL_ZERO ||
              entry.sourceAlpha != GL_ONE || entry.destinationAlpha != GL_ZERO ||
              entry.colorOperation != GL_FUNC_ADD || entry.alphaOperation != GL_FUNC_ADD;
  }
  // Alpha to coverage sets the flag even if the factors and operations would leave the source
  // unchanged.
  needsBlending = (desc.flags & kBlendAlphaToCoverage) != 0 || differs;
}

// Stores the front face in values 0 to 3 and the back face in 4 to 7, so a back value lies 4 after
// its front partner. Within a face the order is function, pass, fail, depth fail.
// glStencilOpSeparate expects fail, depth fail, pass, so code that hands these values on must pick
// them by index and not in sequence.
GLStencilRecord::GLStencilRecord(const StencilStateDesc& desc) : description(desc), values{} {
  values[0] = static_cast<uint16_t>(GetGLCompareFunction(desc.frontFunction));
  values[1] = static_cast<uint16_t>(GetGLStencilOperation(desc.frontPass));
  values[2] = static_cast<uint16_t>(GetGLStencilOperation(desc.frontFail));
  values[3] = static_cast<uint16_t>(GetGLStencilOperation(desc.frontDepthFail));
  values[4] = static_cast<uint16_t>(GetGLCompareFunction(desc.backFunction));
  values[5] = static_cast<uint16_t>(GetGLStencilOperation(desc.backPass));
  values[6] = static_cast<uint16_t>(GetGLStencilOperation(desc.backFail));
  values[7] = static_cast<uint16_t>(GetGLStencilOperation(desc.backDepthFail));
}
