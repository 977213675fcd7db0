// PNG and JPEG bytes to and from image views. Images are bottom-up: encoders write the view's last
// row first and decoders fill the last row from the first file row (flip). Codec errors are caught
// inside each call (the libraries report by longjmp); nothing here throws or ends the program on
// bad bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/pixel_formats/image_view.h"

// Appends count bytes, growing the capacity to max(needed, capacity + capacity / 2); false (the
// array unchanged) when the memory cannot be had.
bool AppendToByteArray(DynamicArray<uint8_t>& array, const uint8_t* bytes, size_t count);

// Whether a decoded image of this size may be allocated: width + 3 and height + 3 do not overflow
// and width x height is below 2^27 pixels.
bool IsPixelCountAllocatable(int32_t width, int32_t height);

// Rows of RGB24 (format 3) or RGBA32 (any other) pixels at compression level 1, appended to output.
bool WritePNG(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, TextureFormat format,
              DynamicArray<uint8_t>& output);
// Rows of RGB24 pixels at the quality (libjpeg's 0-100 scale), appended to output.
bool WriteJPEG(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes, int32_t quality,
               DynamicArray<uint8_t>& output);

// Any pixel view: converted to RGBA32 (formats with alpha) or RGB24 first when needed. True when
// bytes were produced.
bool EncodeImageToPNG(const ImageView& view, DynamicArray<uint8_t>& output);
bool EncodeImageToJPEG(const ImageView& view, DynamicArray<uint8_t>& output, int32_t quality);
// The view as a PNG file; false when encoding or writing fails.
// Entry point for callers outside the engine: nothing in game calls it.
bool WriteImageAsPNGFile(const ImageView& view, const char* path);

// A decoder over a byte source: SetSource (or SetMemorySource) reads the header, Decode the pixels.
// Any codec error sets failed, zeroes the size and releases the codec state; later calls do nothing.
class ImageReader {
 public:
  using ReadFunction = size_t (*)(void* userData, uint8_t* destination, size_t count);

  ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  virtual ~ImageReader() = default;
  virtual void SetSource(void* userData, ReadFunction read);
  virtual void ReadHeader() = 0;
  virtual void Decode(uint8_t* pixels, int32_t rowBytes, bool flip, TextureFormat format) = 0;

  void SetMemorySource(const uint8_t* bytes, size_t size);
  size_t Read(uint8_t* destination, size_t count) { return read_ != nullptr ? read_(userData_, destination, count) : 0; }
  // The codec's last message, for the caller's report.
  const char* GetMessage() const { return message; }

  bool failed = false;
  int32_t width = 0, height = 0;
  char message[200] = {};

 protected:
  void Fail(const char* text);

 private:
  static size_t ReadFromMemory(void* userData, uint8_t* destination, size_t count);
  void* userData_ = nullptr;
  ReadFunction read_ = nullptr;
  const uint8_t* memory_ = nullptr;
  size_t memoryRemaining_ = 0;
};

// Formats 4, 5 and 14; 16-bit channels stripped, palettes, grey and transparency expanded.
class PngReader final : public ImageReader {
 public:
  ~PngReader() override { Close(); }
  void ReadHeader() override;
  void Decode(uint8_t* pixels, int32_t rowBytes, bool flip, TextureFormat format) override;
  void Close();

 private:
  void* png_ = nullptr;
  void* info_ = nullptr;
};

// Formats 3, 4, 5, 8 and 14. A stream cut short ends at the end-of-image marker the source adds.
class JpegReader final : public ImageReader {
 public:
  ~JpegReader() override { Close(); }
  void ReadHeader() override;
  void Decode(uint8_t* pixels, int32_t rowBytes, bool flip, TextureFormat format) override;
  void Close();

 private:
  void* decompressor_ = nullptr;
  void* errorManager_ = nullptr;
};
