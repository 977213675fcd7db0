// The rules that turn a texture's data size into its device size, and the mip-level arithmetic of
// uploads: padding to block and power-of-two sizes by the device's non-power-of-two support, the
// spare texel after an image store, dropping top mip levels, and the level nearest a size.
#pragma once

#include <cstdint>

// With mips: only full support; without: restricted support is enough.
bool IsNonPowerOfTwoSupported(bool hasMipMap);
// Rounded up to whole blocks, then to a power of two where the device needs one.
int32_t GetPaddedTextureSize(int32_t size, bool hasMipMap, int32_t format);
// 0 for block formats, else the bytes of one texel.
int32_t GetImagePaddingBytes(int32_t format);
// A block format the device cannot sample.
bool TextureNeedsDecompression(int32_t format);
// One log line naming the family of an unsupported format.
void LogUnsupportedTextureFormat(int32_t format);
// The smallest power of two at least value (a power of two stays).
int32_t NextPowerOfTwo(int32_t value);
bool IsPowerOfTwo(int32_t value);
// How many levels down from a source of sw x sh the level nearest tw x th lies.
int32_t MipLevelForSize(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);
// Drops up to count top levels (keeping at least 8 pixels both ways), then more while the size
// passes the device's maximum; pixels, width and height move to the first kept level. Answers
// whether the kept level fits the device; *skipped receives the levels dropped.
bool SkipTopMipLevels(int32_t count, int32_t format, int32_t mipCount, const uint8_t** pixels, int32_t* width,
                      int32_t* height, int32_t* skipped);

// A cube array's faces lie back to back, each its whole mip chain (one level when fewer are given),
// and its upload is told no total: a face size other than that chain would have the upload read
// past the caller's last face. False, reported for the texture, for any other size.
bool CheckCubeArrayFaceBytes(int32_t texture, int32_t faceDataSize, int32_t size, int32_t format, int32_t mipCount);
