/*
 * Drives JsonWriter through its scalar, array, field and version calls and compares the compact or
 * pretty text literally, so that spelling, member order and escaping are all fixed. Further tests
 * follow field flags into nested members and check that a misplaced value is reported instead of
 * spoiling the text. The last test sends a record with containers, a reference and a hash through
 * the writer and then the reader, using one Transfer function for both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "serialization/tests/json/json_test_support.h"
#include "serialization/tests/test_support.h"
#include "serialization/transfers/byte_block_transfers.h"
#include "serialization/transfers/container_transfers.h"

namespace {

// Even with nothing written the root is an object, and pretty output adds no line break inside it.
TEST(JsonWriter, NoWritesGiveAnEmptyObjectCompactAndPretty) {
  JsonWriter writer(0);
  EXPECT_EQ(JsonText(writer), "{}");
  EXPECT_EQ(JsonText(writer, true), "{}");
}

TEST(JsonWriter, ScalarEncodings) {
  JsonWriter writer(0);
  bool flag = true;
  uint8_t two = 2;
  int8_t minus = -5;
  int64_t one = 1;
  int64_t minusOne = -1;
  uint64_t big = 0xFFFFFFFFFFFFFFFFull;
  float tenth = 0.1f;
  double half = 0.5;
  CoreString text("a\"b");
  writer.WriteBool(&flag, "flag");
  // The flag, not the C++ type, picks the form: the same byte 2 is true with kFieldBool and 2
  // without it.
  writer.WriteUInt8(&two, "byteAsBool", kFieldBool);
  writer.WriteUInt8(&two, "byte");
  writer.WriteInt8(&minus, "minus");
  // The hex form lists the bytes from the lowest up, so 1 becomes "0100000000000000" and not
  // "0000000000000001". It is a quoted string of 16 digits.
  writer.WriteInt64(&one, "hexOne", kFieldHex64);
  writer.WriteInt64(&minusOne, "hexMinusOne", kFieldHex64);
  writer.WriteUInt64(&big, "big");
  writer.WriteFloat(&tenth, "tenth");
  writer.WriteDouble(&half, "half");
  writer.WriteString(&text, "text");
  // The largest uint64_t must print unsigned, not as -1. The float 0.1f is printed as the double
  // it widens to, which is why its digits go on to 0.10000000149011612.
  EXPECT_EQ(JsonText(writer),
            "{\"flag\":true,\"byteAsBool\":true,\"byte\":2,\"minus\":-5,\"hexOne\":\"0100000000000000\","
            "\"hexMinusOne\":\"ffffffffffffffff\",\"big\":18446744073709551615,\"tenth\":0.10000000149011612,"
            "\"half\":0.5,\"text\":\"a\\\"b\"}");
}

// The writer appends without looking for an existing member, so a repeated key neither replaces
// the first value nor fails.
TEST(JsonWriter, OneKeyTwiceGivesTwoMembersInWriteOrder) {
  JsonWriter writer(0);
  int32_t first = 1;
  int32_t second = 2;
  writer.WriteInt32(&first, "k");
  writer.WriteInt32(&second, "k");
  EXPECT_EQ(JsonText(writer), "{\"k\":1,\"k\":2}");
}

// JSON has no spelling for NaN or infinity. The member written afterwards shows that the document
// continues normally behind the nulls.
TEST(JsonWriter, NonFiniteNumbersBecomeNullSoTheTextStaysWhole) {
  JsonWriter writer(0);
  float nan = std::numeric_limits<float>::quiet_NaN();
  double infinity = std::numeric_limits<double>::infinity();
  int32_t after = 7;
  writer.WriteFloat(&nan, "nan");
  writer.WriteDouble(&infinity, "inf");
  writer.WriteInt32(&after, "after");
  EXPECT_EQ(JsonText(writer), "{\"nan\":null,\"inf\":null,\"after\":7}");
}

struct Inner {
  static constexpr const char* kTransferTypeName = "Inner";
  // Has no flags of its own in Transfer, so a hex stamp in the text can only come from the
  // enclosing field.
  int64_t stamp = 1;
  uint8_t hidden = 3;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(stamp, "stamp");
    archive.Transfer(hidden, "hidden", kFieldSkipInJson);
  }
};

// Flags reach the members through the stack; the skip flag counts only where it is the field's own.
TEST(JsonWriter, FlagsAreInheritedButSkippingTestsOnlyTheFieldsOwnFlags) {
  Inner inner;
  JsonWriter writer(kArchiveSkipJsonFields);
  // Dropped whole, because the archive skips such fields and the flag is this field's own. In the
  // next call stamp inherits the hex form, and hidden is left out by its own flag.
  writer.Transfer(inner, "inner", kFieldHex64 | kFieldSkipInJson);
  writer.Transfer(inner, "kept", kFieldHex64);
  EXPECT_EQ(JsonText(writer), "{\"kept\":{\"stamp\":\"0100000000000000\"}}");

  // Without kArchiveSkipJsonFields the skip flag has no effect on either the field or its member.
  JsonWriter all(0);
  all.Transfer(inner, "inner", kFieldSkipInJson);
  EXPECT_EQ(JsonText(all), "{\"inner\":{\"stamp\":1,\"hidden\":3}}");
}

TEST(JsonWriter, ArraysInheritTheFieldsFlagsAndPrettyTextIndentsByFour) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  bytes.PushBack(0);
  bytes.PushBack(5);
  DynamicArray<int64_t> words;
  words.tag = kMemoryTagDefault;
  words.PushBack(2);
  JsonWriter writer(0);
  // The field's flags apply to the elements: 0 and 5 become false and true here, but stay numbers
  // in the next call, which passes no flag.
  writer.WriteUInt8Array(&bytes, "bools", kFieldBool);
  writer.WriteUInt8Array(&bytes, "bytes");
  writer.WriteInt64Array(&words, "hex", kFieldHex64);
  EXPECT_EQ(JsonText(writer), "{\"bools\":[false,true],\"bytes\":[0,5],\"hex\":[\"0200000000000000\"]}");
  JsonWriter nested(0);
  Inner inner;
  nested.Transfer(inner, "inner");
  EXPECT_EQ(JsonText(nested, true), "{\n    \"inner\": {\n        \"stamp\": 1,\n        \"hidden\": 3\n    }\n}");
  bytes.FreeStorage();
  words.FreeStorage();
}

TEST(JsonWriter, VersionMemberPrecedesTheMembers) {
  JsonWriter writer(0);
  writer.WriteField("v", 0, [&] {
    // Must come before the other members to stand first in the object. The number 2 is stored as
    // the string "2".
    writer.WriteVersion(2);
    int32_t x = 4;
    writer.WriteInt32(&x, "x");
  });
  EXPECT_EQ(JsonText(writer), "{\"v\":{\"$version\":\"2\",\"x\":4}}");
}

TEST(JsonWriter, ValuesAddedToAScalarAreReportedAndDropped) {
  ReportRecorder reports;
  JsonWriter writer(0);
  writer.WriteField("s", 0, [&] {
    // Makes the field's value a string, which cannot hold members. The int written next is
    // therefore dropped with one report, and the text stays as if it had not been written.
    writer.SetCurrentString("text");
    int32_t x = 1;
    writer.WriteInt32(&x, "lost");
  });
  EXPECT_EQ(JsonText(writer), "{\"s\":\"text\"}");
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.entries[0].text, kJsonContainerError);
}

// The transfers the binary archives run work through the JSON archives unchanged.
struct Record {
  static constexpr const char* kTransferTypeName = "JsonRecord";
  // Appears in the text as "$version":"3" inside the record's object.
  static constexpr int16_t kTransferVersion = 3;
  bool enabled = false;
  float weight = 0;
  CoreString name;
  GlobalObjectId target = 0;
  DynamicArray<int32_t> values;
  ContentEntryMap entries;
  Hash128 hash;
  // Record sets the tag of values here and releases its storage in the destructor, so the tests
  // need no cleanup of their own.
  Record() { values.tag = kMemoryTagDefault; }
  ~Record() { values.FreeStorage(); }
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
    archive.Transfer(weight, "weight");
    archive.Transfer(name, "name");
    archive.TransferReference(target, "target");
    TransferArrayField(values, "values", archive);
    TransferStringMultimapField(entries, "entries", archive);
    TransferHash128Field(hash, "hash", archive);
  }
};

TEST(JsonArchives, RecordTransfersRoundTrip) {
  Record record;
  record.enabled = true;
  record.weight = 2.5f;
  record.name = "box";
  record.target = 42;
  record.values.PushBack(7);
  record.values.PushBack(-8);
  // Inserted in the order b, a, but read back with "a/path" first: the entries are ordered by key,
  // not by insertion.
  record.entries.Insert("b/path", ContentEntry{1, 2, 3});
  record.entries.Insert("a/path", ContentEntry{4, 5, 6});
  // Gives 16 different bytes, 0 to 45, so a swapped or lost byte would show in the comparison.
  for (int i = 0; i < 16; ++i) record.hash.bytes[i] = static_cast<uint8_t>(i * 3);
  JsonWriter writer(0);
  writer.Transfer(record, "record");
  std::string text = JsonText(writer);
  EXPECT_NE(text.find("\"$version\":\"3\""), std::string::npos);
  EXPECT_NE(text.find("\"target\":{\"fileIndex\":42,\"objectId\":0}"), std::string::npos);

  Record back;
  JsonReader reader;
  OpenJson(reader, text.c_str());
  reader.Transfer(back, "record");
  // Checks that the record member was located; otherwise back would merely hold its defaults.
  EXPECT_EQ(reader.found, 1);
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.weight, 2.5f);
  EXPECT_STREQ(back.name.CStr(), "box");
  EXPECT_EQ(back.target, 42);
  ASSERT_EQ(back.values.size, 2u);
  EXPECT_EQ(back.values.data[1], -8);
  ASSERT_EQ(back.entries.Size(), 2u);
  EXPECT_STREQ(back.entries.entries.data[0].first.CStr(), "a/path");
  EXPECT_EQ(back.entries.entries.data[0].second, (ContentEntry{4, 5, 6}));
  EXPECT_TRUE(back.hash == record.hash);
}

}  // namespace
