// What the PNG and JPEG glue shares: byte output, the size limit, the readers' sources and the
// encoders' conversions.
#include "graphics/pixel_formats/image_codecs.h"

#include <cstdio>
#include <cstring>

#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"

bool AppendToByteArray(DynamicArray<uint8_t>& array, const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  const size_t needed = array.size + count;
  // A wrapped sum is smaller than the old size, so an overflowing append is refused before the
  // array is touched.
  if (needed < array.size) return false;
  if (array.Capacity() < needed) {
    // Growing by half keeps a run of small appends from reallocating each time: a full 4096-byte
    // array asked for one more byte reserves 6144.
    const size_t grown = array.Capacity() + array.Capacity() / 2;
    if (!array.ReserveElements(grown > needed ? grown : needed)) return false;
  }
  std::memcpy(array.data + array.size, bytes, count);
  array.size = needed;
  return true;
}

bool IsPixelCountAllocatable(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > INT32_MAX - 3 || height > INT32_MAX - 3) return false;
  // The product is taken in 64 bits so it cannot wrap. The limit itself is refused: 16384 x 8192
  // is exactly 2^27 and fails, 16384 x 8191 passes.
  return static_cast<int64_t>(width) * height < (int64_t{1} << 27);
}

void ImageReader::SetSource(void* userData, ReadFunction read) {
  userData_ = userData;
  read_ = read;
  // Reading starts at once through Read, so both fields must be set before this call.
  ReadHeader();
}

size_t ImageReader::ReadFromMemory(void* userData, uint8_t* destination, size_t count) {
  ImageReader* reader = static_cast<ImageReader*>(userData);
  // A request past the end is cut to what remains, and an exhausted source returns 0.
  const size_t n = count < reader->memoryRemaining_ ? count : reader->memoryRemaining_;
  if (n != 0) std::memcpy(destination, reader->memory_, n);
  reader->memory_ += n;
  reader->memoryRemaining_ -= n;
  return n;
}

void ImageReader::SetMemorySource(const uint8_t* bytes, size_t size) {
  memory_ = bytes;
  memoryRemaining_ = bytes != nullptr ? size : 0;
  // The reader is its own userData here, which ReadFromMemory casts back; memory_ and
  // memoryRemaining_ must be set first because the header is read inside this call.
  SetSource(this, &ReadFromMemory);
}

void ImageReader::Fail(const char* text) {
  // The first failure keeps its message. Text that already is the message buffer is skipped, since
  // snprintf must not copy a buffer onto itself.
  if (!failed && text != nullptr && text != message) std::snprintf(message, sizeof message, "%s", text);
  failed = true;
  width = 0;
  height = 0;
}

namespace {

// The view itself when it already is in the target format, else a converted copy in temporary.
const ImageView* InFormat(const ImageView& view, TextureFormat target, ImageView& temporary) {
  if (view.format == target) return &view;
  // The temporary owns this buffer, so the encoders free it once the bytes are written.
  if (!temporary.Reallocate(view.width, view.height, target, true)) return nullptr;
  temporary.BlitFrom(view, 0);
  return &temporary;
}

}  // namespace

bool EncodeImageToPNG(const ImageView& view, DynamicArray<uint8_t>& output) {
  if (!view.HasPixels()) return false;
  const TextureFormat target = TextureFormatHasAlpha(view.format) ? kPixelFormatRGBA32 : kPixelFormatRGB24;
  ImageView temporary;
  const ImageView* source = InFormat(view, target, temporary);
  if (source == nullptr) return false;
  // Output may already hold bytes, so success is judged by growth from this size.
  const size_t before = output.size;
  const bool reserved = output.Capacity() >= output.size + 4096 || output.ReserveElements(output.size + 4096);
  const bool written = reserved && WritePNG(source->pixels, source->width, source->height, source->rowBytes, target,
                                            output);
  temporary.Free();
  return written && output.size > before;
}

bool EncodeImageToJPEG(const ImageView& view, DynamicArray<uint8_t>& output, int32_t quality) {
  if (!view.HasPixels()) return false;
  ImageView temporary;
  const ImageView* source = InFormat(view, kPixelFormatRGB24, temporary);
  if (source == nullptr) return false;
  const size_t before = output.size;
  const bool written = WriteJPEG(source->pixels, source->width, source->height, source->rowBytes, quality, output);
  temporary.Free();
  return written && output.size > before;
}

bool WriteImageAsPNGFile(const ImageView& view, const char* path) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagThreadTemp;
  // The file writer takes a 32-bit size, so a larger result is refused before the cast could cut
  // it.
  const bool written = EncodeImageToPNG(view, bytes) && bytes.size <= UINT32_MAX &&
                       WriteFileFromBuffer(bytes.data, static_cast<uint32_t>(bytes.size), CoreString(path));
  bytes.FreeStorage();
  return written;
}
