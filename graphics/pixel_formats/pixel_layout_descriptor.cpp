/*
 * Maps a pixel format number to a constant record of its memory layout. The records are positional
 * initialisers, so their values follow the field order of PixelLayoutDescriptor: three copy flags,
 * size, the single-channel pair, then shift and mask for alpha, red, green and blue. The lookup
 * hands out references to these records, which stay valid for the whole run.
 */
#include "graphics/pixel_formats/pixel_layout_descriptor.h"

namespace {

// Masks for a channel of one byte, one half and one float.
constexpr uint32_t k8 = 0xFFu, k16 = 0xFFFFu, k32 = 0xFFFFFFFFu;

// With size 0 and empty masks, a caller can tell an undescribed format by bytesPerPixel.
constexpr PixelLayoutDescriptor kDefault = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr PixelLayoutDescriptor kAlpha8 = {1, 0, 0, 1, 1, 0, 0, k8, 0, 0, 0, 0, 0, 0};
// The word 0xF840 splits into alpha 15, red 8, green 4 and blue 0.
constexpr PixelLayoutDescriptor kARGB4444 = {0, 0, 1, 2, 0, 0, 12, 0xF, 8, 0xF, 4, 0xF, 0, 0xF};
// A mask of 0 marks a channel the format lacks, here alpha.
constexpr PixelLayoutDescriptor kRGB24 = {1, 0, 0, 3, 0, 0, 0, 0, 0, k8, 8, k8, 16, k8};
constexpr PixelLayoutDescriptor kARGB32 = {0, 1, 0, 4, 0, 0, 0, k8, 8, k8, 16, k8, 24, k8};
constexpr PixelLayoutDescriptor kARGBFloat = {0, 1, 0, 16, 0, 0, 0, k32, 32, k32, 64, k32, 96, k32};
constexpr PixelLayoutDescriptor kRGB565 = {0, 0, 1, 2, 0, 0, 0, 0, 11, 0x1F, 5, 0x3F, 0, 0x1F};
constexpr PixelLayoutDescriptor kBGR24 = {1, 0, 0, 3, 0, 0, 0, 0, 16, k8, 8, k8, 0, k8};
constexpr PixelLayoutDescriptor kRGBA4444 = {0, 0, 1, 2, 0, 0, 0, 0xF, 12, 0xF, 8, 0xF, 4, 0xF};
constexpr PixelLayoutDescriptor kBGRA32 = {0, 1, 0, 4, 0, 0, 24, k8, 16, k8, 8, k8, 0, k8};
constexpr PixelLayoutDescriptor kRHalf = {0, 0, 1, 2, 1, k16, 0, 0, 0, k16, 0, 0, 0, 0};
constexpr PixelLayoutDescriptor kRGHalf = {0, 1, 0, 4, 0, 0, 0, 0, 0, k16, 16, k16, 0, 0};
// Alpha starts at bit 48, so a reader cannot extract it from a single 32-bit word.
constexpr PixelLayoutDescriptor kRGBAHalf = {0, 1, 0, 8, 0, 0, 48, k16, 0, k16, 16, k16, 32, k16};
constexpr PixelLayoutDescriptor kRFloat = {0, 1, 0, 4, 1, k32, 0, 0, 0, k32, 0, 0, 0, 0};
constexpr PixelLayoutDescriptor kRGFloat = {0, 1, 0, 8, 0, 0, 0, 0, 0, k32, 32, k32, 0, 0};
constexpr PixelLayoutDescriptor kRGBAFloat = {0, 1, 0, 16, 0, 0, 96, k32, 0, k32, 32, k32, 64, k32};
constexpr PixelLayoutDescriptor kRGBFloat = {0, 1, 0, 12, 0, 0, 0, 0, 0, k32, 32, k32, 64, k32};
constexpr PixelLayoutDescriptor kABGR32 = {0, 1, 0, 4, 0, 0, 0, k8, 24, k8, 16, k8, 8, k8};

}  // namespace

const PixelLayoutDescriptor& GetPixelLayoutDescriptor(TextureFormat format) {
  switch (format) {
    case kPixelFormatAlpha8: return kAlpha8;
    case kPixelFormatARGB4444: return kARGB4444;
    case kPixelFormatRGB24: return kRGB24;
    case kPixelFormatARGB32: return kARGB32;
    case kPixelFormatARGBFloat: return kARGBFloat;
    case kPixelFormatRGB565: return kRGB565;
    case kPixelFormatBGR24: return kBGR24;
    case kPixelFormatRGBA4444: return kRGBA4444;
    case kPixelFormatBGRA32: return kBGRA32;
    case kPixelFormatRHalf: return kRHalf;
    case kPixelFormatRGHalf: return kRGHalf;
    case kPixelFormatRGBAHalf: return kRGBAHalf;
    case kPixelFormatRFloat: return kRFloat;
    case kPixelFormatRGFloat: return kRGFloat;
    case kPixelFormatRGBAFloat: return kRGBAFloat;
    case kPixelFormatRGBFloat: return kRGBFloat;
    case kPixelFormatABGR32: return kABGR32;
    default: return kDefault;
  }
}
