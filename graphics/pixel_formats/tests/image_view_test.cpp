// Image views: shape and allocation, sub-rectangles, copies, fills, flips and edge extension.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/pixel_formats/image_operations.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/mip_chain.h"
#include "graphics/pixel_formats/pixel_packing.h"

namespace {

// An owned RGBA32 image whose pixel (x, y) is (x, y, 10 x y + x, 255) unless filled otherwise.
struct TestImage {
  // The destructor frees this buffer, so the tests call Free by hand only on the bare ImageView
  // objects they allocate themselves.
  ImageView view;
  TestImage(int32_t width, int32_t height, TextureFormat format = kPixelFormatRGBA32) {
    // EXPECT rather than ASSERT: a fatal gtest assertion returns from the enclosing function and
    // does not compile in a constructor.
    EXPECT_TRUE(view.Allocate(width, height, format));
  }
  ~TestImage() { view.Free(); }
  // Writes through PackPixelFromRGBA32, so it works for formats that function can pack. The casts
  // keep the low byte, and blue tells pixels apart while the image is at most 10 wide. Pixel (3,
  // 1), for example, becomes (3, 1, 13, 255).
  void Number() {
    for (int32_t y = 0; y < view.height; ++y) {
      for (int32_t x = 0; x < view.width; ++x) {
        PackPixelFromRGBA32(Pixel(x, y),
                            ColorRGBA32{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                        static_cast<uint8_t>(10 * y + x), 255},
                            view.format);
      }
    }
  }
  // Address of the pixel's first stored byte, with no bounds check. The stored order is the
  // format's own, so byte 0 of a BGR24 pixel is blue.
  uint8_t* Pixel(int32_t x, int32_t y) { return view.Row(y) + x * GetBytesPerPixel(view.format); }
  ColorRGBA32 At(int32_t x, int32_t y) {
    // Starts at zero because a refused unpack leaves its output unchanged; such a format would
    // then read as (0, 0, 0, 0).
    ColorRGBA32 color{};
    UnpackPixelToRGBA32(Pixel(x, y), view.format, color);
    return color;
  }
};

TEST(ImageViewShape, PixelsOnlyForShapesThatHoldThem) {
  uint8_t memory[64] = {};
  ImageView view;
  // A block format has no address per pixel, so the view stays without pixels even though memory
  // was passed in. The zero width below has the same effect.
  view.Init(4, 4, 16, kPixelFormatDXT5, memory);
  EXPECT_EQ(view.pixels, nullptr);
  view.Init(0, 4, 0, kPixelFormatRGBA32, memory);
  EXPECT_EQ(view.pixels, nullptr);
  view.Init(4, 4, 16, kPixelFormatRGBA32, memory);
  EXPECT_EQ(view.pixels, memory);
  // Success does not imply a buffer: Allocate returns true here and leaves pixels null, while
  // rowBytes is still worked out as 4 x 2 = 8. Callers have to test pixels before using it.
  EXPECT_TRUE(view.Allocate(4, 4, kPixelFormatR16));  // a shape without pixels needs no buffer
  EXPECT_EQ(view.pixels, nullptr);
  EXPECT_EQ(view.rowBytes, 8);
  EXPECT_TRUE(view.Allocate(3, 2, kPixelFormatRGB24));
  // Fatal, because the loop below dereferences the pointer.
  ASSERT_NE(view.pixels, nullptr);
  EXPECT_EQ(view.rowBytes, 9);
  // Two rows of 9 bytes end at offset 18, where the extra bytes behind the image begin.
  for (int i = 0; i < kImageBufferTailBytes; ++i) EXPECT_EQ(view.pixels[18 + i], 0);  // the zeroed tail
  view.Free();
  EXPECT_EQ(view.width, 0);
  EXPECT_EQ(ReturnSixteen(), 16);
}

TEST(ImageViewShape, ReallocateKeepsALargeEnoughBuffer) {
  ImageView view;
  ASSERT_TRUE(view.Allocate(4, 4, kPixelFormatRGBA32));
  uint8_t* first = view.pixels;
  // 2 x 2 x 4 = 16 bytes fit in the 64 already held, so the address stays and only the shape is
  // rewritten.
  ASSERT_TRUE(view.Reallocate(2, 2, kPixelFormatRGBA32, false));
  EXPECT_EQ(view.pixels, first);
  EXPECT_EQ(view.rowBytes, 8);
  // No address is compared after this call, since an allocator may hand out a previously freed
  // address again.
  ASSERT_TRUE(view.Reallocate(4, 4, kPixelFormatRGBA32, false));  // larger again: a new buffer
  uint8_t* second = view.pixels;
  ASSERT_TRUE(view.Reallocate(2, 2, kPixelFormatRGBA32, true));  // exact: sizes differ
  EXPECT_NE(view.pixels, nullptr);
  // Both formats take 4 bytes per pixel, so the 16 bytes needed equal the 16 held and only the
  // format changes.
  ASSERT_TRUE(view.Reallocate(2, 2, kPixelFormatBGRA32, true));  // exact and equal: kept
  EXPECT_EQ(view.format, kPixelFormatBGRA32);
  ASSERT_TRUE(view.Reallocate(4, 4, kPixelFormatDXT1, false));  // no pixels for a block format
  EXPECT_EQ(view.pixels, nullptr);
  (void)second;
  view.Free();
}

TEST(ImageViewShape, TooWideARowIsRefusedAndChangesNothing) {
  ReportCapture reports;
  ImageView view;
  ASSERT_TRUE(view.Allocate(2, 2, kPixelFormatRGBA32));
  uint8_t* pixels = view.pixels;
  // 0x10000000 pixels of 16 bytes make 2^32 bytes per row, which would wrap to 0 in 32 bits. The
  // refusal has to come before the old buffer or shape is touched, as the checks below require.
  EXPECT_FALSE(view.Allocate(0x10000000, 1, kPixelFormatRGBAFloat));  // 4 GiB rows do not fit 32 bits
  EXPECT_FALSE(view.Reallocate(0x10000000, 1, kPixelFormatRGBAFloat, false));
  // One report from Allocate and one from Reallocate.
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(view.pixels, pixels);
  EXPECT_EQ(view.width, 2);
  view.Free();
}

TEST(ImageViewShape, SubRectanglesClipToTheView) {
  TestImage image(4, 4);
  struct Case {
    int32_t x, y, w, h;
    int32_t width, height, atX, atY;  // atX < 0: no pixels
  };
  // A negative origin moves to 0 without shortening the size: x = -3 with width 2 still gives
  // width 2 at column 0. The size is then cut at the far edge, so (3, 3) with 10 x 10 leaves 1 x
  // 1. An origin at the edge or a negative size gives 0 on that axis alone, which is why the
  // height survives in those cases.
  const Case cases[] = {{-5, -5, 10, 10, 4, 4, 0, 0}, {3, 3, 10, 10, 1, 1, 3, 3}, {4, 0, 1, 1, 0, 1, -1, 0},
                        {-3, 0, 2, 1, 2, 1, 0, 0},    {1, 2, 2, 1, 2, 1, 1, 2},    {1, 1, -2, 3, 0, 3, -1, 0}};
  for (const Case& c : cases) {
    const ImageView part = image.view.GetSubRect(c.x, c.y, c.w, c.h);
    EXPECT_EQ(part.width, c.width) << c.x << "," << c.y;
    EXPECT_EQ(part.height, c.height) << c.x << "," << c.y;
    // The part keeps the parent's row step because it points into the parent's buffer. It owns
    // nothing and must not be freed.
    EXPECT_EQ(part.rowBytes, image.view.rowBytes);
    if (c.atX < 0) {
      EXPECT_EQ(part.pixels, nullptr);
    } else {
      EXPECT_EQ(part.pixels, image.Pixel(c.atX, c.atY));
    }
  }
  ImageView empty;
  empty.Init(4, 4, 16, kPixelFormatRGBA32, nullptr);
  // Without pixels in the parent the size collapses to 0 instead of being clipped to 2 x 2, but
  // the format is still carried over.
  const ImageView none = empty.GetSubRect(0, 0, 2, 2);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.format, kPixelFormatRGBA32);
}

TEST(ImageCopies, ConversionPointAndBilinearResampling) {
  TestImage source(4, 2);
  source.Number();
  // Same size, other format: a conversion.
  TestImage bgr(4, 2, kPixelFormatBGR24);
  ImageBlit(source.view, bgr.view, 1);
  EXPECT_EQ(bgr.Pixel(3, 1)[0], 13);  // blue first
  EXPECT_EQ(bgr.Pixel(3, 1)[2], 3);
  // Point sampling: 4 -> 2 columns samples columns 1 and 3 (half a step in); the view's mode 0.
  TestImage nearest(2, 1);
  // The row follows the same rule as the columns: 2 rows onto 1 is a step of 2, and half a step in
  // lands on row 1, hence green 1 below.
  nearest.view.BlitFrom(source.view, 0);
  EXPECT_EQ(nearest.At(0, 0).r, 1);
  EXPECT_EQ(nearest.At(1, 0).r, 3);
  EXPECT_EQ(nearest.At(0, 0).g, 1);
  // Bilinear shrinking blends at the span centres, each blend truncated; enlarging aligns the ends.
  TestImage halved(2, 1);
  ImageBlit(source.view, halved.view, 2);
  EXPECT_EQ(halved.At(0, 0).b, 5);  // rows (0 + 1) / 2 = 0 and (10 + 11) / 2 = 10, then 5
  // Columns 2 and 3 give 2 and 12 after truncation, and their mean is 7.
  EXPECT_EQ(halved.At(1, 0).b, 7);
  TestImage wide(7, 1);
  // Aligned ends make the column step (4 - 1) / (7 - 1) = 0.5, so output column 6 lands exactly on
  // source column 3.
  ImageBlit(source.view, wide.view, 2);
  EXPECT_EQ(wide.At(0, 0).r, 0);
  EXPECT_EQ(wide.At(6, 0).r, 3);
  EXPECT_EQ(wide.At(3, 0).r, 1);  // 1.5 between columns 1 and 2, truncated
  // Between byte and float formats the resize runs in float.
  TestImage floats(4, 2, kPixelFormatRGBAFloat);
  ImageBlit(source.view, floats.view, 0);
  TestImage fromFloats(2, 1, kPixelFormatARGB32);
  ImageBlit(floats.view, fromFloats.view, 2);
  // The tolerance accepts 5.5 turned into a byte by either truncation or rounding.
  EXPECT_NEAR(fromFloats.At(0, 0).b, 6, 1);  // 5.5 in float arithmetic
  EXPECT_EQ(fromFloats.At(1, 0).a, 255);
}

TEST(ImageCopies, MipHalvingIsTheRoundedAverageOfEachQuad) {
  // Every byte layout that halves on its own path, over noise, against the plain 2x2 rounded average.
  for (TextureFormat format : {kPixelFormatRGBA32, kPixelFormatRGB24, kPixelFormatAlpha8, kPixelFormatBGRA32}) {
    // The 17 output columns are not a multiple of 2, 4, 8 or 16, so a path that handles pixels in
    // such groups also has a remainder to finish.
    TestImage source(34, 6, format);
    uint32_t state = 99;
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t i = 0; i < source.view.rowBytes; ++i) {
        // The fixed seed gives the same noise on every run, and unsigned overflow wraps by
        // definition. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        state = state * 1664525u + 1013904223u;
        source.view.Row(y)[i] = static_cast<uint8_t>(state >> 24);
      }
    }
    TestImage half(17, 3, format);
    DownsampleImageByHalf(source.view, half.view);
    const int32_t bytes = GetBytesPerPixel(format);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 17; ++x) {
        for (int32_t k = 0; k < bytes; ++k) {
          const auto at = [&](int32_t sx, int32_t sy) { return source.view.Row(sy)[sx * bytes + k]; };
          // The bytes are promoted to int, so the largest sum, 1020, does not overflow. Adding 2
          // before dividing by 4 rounds halves up: a sum of 1 gives 0, a sum of 2 gives 1.
          const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
          ASSERT_EQ(half.view.Row(y)[x * bytes + k], (sum + 2) / 4) << format << " " << x << "," << y << "," << k;
        }
      }
    }
  }
}

TEST(ImageCopies, PlacingClipsAndCropsAndRowsConvert) {
  TestImage source(3, 3);
  source.Number();
  TestImage destination(4, 4);
  // Mask 3 writes colour and alpha, so 200 marks every pixel the copy does not reach.
  destination.view.Fill(ColorRGBA32{200, 200, 200, 200}, 3);
  // Destination (x, y) takes source (x + 1, y - 2): (0, 2) reads (1, 0) and (1, 3) reads (2, 1),
  // whose blue is 12. Column 2 would need source column 3, which does not exist, so it keeps 200.
  destination.view.CopyFrom(-1, 2, source.view);  // the source's column 0 and row 2 are cut
  EXPECT_EQ(destination.At(0, 2).r, 1);
  EXPECT_EQ(destination.At(1, 3).b, 12);
  EXPECT_EQ(destination.At(2, 2).r, 200);
  EXPECT_EQ(destination.At(0, 1).r, 200);

  const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t converted[6] = {};
  // The last argument counts pixels, not bytes: 8 bytes go in, 6 come out, and the alphas 4 and 8
  // are dropped.
  ConvertPixelRow(row, kPixelFormatRGBA32, converted, kPixelFormatBGR24, 2);
  const uint8_t expected[6] = {3, 2, 1, 7, 6, 5};
  EXPECT_EQ(std::memcmp(converted, expected, 6), 0);
  uint8_t copied[8] = {};
  ConvertPixelRow(row, kPixelFormatRGBA32, copied, kPixelFormatRGBA32, 2);
  EXPECT_EQ(std::memcmp(copied, row, 8), 0);
}

TEST(ImageCopies, RowsBecomeRGBA8AtTheirPitchAndSixteenBitGreyTakesTheHighByte) {
  // Two rows of two 16-bit values: low bytes first.
  const uint8_t grey[8] = {0x11, 0x80, 0x22, 0xFF, 0x33, 0x01, 0x44, 0x7F};
  uint8_t out[2 * 12];
  std::memset(out, 0xAB, sizeof out);
  // Only the output has a pitch: 8 bytes of pixels in rows 12 apart. The source rows follow each
  // other without gaps.
  ConvertPixelsToRGBA8(grey, out, 2, 2, 12, kPixelFormatR16);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      // The odd byte of each pair is the high one: pixel (1, 0) is stored as 0x22, 0xFF and
      // becomes grey 255.
      const uint8_t high = grey[(y * 2 + x) * 2 + 1];
      const uint8_t expected[4] = {high, high, high, 255};
      EXPECT_EQ(std::memcmp(out + y * 12 + x * 4, expected, 4), 0) << x << " " << y;
    }
    for (int pad = 8; pad < 12; ++pad) EXPECT_EQ(out[y * 12 + pad], 0xAB) << "the pitch's padding is left alone";
  }
  const uint8_t bgr[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t rgba[16] = {};
  // The pitch equals the 8 bytes of two RGBA pixels, so the output has no padding and one running
  // index covers both rows.
  ConvertPixelsToRGBA8(bgr, rgba, 2, 2, 8, kPixelFormatBGR24);
  for (int p = 0; p < 4; ++p) {
    const uint8_t expected[4] = {bgr[p * 3 + 2], bgr[p * 3 + 1], bgr[p * 3], 255};
    EXPECT_EQ(std::memcmp(rgba + p * 4, expected, 4), 0) << p;
  }
}

TEST(ImageCopies, FillsFlipsAndEdges) {
  TestImage image(3, 3, kPixelFormatARGB4444);
  ASSERT_TRUE(image.view.Fill(ColorRGBA32{0xF0, 0x80, 0x40, 0x20}, 3));
  // In this format alpha shares a 16-bit word with the colour, so mask 2 has to merge its bits
  // into each pixel; writing the whole word would turn the colour black.
  ASSERT_TRUE(image.view.Fill(ColorRGBA32{0, 0, 0, 0xFF}, 2));  // alpha only
  EXPECT_EQ(image.At(2, 2).r, 0xFF);
  // 0x80 is stored as the 4-bit value 8 and comes back with the digit repeated, as 0x88.
  EXPECT_EQ(image.At(2, 2).g, 0x88);
  EXPECT_EQ(image.At(2, 2).a, 0xFF);
  ReportCapture reports;
  TestImage half(2, 2, kPixelFormatRGBAHalf);
  // Half floats are not fillable: the call fails with one report.
  EXPECT_FALSE(half.view.Fill(ColorRGBA32{1, 2, 3, 4}, 3));
  EXPECT_EQ(reports.Count(), 1u);

  TestImage flipped(2, 3);
  flipped.Number();
  // With an odd height the middle row has no partner and stays, while rows 0 and 2 change places.
  flipped.view.FlipVertically();
  EXPECT_EQ(flipped.At(1, 0).g, 2);
  EXPECT_EQ(flipped.At(1, 2).g, 0);
  EXPECT_EQ(flipped.At(0, 1).g, 1);

  TestImage edges(4, 3);
  edges.Number();
  // The arguments give the used area, 2 x 2 of the 4 x 3 pixels. The unused corner (3, 2) must
  // receive the used corner (1, 1), which takes both a column and a row extension.
  edges.view.ExtendEdges(2, 2);
  const ColorRGBA32 corner = edges.At(1, 1);
  EXPECT_EQ(edges.At(3, 0).r, 1);  // the last used column, repeated
  EXPECT_EQ(edges.At(3, 0).g, 0);
  EXPECT_EQ(edges.At(0, 2).b, 10);  // the last used row, repeated
  EXPECT_EQ(edges.At(3, 2).b, corner.b);
}

TEST(ImageCopies, ViewsWithoutPixelsAreLeftAlone) {
  TestImage image(2, 2);
  image.view.Fill(ColorRGBA32{5, 5, 5, 5}, 3);
  ImageView none;
  none.Init(2, 2, 8, kPixelFormatRGBA32, nullptr);
  // The shape is valid and only the pixel pointer is null, so matching sizes are not enough for a
  // copy to go ahead.
  ImageBlit(none, image.view, 0);
  image.view.BlitFrom(none, 3);
  image.view.CopyFrom(0, 0, none);
  image.view.BlitFrom(image.view, 7);  // unknown mode
  EXPECT_EQ(image.At(1, 1).r, 5);
}

TEST(ImageViewShape, CopiesAndResizes) {
  const uint8_t source[2 * 12] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
  ImageView copy;
  // Each source row has 8 bytes of pixels and 4 of padding, so row 1 starts at byte 12 with the
  // value 9. The copy packs its rows tightly.
  ASSERT_TRUE(copy.CreateCopy(2, 2, 12, kPixelFormatRGBA32, source));  // padded source rows
  EXPECT_EQ(copy.rowBytes, 8);
  EXPECT_EQ(copy.Row(1)[0], 9);
  ImageView other;
  ASSERT_TRUE(other.AssignFrom(copy, false));
  EXPECT_EQ(std::memcmp(other.pixels, copy.pixels, 16), 0);
  ASSERT_TRUE(other.ResizeTo(1, 1, kPixelFormatRGB24, 0));
  EXPECT_EQ(other.format, kPixelFormatRGB24);
  // Shrinking 2 to 1 steps by 2, and half a step in is index 1 on both axes. The resize also
  // converts to RGB24 in the same call.
  EXPECT_EQ(other.Row(0)[0], 13);  // nearest from 2 x 2: the pixel at (1, 1)
  uint8_t* kept = other.pixels;
  // Size and format already match, so the call succeeds without replacing the buffer.
  ASSERT_TRUE(other.ResizeIfDifferent(1, 1, kPixelFormatRGB24, 0));
  EXPECT_EQ(other.pixels, kept);
  copy.Free();
  other.Free();
}

}  // namespace
