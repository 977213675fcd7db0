/*
 * Copies an image into another of a different size, converting the format where needed. ScaledBlit
 * picks a working format the resampler can handle, converts the source into it if necessary,
 * resizes, and converts the result to the destination format. Temporary images are made only for a
 * side whose format differs from the working one. Images of equal size bypass the resampler and go
 * straight to ImageBlit.
 */
#include "graphics/pixel_formats/scaled_blit.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/image_operations.h"

// The resampler's scratch memory: tag 1, alignment 16.
#define STBIR_MALLOC(size, context) \
  ((void)(context), AllocateTagged((size), 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__))
// Must use the tag of the allocation above. Both macros have to be defined before the include, as
// stb_image_resize otherwise brings its own pair.
#define STBIR_FREE(pointer, context) ((void)(context), FreeTagged((pointer), kMemoryTagThreadTemp))
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "third_party/stb/stb_image_resize.h"
#pragma GCC diagnostic pop

// Prefers a format that one side already has, which saves a conversion. When both qualify the list
// order decides: RGB24 to RGBA32 works in RGB24.
TextureFormat ChooseWorkingFormat(TextureFormat sourceFormat, TextureFormat destinationFormat) {
  static constexpr TextureFormat kCandidates[] = {
      kPixelFormatAlpha8, kPixelFormatRGB24,    kPixelFormatBGR24,     kPixelFormatRGBA32,   kPixelFormatBGRA32,
      kPixelFormatARGB32, kPixelFormatRGBFloat, kPixelFormatARGBFloat, kPixelFormatRGBAFloat};
  // Keeps a source with alpha from being reduced to a format without it before filtering: RGBA32
  // to RGB24 works in RGBA32.
  const bool destinationAllowed = !TextureFormatHasAlpha(sourceFormat) || TextureFormatHasAlpha(destinationFormat);
  for (TextureFormat candidate : kCandidates) {
    if (candidate == sourceFormat || (destinationAllowed && candidate == destinationFormat)) return candidate;
  }
  // The 4444 formats are tested before RGB565, so ARGB4444 to RGB565 works in ARGB32 and keeps
  // alpha during the resize.
  if (sourceFormat == kPixelFormatARGB4444 || destinationFormat == kPixelFormatARGB4444) return kPixelFormatARGB32;
  if (sourceFormat == kPixelFormatRGBA4444 || destinationFormat == kPixelFormatRGBA4444) return kPixelFormatRGBA32;
  if (sourceFormat == kPixelFormatRGB565 || destinationFormat == kPixelFormatRGB565) return kPixelFormatRGB24;
  return kPixelFormatNone;
}

namespace {

bool Usable(const ImageView& view) { return view.pixels != nullptr && view.width > 0 && view.height > 0; }

// Returns 0 for a format the resampler is not given. Each candidate of ChooseWorkingFormat needs a
// count here, or ResizeImage refuses it.
int ChannelCount(TextureFormat format) {
  switch (format) {
    case kPixelFormatAlpha8: return 1;
    case kPixelFormatRGB24: case kPixelFormatBGR24: case kPixelFormatRGBFloat: return 3;
    case kPixelFormatRGBA32: case kPixelFormatARGB32: case kPixelFormatARGBFloat: case kPixelFormatBGRA32:
    case kPixelFormatRGBAFloat:
      return 4;
    default: return 0;
  }
}

// The position of alpha in memory. It matters for sRGB resizes, where stb converts the colour
// channels but leaves alpha linear.
int AlphaChannel(TextureFormat format) {
  switch (format) {
    case kPixelFormatAlpha8: case kPixelFormatARGB32: case kPixelFormatARGBFloat: return 0;
    case kPixelFormatRGBA32: case kPixelFormatBGRA32: case kPixelFormatRGBAFloat: return 3;
    default: return STBIR_ALPHA_CHANNEL_NONE;
  }
}

// Chosen per axis, equal sizes counting as enlargement: 64 x 64 to 128 x 32 uses the B-spline
// across and a reducing filter down.
stbir_filter AxisFilter(int32_t sourceSize, int32_t destinationSize, bool highRange) {
  if (destinationSize >= sourceSize) return STBIR_FILTER_CUBICBSPLINE;
  return highRange ? STBIR_FILTER_HIGH_RANGE : STBIR_FILTER_MITCHELL;
}

}  // namespace

bool ResizeImage(const ImageView& source, ImageView& destination, bool sRGB) {
  const TextureFormat format = source.format;
  const int channels = ChannelCount(format);
  // One channel count and type describe both images, so the formats have to match. This refusal is
  // not reported, unlike a failure inside the resampler.
  if (!Usable(source) || !Usable(destination) || channels == 0 || destination.format != format) return false;
  const bool isFloat = format == kPixelFormatARGBFloat || format == kPixelFormatRGBAFloat || format == kPixelFormatRGBFloat;
  const bool highRange = IsHighRangeTextureFormat(format);
  const int done = stbir_resize(source.pixels, source.width, source.height, source.rowBytes, destination.pixels,
                                destination.width, destination.height, destination.rowBytes,
                                isFloat ? STBIR_TYPE_FLOAT : STBIR_TYPE_UINT8, channels, AlphaChannel(format),
                                STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                AxisFilter(source.width, destination.width, highRange),
                                AxisFilter(source.height, destination.height, highRange),
                                sRGB ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
  if (done == 0) {
    ENGINE_ERROR("Could not resize a %d x %d image to %d x %d", source.width, source.height, destination.width,
                 destination.height);
  }
  return done != 0;
}

void ScaledBlit(const ImageView& source, ImageView& destination, bool sRGB) {
  if (!Usable(source) || !Usable(destination)) return;
  if (source.width == destination.width && source.height == destination.height) {
    ImageBlit(source, destination, 0);
    return;
  }
  const TextureFormat working = ChooseWorkingFormat(source.format, destination.format);
  // Nothing is drawn when neither side leads to a working format, as from RGBAHalf to RGBAHalf.
  if (working == kPixelFormatNone) return;
  ImageView workSource, workDestination;
  // The pointers start at the caller's images and move to a temporary only where the format
  // differs.
  const ImageView* from = &source;
  ImageView* to = &destination;
  bool ready = true;
  if (working != source.format) {
    ready = workSource.Allocate(source.width, source.height, working);
    if (ready) ImageBlit(source, workSource, 0);
    from = &workSource;
  }
  if (ready && working != destination.format) {
    ready = workDestination.Allocate(destination.width, destination.height, working);
    to = &workDestination;
  }
  // The second blit is needed only when the resize went to a temporary; a failed allocation or
  // resize leaves it out.
  if (ready && ResizeImage(*from, *to, sRGB) && to != &destination) ImageBlit(*to, destination, 0);
  // Both are released on success and failure alike, also when one was never allocated.
  workSource.Free();
  workDestination.Free();
}
