// The Direct3D 11 and DXGI interface as the back-end calls it: result codes, enumerations, the
// descriptions it fills in, and the COM-style interfaces (reference counted, asked for by 128-bit
// id). Written for this engine's own in-memory layer (platform/d3d11/), which implements it; the
// format numbers are the ones the Direct3D format list gives each format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/com_basics.h"

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
// In DXGI the enumeration calls give this for an index past the last item, so it normally ends a
// loop and is not a fault to report.
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);

// Goes into the sdkVersion argument of D3D11CreateDeviceFunction; Direct3D refuses to create a
// device when the number differs from the one it expects.
constexpr uint32_t D3D11_SDK_VERSION = 7;

// One 64-bit id in two halves. Two adapters are the same only when both halves match; when joining
// them, widen LowPart as unsigned so its top bit does not spread into the high half.
struct LUID {
  uint32_t LowPart;
  int32_t HighPart;
};

// The top hex digit is the major version and the next one the minor, so 0xa100 is 10_1 and a later
// level compares greater. The values are far too sparse to index a table; FeatureLevelOrder turns
// them into 0 to 6.
enum D3D_FEATURE_LEVEL : uint32_t {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100,
};

// The level's place in the order 9_1, 9_2, 9_3, 10_0, 10_1, 11_0, 11_1 (0 to 6); -1 for a value that
// names no level. Both the layer's limit tables and the back-end's capability tables are indexed so.
inline int32_t FeatureLevelOrder(uint32_t level) {
  // The position in this array is the result, so 0xa000 gives 3. Inserting a level in the middle
  // would shift the index of the later ones and with it the rows of the tables indexed by it; the
  // loop bound 7 must match the length.
  constexpr uint32_t kLevels[] = {D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_3,
                                  D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0,
                                  D3D_FEATURE_LEVEL_11_1};
  for (int32_t i = 0; i < 7; ++i) {
    if (kLevels[i] == level) return i;
  }
  // Test for -1 before using the result as an index.
  return -1;
}

// Direct3D accepts an explicit adapter only together with UNKNOWN; the other types go with a null
// adapter and let it choose one.
enum D3D_DRIVER_TYPE : int32_t {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};

// Bits for the flags argument of the device creation function, joined with |. With this one the
// caller promises to make the device's calls from one thread at a time.
constexpr uint32_t D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr uint32_t D3D11_CREATE_DEVICE_DEBUG = 0x2;
constexpr uint32_t D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8;

// The formats the engine uses, by their numbers in the Direct3D format list.
enum DXGI_FORMAT : uint32_t {
  // In Direct3D this value also has uses of its own: a view of a structured buffer carries it,
  // because the element layout comes from the stride, and ResizeBuffers takes it as "keep the
  // present format".
  DXGI_FORMAT_UNKNOWN = 0,
  // A TYPELESS format fixes only the size and layout of a texel. A resource made with it is read
  // or written through a view that names a typed member of the same family, here FLOAT, UINT or
  // SINT.
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32A32_SINT = 4,
  DXGI_FORMAT_R32G32B32_TYPELESS = 5,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R32G32_TYPELESS = 15,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R32G32_UINT = 17,
  DXGI_FORMAT_R32G32_SINT = 18,
  // The 64-bit depth-stencil family, 32 bits of float depth, 8 of stencil and 24 unused. The
  // resource takes this typeless format, the depth view takes D32_FLOAT_S8X24_UINT, and shaders
  // read depth through R32_FLOAT_X8X24_TYPELESS or stencil through X32_TYPELESS_G8X24_UINT.
  DXGI_FORMAT_R32G8X24_TYPELESS = 19,
  DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
  DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
  DXGI_FORMAT_X32_TYPELESS_G8X24_UINT = 22,
  DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
  DXGI_FORMAT_R10G10B10A2_UNORM = 24,
  DXGI_FORMAT_R11G11B10_FLOAT = 26,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  // Holds the same bits as the UNORM format. Direct3D converts to linear when a shader reads it
  // and back when a target is written, so choosing the wrong one of the pair changes brightness
  // but raises no error.
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_R8G8B8A8_SNORM = 31,
  DXGI_FORMAT_R16G16_TYPELESS = 33,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  // Lets one texture be both depth target and shader input: D32_FLOAT for the depth view,
  // R32_FLOAT for the shader view.
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R32_SINT = 43,
  // The 32-bit depth-stencil family, 24 bits of depth and 8 of stencil. D24_UNORM_S8_UINT is for
  // the depth view and R24_UNORM_X8_TYPELESS for reading the depth in a shader.
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R8G8_TYPELESS = 48,
  DXGI_FORMAT_R8G8_UNORM = 49,
  // As with R32, the typeless member allows a D16_UNORM depth view and an R16_UNORM shader view
  // over the same texture.
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_TYPELESS = 60,
  DXGI_FORMAT_R8_UNORM = 61,
  // A shader sees the stored byte in alpha with the colour as 0, whereas R8_UNORM puts it in red;
  // the two are not interchangeable without a change in the shader.
  DXGI_FORMAT_A8_UNORM = 65,
  // Two neighbouring texels share one red and one blue value in 32 bits, so the width is handled
  // in pairs.
  DXGI_FORMAT_G8R8_G8B8_UNORM = 69,
  // The BC formats store blocks of 4x4 texels: 8 bytes a block for BC1 and BC4, 16 for BC2, BC3,
  // BC5, BC6H and BC7. Pitches count rows of blocks: a BC1 image 256 texels wide has 64 blocks and
  // so 512 bytes a row, and a quarter as many rows as texel lines.
  DXGI_FORMAT_BC1_TYPELESS = 70,
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC1_UNORM_SRGB = 72,
  DXGI_FORMAT_BC2_TYPELESS = 73,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC2_UNORM_SRGB = 75,
  DXGI_FORMAT_BC3_TYPELESS = 76,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_BC3_UNORM_SRGB = 78,
  DXGI_FORMAT_BC4_TYPELESS = 79,
  DXGI_FORMAT_BC4_UNORM = 80,
  DXGI_FORMAT_BC5_TYPELESS = 82,
  DXGI_FORMAT_BC5_UNORM = 83,
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  // The fourth byte is unused and reads as full alpha, so an image whose alpha byte holds rubbish
  // still looks opaque.
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
  DXGI_FORMAT_BC6H_TYPELESS = 94,
  DXGI_FORMAT_BC6H_UF16 = 95,
  DXGI_FORMAT_BC7_TYPELESS = 97,
  DXGI_FORMAT_BC7_UNORM = 98,
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
  // This is the highest number in the list and fixes kDxgiFormatLimit at 116. A higher format
  // needs that limit raised too. The numbers have gaps, so a table indexed by format must tolerate
  // entries that describe nothing.
  DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};
// One past the highest format number the layer describes.
constexpr uint32_t kDxgiFormatLimit = 116;

// The usage decides how contents can change. In Direct3D, IMMUTABLE needs its data at creation,
// DYNAMIC is rewritten by the CPU through Map, and STAGING can be mapped and copied but not bound
// to the pipeline.
enum D3D11_USAGE : uint32_t {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};

constexpr uint32_t D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr uint32_t D3D11_BIND_INDEX_BUFFER = 0x2;
// Direct3D does not let this flag be combined with another bind flag, so constants need a buffer
// of their own.
constexpr uint32_t D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr uint32_t D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr uint32_t D3D11_BIND_STREAM_OUTPUT = 0x10;
constexpr uint32_t D3D11_BIND_RENDER_TARGET = 0x20;
constexpr uint32_t D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr uint32_t D3D11_BIND_UNORDERED_ACCESS = 0x80;

// Needed at creation for a later Map: a DYNAMIC resource takes the write flag alone, while a
// STAGING one may take read, write or both.
constexpr uint32_t D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr uint32_t D3D11_CPU_ACCESS_READ = 0x20000;

// GenerateMips works on textures made with this flag, and Direct3D also wants both the
// shader-resource and the render-target bind flags beside it.
constexpr uint32_t D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
// The array slices are then cube faces, six to a cube, so ArraySize must be a multiple of 6.
constexpr uint32_t D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
constexpr uint32_t D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10;
constexpr uint32_t D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20;
// Goes with a nonzero StructureByteStride; views of such a buffer count in whole structures.
constexpr uint32_t D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40;
// Marks the buffer that supplies the memory of tiled textures. A texture with the TILED flag
// starts with no memory behind it; UpdateTileMappings connects its tiles to tiles of the pool.
constexpr uint32_t D3D11_RESOURCE_MISC_TILE_POOL = 0x20000;
constexpr uint32_t D3D11_RESOURCE_MISC_TILED = 0x40000;

// Tiled resources: 64 KiB tiles of a tile-pool buffer mapped into a tiled texture.
constexpr uint32_t D3D11_TILE_BYTES = 0x10000;
// The two RANGE values belong in the rangeFlags array, one for each range. A NULL range unmaps its
// tiles and so uses no pool offset.
constexpr uint32_t D3D11_TILE_RANGE_NULL = 0x1;
// Maps all the tiles of the range to one pool tile instead of to consecutive ones.
constexpr uint32_t D3D11_TILE_RANGE_REUSE_SINGLE_TILE = 0x4;
// Has the same number as D3D11_TILE_RANGE_NULL but goes into the final flags argument of
// UpdateTileMappings or UpdateTiles. Swapping the two places compiles without complaint and means
// something else.
constexpr uint32_t D3D11_TILE_MAPPING_NO_OVERWRITE = 0x1;
// X, Y and Z count tiles, not texels. With 128x128 tiles, texel (300, 130) lies in tile (2, 1),
// from 300 / 128 and 130 / 128.
struct D3D11_TILED_RESOURCE_COORDINATE {
  uint32_t X;
  uint32_t Y;
  uint32_t Z;
  uint32_t Subresource;
};
// When bUseBox is nonzero the region is Width x Height x Depth tiles and NumTiles must equal the
// product; when it is 0 Direct3D takes NumTiles tiles in linear order and ignores the box.
struct D3D11_TILE_REGION_SIZE {
  uint32_t NumTiles;
  int32_t bUseBox;
  uint32_t Width;
  uint16_t Height;
  uint16_t Depth;
};
// Mips too small to fill tiles of their own are packed together. They occupy NumTilesForPackedMips
// tiles as a group and are mapped as a group, so code that walks single tiles must stop after the
// NumStandardMips larger mips.
struct D3D11_PACKED_MIP_DESC {
  uint8_t NumStandardMips;
  uint8_t NumPackedMips;
  uint32_t NumTilesForPackedMips;
  uint32_t StartTileIndexInOverallResource;
};
// The shape follows from the tile's fixed 64 KiB and the texel size: a 2D texture with 4-byte
// texels gets 128 x 128 x 1, since 128 * 128 * 4 = 65536.
struct D3D11_TILE_SHAPE {
  uint32_t WidthInTexels;
  uint32_t HeightInTexels;
  uint32_t DepthInTexels;
};
// Buffer view flags (the unordered-access ones; the raw shader-resource flag is 1 too).
constexpr uint32_t D3D11_BUFFER_UAV_FLAG_RAW = 0x1;
// APPEND and COUNTER each give a view of a structured buffer a hidden counter. It is set by the
// initial counts passed at binding and read back with CopyStructureCount.
constexpr uint32_t D3D11_BUFFER_UAV_FLAG_APPEND = 0x2;
constexpr uint32_t D3D11_BUFFER_UAV_FLAG_COUNTER = 0x4;
// A raw view needs the buffer made with BUFFER_ALLOW_RAW_VIEWS. It addresses 32-bit words, so byte
// 64 is element 16.
constexpr uint32_t D3D11_BUFFEREX_SRV_FLAG_RAW = 0x1;
// Compute limits of level 11_0.
constexpr uint32_t D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION = 65535;
constexpr uint32_t D3D11_CS_UAV_SLOT_COUNT = 8;

// Compare these by equality: 3 looks like READ | WRITE, but 4 and 5 are not bits, and masking 5
// with READ would succeed. DISCARD gives up the old contents for fresh memory; NO_OVERWRITE keeps
// them, with the caller promising not to touch bytes the GPU may still read.
enum D3D11_MAP : uint32_t {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// Bits of the mask CheckFormatSupport fills in. Test each needed use with &, because a format can
// be sampled as a 2D texture and yet not be a render target.
constexpr uint32_t D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
constexpr uint32_t D3D11_FORMAT_SUPPORT_MIP = 0x1000;
constexpr uint32_t D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr uint32_t D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;

// The feature chosen decides which record CheckFeatureSupport writes, and the size argument must
// be that record's size: 56 bytes for OPTIONS, 16 for OPTIONS1.
enum D3D11_FEATURE : uint32_t {
  D3D11_FEATURE_THREADING = 0,
  D3D11_FEATURE_D3D11_OPTIONS = 7,
  D3D11_FEATURE_D3D11_OPTIONS1 = 10,
};
// 14 four-byte booleans.
struct D3D11_FEATURE_DATA_D3D11_OPTIONS {
  int32_t OutputMergerLogicOp;
  int32_t UAVOnlyRenderingForcedSampleCount;
  int32_t DiscardAPIsSeenByDriver;
  int32_t FlagsForUpdateAndCopySeenByDriver;
  int32_t ClearView;
  int32_t CopyWithOverlap;
  int32_t ConstantBufferPartialUpdate;
  int32_t ConstantBufferOffsetting;
  // When this is 0, a dynamic constant buffer has to be rewritten with WRITE_DISCARD, so several
  // draws cannot share one buffer by filling it piece by piece.
  int32_t MapNoOverwriteOnDynamicConstantBuffer;
  int32_t MapNoOverwriteOnDynamicBufferSRV;
  int32_t MultisampleRTVWithForcedSampleCountOne;
  int32_t SAD4ShaderInstructions;
  int32_t ExtendedDoublesShaderInstructions;
  int32_t ExtendedResourceSharing;
};
// 14 * 4 = 56. The size is passed with the query, so a field added or dropped here would make the
// caller and the layer disagree; the check stops that at compile time.
static_assert(sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS) == 56, "the options record has 14 words");
// A higher tier includes the abilities of the lower ones, so code asks for "at least" with >=.
enum D3D11_TILED_RESOURCES_TIER : int32_t {
  D3D11_TILED_RESOURCES_NOT_SUPPORTED = 0,
  D3D11_TILED_RESOURCES_TIER_1 = 1,
  D3D11_TILED_RESOURCES_TIER_2 = 2,
  D3D11_TILED_RESOURCES_TIER_3 = 3,
};
struct D3D11_FEATURE_DATA_D3D11_OPTIONS1 {
  int32_t TiledResourcesTier;
  int32_t MinMaxFiltering;
  int32_t ClearViewAlsoSupportsDepthOnlyFormats;
  // Nonzero allows Map on buffers of DEFAULT usage that were made with CPU access flags.
  int32_t MapOnDefaultBuffers;
};
static_assert(sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS1) == 16, "the second options record has 4 words");

// What GetType answers. These numbers differ from the view dimensions, where TEXTURE2D is 4 and
// not 3, so one cannot be cast to the other.
enum D3D11_RESOURCE_DIMENSION : uint32_t {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// Count 1 with Quality 0 means no multisampling. Quality must be less than the number
// CheckMultisampleQualityLevels gives for the same format and count.
struct DXGI_SAMPLE_DESC {
  uint32_t Count;
  uint32_t Quality;
};

// Swap chains. Windows are native window handles (an X11 window, or one of the layer's headless
// windows); 0 is no window.
using DXGI_WINDOW = uintptr_t;
// A fraction lets rates that are not whole numbers be exact: 60000 / 1001 is about 59.94 Hz.
struct DXGI_RATIONAL {
  uint32_t Numerator;
  uint32_t Denominator;
};
struct DXGI_MODE_DESC {
  uint32_t Width;
  uint32_t Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  uint32_t ScanlineOrdering;  // 0: unspecified
  uint32_t Scaling;           // 0: unspecified
};
constexpr uint32_t DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr uint32_t DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
// With DISCARD the back buffer's contents are undefined after Present, so each frame must be drawn
// in full. In DXGI the FLIP model also needs at least two buffers, and these cannot be
// multisampled.
enum DXGI_SWAP_EFFECT : uint32_t {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
};
// Matters when the buffers and the window differ in size: STRETCH scales the image to the window,
// NONE shows it unscaled.
enum DXGI_SCALING : uint32_t {
  DXGI_SCALING_STRETCH = 0,
  DXGI_SCALING_NONE = 1,
};
enum DXGI_ALPHA_MODE : uint32_t {
  DXGI_ALPHA_MODE_UNSPECIFIED = 0,
};
constexpr uint32_t DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr uint32_t DXGI_MWA_NO_WINDOW_CHANGES = 0x1;
// Keeps DXGI from switching to full screen by itself on Alt+Enter, which leaves that switch to the
// program.
constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 0x2;
// Holds the window, the windowed state and the display mode in one record, for CreateSwapChain. In
// DXGI a zero width or height in BufferDesc takes the size of the window.
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  uint32_t BufferUsage;
  uint32_t BufferCount;
  DXGI_WINDOW OutputWindow;
  int32_t Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  uint32_t Flags;
};
// Carries no window or windowed state: CreateSwapChainForHwnd takes the window as an argument and
// the full-screen settings in DXGI_SWAP_CHAIN_FULLSCREEN_DESC.
struct DXGI_SWAP_CHAIN_DESC1 {
  uint32_t Width;
  uint32_t Height;
  DXGI_FORMAT Format;
  int32_t Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  uint32_t BufferUsage;
  uint32_t BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  uint32_t Flags;
};
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  uint32_t ScanlineOrdering;
  uint32_t Scaling;
  int32_t Windowed;
};

// Direct3D wants the ByteWidth of a constant buffer to be a multiple of 16, so 100 bytes of
// constants need 112. StructureByteStride has a meaning only with the BUFFER_STRUCTURED flag.
struct D3D11_BUFFER_DESC {
  uint32_t ByteWidth;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
  uint32_t StructureByteStride;
};

// MipLevels 0 asks for the full chain down to 1x1: 256x64 gives 9 levels. Calls name a subresource
// by mip + slice * MipLevels, so mip 2 of slice 3 with 9 mips is 2 + 3 * 9 = 29; use the real
// count there, not the 0 from creation.
struct D3D11_TEXTURE2D_DESC {
  uint32_t Width;
  uint32_t Height;
  uint32_t MipLevels;
  uint32_t ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
};

// Has no ArraySize: each mip is one subresource holding all its depth slices, so the subresource
// index is simply the mip. The depth halves from mip to mip along with the other sizes.
struct D3D11_TEXTURE3D_DESC {
  uint32_t Width;
  uint32_t Height;
  uint32_t Depth;
  uint32_t MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  uint32_t BindFlags;
  uint32_t CPUAccessFlags;
  uint32_t MiscFlags;
};

// Creation takes an array of these, one for each subresource, with all the mips of slice 0 before
// those of slice 1. SysMemPitch is the byte distance between rows, or rows of blocks;
// SysMemSlicePitch matters for 3D textures.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  uint32_t SysMemPitch;
  uint32_t SysMemSlicePitch;
};

// RowPitch can be larger than the bytes in one row, so copy row by row and step by it rather than
// copying the image as one block.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  uint32_t RowPitch;
  uint32_t DepthPitch;
};

// right, bottom and back are exclusive: left 4 and right 12 cover 8 texels. For buffers left and
// right are bytes, with top 0, bottom 1, front 0 and back 1. For block-compressed textures the
// edges fall on multiples of 4.
struct D3D11_BOX {
  uint32_t left;
  uint32_t top;
  uint32_t front;
  uint32_t right;
  uint32_t bottom;
  uint32_t back;
};

// View dimensions share their numbers across the view kinds where they exist.
enum D3D11_SRV_DIMENSION : uint32_t {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_BUFFER = 1,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
  D3D11_SRV_DIMENSION_TEXTURECUBEARRAY = 10,
  D3D11_SRV_DIMENSION_BUFFEREX = 11,
};
enum D3D11_RTV_DIMENSION : uint32_t {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
  D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};
// The depth numbers run one lower than those of the other view kinds: TEXTURE2D is 3 here and 4
// for shader and target views. Translate by name, not by cast.
enum D3D11_DSV_DIMENSION : uint32_t {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
  D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
};
enum D3D11_UAV_DIMENSION : uint32_t {
  D3D11_UAV_DIMENSION_UNKNOWN = 0,
  D3D11_UAV_DIMENSION_BUFFER = 1,
  D3D11_UAV_DIMENSION_TEXTURE2D = 4,
  D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_UAV_DIMENSION_TEXTURE3D = 8,
};

// The views' subresource ranges, folded into one record per view kind: the mips (first and count)
// and the array slices or depth slices (first and count) the view covers.
struct D3D11_VIEW_RANGE {
  uint32_t MostDetailedMip;  // render-target, depth and unordered-access views: the one mip
  uint32_t MipLevels;        // shader views; (uint32_t)-1 for all from the first
  uint32_t FirstArraySlice;  // arrays and cubes: the slice; 3D targets: the first depth slice
  uint32_t ArraySize;        // (uint32_t)-1 for all from the first
};
// Buffer views: Range.FirstArraySlice is the first element and Range.ArraySize the element count.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  // For a typeless resource this must be a typed format of the same family; it decides how the
  // shader reads the bits.
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  // A range with MostDetailedMip 2 and MipLevels 3 covers mips 2, 3 and 4, which the shader then
  // sees as 0, 1 and 2.
  D3D11_VIEW_RANGE Range;
  uint32_t BufferFlags;  // BUFFEREX views
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  D3D11_VIEW_RANGE Range;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  // In Direct3D these flags make depth or stencil read-only, which lets the same texture be bound
  // as a shader input at the same time. 0 allows both to be written.
  uint32_t Flags;
  D3D11_VIEW_RANGE Range;
};
struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_UAV_DIMENSION ViewDimension;
  D3D11_VIEW_RANGE Range;
  uint32_t BufferFlags;  // buffer views
};

// The values are built from bits: 0x1 makes mip filtering linear, 0x4 magnification and 0x10
// minification, so all three give 0x15. 0x40 adds anisotropy, as in 0x55, and 0x80 turns sampling
// into a comparison: 0x15 | 0x80 = 0x95.
enum D3D11_FILTER : uint32_t {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
  D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
  D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
};
enum D3D11_TEXTURE_ADDRESS_MODE : uint32_t {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
};
enum D3D11_COMPARISON_FUNC : uint32_t {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
};
// Some fields count only with certain filters: MaxAnisotropy with the anisotropic one and
// ComparisonFunc with the comparison ones. MipLODBias is added to the computed level before MinLOD
// and MaxLOD clamp it.
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  float MipLODBias;
  uint32_t MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  float BorderColor[4];
  float MinLOD;
  float MaxLOD;
};

// The COLOR factors are for the colour fields of a blend description; Direct3D refuses them in
// SrcBlendAlpha and DestBlendAlpha, where the ALPHA counterpart is used.
enum D3D11_BLEND : uint32_t {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
  // The SRC1 factors read the pixel shader's second output, so blending with them leaves room for
  // only one render target.
  D3D11_BLEND_SRC1_COLOR = 16,
  D3D11_BLEND_INV_SRC1_COLOR = 17,
  D3D11_BLEND_SRC1_ALPHA = 18,
  D3D11_BLEND_INV_SRC1_ALPHA = 19,
};
// SUBTRACT is source minus destination and REV_SUBTRACT destination minus source. MIN and MAX
// ignore the blend factors.
enum D3D11_BLEND_OP : uint32_t {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
};
enum D3D11_LOGIC_OP : uint32_t {
  D3D11_LOGIC_OP_CLEAR = 0,
  D3D11_LOGIC_OP_SET = 1,
  D3D11_LOGIC_OP_COPY = 2,
  D3D11_LOGIC_OP_COPY_INVERTED = 3,
  D3D11_LOGIC_OP_NOOP = 4,
  D3D11_LOGIC_OP_INVERT = 5,
  D3D11_LOGIC_OP_AND = 6,
  D3D11_LOGIC_OP_NAND = 7,
  D3D11_LOGIC_OP_OR = 8,
  D3D11_LOGIC_OP_NOR = 9,
  D3D11_LOGIC_OP_XOR = 10,
  D3D11_LOGIC_OP_EQUIV = 11,
  D3D11_LOGIC_OP_AND_REVERSE = 12,
  D3D11_LOGIC_OP_AND_INVERTED = 13,
  D3D11_LOGIC_OP_OR_REVERSE = 14,
  D3D11_LOGIC_OP_OR_INVERTED = 15,
};
struct D3D11_RENDER_TARGET_BLEND_DESC {
  int32_t BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  uint8_t RenderTargetWriteMask;
};
// With IndependentBlendEnable 0, RenderTarget[0] applies to all eight targets and the other
// entries are ignored.
struct D3D11_BLEND_DESC {
  int32_t AlphaToCoverageEnable;
  int32_t IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
// LogicOpEnable sits before SrcBlend, so this record cannot be filled by copying the bytes of
// D3D11_RENDER_TARGET_BLEND_DESC; copy it field by field. Direct3D does not allow blending and a
// logical operation to be enabled together.
struct D3D11_RENDER_TARGET_BLEND_DESC1 {
  int32_t BlendEnable;
  int32_t LogicOpEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  D3D11_LOGIC_OP LogicOp;
  uint8_t RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC1 {
  int32_t AlphaToCoverageEnable;
  int32_t IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC1 RenderTarget[8];
};
// Bits for RenderTargetWriteMask: 15 writes all four channels, 7 leaves the target's alpha as it
// was, and 0 writes no colour.
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_RED = 1;
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_GREEN = 2;
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_BLUE = 4;
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_ALPHA = 8;

// The SAT forms stop at the ends and the plain ones wrap: from 255, INCR_SAT stays at 255 while
// INCR goes to 0.
enum D3D11_STENCIL_OP : uint32_t {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8,
};
enum D3D11_DEPTH_WRITE_MASK : uint32_t {
  D3D11_DEPTH_WRITE_MASK_ZERO = 0,
  D3D11_DEPTH_WRITE_MASK_ALL = 1,
};
// Exactly one of the three operations runs for a sample: StencilFailOp when the stencil test
// fails, StencilDepthFailOp when stencil passes but depth fails, and StencilPassOp when both pass.
struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};
// DepthEnable 0 switches off depth writes as well as the test, whatever DepthWriteMask says. To
// write depth without testing, keep it enabled and use D3D11_COMPARISON_ALWAYS.
struct D3D11_DEPTH_STENCIL_DESC {
  int32_t DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  int32_t StencilEnable;
  uint8_t StencilReadMask;
  uint8_t StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};
enum D3D11_FILL_MODE : uint32_t {
  D3D11_FILL_WIREFRAME = 2,
  D3D11_FILL_SOLID = 3,
};
enum D3D11_CULL_MODE : uint32_t {
  D3D11_CULL_NONE = 1,
  D3D11_CULL_FRONT = 2,
  D3D11_CULL_BACK = 3,
};
// FrontCounterClockwise decides which triangles count as front, so changing it swaps what CullMode
// removes and which stencil face applies. DepthBias is an integer in steps of the depth format,
// not a depth value; SlopeScaledDepthBias is multiplied by the triangle's depth slope.
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  int32_t FrontCounterClockwise;
  int32_t DepthBias;
  float DepthBiasClamp;
  float SlopeScaledDepthBias;
  int32_t DepthClipEnable;
  int32_t ScissorEnable;
  int32_t MultisampleEnable;
  int32_t AntialiasedLineEnable;
};

// Patch lists are numbered 32 plus the control points per patch: 3 points give 35 and 32 points
// give 64.
enum D3D11_PRIMITIVE_TOPOLOGY : uint32_t {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
  D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST = 33,
  D3D11_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST = 34,
  D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST = 35,
  D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST = 36,
  D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST = 64,
};

// Flags of ClearDepthStencilView.
constexpr uint32_t D3D11_CLEAR_DEPTH = 0x1;
// Without this bit the clear leaves the stencil values alone, even though a stencil argument is
// passed.
constexpr uint32_t D3D11_CLEAR_STENCIL = 0x2;

// One stream-output entry: the output semantic and the components written, in the buffer's order.
struct D3D11_SO_DECLARATION_ENTRY {
  // Streams are separate outputs of a geometry shader, whereas OutputSlot names the buffer that
  // receives the data.
  uint32_t Stream;
  const char* SemanticName;
  uint32_t SemanticIndex;
  // StartComponent counts from 0 for x, so writing y and z takes start 1 and count 2.
  uint8_t StartComponent;
  uint8_t ComponentCount;
  uint8_t OutputSlot;
};
// Passed as rasterizedStream to capture vertices without drawing anything.
constexpr uint32_t D3D11_SO_NO_RASTERIZED_STREAM = 0xffffffffu;

enum D3D11_INPUT_CLASSIFICATION : uint32_t {
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1,
};
// Used as AlignedByteOffset, it places the element right after the previous one in the same slot,
// with alignment where needed: after an R32G32B32_FLOAT at 0 the next starts at 12.
constexpr uint32_t D3D11_APPEND_ALIGNED_ELEMENT = 0xffffffffu;
constexpr uint32_t D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
// InstanceDataStepRate is the number of instances drawn before the element advances; Direct3D
// wants 0 there for per-vertex data. The semantic name and index must match an input of the vertex
// shader.
struct D3D11_INPUT_ELEMENT_DESC {
  const char* SemanticName;
  uint32_t SemanticIndex;
  DXGI_FORMAT Format;
  uint32_t InputSlot;
  uint32_t AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  uint32_t InstanceDataStepRate;
};

enum D3D11_QUERY : uint32_t {
  D3D11_QUERY_EVENT = 0,
  D3D11_QUERY_TIMESTAMP = 2,
  D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
};
// Measured in pixels from the top-left corner of the target. MinDepth and MaxDepth lie in 0 to 1
// and rescale the depth before the depth test.
struct D3D11_VIEWPORT {
  float TopLeftX;
  float TopLeftY;
  float Width;
  float Height;
  float MinDepth;
  float MaxDepth;
};
// right and bottom are exclusive, so {0, 0, 1920, 1080} covers the whole of a 1920x1080 target.
struct D3D11_RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct D3D11_QUERY_DESC {
  D3D11_QUERY Query;
  uint32_t MiscFlags;
};

struct DXGI_ADAPTER_DESC {
  // UTF-16 units. wchar_t has 4 bytes on Linux, so the text cannot be treated as a wide string
  // there and has to be converted.
  char16_t Description[128];
  uint32_t VendorId;
  uint32_t DeviceId;
  uint32_t SubSysId;
  uint32_t Revision;
  size_t DedicatedVideoMemory;
  size_t DedicatedSystemMemory;
  size_t SharedSystemMemory;
  LUID AdapterLuid;
};

struct DXGI_OUTPUT_DESC {
  char16_t DeviceName[32];
  // A position on the whole desktop: {1920, 0, 3840, 1080} is a 1920-wide output to the right of
  // another, so the width is right - left and not right.
  int32_t DesktopCoordinates[4];  // left, top, right, bottom
  int32_t AttachedToDesktop;
  uintptr_t Monitor;  // the monitor handle
};

// Interface ids. The layer and the back-end share these values.
constexpr GUID MakeLayerGuid(uint32_t n) {
  // n enters both the first word and the last byte: 18 gives 0x6a3d1112 and 0x12. The first word
  // alone keeps ids apart when n passes 255 and the byte wraps.
  return GUID{0x6a3d1100u + n, 0x7d11, 0x4c0e, {0x9b, 0x31, 0x00, 0x5e, 0xd3, 0xd1, 0x1a, static_cast<uint8_t>(n)}};
}
// Each id needs a number of its own, since QueryInterface tells interfaces apart by nothing else.
// Reusing a number would make it return a pointer of the wrong type.
constexpr GUID IID_IUnknown = MakeLayerGuid(0);
constexpr GUID IID_ID3D11Device = MakeLayerGuid(1);
constexpr GUID IID_ID3D11Device1 = MakeLayerGuid(2);
constexpr GUID IID_ID3D11Device2 = MakeLayerGuid(3);
constexpr GUID IID_ID3D11DeviceContext = MakeLayerGuid(4);
constexpr GUID IID_ID3D11DeviceContext2 = MakeLayerGuid(5);
constexpr GUID IID_ID3D11Resource = MakeLayerGuid(6);
constexpr GUID IID_ID3D11Buffer = MakeLayerGuid(7);
constexpr GUID IID_ID3D11Texture2D = MakeLayerGuid(8);
constexpr GUID IID_ID3D11Texture3D = MakeLayerGuid(9);
constexpr GUID IID_IDXGIObject = MakeLayerGuid(10);
constexpr GUID IID_IDXGIDevice = MakeLayerGuid(11);
constexpr GUID IID_IDXGIAdapter = MakeLayerGuid(12);
constexpr GUID IID_IDXGIFactory = MakeLayerGuid(13);
constexpr GUID IID_IDXGIFactory1 = MakeLayerGuid(14);
constexpr GUID IID_IDXGIFactory2 = MakeLayerGuid(15);
constexpr GUID IID_IDXGIOutput = MakeLayerGuid(16);
constexpr GUID IID_IDXGISwapChain = MakeLayerGuid(17);
constexpr GUID IID_IDXGISwapChain1 = MakeLayerGuid(18);
// The private-data id debugging tools read object names under.
constexpr GUID WKPDID_D3DDebugObjectName = MakeLayerGuid(64);


class ID3D11Device;

// Base of what a device creates. SetPrivateData takes its size in bytes; names for debugging tools
// go in under WKPDID_D3DDebugObjectName.
class ID3D11DeviceChild : public IUnknown {
 public:
  virtual HRESULT SetPrivateData(const GUID& id, uint32_t size, const void* data) = 0;

 protected:
  ~ID3D11DeviceChild() = default;
};

class ID3D11Resource : public ID3D11DeviceChild {
 public:
  // Tells which derived interface a plain resource pointer can be cast to, without a
  // QueryInterface and the Release that would follow it.
  virtual void GetType(D3D11_RESOURCE_DIMENSION* out) = 0;

 protected:
  ~ID3D11Resource() = default;
};

class ID3D11Buffer : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_BUFFER_DESC* out) = 0;

 protected:
  ~ID3D11Buffer() = default;
};

class ID3D11Texture2D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* out) = 0;

 protected:
  ~ID3D11Texture2D() = default;
};

class ID3D11Texture3D : public ID3D11Resource {
 public:
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* out) = 0;

 protected:
  ~ID3D11Texture3D() = default;
};

class ID3D11View : public ID3D11DeviceChild {
 public:
  // Adds a reference to the resource.
  virtual void GetResource(ID3D11Resource** out) = 0;

 protected:
  ~ID3D11View() = default;
};

class ID3D11ShaderResourceView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* out) = 0;

 protected:
  ~ID3D11ShaderResourceView() = default;
};
class ID3D11RenderTargetView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* out) = 0;

 protected:
  ~ID3D11RenderTargetView() = default;
};
class ID3D11DepthStencilView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* out) = 0;

 protected:
  ~ID3D11DepthStencilView() = default;
};
class ID3D11UnorderedAccessView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* out) = 0;

 protected:
  ~ID3D11UnorderedAccessView() = default;
};

class ID3D11SamplerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_SAMPLER_DESC* out) = 0;

 protected:
  ~ID3D11SamplerState() = default;
};

// State objects keep the description they were made from.
class ID3D11BlendState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_BLEND_DESC* out) = 0;

 protected:
  ~ID3D11BlendState() = default;
};
// Derives from ID3D11BlendState, so an object made by CreateBlendState1 is bound through the same
// OMSetBlendState.
class ID3D11BlendState1 : public ID3D11BlendState {
 public:
  virtual void GetDesc1(D3D11_BLEND_DESC1* out) = 0;

 protected:
  ~ID3D11BlendState1() = default;
};
class ID3D11DepthStencilState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* out) = 0;

 protected:
  ~ID3D11DepthStencilState() = default;
};
class ID3D11RasterizerState : public ID3D11DeviceChild {
 public:
  virtual void GetDesc(D3D11_RASTERIZER_DESC* out) = 0;

 protected:
  ~ID3D11RasterizerState() = default;
};

// Shaders and input layouts are descriptors: the layer checks and keeps them.
class ID3D11VertexShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11VertexShader() = default;
};
class ID3D11PixelShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11PixelShader() = default;
};
class ID3D11GeometryShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11GeometryShader() = default;
};
class ID3D11HullShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11HullShader() = default;
};
class ID3D11DomainShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11DomainShader() = default;
};
class ID3D11InputLayout : public ID3D11DeviceChild {
 protected:
  ~ID3D11InputLayout() = default;
};
// Never given by the back-end; declared for the creation and set-shader calls' signatures.
class ID3D11ClassLinkage;
class ID3D11ClassInstance;

class ID3D11ComputeShader : public ID3D11DeviceChild {
 protected:
  ~ID3D11ComputeShader() = default;
};

class ID3D11Query : public ID3D11DeviceChild {
 protected:
  ~ID3D11Query() = default;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
 public:
  // Pair each successful Map with an Unmap of the same resource and subresource. The GPU cannot
  // use the subresource in between.
  virtual HRESULT Map(ID3D11Resource* resource, uint32_t subresource, D3D11_MAP type, uint32_t flags,
                      D3D11_MAPPED_SUBRESOURCE* out) = 0;
  // The pointer that Map gave is invalid from here on.
  virtual void Unmap(ID3D11Resource* resource, uint32_t subresource) = 0;
  // box is the region in the destination, and null means the whole subresource. data points to the
  // first texel of the region, not of the texture, and rowPitch describes that source memory.
  virtual void UpdateSubresource(ID3D11Resource* destination, uint32_t subresource, const D3D11_BOX* box,
                                 const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;
  // box selects from the source, while x, y and z give the corner in the destination; a null box
  // copies the whole source subresource. The copy neither scales nor converts, so formats must be
  // of one family.
  virtual void CopySubresourceRegion(ID3D11Resource* destination, uint32_t destinationSubresource, uint32_t x,
                                     uint32_t y, uint32_t z, ID3D11Resource* source, uint32_t sourceSubresource,
                                     const D3D11_BOX* box) = 0;
  virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
  // Replaces the whole set: in Direct3D, target slots from count upward are unbound, and a null
  // depth removes the depth view.
  virtual void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depth) = 0;
  // Targets and unordered-access views share one row of output slots, so uavStart must not be
  // below count: with 2 targets, the first free slot is 2.
  virtual void OMSetRenderTargetsAndUnorderedAccessViews(uint32_t count, ID3D11RenderTargetView* const* views,
                                                         ID3D11DepthStencilView* depth, uint32_t uavStart,
                                                         uint32_t uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                         const uint32_t* initialCounts) = 0;
  // Fills the view's lower mips from its most detailed one, so call it after that mip has been
  // drawn or uploaded.
  virtual void GenerateMips(ID3D11ShaderResourceView* view) = 0;
  // stage 1 vertex, 2 pixel, 3 geometry, 4 hull, 5 domain (one entry point per stage in the original
  // interface; the layer logs them under their stage names).
  virtual void VSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  // Direct3D does not let a subresource be input and output together: one still bound for writing
  // is read as null here. Unbind the target first.
  virtual void PSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void GSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void HSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void DSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void VSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void PSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void GSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void HSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void DSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  // Returns the bindings and states to their defaults, after which code that remembers what is
  // bound must forget it.
  virtual void ClearState() = 0;
  // Sends queued commands on without waiting for them to finish; code that polls a query needs
  // them sent, or the answer may not come.
  virtual void Flush() = 0;
  // A null state means the default, no blending, and a null factor means 1 for all four channels.
  // sampleMask 0xffffffff keeps all samples; 0 would write nothing.
  virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], uint32_t sampleMask) = 0;
  // The reference value is not part of the state object, so one state serves draws with different
  // references.
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, uint32_t stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void VSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void GSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void HSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void DSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // The three arrays run in parallel, one entry for each slot from slot on; strides and offsets
  // are in bytes.
  virtual void IASetVertexBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* strides,
                                  const uint32_t* offsets) = 0;
  // The format is R16_UINT or R32_UINT and the offset is in bytes, unlike startIndex in the draw
  // calls, which counts indices.
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  // Class instances are never given: the last two arguments are always null and 0.
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) = 0;
  // A null shader switches the stage off; without a pixel shader a draw can still write depth.
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) = 0;
  virtual void Draw(uint32_t vertexCount, uint32_t firstVertex) = 0;
  // baseVertex is added to each index before the vertex is fetched: index 5 with base 100 reads
  // vertex 105. It is signed, so meshes can share a vertex buffer in either direction.
  virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
  virtual void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                             uint32_t firstInstance) = 0;
  virtual void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                    int32_t baseVertex, uint32_t firstInstance) = 0;
  // The arguments (vertex or index count, instances, first vertex or index, [base vertex,] first
  // instance) are read from the buffer at the offset.
  virtual void DrawInstancedIndirect(ID3D11Buffer* arguments, uint32_t offset) = 0;
  // Reads five 32-bit values, 20 bytes, where the unindexed call reads four, 16 bytes; records
  // laid out for one do not fit the other.
  virtual void DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, uint32_t offset) = 0;
  // Clears all that the view covers; viewport and scissor do not limit it.
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
  // In Direct3D an offset of 0xffffffff goes on after the data already written, while 0 starts the
  // buffer again.
  virtual void SOSetTargets(uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* offsets) = 0;
  // The getters add a reference to what they give; class instances are never kept (count 0).
  virtual void VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance** instances, uint32_t* count) = 0;
  virtual void PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance** instances, uint32_t* count) = 0;
  virtual void GSGetShader(ID3D11GeometryShader** shader, ID3D11ClassInstance** instances, uint32_t* count) = 0;
  virtual void HSGetShader(ID3D11HullShader** shader, ID3D11ClassInstance** instances, uint32_t* count) = 0;
  virtual void DSGetShader(ID3D11DomainShader** shader, ID3D11ClassInstance** instances, uint32_t* count) = 0;
  virtual void IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) = 0;
  virtual void VSGetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView** views) = 0;
  virtual void OMGetDepthStencilState(ID3D11DepthStencilState** state, uint32_t* stencilRef) = 0;
  // Replaces the whole set of viewports, so those past count no longer apply.
  virtual void RSSetViewports(uint32_t count, const D3D11_VIEWPORT* viewports) = 0;
  // The compute stage. Unordered-access slots 0 to 7; an initial count of 0xFFFFFFFF keeps the
  // view's counter.
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, uint32_t count) = 0;
  virtual void CSSetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void CSSetUnorderedAccessViews(uint32_t slot, uint32_t count, ID3D11UnorderedAccessView* const* views,
                                         const uint32_t* initialCounts) = 0;
  virtual void CSSetSamplers(uint32_t slot, uint32_t count, ID3D11SamplerState* const* samplers) = 0;
  virtual void CSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers) = 0;
  virtual void CSGetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView** views) = 0;
  virtual void CSGetUnorderedAccessViews(uint32_t slot, uint32_t count, ID3D11UnorderedAccessView** views) = 0;
  // Counts thread groups, not threads: 1920 pixels with groups 8 wide need 240 groups. A single
  // count may not exceed D3D11_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION.
  virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
  // The three group counts are read from the buffer at the offset.
  virtual void DispatchIndirect(ID3D11Buffer* arguments, uint32_t offset) = 0;
  // Writes the view's counter as 4 bytes at the offset.
  virtual void CopyStructureCount(ID3D11Buffer* destination, uint32_t offset, ID3D11UnorderedAccessView* view) = 0;
  // Adds a reference to each view given (null where none is bound).
  virtual void OMGetRenderTargets(uint32_t count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth) = 0;
  // The mean of the source's samples into a single-sample subresource of the same size and family.
  virtual void ResolveSubresource(ID3D11Resource* destination, uint32_t destinationSubresource, ID3D11Resource* source,
                                  uint32_t sourceSubresource, DXGI_FORMAT format) = 0;
  // The rectangles take effect only while the bound rasterizer state has ScissorEnable set.
  virtual void RSSetScissorRects(uint32_t count, const D3D11_RECT* rects) = 0;
  // For an event or timestamp query this alone issues it; GetData is polled afterwards.
  virtual void End(ID3D11Query* query) = 0;
  // S_FALSE until the query has signalled; an event query then writes a 32-bit TRUE, a timestamp
  // query 64 bits of its clock.
  virtual HRESULT GetData(ID3D11Query* query, void* data, uint32_t size, uint32_t flags) = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};

class ID3D11DeviceContext2 : public ID3D11DeviceContext {
 public:
  // One region (a start tile and a one-tile size, or null for the whole resource) and one range of
  // flags and a pool start tile: what the back-end asks for.
  virtual HRESULT UpdateTileMappings(ID3D11Resource* resource, uint32_t regionCount,
                                     const D3D11_TILED_RESOURCE_COORDINATE* coordinates,
                                     const D3D11_TILE_REGION_SIZE* sizes, ID3D11Buffer* pool, uint32_t rangeCount,
                                     const uint32_t* rangeFlags, const uint32_t* poolStartOffsets,
                                     const uint32_t* rangeTileCounts, uint32_t flags) = 0;
  // One tile's 64 KiB, written into the pool tile it is mapped to.
  virtual void UpdateTiles(ID3D11Resource* resource, const D3D11_TILED_RESOURCE_COORDINATE* coordinate,
                           const D3D11_TILE_REGION_SIZE* size, const void* data, uint32_t flags) = 0;
  // Grows (never shrinks) a pool, keeping its tiles.
  virtual HRESULT ResizeTilePool(ID3D11Buffer* pool, uint64_t bytes) = 0;

 protected:
  ~ID3D11DeviceContext2() = default;
};

class ID3D11Device : public IUnknown {
 public:
  // In Direct3D a null data leaves the contents undefined, which IMMUTABLE usage does not permit.
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Buffer** out) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture2D** out) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture3D** out) = 0;
  // In Direct3D a null desc makes a view of the whole resource in its own format, so a typeless
  // resource needs an explicit one.
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** out) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** out) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** out) = 0;
  virtual HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                            ID3D11UnorderedAccessView** out) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) = 0;
  virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, uint32_t* out) = 0;
  // An answer of 0 levels means this format cannot be used with that sample count, even when the
  // call itself succeeds.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t samples, uint32_t* out) = 0;
  virtual HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, uint32_t size) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  // By COM convention the context arrives with a reference that the caller must release.
  virtual void GetImmediateContext(ID3D11DeviceContext** out) = 0;
  virtual HRESULT CreateVertexShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** out) = 0;
  virtual HRESULT CreatePixelShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** out) = 0;
  virtual HRESULT CreateGeometryShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** out) = 0;
  // From a geometry or a vertex program; strides one per output slot.
  virtual HRESULT CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                                       const D3D11_SO_DECLARATION_ENTRY* entries, uint32_t entryCount,
                                                       const uint32_t* strides, uint32_t strideCount,
                                                       uint32_t rasterizedStream, ID3D11ClassLinkage* linkage,
                                                       ID3D11GeometryShader** out) = 0;
  virtual HRESULT CreateHullShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                   ID3D11HullShader** out) = 0;
  virtual HRESULT CreateDomainShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                     ID3D11DomainShader** out) = 0;
  virtual HRESULT CreateComputeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                      ID3D11ComputeShader** out) = 0;
  // signature is vertex shader bytecode; the elements are matched against the inputs it declares,
  // so the layout fits shaders with the same inputs.
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* signature,
                                    size_t signatureLength, ID3D11InputLayout** out) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) = 0;

 protected:
  ~ID3D11Device() = default;
};

class ID3D11Device1 : public ID3D11Device {
 public:
  // The only way to a blend state with logical operations.
  virtual HRESULT CreateBlendState1(const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** out) = 0;

 protected:
  ~ID3D11Device1() = default;
};
class ID3D11Device2 : public ID3D11Device1 {
 public:
  // The tile shape and the standard (unpacked) mips of a tiled texture.
  virtual void GetResourceTiling(ID3D11Resource* resource, uint32_t* tileCount, D3D11_PACKED_MIP_DESC* packedMips,
                                 D3D11_TILE_SHAPE* shape) = 0;

 protected:
  ~ID3D11Device2() = default;
};

// GetParent climbs from output to adapter and from adapter to factory; id names the interface
// wanted.
class IDXGIObject : public IUnknown {
 public:
  virtual HRESULT GetParent(const GUID& id, void** out) = 0;

 protected:
  ~IDXGIObject() = default;
};

class IDXGIOutput : public IDXGIObject {
 public:
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* out) = 0;

 protected:
  ~IDXGIOutput() = default;
};

class IDXGIAdapter : public IDXGIObject {
 public:
  // Outputs are numbered from 0; step upward until the call fails.
  virtual HRESULT EnumOutputs(uint32_t index, IDXGIOutput** out) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* out) = 0;

 protected:
  ~IDXGIAdapter() = default;
};

// Not a base of ID3D11Device: it is reached from the device with QueryInterface and leads through
// GetAdapter and GetParent to the factory.
class IDXGIDevice : public IDXGIObject {
 public:
  virtual HRESULT GetAdapter(IDXGIAdapter** out) = 0;
  // -7 to 7; E_INVALIDARG outside.
  virtual HRESULT SetGPUThreadPriority(int32_t priority) = 0;
  virtual HRESULT GetGPUThreadPriority(int32_t* out) = 0;

 protected:
  ~IDXGIDevice() = default;
};

// Buffers are real textures. ResizeBuffers fails with DXGI_ERROR_INVALID_CALL while a buffer or a
// view of it is held outside the swap chain. Present resolves a multisampled buffer and keeps the
// image it showed; full-screen state is only recorded.
class IDXGISwapChain : public IDXGIObject {
 public:
  // syncInterval 0 shows the image without waiting; in DXGI 1 to 4 wait for that many vertical
  // blanks.
  virtual HRESULT Present(uint32_t syncInterval, uint32_t flags) = 0;
  // Ask with IID_ID3D11Texture2D to get the buffer as a texture. The reference gained must be
  // released before ResizeBuffers.
  virtual HRESULT GetBuffer(uint32_t index, const GUID& id, void** out) = 0;
  virtual HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput* output) = 0;
  // Adds a reference to the output given.
  virtual HRESULT GetFullscreenState(int32_t* fullscreen, IDXGIOutput** output) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* out) = 0;
  // In DXGI, zeros keep the buffer count or take the window's size, and DXGI_FORMAT_UNKNOWN keeps
  // the format. Release the targets made from the buffers first and make them again afterwards.
  virtual HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                uint32_t flags) = 0;
  virtual HRESULT ResizeTarget(const DXGI_MODE_DESC* mode) = 0;

 protected:
  ~IDXGISwapChain() = default;
};
class IDXGISwapChain1 : public IDXGISwapChain {
 public:
  virtual HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* out) = 0;

 protected:
  ~IDXGISwapChain1() = default;
};

class IDXGIFactory : public IDXGIObject {
 public:
  virtual HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** out) = 0;
  // device: the Direct3D 11 device the buffers belong to.
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) = 0;
  virtual HRESULT MakeWindowAssociation(DXGI_WINDOW window, uint32_t flags) = 0;

 protected:
  ~IDXGIFactory() = default;
};
class IDXGIFactory1 : public IDXGIFactory {
 protected:
  ~IDXGIFactory1() = default;
};
class IDXGIFactory2 : public IDXGIFactory1 {
 public:
  virtual int32_t IsWindowedStereoEnabled() = 0;
  // A null fullscreenDesc gives a windowed chain, and a null restrictToOutput leaves it free to
  // appear on any output.
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, DXGI_WINDOW window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput, IDXGISwapChain1** out) = 0;

 protected:
  ~IDXGIFactory2() = default;
};

// The exported entry points, by name.
using D3D11CreateDeviceFunction = HRESULT (*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                                              uint32_t flags, const D3D_FEATURE_LEVEL* levels, uint32_t levelCount,
                                              uint32_t sdkVersion, ID3D11Device** device,
                                              D3D_FEATURE_LEVEL* obtainedLevel, ID3D11DeviceContext** context);
using CreateDXGIFactoryFunction = HRESULT (*)(const GUID& id, void** factory);
