#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/archives.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Labelled {
  static constexpr const char* kTransferTypeName = "Labelled";
  uint32_t lead = 0;
  CoreString text;
  uint8_t tail = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(lead, "lead");
    archive.Transfer(text, "text");
    archive.Align();
    archive.Transfer(tail, "tail");
  }
};

// Reads object with every reader kind: native, the byte-swapped twin and by name.
void ExpectEveryReaderGives(StoredObject& object, const Bytes& swappedBytes, const Labelled& expected) {
  StoredObject twin;
  Labelled shape;
  twin.Store(shape, "Labelled");
  twin.SetBytes(swappedBytes);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Labelled read;
    read.text = "old text";
    uint32_t end = kind == 0   ? object.ReadBinary<BinaryReader>(read)
                   : kind == 1 ? twin.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes)
                               : object.ReadNamed(read, "Labelled");
    EXPECT_EQ(read.lead, expected.lead);
    EXPECT_EQ(read.text, expected.text.CStr());
    EXPECT_EQ(read.tail, expected.tail);
    EXPECT_EQ(end, object.Size());
  }
}

TEST(StringTransfers, StoredAsLengthAndBytesThenAligned) {
  Labelled written;
  written.lead = 0x01020304;
  written.text = "abc";
  written.tail = 9;
  StoredObject object;
  object.Store(written, "Labelled");
  const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00, 0x09};
  EXPECT_EQ(object.Bytes(), expected);
  Bytes swapped = expected;
  ReverseRange(swapped, 0, 4);
  ReverseRange(swapped, 4, 4);
  ExpectEveryReaderGives(object, swapped, written);
}

TEST(StringTransfers, EmptyStringIsALengthOfZero) {
  Labelled written;
  written.lead = 7;
  written.tail = 1;
  StoredObject object;
  object.Store(written, "Labelled");
  const Bytes expected = {0x07, 0, 0, 0, 0, 0, 0, 0, 0x01};
  EXPECT_EQ(object.Bytes(), expected);
  Bytes swapped = expected;
  ReverseRange(swapped, 0, 4);
  ExpectEveryReaderGives(object, swapped, written);
}

// The named string read by the stored tree: no array node keeps the old text; an array node
// without its element gives the stored length, the characters the resize added at byte value 1.
TEST(StringTransfers, NamedReadsOfIncompleteStoredStrings) {
  Labelled written;
  written.text = "abcd";
  struct Case {
    const char* name;
    const char* renamed;  // the stored node whose field name is changed
    const char* before;
    const char* expected;
  };
  const Case cases[] = {
      {"no character array", kArrayFieldName, "old", "old"},
      {"no character element", kArrayElementFieldName, "", "\x01\x01\x01\x01"},
      {"no character element, shorter old text", kArrayElementFieldName, "xy", "xy\x01\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredObject object;
    object.Store(written, "Labelled");
    for (LayoutTreeNode& node : object.tree.nodes) {
      if (node.fieldName == object.tree.InternName(c.renamed)) node.fieldName = object.tree.InternName("renamed");
    }
    Labelled read;
    read.text = c.before;
    object.ReadNamed(read, "Labelled");
    EXPECT_EQ(read.text, c.expected);
    EXPECT_FALSE(object.failed);
  }
}

struct Shared {
  static constexpr const char* kTransferTypeName = "Shared";
  SharedString text;
  uint8_t after = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(text, "text");
    archive.Transfer(after, "after");
  }
};

// A shared string's text is followed by alignment in the binary kinds; the named reader finds the
// next field by the stored tree.
TEST(StringTransfers, SharedStringTextIsAligned) {
  Shared written;
  written.text.AssignText("three", kMemoryTagString);
  written.after = 0x5A;
  StoredObject object;
  object.Store(written, "Shared");
  const Bytes expected = {5, 0, 0, 0, 't', 'h', 'r', 'e', 'e', 0, 0, 0, 0x5A};
  EXPECT_EQ(object.Bytes(), expected);
  Shared binary;
  EXPECT_EQ(object.ReadBinary<BinaryReader>(binary), object.Size());
  EXPECT_STREQ(binary.text.CStr(), "three");
  EXPECT_EQ(binary.after, 0x5A);
  Shared named;
  object.ReadNamed(named, "Shared");
  EXPECT_STREQ(named.text.CStr(), "three");
  EXPECT_EQ(named.after, 0x5A);

  // Described like a string field.
  Labelled plain;
  StoredObject plainObject;
  plainObject.Store(plain, "Labelled");
  LayoutTreeIterator sharedText = object.tree.Root().FirstChild();
  LayoutTreeIterator plainText = plainObject.tree.Root().FirstChild().NextSibling();
  EXPECT_TRUE(LayoutTree::Equals(sharedText.FirstChild(), plainText.FirstChild()));
}

TEST(StringTransfers, LengthsTheDataCannotHoldReadAsEmpty) {
  Labelled written;
  written.text = "abc";
  StoredObject object;
  object.Store(written, "Labelled");
  Bytes damaged = object.Bytes();
  const uint32_t length = 0xFFFFFFF0u;
  std::memcpy(damaged.data() + 4, &length, 4);
  object.SetBytes(damaged);
  ReportRecorder reports;
  Labelled read;
  read.text = "old";
  object.ReadBinary<BinaryReader>(read);
  EXPECT_TRUE(read.text.Empty());
  EXPECT_TRUE(object.failed);
  EXPECT_EQ(reports.Count(), 1u);
}

// Written as a CoreString field; read back into a TempString by the temporary-string reads.
struct TempRead {
  static constexpr const char* kTransferTypeName = "TempRead";
  uint32_t lead = 0;
  CoreString text;
  TempString read;
  uint8_t tail = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(lead, "lead");
    if constexpr (std::is_same_v<A, BinaryReader>) {
      ReadTempString(read, archive);
    } else if constexpr (std::is_same_v<A, SwappedBinaryReader>) {
      ReadTempStringSwapped(read, archive);
    } else if constexpr (std::is_same_v<A, NamedFieldReader>) {
      if (archive.BeginField("text", kTypeNameString, nullptr, false) > 0) {
        ReadNamedTempString(read, archive);
        archive.EndField();
      }
    } else {
      archive.Transfer(text, "text");
    }
    archive.Align();
    archive.Transfer(tail, "tail");
  }
};

TEST(StringTransfers, TempStringReadsMatchTheStringReads) {
  const char* const texts[] = {"", "abc", "a text longer than the fifteen inline characters"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TempRead written;
    written.lead = 0x01020304;
    written.text = text;
    written.tail = 9;
    StoredObject object;
    object.Store(written, "TempRead");
    Bytes swappedBytes = object.Bytes();
    ReverseRange(swappedBytes, 0, 4);
    ReverseRange(swappedBytes, 4, 4);
    StoredObject twin;
    twin.Store(written, "TempRead");
    twin.SetBytes(swappedBytes);
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(kind);
      TempRead read;
      read.read = "old text";
      uint32_t end = kind == 0   ? object.ReadBinary<BinaryReader>(read)
                     : kind == 1 ? twin.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes)
                                 : object.ReadNamed(read, "TempRead");
      EXPECT_EQ(read.lead, written.lead);
      EXPECT_EQ(read.read, written.text);
      EXPECT_EQ(read.tail, written.tail);
      EXPECT_EQ(end, object.Size());
      EXPECT_FALSE(kind == 1 ? twin.failed : object.failed);
    }
  }
}

TEST(StringTransfers, TempStringLengthPastTheDataReadsAsEmpty) {
  TempRead written;
  written.text = "abc";
  StoredObject object;
  object.Store(written, "TempRead");
  Bytes damaged = object.Bytes();
  const uint32_t length = 0x100;
  std::memcpy(damaged.data() + 4, &length, 4);
  object.SetBytes(damaged);
  ReportRecorder reports;
  TempRead read;
  read.read = "old";
  object.ReadBinary<BinaryReader>(read);
  EXPECT_TRUE(read.read.Empty());
  EXPECT_TRUE(object.failed);
  EXPECT_EQ(reports.Count(), 1u);
}

// A long shared text (beyond the inline characters of the temporary) through every reader kind;
// the binary readers consume the padding after it.
TEST(StringTransfers, LongSharedStringThroughEveryReader) {
  const char* text = "a shared text past the inline part";  // 34 bytes
  Shared written;
  written.text.AssignText(text, kMemoryTagString);
  written.after = 0x5A;
  StoredObject object;
  object.Store(written, "Shared");
  ASSERT_EQ(object.Size(), 4u + 34u + 2u + 1u);  // length, text, padding, the byte after
  Bytes swappedBytes = object.Bytes();
  ReverseRange(swappedBytes, 0, 4);
  StoredObject twin;
  twin.Store(written, "Shared");
  twin.SetBytes(swappedBytes);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Shared read;
    uint32_t end = kind == 0   ? object.ReadBinary<BinaryReader>(read)
                   : kind == 1 ? twin.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes)
                               : object.ReadNamed(read, "Shared");
    EXPECT_STREQ(read.text.CStr(), text);
    EXPECT_EQ(read.after, 0x5A);
    EXPECT_EQ(end, object.Size());
  }
}

}  // namespace
