/*
 * Checks the crunched texture decoder against files made by the test encoder. MakeSource builds
 * known blocks, EncodeCrunchedTexture packs them, Decode unpacks them, and the result is compared
 * with the blocks put in order by Expected. Because the coding of the blocks loses nothing, the
 * comparison is byte for byte; DXT3 alone needs its expected alpha computed separately. Further
 * tests damage a good file in chosen places, mostly with renewed checksums, and expect a null
 * result and a report.
 */
#include "files/textures/crunch/crunch_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/tests/textures/crunch_test_encoder.h"
#include "files/textures/crunch/crunch_format.h"
#include "foundation/tests/report_capture.h"

namespace {

// Width and height are in pixels; the format is one of the crunch constants, not the texture
// format number the decoder returns.
struct Shape {
  uint32_t width, height, levels, faces, format;
};

// The source's blocks in decoded order: each face with all its levels.
std::vector<uint8_t> Expected(const CrunchSource& source) {
  // The source is indexed by level and then face, but the output runs the other way: with 2 faces
  // and 2 levels the order is face 0 level 0, face 0 level 1, face 1 level 0, face 1 level 1.
  std::vector<uint8_t> all;
  for (uint32_t face = 0; face < source.faces; ++face) {
    for (const auto& level : source.levels) all.insert(all.end(), level[face].begin(), level[face].end());
  }
  return all;
}

CrunchSource MakeSource(const Shape& shape, uint32_t seed) {
  CrunchSource source;
  source.width = shape.width;
  source.height = shape.height;
  source.faces = shape.faces;
  source.format = shape.format;
  const uint32_t blockBytes = crunch::BytesPerBlock(shape.format);
  for (uint32_t level = 0; level < shape.levels; ++level) {
    // Sizes halve per level and stop at 1: 20 x 12 becomes 5 x 3 at level 2, which rounds up to 2
    // x 1 blocks.
    const uint32_t w = std::max(1u, shape.width >> level), h = std::max(1u, shape.height >> level);
    std::vector<std::vector<uint8_t>> faces;
    for (uint32_t face = 0; face < shape.faces; ++face) {
      // The seed depends on level and face, so that swapped levels or faces show up as different
      // bytes.
      faces.push_back(MakeTestBlocks((w + 3) / 4, (h + 3) / 4, blockBytes, seed + 31 * level + 7 * face));
    }
    source.levels.push_back(faces);
  }
  return source;
}

// The size goes in as the length of the file and comes out as the length of the decoded data. The
// caller owns the result and frees it with the same tag, 1.
uint8_t* Decode(const std::vector<uint8_t>& file, const Shape& shape, uint32_t* size, int32_t* format) {
  *size = static_cast<uint32_t>(file.size());
  return DecodeCrunchedTexture(file.data(), size, format, static_cast<int32_t>(shape.levels),
                               static_cast<int32_t>(shape.width), static_cast<int32_t>(shape.height),
                               static_cast<int32_t>(shape.faces), 1);
}

TEST(CrunchDecoder, DecodesWhatOurEncoderMade) {
  const Shape shapes[] = {
      {20, 12, 3, 1, crunch::kFormatDxt1},   // odd block counts: padding in the chunks
      {64, 64, 7, 1, crunch::kFormatDxt1},   // down to 1 x 1
      {8, 8, 2, 6, crunch::kFormatDxt5},     // six faces
      {36, 20, 4, 1, crunch::kFormatDxt5},
      {1, 1, 1, 1, crunch::kFormatDxt1},
  };
  for (const Shape& shape : shapes) {
    CrunchSource source = MakeSource(shape, shape.width * 3 + shape.faces);
    std::vector<uint8_t> file = EncodeCrunchedTexture(source);
    uint32_t size = 0;
    // The input value differs from every expected result, so the check below proves that the
    // decoder set it.
    int32_t format = 28;
    ReportCapture reports;
    uint8_t* pixels = Decode(file, shape, &size, &format);
    ASSERT_NE(pixels, nullptr) << shape.width << "x" << shape.height << ": " << reports.Last();
    std::vector<uint8_t> expected = Expected(source);
    // An assertion, because the comparison that follows reads this many bytes from both buffers.
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(pixels, expected.data(), size), 0) << shape.width << "x" << shape.height;
    EXPECT_EQ(format, shape.format == crunch::kFormatDxt1 ? 10 : 12);
    FreeTagged(pixels, 1);
  }
}

// DXT3 is coded with DXT5's alpha blocks; the decoded blocks carry each pixel's alpha explicitly, in
// 4 bits. The reference evaluates the DXT5 alpha block by the format's rules.
std::vector<uint8_t> Dxt3FromDxt5Blocks(const std::vector<uint8_t>& dxt5) {
  // Starts from a copy because the colour half, bytes 8 to 15 of each block, stays as it is; only
  // the first 8 bytes are rewritten.
  std::vector<uint8_t> out = dxt5;
  for (size_t at = 0; at < dxt5.size(); at += 16) {
    const int a0 = dxt5[at], a1 = dxt5[at + 1];
    int palette[8] = {a0, a1};
    for (int i = 2; i < 8; ++i) {
      // The order of the two end values selects the mode. With 255 and 0 there are six steps
      // between them, and entry 2 is 6 * 255 / 7 = 218.
      if (a0 > a1) {
        palette[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
      } else {
        // Otherwise there are four steps, and entries 6 and 7 are fixed at 0 and 255. With 0 and
        // 255, entry 2 is 255 / 5 = 51.
        palette[i] = i < 6 ? ((6 - i) * a0 + (i - 1) * a1) / 5 : (i == 6 ? 0 : 255);
      }
    }
    uint64_t bits = 0;
    // Six bytes, lowest first, form 48 bits: sixteen 3-bit palette indexes, with pixel 0 in the
    // lowest bits.
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(dxt5[at + 2 + i]) << (8 * i);
    uint64_t explicitAlpha = 0;
    for (int pixel = 0; pixel < 16; ++pixel) {
      const double alpha = palette[(bits >> (3 * pixel)) & 7];
      // Rounds to the nearest of 16 steps: 218 * 15 / 255 is 12.8 and becomes 13.
      explicitAlpha |= static_cast<uint64_t>(static_cast<int>(alpha * 15.0 / 255.0 + 0.5)) << (4 * pixel);
    }
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(explicitAlpha >> (8 * i));
  }
  return out;
}

TEST(CrunchDecoder, Dxt3TexturesDecodeToTextureFormat11) {
  for (const Shape& shape : {Shape{20, 12, 3, 1, crunch::kFormatDxt3}, Shape{8, 8, 2, 6, crunch::kFormatDxt3}}) {
    CrunchSource source = MakeSource(shape, 17 + shape.faces);  // blocks in DXT5's layout
    std::vector<uint8_t> file = EncodeCrunchedTexture(source);
    uint32_t size = 0;
    int32_t format = 28;
    ReportCapture reports;
    uint8_t* pixels = Decode(file, shape, &size, &format);
    ASSERT_NE(pixels, nullptr) << reports.Last();
    std::vector<uint8_t> expected = Dxt3FromDxt5Blocks(Expected(source));
    ASSERT_EQ(size, expected.size());
    // Comparing vectors checks colours and alpha together, for one face and for six.
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + size), expected) << shape.faces << " faces";
    EXPECT_EQ(format, 11);
    FreeTagged(pixels, 1);
  }
}

TEST(CrunchDecoder, ReadsTheTextureInformation) {
  std::vector<uint8_t> file = EncodeCrunchedTexture(MakeSource({16, 8, 2, 1, crunch::kFormatDxt5}, 3));
  CrunchUnpackContext* context = CrunchUnpackContext::Open(file.data(), static_cast<uint32_t>(file.size()));
  ASSERT_NE(context, nullptr);
  const CrunchTextureInfo& info = context->GetInfo();
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(info.height, 8u);
  EXPECT_EQ(info.levels, 2u);
  EXPECT_EQ(info.faces, 1u);
  EXPECT_EQ(info.format, crunch::kFormatDxt5);
  EXPECT_EQ(info.bytesPerBlock, 16u);
  // A destination too small for the level is refused before anything is written.
  std::vector<uint8_t> small(16 * 3, 0xAB);
  // Level 0 is 16 x 8 pixels, so 4 x 2 blocks of 16 bytes or 128 bytes. The 48 bytes here do not
  // even hold one row of 64.
  uint8_t* destination = small.data();
  ReportCapture reports;
  EXPECT_FALSE(context->UnpackLevel(&destination, 1, static_cast<uint32_t>(small.size()), 64, 0));
  // The fill value must survive everywhere, which shows that no part of the level was written.
  EXPECT_EQ(small, std::vector<uint8_t>(16 * 3, 0xAB));
  CrunchUnpackContext::Close(context);
}

// Rewrites the checksums after a change, so that the damage reaches the checks behind them.
void Reseal(std::vector<uint8_t>& file) {
  // The header size is a big-endian 16-bit number at byte 2; the data checksum covers everything
  // from there to the end.
  const uint32_t headerSize = file[2] << 8 | file[3];
  uint32_t dataSize = static_cast<uint32_t>(file.size());
  uint16_t crc = crunch::Crc16(file.data() + headerSize, dataSize - headerSize);
  file[10] = static_cast<uint8_t>(crc >> 8);
  file[11] = static_cast<uint8_t>(crc);
  // Done last, because this checksum runs from byte 6 to the end of the header and so includes the
  // data checksum just stored at bytes 10 and 11.
  crc = crunch::Crc16(file.data() + 6, headerSize - 6);
  file[4] = static_cast<uint8_t>(crc >> 8);
  file[5] = static_cast<uint8_t>(crc);
}

TEST(CrunchDecoder, DamagedDataFailsWithAReport) {
  const Shape shape = {32, 32, 3, 1, crunch::kFormatDxt5};
  const std::vector<uint8_t> good = EncodeCrunchedTexture(MakeSource(shape, 9));
  // The damage function takes its file by value, so each case starts from an intact copy. The
  // level count is what the caller asks for, independent of what the header says.
  struct Case {
    const char* what;
    std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
    int32_t mipCount;
  };
  // The first three cases leave the old checksums in place. Those that change header fields,
  // tables or levels reseal the file, so a checksum mismatch cannot be what stops them.
  const Case cases[] = {
      {"truncated", [](std::vector<uint8_t> f) { f.resize(f.size() / 2); return f; }, 3},
      {"a flipped data byte", [](std::vector<uint8_t> f) { f[f.size() - 3] ^= 0x10; return f; }, 3},
      {"no signature", [](std::vector<uint8_t> f) { f[0] = 'X'; return f; }, 3},
      {"17 levels asked", [](std::vector<uint8_t> f) { return f; }, 17},
      {"more levels asked than stored", [](std::vector<uint8_t> f) { return f; }, 4},
      {"zero levels in the header", [](std::vector<uint8_t> f) { f[16] = 0; Reseal(f); return f; }, 3},
      {"17 levels in the header", [](std::vector<uint8_t> f) { f[16] = 17; Reseal(f); return f; }, 3},
      {"a palette beyond the data",
       [](std::vector<uint8_t> f) { f[33] = 0x7F; Reseal(f); return f; }, 3},
      {"a level offset beyond the data",
       [](std::vector<uint8_t> f) { f[70] = 0x7F; Reseal(f); return f; }, 3},
      {"five faces", [](std::vector<uint8_t> f) { f[17] = 5; Reseal(f); return f; }, 3},
      {"garbage level data",
       [](std::vector<uint8_t> f) {
         // The offset of level 0, big-endian at byte 70. The levels are the last part of the file,
         // so filling from here to the end ruins all of them and nothing before them.
         const uint32_t level = f[70] << 24 | f[71] << 16 | f[72] << 8 | f[73];
         for (size_t i = level; i < f.size(); ++i) f[i] = static_cast<uint8_t>(0xFF - i);
         Reseal(f);
         return f;
       },
       3},
      {"garbage tables",
       [](std::vector<uint8_t> f) {
         // The 3-byte offset of the tables. They open with the symbol count of the first model,
         // which turns into all ones.
         const uint32_t tables = f[67] << 16 | f[68] << 8 | f[69];
         for (size_t i = tables; i < tables + 6; ++i) f[i] = 0xFF;
         Reseal(f);
         return f;
       },
       3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = c.damage(good);
    ReportCapture reports;
    uint32_t size = static_cast<uint32_t>(file.size());
    int32_t format = 29;
    uint8_t* pixels = DecodeCrunchedTexture(file.data(), &size, &format, c.mipCount, 32, 32, 1, 1);
    EXPECT_EQ(pixels, nullptr) << c.what;
    EXPECT_GE(reports.Count(), 1u) << c.what;
    // A failed call must leave the caller's format as it was.
    EXPECT_EQ(format, 29) << c.what;
    if (pixels != nullptr) FreeTagged(pixels, 1);
  }
  // A shape other than the texture's is refused too.
  ReportCapture reports;
  uint32_t size = static_cast<uint32_t>(good.size());
  int32_t format = 0;
  // The file holds 32 x 32 pixels and one face; the first call asks for a width of 64, the second
  // for six faces.
  EXPECT_EQ(DecodeCrunchedTexture(good.data(), &size, &format, 3, 64, 32, 1, 1), nullptr);
  EXPECT_EQ(DecodeCrunchedTexture(good.data(), &size, &format, 3, 32, 32, 6, 1), nullptr);
}

// The fuzz target's seed is a file of our encoder; it must stay one that decodes.
TEST(CrunchDecoder, TheFuzzSeedDecodes) {
  // CRUNCH_SEEDS is a string that the build has to define as the seed folder.
  std::ifstream in(std::string(CRUNCH_SEEDS) + "/dxt5_16x16.crn", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file also ends up as an empty vector, so this separates a wrong path from a decoder
  // failure.
  ASSERT_FALSE(file.empty());
  uint32_t size = 0;
  int32_t format = 0;
  uint8_t* pixels = Decode(file, {16, 16, 2, 1, crunch::kFormatDxt5}, &size, &format);
  ASSERT_NE(pixels, nullptr);
  // Level 0 has 4 x 4 blocks and level 1 has 2 x 2, at 16 bytes each: 320 bytes.
  EXPECT_EQ(size, (16u + 4u) * 16u);
  FreeTagged(pixels, 1);
}

}  // namespace
