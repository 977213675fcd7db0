// The Direct3D 9 interface as the back-end calls it: result codes, formats and enumerations, the
// records it fills in, and the COM-style interfaces. Written for this engine's own in-memory layer
// (platform/d3d9/), which implements it; the numbers are the ones Direct3D 9 gives each value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/com_basics.h"
#include "platform/d3d9/d3d9_caps.h"

// Gives the back-end and the layer behind it one shared vocabulary of constants, plain records and
// abstract COM-style interfaces; apart from two small constexpr helpers there is no executable
// code. Control starts at the creation function, which yields the adapter-level object; that
// object answers capability questions and creates a device, and the device creates the resources,
// shaders and queries and takes the state and draws. Results come back as HRESULTs, with created
// objects returned through the last or near-last pointer argument. The interfaces carry a chosen
// subset of Direct3D 9's methods, so their vtables differ from the system ones and both sides have
// to be built from this header.
constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;

// ORs the decimal code into the low half of a failure value whose top bit is set, which makes the
// HRESULT negative. For 2156, which is 0x86C, the result is 0x8876086C. The code has to stay below
// 65536, or it would spill into the facility bits.
constexpr HRESULT D3D9Error(uint32_t code) { return static_cast<HRESULT>(0x88760000u | code); }
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = D3D9Error(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = D3D9Error(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = D3D9Error(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = D3D9Error(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = D3D9Error(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = D3D9Error(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = D3D9Error(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = D3D9Error(2079);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = D3D9Error(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = D3D9Error(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = D3D9Error(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = D3D9Error(2087);
constexpr HRESULT D3DERR_NOTFOUND = D3D9Error(2150);
constexpr HRESULT D3DERR_MOREDATA = D3D9Error(2151);
// In Direct3D 9 a lost device cannot be reset yet; the caller polls TestCooperativeLevel until it
// answers D3DERR_DEVICENOTRESET, and only then calls Reset.
constexpr HRESULT D3DERR_DEVICELOST = D3D9Error(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = D3D9Error(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = D3D9Error(2154);
constexpr HRESULT D3DERR_INVALIDDEVICE = D3D9Error(2155);
constexpr HRESULT D3DERR_INVALIDCALL = D3D9Error(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = D3D9Error(2157);
// A retry signal rather than a real fault: the same call can succeed later, once the pending work
// has finished.
constexpr HRESULT D3DERR_WASSTILLDRAWING = D3D9Error(540);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = D3D9Error(380);
constexpr HRESULT D3DERR_DEVICEREMOVED = D3D9Error(2160);
constexpr HRESULT D3DERR_DEVICEHUNG = D3D9Error(2164);
// Written out instead of going through D3D9Error because it is a success code: the top bit is
// clear, so a test for failure lets it pass. It says that the resource was made but its mipmaps
// will not be generated automatically.
constexpr HRESULT D3DOK_NOAUTOGEN = static_cast<HRESULT>(0x0876086Fu);

// Packs four characters with the first in the lowest byte, so the code reads in order in
// little-endian memory: 'D','X','T','1' gives 0x31545844.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  // Each character goes through uint8_t first, because a plain char may be signed and a negative
  // one would sign-extend and set the bytes above it.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The fixed uint32_t base gives room for the four-character codes, which lie far above the small
// numbers, and keeps the enum four bytes wide inside the records below. Names list channels from
// the highest bits down, so A8R8G8B8 lies in little-endian memory as B, G, R, A. The numbers have
// gaps and are not listed in order, so a table indexed by format has to allow for both.
enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_VERTEXDATA = 100,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_R3G3B2 = 27,
  D3DFMT_A8 = 28,
  D3DFMT_A8R3G3B2 = 29,
  D3DFMT_X4R4G4B4 = 30,
  D3DFMT_A2B10G10R10 = 31,
  D3DFMT_A8B8G8R8 = 32,
  D3DFMT_X8B8G8R8 = 33,
  D3DFMT_G16R16 = 34,
  D3DFMT_A2R10G10B10 = 35,
  D3DFMT_A16B16G16R16 = 36,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_D16_LOCKABLE = 70,
  D3DFMT_D32 = 71,
  D3DFMT_D15S1 = 73,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  D3DFMT_L16 = 81,
  D3DFMT_R16F = 111,
  D3DFMT_G16R16F = 112,
  D3DFMT_A16B16G16R16F = 113,
  D3DFMT_R32F = 114,
  D3DFMT_G32R32F = 115,
  D3DFMT_A32B32G32R32F = 116,
  D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
  D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
  D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
  D3DFMT_G8R8_G8B8 = MakeFourCC('G', 'R', 'G', 'B'),
  // Vendor formats the device may offer.
  D3DFMT_ATI1 = MakeFourCC('A', 'T', 'I', '1'),
  D3DFMT_ATI2 = MakeFourCC('A', 'T', 'I', '2'),
  D3DFMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z'),
  D3DFMT_DF16 = MakeFourCC('D', 'F', '1', '6'),
  D3DFMT_NULL = MakeFourCC('N', 'U', 'L', 'L'),
  D3DFMT_RESZ = MakeFourCC('R', 'E', 'S', 'Z'),
  D3DFMT_ATOC = MakeFourCC('A', 'T', 'O', 'C'),
};
// Render-state values of the vendor paths: alpha to coverage through D3DRS_POINTSIZE (A2M1 on,
// A2M0 off) and the depth resolve code.
constexpr uint32_t kFourCCA2M0 = MakeFourCC('A', '2', 'M', '0');
// Differs from the off code in the top byte alone, 0x314D3241 against 0x304D3241, so a comparison
// has to cover the whole value.
constexpr uint32_t kFourCCA2M1 = MakeFourCC('A', '2', 'M', '1');
constexpr uint32_t kResolveDepthCode = 0x7FA05000u;

// Vertex declarations.
enum D3DDECLTYPE : uint8_t {
  // FLOAT1 to FLOAT4 take 4 bytes per component, so FLOAT3 is 12 bytes. D3DCOLOR and FLOAT16_2
  // take 4 bytes and FLOAT16_4 takes 8. An element's Offset and the stream's stride have to agree
  // with these sizes.
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_FLOAT16_2 = 15,
  D3DDECLTYPE_FLOAT16_4 = 16,
  // The type of the terminating element, which describes no data.
  D3DDECLTYPE_UNUSED = 17,
};
constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;
enum D3DDECLUSAGE : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_COLOR = 10,
};
// One vertex attribute: where it lies (stream and byte offset), how it is stored, and which shader
// input it feeds (usage and index). Type, Method and Usage are plain bytes holding the enum values
// above.
struct D3DVERTEXELEMENT9 {
  uint16_t Stream;  // 0xFF ends the list
  uint16_t Offset;
  uint8_t Type;
  uint8_t Method;
  uint8_t Usage;
  uint8_t UsageIndex;
};
// Two 16-bit fields and four bytes fill the record without padding, so an array of elements is a
// gap-free run of eight-byte entries.
static_assert(sizeof(D3DVERTEXELEMENT9) == 8, "a declaration element is eight bytes");
constexpr uint16_t kD3DDeclarationEndStream = 0xFF;

// The type decides how many vertices a primitive count needs. Ten triangles read 30 vertices as a
// list but 12 as a strip or fan; ten lines read 20 as a list and 11 as a strip.
enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum D3DRESOURCETYPE : uint32_t {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};
// In Direct3D 9 the pool decides what a Reset does to a resource: those in the default pool have
// to be released before it, while managed, system-memory and scratch ones survive.
enum D3DPOOL : uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3,
};
// One more than the highest pool value, so it can size an array indexed by D3DPOOL; it has to grow
// with the enum.
constexpr int32_t kD3DPoolCount = 4;

constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
constexpr uint32_t D3DUSAGE_AUTOGENMIPMAP = 0x400;
// The D3DUSAGE_QUERY_ flags are questions for CheckDeviceFormat, not properties a resource is
// created with.
constexpr uint32_t D3DUSAGE_QUERY_SRGBREAD = 0x10000;
constexpr uint32_t D3DUSAGE_QUERY_FILTER = 0x20000;
constexpr uint32_t D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
constexpr uint32_t D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
constexpr uint32_t D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;
constexpr uint32_t D3DUSAGE_QUERY_WRAPANDMIP = 0x200000;

// From 2 to 16 the value is the sample count itself, so counts without a name here, such as 4, can
// be cast to the enum; the fixed base type makes that well defined. NONMASKABLE is the exception:
// its actual sampling is chosen by the quality level.
enum D3DMULTISAMPLE_TYPE : uint32_t {
  D3DMULTISAMPLE_NONE = 0,
  D3DMULTISAMPLE_NONMASKABLE = 1,
  D3DMULTISAMPLE_2_SAMPLES = 2,
  D3DMULTISAMPLE_16_SAMPLES = 16,
};
enum D3DSWAPEFFECT : uint32_t {
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
};

constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
// Direct3D 9 expects exactly one of the software, hardware and mixed flags; D3DCREATE_PUREDEVICE
// goes together with hardware processing only.
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
// A promise by the caller not to touch bytes that earlier draws may still read, which lets the
// lock return without waiting. D3DLOCK_DISCARD instead gives up the old contents, so everything
// needed afterwards has to be written again.
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

// The indices taken by SetRenderState. The values are passed as uint32_t throughout, so float
// states such as D3DRS_FOGSTART or D3DRS_DEPTHBIAS carry the bits of the float: 1.0f is passed as
// 0x3F800000, not as 1.
enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_RANGEFOGENABLE = 48,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_TEXTUREFACTOR = 60,
  // The wrap states form two separate runs of eight, 128 to 135 and 198 to 205, so D3DRS_WRAP0
  // plus an index is right only for indices 0 to 7.
  D3DRS_WRAP0 = 128,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_FOGVERTEXMODE = 140,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_VERTEXBLEND = 151,
  D3DRS_CLIPPLANEENABLE = 152,
  D3DRS_POINTSIZE = 154,
  D3DRS_POINTSIZE_MIN = 155,
  D3DRS_POINTSPRITEENABLE = 156,
  D3DRS_POINTSCALEENABLE = 157,
  D3DRS_POINTSCALE_A = 158,
  D3DRS_POINTSCALE_B = 159,
  D3DRS_POINTSCALE_C = 160,
  D3DRS_MULTISAMPLEANTIALIAS = 161,
  D3DRS_MULTISAMPLEMASK = 162,
  D3DRS_PATCHEDGESTYLE = 163,
  D3DRS_DEBUGMONITORTOKEN = 165,
  D3DRS_POINTSIZE_MAX = 166,
  D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_TWEENFACTOR = 170,
  D3DRS_BLENDOP = 171,
  D3DRS_POSITIONDEGREE = 172,
  D3DRS_NORMALDEGREE = 173,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_SLOPESCALEDEPTHBIAS = 175,
  D3DRS_ANTIALIASEDLINEENABLE = 176,
  D3DRS_MINTESSELLATIONLEVEL = 178,
  D3DRS_MAXTESSELLATIONLEVEL = 179,
  D3DRS_ADAPTIVETESS_X = 180,
  D3DRS_ADAPTIVETESS_Y = 181,
  D3DRS_ADAPTIVETESS_Z = 182,
  D3DRS_ADAPTIVETESS_W = 183,
  D3DRS_ENABLEADAPTIVETESSELLATION = 184,
  D3DRS_TWOSIDEDSTENCILMODE = 185,
  D3DRS_CCW_STENCILFAIL = 186,
  D3DRS_CCW_STENCILZFAIL = 187,
  D3DRS_CCW_STENCILPASS = 188,
  D3DRS_CCW_STENCILFUNC = 189,
  // The write masks of targets 1 to 3 sit at 190 to 192, away from the mask of target 0 at 168, so
  // the state for a target cannot be found by adding its index to D3DRS_COLORWRITEENABLE.
  D3DRS_COLORWRITEENABLE1 = 190,
  D3DRS_COLORWRITEENABLE2 = 191,
  D3DRS_COLORWRITEENABLE3 = 192,
  D3DRS_BLENDFACTOR = 193,
  D3DRS_SRGBWRITEENABLE = 194,
  D3DRS_DEPTHBIAS = 195,
  D3DRS_WRAP8 = 198,
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209,
};
// One past the highest state, 209, so an array of this size can be indexed directly by state, with
// unused slots in the gaps. A higher state added to the enum needs a larger limit.
constexpr uint32_t kD3DRenderStateLimit = 210;

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
  D3DSAMP_SRGBTEXTURE = 11,
  D3DSAMP_ELEMENTINDEX = 12,
  D3DSAMP_DMAPOFFSET = 13,
};
// One past D3DSAMP_DMAPOFFSET, 13; slot 0 stays unused because the states start at 1.
constexpr uint32_t kD3DSamplerStateLimit = 14;
// Samplers: 0 to 15 of the pixel stage and the four of the vertex stage from 257.
constexpr uint32_t kD3DPixelSamplerCount = 16;
// Sampler numbers jump from 15 to 257, so they cannot index a compact array directly. Number 258
// is vertex sampler 1, which would be slot 16 + 1 = 17 when the vertex samplers follow the pixel
// ones; 260 is the last.
constexpr uint32_t D3DVERTEXTEXTURESAMPLER0 = 257;
constexpr uint32_t kD3DVertexSamplerCount = 4;

// Starts at 1, so a zeroed state value is not a valid blend factor. The same holds for the blend
// operations, comparisons, stencil operations, cull modes, fill modes and address modes below.
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
};
enum D3DBLENDOP : uint32_t {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
};
// The value minus one is a bit set of passing outcomes: 1 for less, 2 for equal, 4 for greater.
// NOTEQUAL is 6, and 6 - 1 = 5 = less + greater.
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// The SAT forms clamp and the plain forms wrap: with 8 stencil bits, INCRSAT leaves 255 at 255
// while INCR turns it into 0.
enum D3DSTENCILOP : uint32_t {
  D3DSTENCILOP_KEEP = 1,
  D3DSTENCILOP_ZERO = 2,
  D3DSTENCILOP_REPLACE = 3,
  D3DSTENCILOP_INCRSAT = 4,
  D3DSTENCILOP_DECRSAT = 5,
  D3DSTENCILOP_INVERT = 6,
  D3DSTENCILOP_INCR = 7,
  D3DSTENCILOP_DECR = 8,
};
// Names the winding that is thrown away, not the one that is kept: D3DCULL_CCW drops triangles
// that appear counter-clockwise on screen.
enum D3DCULL : uint32_t {
  D3DCULL_NONE = 1,
  D3DCULL_CW = 2,
  D3DCULL_CCW = 3,
};
enum D3DFILLMODE : uint32_t {
  D3DFILL_POINT = 1,
  D3DFILL_WIREFRAME = 2,
  D3DFILL_SOLID = 3,
};
constexpr uint32_t D3DZB_FALSE = 0;
constexpr uint32_t D3DZB_TRUE = 1;
enum D3DTEXTUREFILTERTYPE : uint32_t {
  // As a mip filter this turns mipmapping off, so sampling stays on one level.
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3,
};
enum D3DTEXTUREADDRESS : uint32_t {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
  D3DTADDRESS_MIRRORONCE = 5,
};
// Bits of a channel mask, combined with OR; all four channels make 0xF, and 0 writes no colour at
// all.
constexpr uint32_t D3DCOLORWRITEENABLE_RED = 0x1;
constexpr uint32_t D3DCOLORWRITEENABLE_GREEN = 0x2;
constexpr uint32_t D3DCOLORWRITEENABLE_BLUE = 0x4;
constexpr uint32_t D3DCOLORWRITEENABLE_ALPHA = 0x8;

// Faces come in pairs per axis: face / 2 gives the axis and face % 2 the sign. Face 3 gives axis 1
// and sign 1, the negative Y face.
enum D3DCUBEMAP_FACES : uint32_t {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
// A timestamp is a raw tick count. It becomes time only by dividing a difference by the
// TIMESTAMPFREQ result, and only if TIMESTAMPDISJOINT reports an unbroken interval: 5000 ticks at
// 1,000,000 per second are 5 ms.
enum D3DQUERYTYPE : uint32_t {
  D3DQUERYTYPE_EVENT = 8,
  D3DQUERYTYPE_OCCLUSION = 9,
  D3DQUERYTYPE_TIMESTAMP = 10,
  D3DQUERYTYPE_TIMESTAMPDISJOINT = 11,
  D3DQUERYTYPE_TIMESTAMPFREQ = 12,
};
// END is the lower bit and BEGIN the higher. In Direct3D 9 event, timestamp and frequency queries
// take END alone, while occlusion and disjoint queries bracket work with BEGIN and END.
constexpr uint32_t D3DISSUE_END = 0x1;
constexpr uint32_t D3DISSUE_BEGIN = 0x2;
// Asks GetData to push queued commands out. Without it, a loop polling for a result can wait on
// work that was never submitted.
constexpr uint32_t D3DGETDATA_FLUSH = 0x1;

// Window and monitor handles: X window ids and monitor numbers.
using HWND = uintptr_t;
using HMONITOR = uintptr_t;
using D3DCOLOR = uint32_t;

// Right and bottom lie just outside the area, so left 10 and right 74 span 64 pixels.
struct RECT {
  int32_t left, top, right, bottom;
};
struct D3DRECT {
  int32_t x1, y1, x2, y2;
};
// The depth pair comes last, after Bottom, so a positional initialiser has to follow Left, Top,
// Right, Bottom, Front, Back. The upper bounds are exclusive, as in RECT.
struct D3DBOX {
  uint32_t Left, Top, Right, Bottom, Front, Back;
};
struct D3DDISPLAYMODE {
  uint32_t Width;
  uint32_t Height;
  uint32_t RefreshRate;
  D3DFORMAT Format;
};
// Holds because D3DFORMAT has a fixed four-byte base: four fields of four bytes each.
static_assert(sizeof(D3DDISPLAYMODE) == 16);
// Describes the swap chain for CreateDevice, Reset and CreateAdditionalSwapChain, which take it by
// non-const pointer and so may write adjusted values back. With 64-bit handles, hDeviceWindow sits
// at offset 32, after 28 bytes of fields and 4 of padding.
struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth;
  uint32_t BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  uint32_t BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  uint32_t MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  // Flags of this kind are int32_t rather than bool, keeping the four-byte width of a Windows
  // BOOL.
  int32_t Windowed;
  int32_t EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  uint32_t Flags;
  uint32_t FullScreen_RefreshRateInHz;
  uint32_t PresentationInterval;
};
struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  int64_t DriverVersion;  // high part: product and version, low part: sub-version and build
  uint32_t VendorId;
  uint32_t DeviceId;
  uint32_t SubSysId;
  uint32_t Revision;
  GUID DeviceIdentifier;
  uint32_t WHQLLevel;
};
// Matches D3DVOLUME_DESC for the first four fields only. From offset 16 this record holds the
// multisample type where the volume one holds the width, so the two cannot be swapped.
struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  uint32_t Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  uint32_t MultiSampleQuality;
  uint32_t Width;
  uint32_t Height;
};
struct D3DVOLUME_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  uint32_t Usage;
  D3DPOOL Pool;
  uint32_t Width;
  uint32_t Height;
  uint32_t Depth;
};
// Row y starts at pBits + y * Pitch bytes. Pitch may exceed the bytes of the visible texels, so
// copies have to go row by row. For DXT formats a row is a row of 4x4 blocks: a 256-wide DXT1
// level has 64 blocks of 8 bytes, at least 512 bytes per row.
struct D3DLOCKED_RECT {
  int32_t Pitch;
  void* pBits;
};
// The texel row y of slice z starts at pBits + z * SlicePitch + y * RowPitch; both pitches are in
// bytes.
struct D3DLOCKED_BOX {
  int32_t RowPitch;
  int32_t SlicePitch;
  void* pBits;
};
// A depth z in 0 to 1 lands at MinZ + z * (MaxZ - MinZ), so equal bounds flatten everything onto
// one depth.
struct D3DVIEWPORT9 {
  uint32_t X, Y, Width, Height;
  float MinZ, MaxZ;
};

// Declared ahead because resources hand out their device while the device's own methods take those
// resources.
class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual D3DRESOURCETYPE GetType() = 0;

 protected:
  // Protected and non-virtual here and in the interfaces below, so a caller cannot delete through
  // an interface pointer; objects end through the reference count of IUnknown.
  ~IDirect3DResource9() = default;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // A null rect locks the whole surface. The pointer in locked is good only until the matching
  // UnlockRect.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
  virtual HRESULT UnlockRect() = 0;

 protected:
  ~IDirect3DSurface9() = default;
};

// The common base lets SetTexture bind a 2D, cube or volume texture through one parameter; GetType
// tells which of them a pointer is.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual uint32_t GetLevelCount() = 0;

 protected:
  ~IDirect3DBaseTexture9() = default;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
  // In COM fashion the returned surface carries a reference that the caller has to release. Level
  // 0 is the largest and each further level halves the size: level 3 of a 256-wide texture is 32
  // wide.
  virtual HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) = 0;
  virtual HRESULT UnlockRect(uint32_t level) = 0;

 protected:
  ~IDirect3DTexture9() = default;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  // Takes no face, because the six faces share one size and format per level.
  virtual HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                           uint32_t flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) = 0;

 protected:
  ~IDirect3DCubeTexture9() = default;
};

// Offers no surface for a level; its data is reached through LockBox, whose slices need the second
// pitch.
class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc) = 0;
  virtual HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, const D3DBOX* box, uint32_t flags) = 0;
  virtual HRESULT UnlockBox(uint32_t level) = 0;

 protected:
  ~IDirect3DVolumeTexture9() = default;
};

// Used in the order Issue, then GetData. In Direct3D 9 GetData answers S_FALSE while the result is
// pending, which is not a failure code, so success has to be tested as S_OK before the data is
// read.
class IDirect3DQuery9 : public IUnknown {
 public:
  virtual D3DQUERYTYPE GetType() = 0;
  // The size in bytes of the result, which depends on the query type; the buffer for GetData is
  // sized from it.
  virtual uint32_t GetDataSize() = 0;
  virtual HRESULT Issue(uint32_t flags) = 0;
  virtual HRESULT GetData(void* data, uint32_t size, uint32_t flags) = 0;

 protected:
  ~IDirect3DQuery9() = default;
};

class IDirect3DSwapChain9 : public IUnknown {
 public:
  // Unlike the device's Present, this one takes flags.
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion,
                          uint32_t flags) = 0;
  virtual HRESULT GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) = 0;

 protected:
  ~IDirect3DSwapChain9() = default;
};

// A vertex or index buffer: bytes with a lock of a range.
class IDirect3DVertexBuffer9 : public IUnknown {
 public:
  // size 0 locks from offset to the end.
  virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IDirect3DVertexBuffer9() = default;
};

// Like the vertex buffer, derives from IUnknown directly, so it has no GetType or GetDevice and
// cannot be passed where an IDirect3DResource9 is expected.
class IDirect3DIndexBuffer9 : public IUnknown {
 public:
  virtual HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IDirect3DIndexBuffer9() = default;
};

// Opaque to the caller: it is created from an element array, bound and released, and adds no
// method for reading the elements back.
class IDirect3DVertexDeclaration9 : public IUnknown {
 protected:
  ~IDirect3DVertexDeclaration9() = default;
};

class IDirect3DVertexShader9 : public IUnknown {
 public:
  // The token stream the shader was made from; with data null, *size receives its length in bytes.
  virtual HRESULT GetFunction(void* data, uint32_t* size) = 0;

 protected:
  ~IDirect3DVertexShader9() = default;
};

class IDirect3DPixelShader9 : public IUnknown {
 public:
  // Works in two calls like the vertex shader's: ask for the length with null data, then fetch
  // into a buffer of that size.
  virtual HRESULT GetFunction(void* data, uint32_t* size) = 0;

 protected:
  ~IDirect3DPixelShader9() = default;
};

// The hub of the interface: it creates the objects above, holds the bound state and accepts the
// draws. Draws belong between BeginScene and EndScene and use whatever is bound at that moment, so
// state has to be set first.
class IDirect3DDevice9 : public IUnknown {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  // In Direct3D 9 this fails while default-pool resources or extra swap chains are still alive, so
  // they are released before it and made again afterwards.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion) = 0;
  virtual HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  // In Direct3D 9 levels 0 asks for the full chain down to 1x1: a 256x64 texture gets 9 levels,
  // since the larger side sets the count.
  virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                      uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DVolumeTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                     D3DMULTISAMPLE_TYPE multisample, uint32_t quality, int32_t lockable,
                                     IDirect3DSurface9** surface, void* sharedHandle) = 0;
  virtual HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multisample, uint32_t quality, int32_t discard,
                                            IDirect3DSurface9** surface, void* sharedHandle) = 0;
  // A null rectangle stands for the whole surface on its side; rectangles of different size make
  // the copy a scaled one.
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) = 0;
  // In Direct3D 9 setting target 0 also resets the viewport to the full target, so a custom
  // viewport has to be set after it. Null switches off targets above 0 but is refused for target
  // 0.
  virtual HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) = 0;
  // The surface comes back with an added reference, so a save-and-restore has to release it after
  // setting it again; the same goes for the depth surface and GetTexture.
  virtual HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // With count 0 and null rects the whole viewport is cleared. The colour is packed as 0xAARRGGBB,
  // so opaque red is 0xFFFF0000.
  virtual HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                        uint32_t stencil) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) = 0;
  virtual HRESULT SetTexture(uint32_t sampler, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTexture(uint32_t sampler, IDirect3DBaseTexture9** texture) = 0;
  virtual HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) = 0;
  virtual HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;
  virtual HRESULT GetScissorRect(RECT* rect) = 0;
  // Dynamic buffers only in the default pool.
  virtual HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
  virtual HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void* sharedHandle) = 0;
  // The elements run to the one of stream 0xFF.
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  // The offset and stride are in bytes; vertex n of the stream starts at offset + n * stride.
  virtual HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                                  uint32_t stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  // Draws are checked against the bound state (scene open, declaration, shader inputs, stream
  // sizes, every index read) and counted; the layer does not rasterise.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  // Vertex fetched = index + baseVertex. With a triangle list, startIndex 6 and 2 primitives read
  // indices 6 to 11; an index of 4 with baseVertex 100 fetches vertex 104. minVertexIndex and
  // vertexCount describe the range of index values before baseVertex is added.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minVertexIndex,
                                       uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;
  // The token stream runs up to and including its end token 0x0000FFFF.
  virtual HRESULT CreateVertexShader(const uint32_t* function, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT CreatePixelShader(const uint32_t* function, IDirect3DPixelShader9** shader) = 0;
  // Null unbinds.
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  // Counts registers of four floats, not floats: count 4 reads 16 floats, one 4x4 matrix. The
  // integer setters also take four values per register.
  virtual HRESULT SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) = 0;
  virtual HRESULT GetVertexShaderConstantF(uint32_t first, float* data, uint32_t count) = 0;
  virtual HRESULT SetVertexShaderConstantI(uint32_t first, const int32_t* data, uint32_t count) = 0;
  // Boolean registers hold one int32_t each, so count is the number of values here, unlike in the
  // float and integer setters.
  virtual HRESULT SetVertexShaderConstantB(uint32_t first, const int32_t* data, uint32_t count) = 0;
  virtual HRESULT SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) = 0;
  virtual HRESULT GetPixelShaderConstantF(uint32_t first, float* data, uint32_t count) = 0;
  virtual HRESULT SetPixelShaderConstantI(uint32_t first, const int32_t* data, uint32_t count) = 0;
  virtual HRESULT SetPixelShaderConstantB(uint32_t first, const int32_t* data, uint32_t count) = 0;
  virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain) = 0;
  // A lockable surface outside the default pool (system memory or scratch).
  virtual HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* sharedHandle) = 0;
  // Copies a single-sample render target into a system-memory surface of equal size and format.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) = 0;
  // A draw whose vertices come from memory (stride bytes apart) instead of a stream.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                  uint32_t stride) = 0;

 protected:
  ~IDirect3DDevice9() = default;
};

class IDirect3D9 : public IUnknown {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  // The count applies to one format, so EnumAdapterModes has to be given the same format, with
  // mode running from 0 to the count minus one.
  virtual uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, int32_t windowed) = 0;
  // Usage can combine creation flags with D3DUSAGE_QUERY_ flags, so one call can ask, for example,
  // whether a render-target format also supports blending.
  virtual HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  // qualityLevels receives a count, so the highest MultiSampleQuality to ask for is that count
  // minus one.
  virtual HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, int32_t windowed,
                                             D3DMULTISAMPLE_TYPE multisample, uint32_t* qualityLevels) = 0;
  virtual HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HMONITOR GetAdapterMonitor(uint32_t adapter) = 0;
  virtual HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;

 protected:
  ~IDirect3D9() = default;
};

using Direct3DCreate9Function = IDirect3D9* (*)(uint32_t sdkVersion);
// The name under which a function of the type above is exported; a symbol looked up by it has to
// be cast to exactly that signature, so the two change together.
constexpr char kDirect3DCreate9Export[] = "Direct3DCreate9";
