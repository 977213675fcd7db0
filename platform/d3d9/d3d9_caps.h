// The Direct3D 9 adapter capability record and the bits the engine reads of it. Kept apart from the
// interface so that the capability record of the device layer can hold one without the rest.
#pragma once

#include <cstdint>

// Declares the Direct3D 9 capability record as a plain aggregate of four-byte fields, together
// with the single-bit masks and version helpers used to read it. The layer's device copies its
// configured record, fills in the adapter ordinal and device type, and hands the copy out through
// GetDeviceCaps. Its own creation checks read the same record for size limits, texture rules and
// shader versions. Each mask belongs to one field of the record, and its prefix tells which.
enum D3DDEVTYPE : uint32_t {
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
  D3DDEVTYPE_SW = 3,
  D3DDEVTYPE_NULLREF = 4,
};

// Four 32-bit members, 16 bytes. The pixel-shader twin below has one member more and takes 20
// bytes, so the two are not interchangeable inside the record.
struct D3DVSHADERCAPS2_0 {
  uint32_t Caps;
  int32_t DynamicFlowControlDepth;
  int32_t NumTemps;
  int32_t StaticFlowControlDepth;
};
struct D3DPSHADERCAPS2_0 {
  uint32_t Caps;
  int32_t DynamicFlowControlDepth;
  int32_t NumTemps;
  int32_t StaticFlowControlDepth;
  int32_t NumInstructionSlots;
};

// The order of the members is the binary layout, so a member can't be moved, inserted or widened
// without shifting those behind it. DeviceType has uint32_t as its underlying type, which keeps it
// at four bytes like its neighbours.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  uint32_t AdapterOrdinal;
  uint32_t Caps;
  uint32_t Caps2;
  uint32_t Caps3;
  uint32_t PresentationIntervals;
  uint32_t CursorCaps;
  uint32_t DevCaps;
  uint32_t PrimitiveMiscCaps;
  uint32_t RasterCaps;
  uint32_t ZCmpCaps;
  uint32_t SrcBlendCaps;
  uint32_t DestBlendCaps;
  uint32_t AlphaCmpCaps;
  uint32_t ShadeCaps;
  uint32_t TextureCaps;
  uint32_t TextureFilterCaps;
  uint32_t CubeTextureFilterCaps;
  uint32_t VolumeTextureFilterCaps;
  uint32_t TextureAddressCaps;
  uint32_t VolumeTextureAddressCaps;
  uint32_t LineCaps;
  uint32_t MaxTextureWidth;
  uint32_t MaxTextureHeight;
  uint32_t MaxVolumeExtent;
  uint32_t MaxTextureRepeat;
  uint32_t MaxTextureAspectRatio;
  uint32_t MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  float ExtentsAdjust;
  uint32_t StencilCaps;
  uint32_t FVFCaps;
  uint32_t TextureOpCaps;
  uint32_t MaxTextureBlendStages;
  uint32_t MaxSimultaneousTextures;
  uint32_t VertexProcessingCaps;
  uint32_t MaxActiveLights;
  uint32_t MaxUserClipPlanes;
  uint32_t MaxVertexBlendMatrices;
  uint32_t MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  uint32_t MaxPrimitiveCount;
  uint32_t MaxVertexIndex;
  uint32_t MaxStreams;
  uint32_t MaxStreamStride;
  uint32_t VertexShaderVersion;
  uint32_t MaxVertexShaderConst;
  uint32_t PixelShaderVersion;
  float PixelShader1xMaxValue;
  uint32_t DevCaps2;
  float MaxNpatchTessellationLevel;
  uint32_t Reserved5;
  uint32_t MasterAdapterOrdinal;
  uint32_t AdapterOrdinalInGroup;
  uint32_t NumberOfAdaptersInGroup;
  uint32_t DeclTypes;
  uint32_t NumSimultaneousRTs;
  uint32_t StretchRectFilterCaps;
  D3DVSHADERCAPS2_0 VS20Caps;
  D3DPSHADERCAPS2_0 PS20Caps;
  uint32_t VertexTextureFilterCaps;
  uint32_t MaxVShaderInstructionsExecuted;
  uint32_t MaxPShaderInstructionsExecuted;
  uint32_t MaxVertexShader30InstructionSlots;
  uint32_t MaxPixelShader30InstructionSlots;
};
// 67 direct four-byte members plus 4 in VS20Caps and 5 in PS20Caps make 76, and 76 * 4 = 304. The
// check catches a lost or widened member, but not two members that have changed places.
static_assert(sizeof(D3DCAPS9) == 304, "the capability record keeps its layout");

// Shader versions in token form.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
// The high half marks the pixel stage and differs from the vertex one in its lowest bit. Version
// 3.0 gives 0xFFFF0300 here and 0xFFFE0300 for a vertex shader, so versions compare as numbers
// only within one stage.
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

constexpr uint32_t D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;

constexpr uint32_t D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
constexpr uint32_t D3DPMISCCAPS_BLENDOP = 0x800;
constexpr uint32_t D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
constexpr uint32_t D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr uint32_t D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
constexpr uint32_t D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;

constexpr uint32_t D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr uint32_t D3DPRASTERCAPS_ANISOTROPY = 0x20000;
constexpr uint32_t D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
constexpr uint32_t D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
constexpr uint32_t D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;

// These two bits are read together. With POW2 clear, any size passes. With both set, only plain 2D
// textures may have other sizes. With POW2 alone, no texture may.
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr uint32_t D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
constexpr uint32_t D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr uint32_t D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000;
constexpr uint32_t D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;

constexpr uint32_t D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr uint32_t D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;

// The bit is one shifted by the blend factor's number less one: factor 3 gives 0x4 and factor 9
// gives 0x100. The same value 0x100 also occurs in masks of other fields, so a mask means
// something only against its own field.
constexpr uint32_t D3DPBLENDCAPS_SRCCOLOR = 0x4;
constexpr uint32_t D3DPBLENDCAPS_DESTCOLOR = 0x100;
constexpr uint32_t D3DSTENCILCAPS_TWOSIDED = 0x100;

constexpr uint32_t D3DDTCAPS_FLOAT16_2 = 0x100;
constexpr uint32_t D3DDTCAPS_FLOAT16_4 = 0x200;

// Zero is no bit, so testing a mask against it can't succeed. The others are single bits and not
// counts: three is 0x4 and four is 0x8, which lets one field hold several intervals at once.
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0x0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_TWO = 0x2;
constexpr uint32_t D3DPRESENT_INTERVAL_THREE = 0x4;
constexpr uint32_t D3DPRESENT_INTERVAL_FOUR = 0x8;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
