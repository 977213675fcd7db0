// The embedded value types' transfers: the exact binary form (the 3x4 matrix row by row), the
// byte-reversed form, the named form with missing components, the mask upgrade and packed colours.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "serialization/tests/stored_object.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

namespace {

struct Values {
  static constexpr const char* kTransferTypeName = "Values";
  Matrix3x4 matrix{};
  FloatColor color{};
  FloatRect rect{};
  Int4 tuple{};
  BitMask32 mask{};
  Rgba8Color packed{};
  Float2 point{};
  SphericalHarmonicsL2 harmonics{};

  template <class Archive>
  void Transfer(Archive& archive) {
    TransferValueField(matrix, "matrix", archive);
    TransferValueField(color, "color", archive);
    TransferValueField(rect, "rect", archive);
    TransferValueField(tuple, "tuple", archive);
    TransferValueField(mask, "mask", archive);
    TransferValueField(packed, "packed", archive);
    TransferValueField(point, "point", archive);
    TransferValueField(harmonics, "harmonics", archive);
  }
};
constexpr uint32_t kValuesSize = 48 + 16 + 16 + 16 + 4 + 4 + 8 + 108;
constexpr uint32_t kPackedOffset = 48 + 16 + 16 + 16 + 4;

// A record of an older layout: its colour lacks the blue component and its mask record has version 1.
struct OldValues {
  FloatColor color{};
  BitMask32 mask{};
  float scale = 0;

  template <class Archive>
  void Transfer(Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      archive.BeginField("color", kTypeNameColor, &color, 0);
      for (auto [name, value] : {std::pair{kFieldNameR, &color.r}, {kFieldNameG, &color.g}, {kFieldNameA, &color.a}}) {
        archive.Transfer(*value, name);
      }
      archive.EndField();
      archive.BeginField("mask", kTypeNameBitMask, &mask, 0);
      archive.SetVersion(1);
      archive.Transfer(mask.bits, "bits");
      archive.EndField();
    } else {
      archive.Transfer(color.r, "r");
      archive.Transfer(color.g, "g");
      archive.Transfer(color.a, "a");
      archive.Transfer(mask.bits, "bits");
    }
    archive.Transfer(scale, "scale");
  }
};

struct MatrixOnly {
  Matrix3x4 matrix{};
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferValueField(matrix, "matrix", archive);
  }
};

Values Sample() {
  Values v;
  for (int i = 0; i < 12; ++i) v.matrix.m[i] = static_cast<float>(i) + 0.5f;
  v.color = {0.1f, 0.2f, 0.3f, 0.4f};
  v.rect = {1, 2, 3, 4};
  v.tuple = {7, -8, 9, 10};
  v.mask.bits = 0x80000021u;
  v.packed = {1, 2, 3, 4};
  v.point = {5, 6};
  float* sh = reinterpret_cast<float*>(&v.harmonics);
  for (int i = 0; i < 27; ++i) sh[i] = static_cast<float>(i * 3);
  return v;
}

void ExpectEqual(const Values& a, const Values& b) {
  EXPECT_EQ(std::memcmp(&a.matrix, &b.matrix, sizeof a.matrix), 0);
  EXPECT_EQ(std::memcmp(&a.color, &b.color, sizeof a.color), 0);
  EXPECT_EQ(std::memcmp(&a.rect, &b.rect, sizeof a.rect), 0);
  EXPECT_EQ(std::memcmp(&a.tuple, &b.tuple, sizeof a.tuple), 0);
  EXPECT_EQ(a.mask.bits, b.mask.bits);
  EXPECT_EQ(std::memcmp(&a.packed, &b.packed, 4), 0);
  EXPECT_EQ(std::memcmp(&a.point, &b.point, sizeof a.point), 0);
  EXPECT_EQ(std::memcmp(&a.harmonics, &b.harmonics, sizeof a.harmonics), 0);
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& floats) {
  std::vector<uint8_t> bytes(floats.size() * 4);
  std::memcpy(bytes.data(), floats.data(), bytes.size());
  return bytes;
}

}  // namespace

TEST(ValueTransfer, MatrixIsStoredRowByRowAndWritesBackTheSameStream) {
  MatrixOnly record;
  StoredObject stored;
  stored.Store(record, "MatrixOnly");
  const std::vector<uint8_t> stream = FloatBytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  stored.SetBytes(stream);
  stored.ReadBinary<BinaryReader>(record);
  ASSERT_FALSE(stored.failed);
  const float expected[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(record.matrix.m[i], expected[i]) << i;
  EXPECT_EQ(record.matrix.Get(1, 3), 7.0f);  // row 1, translation column

  StoredObject written;
  written.Store(record, "MatrixOnly");
  EXPECT_EQ(written.Bytes(), stream);

  // The named form matches the same row order by element name.
  MatrixOnly named;
  written.ReadNamed(named, "MatrixOnly");
  EXPECT_EQ(std::memcmp(&named.matrix, &record.matrix, sizeof named.matrix), 0);
}

TEST(ValueTransfer, EveryReaderGivesBackTheWrittenValues) {
  Values original = Sample();
  StoredObject stored;
  stored.Store(original, "Values");
  ASSERT_EQ(stored.Size(), kValuesSize);

  Values binary;
  stored.ReadBinary<BinaryReader>(binary);
  EXPECT_FALSE(stored.failed);
  ExpectEqual(original, binary);

  Values named;
  stored.ReadNamed(named, "Values");
  EXPECT_FALSE(stored.failed);
  ExpectEqual(original, named);

  // The other byte order: every word reversed but the packed colour's.
  std::vector<uint8_t> swapped = stored.Bytes();
  for (uint32_t at = 0; at + 4 <= swapped.size(); at += 4) {
    if (at != kPackedOffset) ReverseRange(swapped, at, 4);
  }
  stored.SetBytes(swapped);
  Values fromSwapped;
  stored.ReadBinary<SwappedBinaryReader>(fromSwapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  ExpectEqual(original, fromSwapped);
}

TEST(ValueTransfer, NamedReadsUnderTheSwapFlagKeepPackedColourBytes) {
  Values original = Sample();
  StoredObject stored;
  stored.Store(original, "Values");
  // Under the swap flag the named reader reverses every 4-byte value it reads; store the image the
  // other byte order would have, which again leaves the packed colour's bytes in place.
  std::vector<uint8_t> swapped = stored.Bytes();
  for (uint32_t at = 0; at + 4 <= swapped.size(); at += 4) {
    if (at != kPackedOffset) ReverseRange(swapped, at, 4);
  }
  stored.SetBytes(swapped);
  Values named;
  stored.ReadNamed(named, "Values", kArchiveSwapBytes);
  ExpectEqual(original, named);
}

TEST(ValueTransfer, OlderLayoutsKeepMissingComponentsAndUpgradeMasks) {
  struct Case {
    uint32_t stored;
    uint32_t expected;
  };
  // Version 1 masks held 16 layers: bit 5 stood for every layer from 16 up.
  const Case cases[] = {{0x21u, 0xFFFF0021u}, {0x20u, 0xFFFF0020u}, {0x01u, 0x01u}};
  for (const Case& c : cases) {
    OldValues old;
    old.color = {0.25f, 0.5f, 0, 0.75f};
    old.mask.bits = c.stored;
    old.scale = 9;
    StoredObject stored;
    stored.Store(old, "Values");
    Values read;
    read.color = {-1, -1, -1, -1};
    stored.ReadNamed(read, "Values");
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(read.color.r, 0.25f);
    EXPECT_EQ(read.color.g, 0.5f);
    EXPECT_EQ(read.color.b, -1.0f);  // not stored: kept
    EXPECT_EQ(read.color.a, 0.75f);
    EXPECT_EQ(read.mask.bits, c.expected) << std::hex << c.stored;
  }
  // The same bits stored by the current version 2 are taken as they are.
  Values current = Sample();
  current.mask.bits = 0x21u;
  StoredObject stored;
  stored.Store(current, "Values");
  Values read;
  stored.ReadNamed(read, "Values");
  EXPECT_EQ(read.mask.bits, 0x21u);
}

TEST(ValueTransfer, DescribedNodesCarryTheirVersionsAndFlags) {
  Values v = Sample();
  StoredObject stored;
  stored.Store(v, "Values");
  LayoutTreeIterator root = stored.tree.Root();
  struct Expect {
    const char* field;
    int16_t version;
    int32_t byteSize;
    FieldMetaFlags flags;
  };
  const Expect expected[] = {{"matrix", 1, 48, 0}, {"color", 1, 16, kFieldCompactValue}, {"rect", 2, 16, 0},
                             {"tuple", 1, 16, 0},  {"mask", 2, 4, 0},                     {"packed", 2, 4, 0},
                             {"point", 1, 8, kFieldCompactValue}, {"harmonics", 1, 108, 0}};
  LayoutTreeIterator child = root.FirstChild();
  for (const Expect& e : expected) {
    ASSERT_FALSE(child.IsNull()) << e.field;
    const LayoutTreeNode& node = child.Node();
    EXPECT_STREQ(child.FieldName(), e.field);
    EXPECT_EQ(node.version, e.version) << e.field;
    EXPECT_EQ(node.byteSize, e.byteSize) << e.field;
    EXPECT_EQ(node.metaFlags & kFieldCompactValue, e.flags) << e.field;
    child = child.NextSibling();
  }
  // The colour's members are carried (the rectangle's are not).
  EXPECT_NE(root.FirstChild().NextSibling().FirstChild().Node().metaFlags & kFieldCarried, 0u);
  EXPECT_EQ(root.FirstChild().NextSibling().NextSibling().FirstChild().Node().metaFlags & kFieldCarried, 0u);
}

TEST(ValueTransfer, TruncatedStreamReadsZerosAndFails) {
  Values original = Sample();
  StoredObject stored;
  stored.Store(original, "Values");
  std::vector<uint8_t> bytes = stored.Bytes();
  bytes.resize(30);
  stored.SetBytes(bytes);
  Values read = Sample();
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(read.harmonics.coefficients[26], 0.0f);
}

namespace {

// Vector arrays and byte arrays as classes embed them: the byte array is followed by alignment.
struct Arrays {
  DynamicArray<Float3> points;
  DynamicArray<uint8_t> bytes;
  uint32_t after = 0;

  Arrays() {
    points.tag = kMemoryTagDefault;
    bytes.tag = kMemoryTagDefault;
  }
  ~Arrays() {
    points.FreeStorage();
    bytes.FreeStorage();
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField<Float3, Float3ArrayElement>(points, "points", archive);
    TransferArrayField(bytes, "bytes", archive);
    archive.Transfer(after, "after");
  }
};

}  // namespace

TEST(ValueTransfer, VectorAndByteArraysInEveryReader) {
  Arrays original;
  for (float i : {1.0f, 2.0f}) original.points.PushBack({i, i * 10, i * 100});
  for (uint8_t b : {7, 8, 9}) original.bytes.PushBack(b);
  original.after = 0xABCDu;
  StoredObject stored;
  stored.Store(original, "Arrays");
  ASSERT_EQ(stored.Size(), 4u + 24u + 4u + 3u + 1u + 4u);  // the byte array is padded to 4

  auto expectSame = [&](const Arrays& read) {
    ASSERT_EQ(read.points.size, 2u);
    EXPECT_EQ(read.points[1].z, 200.0f);
    ASSERT_EQ(read.bytes.size, 3u);
    EXPECT_EQ(read.bytes[2], 9);
    EXPECT_EQ(read.after, 0xABCDu);
  };
  Arrays binary;
  stored.ReadBinary<BinaryReader>(binary);
  EXPECT_FALSE(stored.failed);
  expectSame(binary);
  Arrays named;
  stored.ReadNamed(named, "Arrays");
  expectSame(named);

  // The other byte order: counts and floats reversed, the bytes and their padding as they are.
  std::vector<uint8_t> swapped = stored.Bytes();
  for (size_t at : {0, 4, 8, 12, 16, 20, 24, 28, 36}) ReverseRange(swapped, at, 4);
  const std::vector<uint8_t> native = stored.Bytes();
  stored.SetBytes(swapped);
  Arrays fromSwapped;
  stored.ReadBinary<SwappedBinaryReader>(fromSwapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  expectSame(fromSwapped);

  // A count the data cannot hold is refused and reads as empty, without reading past the end.
  std::vector<uint8_t> oversized = native;
  const uint32_t huge = 0x40000000u;
  std::memcpy(oversized.data(), &huge, 4);
  stored.SetBytes(oversized);
  Arrays damaged;
  stored.ReadBinary<BinaryReader>(damaged);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(damaged.points.size, 0u);
}
