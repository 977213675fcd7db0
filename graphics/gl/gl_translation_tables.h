// The translation of the engine's small numbers (texture and render-texture formats, texture kinds,
// buffer slots, render-state codes, topologies, shader stages) into OpenGL values. GLTranslationTables
// is built once per context level from the capabilities, so that a format that needs an extension
// on one driver and a plain value on another is decided in one place; the fixed tables are the same
// for every device. GLBlendRecord and GLStencilRecord keep a state description with its OpenGL form.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/gl/gl_types.h"
#include "graphics/pixel_formats/texture_format.h"

class GraphicsCapabilities;
struct GLCapabilities;

constexpr int kGLFormatRowCount = 79;
constexpr int kGLTextureFormatCount = 62;
constexpr int kGLRenderTextureFormatCount = 23;
constexpr int kGLDepthKindCount = 3;
constexpr int kGLBufferTargetCount = 10;
constexpr int kGLObjectKindCount = 10;
constexpr int kGLCapabilityCount = 17;
constexpr int kGLShaderStageCount = 6;

// Flag bits of a format record.
constexpr uint32_t kGLFormatCompressed = 1;
constexpr uint32_t kGLFormatMipsStopAt4 = 2;  // the ETC and EAC rows
constexpr uint32_t kGLFormatImmutableStorage = 4;
constexpr uint32_t kGLFormatDepth = 8;
constexpr uint32_t kGLFormatStencil = 16;
constexpr uint32_t kGLFormatFloat32 = 32;
constexpr uint32_t kGLFormatHalfFloat = 64;
constexpr uint32_t kGLFormatInteger = 128;

struct GLFormatRecord {
  uint32_t internalFormat;
  uint32_t format;
  uint32_t type;
  uint32_t flags;
  uint32_t layout;  // how the engine lays out the pixels (1 to 4 channels in order; 5 to 8 reordered)
  uint32_t size;    // bytes per pixel, or the block figure of a compressed row
  bool operator==(const GLFormatRecord&) const = default;
};

// Texture kinds (2 to 6) and the engine's render-state codes the fixed tables are indexed by. Kind
// 7 is the back-end's own: the storage of a multisampled render texture, which the engine still
// sees as two-dimensional.
enum GLTextureKind : int32_t {
  kGLTexture2D = 2,
  kGLTexture3D = 3,
  kGLTextureCube = 4,
  kGLTexture2DArray = 5,
  kGLTextureCubeArray = 6,
  kGLTexture2DMultisample = 7,
};
// Compare functions: 0 disabled (passes), 1 never, 2 less, 3 equal, 4 less-or-equal, 5 greater,
// 6 not-equal, 7 greater-or-equal, 8 always. Stencil operations: 0 keep, 1 zero, 2 replace,
// 3 increment and clamp, 4 decrement and clamp, 5 invert, 6 increment and wrap, 7 decrement and wrap.
// Blend factors: 0 zero, 1 one, 2 destination colour, 3 source colour, 4 one minus destination
// colour, 5 source alpha, 6 one minus source colour, 7 destination alpha, 8 one minus destination
// alpha, 9 saturated source alpha, 10 one minus source alpha. Blend operations: 0 add, 1 subtract,
// 2 reverse subtract, 3 minimum, 4 maximum, 5 to 20 the logical operations, 21 to 35 the advanced
// equations.
constexpr int kGLCompareFunctionCount = 9;
constexpr int kGLStencilOperationCount = 8;
constexpr int kGLBlendFactorCount = 11;
constexpr int kGLBlendOperationCount = 36;
constexpr int kGLTopologyCount = 6;

class GLTranslationTables {
 public:
  GLTranslationTables();

  // Fills the tables for the settled level.
  void Build(const GraphicsCapabilities& capabilities, const GLCapabilities& glCapabilities, int32_t level);

  GLenum GetFramebufferTarget(int index) const;  // 0 draw, 1 read
  GLenum GetTextureTarget(int32_t kind) const;   // kUnsupportedGLEnum for an unsupported kind
  // Row 0 (all zero) for a row outside the table.
  const GLFormatRecord& GetFormatRecord(int32_t row) const;
  // 0 for a format without an OpenGL counterpart; with srgb the row's sRGB partner.
  int32_t GetRowForTextureFormat(TextureFormat format, bool srgb) const;
  // Render-texture format 21 has no row: -1.
  int32_t GetRowForRenderTextureFormat(int32_t format, bool srgb) const;
  // Entry point for callers outside the engine: nothing in game calls it; game reads rows through
  // GetRowForTextureFormat.
  const GLFormatRecord& GetFormatRecordForTextureFormat(TextureFormat format, bool srgb) const;
  int32_t GetRowForDepthKind(int32_t kind) const;
  GLenum GetBufferTarget(int32_t slot) const;
  GLenum GetVertexComponentType(int32_t type) const;
  GLenum GetObjectKindIdentifier(int32_t kind) const;

  bool IsIntegerFormatRow(int32_t row) const { return (GetFormatRecord(row).flags & kGLFormatInteger) != 0; }

 private:
  GLenum framebufferTargets_[2];
  GLenum textureTargets_[6];
  GLFormatRecord formats_[kGLFormatRowCount];
  int32_t textureFormatRows_[kGLTextureFormatCount];
  int32_t renderTextureFormatRows_[kGLRenderTextureFormatCount];
  int32_t depthKindRows_[kGLDepthKindCount];
  GLenum vertexComponentTypes_[5];
  GLenum bufferTargets_[kGLBufferTargetCount];
  GLenum objectKinds_[kGLObjectKindCount];
};

// The sRGB partner of a row: the next row for the linear rows that have one, else the row itself.
int32_t GetSrgbPartnerRow(int32_t row);

// The fixed tables. Each answers kUnsupportedGLEnum for a value outside its range.
GLenum GetGLCompareFunction(int32_t function);
GLenum GetGLStencilOperation(int32_t operation);
GLenum GetGLBlendFactor(int32_t factor);
GLenum GetGLBlendOperation(int32_t operation);
GLenum GetGLTopology(int32_t topology);
GLenum GetGLCapability(int32_t capability);  // 0 for the unused entries 2 and 3
GLenum GetGLShaderStage(int32_t stage);
// The stage of an OpenGL shader type, or kUnsupportedGLEnum.
uint32_t FindGLShaderStage(GLenum type);
const char* GetGLShaderStageName(int32_t stage);
// Filter modes 0 point, 1 bilinear, 2 trilinear; wrap modes 0 repeat, 1 clamp, 2 mirror, 3 mirror once.
GLenum GetGLMinificationFilter(int32_t mode, bool mipmapped);
GLenum GetGLMagnificationFilter(int32_t mode);
GLenum GetGLWrapMode(int32_t mode);
GLenum GetGLSrgbDecode(bool decode);
// The read buffer of a copy: 0 the first colour attachment, 1 none (the copy leaves the read buffer
// alone), 2 the default framebuffer's back buffer.
constexpr int kGLReadBufferCount = 3;
GLenum GetGLReadBuffer(int32_t index);
// The blit mask of the copy flags (1 colour, 2 depth, 4 stencil).
constexpr int32_t kGLCopyColor = 1;
constexpr int32_t kGLCopyDepth = 2;
constexpr int32_t kGLCopyStencil = 4;
GLbitfield GetGLBlitMask(int32_t copyFlags);
// Vertex attribute kinds: 0 float, 1 normalised fixed-point, 2 integer, 3 double. The table gives
// the code packed into an attribute record's format word (0 for a kind without a pointer call).
constexpr int kGLVertexAttributeKindCount = 4;
uint32_t GetGLVertexAttributeKind(int32_t kind);
// Texture swizzle records, four channel sources per mode: 0 as stored, 1 alpha from red (single
// channel alpha textures), 2 red and blue exchanged, 3 red spread to grey with opaque alpha.
constexpr int kGLSwizzleModeCount = 4;
struct GLSwizzleRecord {
  GLint red, green, blue, alpha;
};
// Mode 0's record for a mode outside the table.
const GLSwizzleRecord& GetGLSwizzleRecord(int32_t mode);

// Entry flags of a translated blend target.
constexpr uint16_t kGLBlendEntryMinMax = 1;    // the factors do not apply
constexpr uint16_t kGLBlendEntryAdvanced = 2;  // an advanced equation
// Alpha to coverage in the description's flags word.
constexpr uint32_t kBlendAlphaToCoverage = 2;

struct GLBlendEntry {
  uint16_t sourceColor, destinationColor, sourceAlpha, destinationAlpha, colorOperation, alphaOperation, flags;
};
struct GLBlendRecord {
  explicit GLBlendRecord(const BlendStateDesc& description);
  BlendStateDesc description;
  GLBlendEntry entries[8];
  uint8_t needsBlending;
};

struct GLStencilRecord {
  explicit GLStencilRecord(const StencilStateDesc& description);
  StencilStateDesc description;
  // Front compare, pass, fail, depth-fail, then the same for back faces.
  uint16_t values[8];
};
