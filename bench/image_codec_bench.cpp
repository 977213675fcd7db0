// PNG encoding at level 1 and decoding, and JPEG decoding, of a 4096 x 4096 picture through the
// image library's glue against the same work done with direct libpng and libjpeg calls on the same
// bytes.
#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/pixel_formats/image_codecs.h"

namespace {

// Times the engine's codecs and bare library calls in alternation on one synthetic RGB picture.
// The picture and its encoded forms sit in function-local statics. The engine's encoder makes the
// PNG and JPEG bytes once, before the paired runs start, so both decoders read identical input.
// The peer functions treat memory as bottom row first and flip rows on the way in and out. Pixel
// buffers and strides are computed from kSide, so the peers work only for pictures of that size.
constexpr int kSide = 4096;

// A picture with smooth gradients and some texture, so both codecs do representative work.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kSide) * kSide * 3);
    uint32_t state = 12345;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // The unsigned product wraps modulo 2^32, and the fixed seed gives the same picture on
        // every run.
        state = state * 1664525u + 1013904223u;
        uint8_t* px = &p[(static_cast<size_t>(y) * kSide + x) * 3];
        // The shifts keep the generator's top bits, 0 to 3 here and 0 to 7 in blue, as noise on
        // ramps that reach 255. Sums wrap in the byte: at x = 4095 a noise value of 3 gives 255 +
        // 3 = 258, stored as 2.
        px[0] = static_cast<uint8_t>(x / 16 + (state >> 30));
        px[1] = static_cast<uint8_t>(y / 16);
        px[2] = static_cast<uint8_t>((x + y) / 32 + (state >> 29));
      }
    return p;
  }();
  return pixels;
}

ImageView PictureView() {
  ImageView view;
  // The cast drops const from the shared static picture, so nothing may write through this view:
  // later encodes would start from changed pixels.
  view.Init(kSide, kSide, kSide * 3, kPixelFormatRGB24, const_cast<uint8_t*>(Picture().data()));
  return view;
}

const std::vector<uint8_t>& PngBytes() {
  static const std::vector<uint8_t> bytes = [] {
    DynamicArray<uint8_t> out;
    EncodeImageToPNG(PictureView(), out);
    // The bytes must be copied out before FreeStorage releases the array that holds them.
    std::vector<uint8_t> copy(out.data, out.data + out.size);
    out.FreeStorage();
    return copy;
  }();
  return bytes;
}

const std::vector<uint8_t>& JpegBytes() {
  static const std::vector<uint8_t> bytes = [] {
    DynamicArray<uint8_t> out;
    EncodeImageToJPEG(PictureView(), out, 90);
    std::vector<uint8_t> copy(out.data, out.data + out.size);
    out.FreeStorage();
    return copy;
  }();
  return bytes;
}

// Direct libpng: the same settings the glue uses, into a vector.
void PeerWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// A vector has nothing to flush, but the function is still needed: given null, libpng falls back
// to its stdio flush, which takes the io pointer for a FILE.
void PeerFlush(png_structp) {}

bool PeerEncodePng(const uint8_t* pixels, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a non-zero value. Both handles are set before
  // this point and not reassigned after it, so they are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &PeerWrite, &PeerFlush);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores the top row first, so the last row in memory is written first.
  for (int row = kSide - 1; row >= 0; --row) png_write_row(png, const_cast<png_bytep>(pixels + row * kSide * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct PeerPngSource {
  const uint8_t* data;
  size_t remaining;
};
void PeerRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PeerPngSource*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in PeerDecodePng, so the copy below never
  // runs past the end of the input.
  if (length > source->remaining) png_error(png, "short");
  std::memcpy(out, source->data, length);
  source->data += length;
  source->remaining -= length;
}

bool PeerDecodePng(const std::vector<uint8_t>& bytes, uint8_t* pixels, png_bytep* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PeerPngSource source{bytes.data(), bytes.size()};
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, &PeerRead);
  png_read_info(png, info);
  // The picture has no alpha channel, so each RGB triple gets a 0xFF byte in front, which makes
  // the 4-byte ARGB pixels that the row stride below assumes.
  png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  png_set_swap_alpha(png);
  // This has to follow the transformations above, because it applies them to the row layout in
  // info.
  png_read_update_info(png, info);
  // File row 0 goes to memory row 4095, at byte 4095 * 4096 * 4 = 67,092,480, and file row 4095 to
  // the start of the buffer.
  for (int i = 0; i < kSide; ++i) rows[i] = pixels + static_cast<size_t>(kSide - 1 - i) * kSide * 4;
  png_read_rows(png, rows, nullptr, kSide);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool PeerDecodeJpeg(const std::vector<uint8_t>& bytes, uint8_t* pixels) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  // The error manager must be in place before the decompressor is created, since creation can
  // already report errors. The standard one ends the process on a fatal error, so this function
  // has no failure path.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Set after the header is read, because jpeg_read_header fills in default output settings.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and moves the target
    // row upwards: scanline 0 lands in memory row 4095.
    JSAMPROW row = pixels + static_cast<size_t>(info.output_height - 1 - info.output_scanline) * kSide * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Each benchmark runs the engine's glue and the library called directly in turn in every iteration.
void BM_PngEncode(benchmark::State& state) {
  const ImageView view = PictureView();
  bool failed = false;
  RunPaired(
      state, "libpng", 1,
      [&] {
        DynamicArray<uint8_t> out;
        // Once one side has failed, the || skips further encodes on both sides. The times then
        // mean nothing, and the error set after the runs marks the result.
        failed = failed || !EncodeImageToPNG(view, out);
        benchmark::DoNotOptimize(out.data);
        out.FreeStorage();
      },
      [&] {
        std::vector<uint8_t> out;
        out.reserve(4096);
        failed = failed || !PeerEncodePng(Picture().data(), out);
        benchmark::DoNotOptimize(out.data());
      });
  if (failed) state.SkipWithError("encode failed");
}
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PngDecode(benchmark::State& state) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  // The row table is allocated here so that its cost stays out of the peer's time.
  std::vector<png_bytep> rows(kSide);
  const std::vector<uint8_t>& bytes = PngBytes();
  bool failed = false;
  RunPaired(
      state, "libpng", 1,
      [&] {
        PngReader reader;
        reader.SetMemorySource(bytes.data(), bytes.size());
        reader.Decode(pixels.data(), kSide * 4, true, kPixelFormatARGB32);
        failed = failed || reader.failed;
      },
      [&] { failed = failed || !PeerDecodePng(bytes, pixels.data(), rows.data()); });
  if (failed) state.SkipWithError("decode failed");
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegDecode(benchmark::State& state) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 3);
  const std::vector<uint8_t>& bytes = JpegBytes();
  bool failed = false;
  RunPaired(
      state, "libjpeg", 1,
      [&] {
        JpegReader reader;
        reader.SetMemorySource(bytes.data(), bytes.size());
        reader.Decode(pixels.data(), kSide * 3, true, kPixelFormatRGB24);
        failed = failed || reader.failed;
      },
      [&] { PeerDecodeJpeg(bytes, pixels.data()); });
  if (failed) state.SkipWithError("decode failed");
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
