// The 64-bit streamed data location through every archive kind: its stored bytes (path, padding to
// 4, offset, size), the other byte order, the layout description and the named reader with a
// stored layout that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/streams/streamed_data_location.h"
#include "serialization/tests/stored_object.h"

namespace {

// Wraps the location as the single named field of a root record, the place the layout test and the
// named reader look for it.
struct Holder {
  StreamedDataLocation64 location;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(location, "location");
  }
};

TEST(StreamedDataLocationTest, StoredFormIsPathPaddingOffsetAndSize) {
  Holder written;
  written.location.path = "a/b.c";  // 5 bytes: 3 padding bytes follow
  // The two 32-bit halves differ, so a reader or writer that mixed them up would show:
  // little-endian bytes put the low word 2 before the high word 1.
  written.location.offset = 0x0000000100000002ull;
  written.location.size = 0x1122334455667788ull;
  StoredObject stored;
  stored.Store(written, "Holder");
  // The record is 28 bytes: a 4-byte length, 5 characters, 3 bytes of padding, then two 8-byte
  // numbers.
  const std::vector<uint8_t> expected = {5, 0, 0, 0, 'a', '/', 'b', '.', 'c', 0, 0, 0,  // path, padding
                                         2, 0, 0, 0, 1, 0, 0, 0,                        // offset
                                         0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(stored.Bytes(), expected);

  Holder read;
  // The returned count must cover the whole record, which proves that the reader skips the padding
  // as the writer wrote it.
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(read), expected.size());
  EXPECT_TRUE(read.location.Equals(written.location));
  Holder named;
  stored.ReadNamed(named, "Holder");
  EXPECT_TRUE(named.location.Equals(written.location));

  // The same record as a big-endian file stores it.
  const std::vector<uint8_t> bigEndian = {0, 0, 0, 5, 'a', '/', 'b', '.', 'c', 0, 0, 0,
                                          0, 0, 0, 1, 0, 0, 0, 2,
                                          0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  stored.SetBytes(bigEndian);
  Holder swapped;
  // Only the length and the two numbers change byte order. The path characters and the zero
  // padding are the same in both forms.
  EXPECT_EQ(stored.ReadBinary<SwappedBinaryReader>(swapped, kArchiveSwapBytes), bigEndian.size());
  // 4294967298 is 0x100000002. Swapping each 32-bit half on its own would give 0x200000001
  // instead, 8589934593.
  EXPECT_EQ(swapped.location.offset, 4294967298ull);
  EXPECT_TRUE(swapped.location.Equals(written.location));
  EXPECT_FALSE(stored.failed);
}

TEST(StreamedDataLocationTest, EqualityComparesPathBytesOffsetAndSize) {
  StreamedDataLocation64 a;
  a.path = "file";
  a.offset = 1;
  a.size = 2;
  StreamedDataLocation64 b = a;
  EXPECT_TRUE(a.Equals(b));
  // "fil" is a prefix of "file", so a comparison that stopped at the shorter path would wrongly
  // report equality.
  b.path = "fil";
  EXPECT_FALSE(a.Equals(b));
  // Starting again from a copy leaves exactly one field different in each check.
  b = a;
  b.size = 3;
  EXPECT_FALSE(a.Equals(b));
  b = a;
  b.offset = 0;
  EXPECT_FALSE(a.Equals(b));
}

TEST(StreamedDataLocationTest, TheLayoutNamesThreeFieldsInOrder) {
  Holder record;
  StoredObject stored;
  stored.Store(record, "Holder");
  // Store also builds the layout tree: the root stands for the Holder, and its first child is the
  // location.
  LayoutTreeIterator location = stored.tree.Root().FirstChild();
  ASSERT_STREQ(location.TypeName(), StreamedDataLocation64::kTransferTypeName);
  LayoutTreeIterator field = location.FirstChild();
  const char* names[] = {"path", "offset", "size"};
  for (int i = 0; i < 3; ++i) {
    // This must be an assertion that stops the test, because the lines below read the node the
    // iterator points at.
    ASSERT_GE(field.index, 0);
    EXPECT_STREQ(field.FieldName(), names[i]);
    // The path, field 0, is a string, so only the two numbers are checked for type and 8-byte
    // size.
    if (i > 0) {
      EXPECT_STREQ(field.TypeName(), kTypeNameUInt64);
      EXPECT_EQ(field.Node().byteSize, 8);
    }
    field = field.NextSibling();
  }
}

// An earlier layout with a 32-bit offset and no size: the offset is converted, the size kept.
struct OldLocation {
  // Shares the type name of the current struct, so the stored layout differs from it in its fields
  // and not in its name.
  static constexpr const char* kTransferTypeName = "StreamedDataLocation64";
  CoreString path;
  uint32_t offset = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(path, "path");
    // The padding follows the path here as well: "clip.bank" has 9 characters, so 3 bytes come
    // before the offset.
    archive.Align();
    archive.Transfer(offset, "offset");
  }
};
struct OldHolder {
  OldLocation location;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(location, "location");
  }
};

TEST(StreamedDataLocationTest, TheNamedReaderConvertsOtherTypesAndKeepsMissingFields) {
  OldHolder old;
  old.location.path = "clip.bank";
  old.location.offset = 77;
  StoredObject stored;
  stored.Store(old, "Holder");
  // The stored offset is a uint32_t and the field read into is 64 bits wide, so the converters
  // have to be registered before the read.
  RegisterStandardTypeConverters();
  Holder read;
  // A value other than the 0 a reader might write lets the last check tell a kept field from a
  // cleared one.
  read.location.size = 5;
  stored.ReadNamed(read, "Holder");
  EXPECT_STREQ(read.location.path.CStr(), "clip.bank");
  EXPECT_EQ(read.location.offset, 77u);
  EXPECT_EQ(read.location.size, 5u);
  // The registration is not tied to the stored object, so it is undone here to keep it from
  // reaching later tests.
  ClearTypeConverters();
}

TEST(StreamedDataLocationTest, ATruncatedLocationFailsCleanly) {
  Holder written;
  written.location.path = "abc";
  written.location.offset = 9;
  StoredObject stored;
  stored.Store(written, "Holder");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The whole record has 24 bytes: length 4, "abc" 3, padding 1, offset 8, size 8. The cuts leave
  // nothing, part of the length, two bytes of the offset, and all but the last byte of the size.
  for (size_t keep : {size_t{0}, size_t{3}, size_t{10}, bytes.size() - 1}) {
    stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    Holder read;
    stored.ReadBinary<BinaryReader>(read);
    EXPECT_TRUE(stored.failed) << keep;
  }
  // A length far beyond the data.
  bytes[0] = 0xFF;
  // Together the four length bytes read as 0x7FFFFFFF, the largest positive 32-bit signed value,
  // while only 20 bytes follow them.
  bytes[1] = 0xFF;
  bytes[2] = 0xFF;
  bytes[3] = 0x7F;
  stored.SetBytes(bytes);
  Holder read;
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_TRUE(stored.failed);
}

}  // namespace
