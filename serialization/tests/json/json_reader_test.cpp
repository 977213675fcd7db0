/*
 * Checks how JSON text becomes typed values: the conversions between kinds, the cases that leave a
 * target untouched, and the texts that are refused with their messages. Most tests open a text
 * through OpenJson on a local reader and read members by key, judging the result by the target and
 * by the reader's found field. The refusal and in-situ tests use CreateJsonReader instead, which
 * gives null and an error text on failure, and pair it with DestroyJsonReader. Field renames are
 * registered outside any reader, before the reads that depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "serialization/layouts/named_field_reader.h"
#include "serialization/tests/json/json_test_support.h"
#include "serialization/tests/test_support.h"

namespace {

// Each row: the member's JSON value and what each read makes of it.
struct DecodeCase {
  // Pasted unchanged after the key, so a row for a JSON string carries its own escaped quotes.
  const char* value;
  int32_t asInt32;
  uint32_t asUInt32;
  bool asBool;
  float asFloat;
  // A number's text is made from the parsed value, not copied from the source: 1e3 gives "1000"
  // and 0.0 gives "0".
  const char* asString;
};

// Numbers lose their fraction toward zero, and strings give their leading integer, so the text
// "1e3" is 1 even as a float. Only the word true, in any case, makes a string a true bool. For
// int32, 3000000000 wraps to 3000000000 - 4294967296 = -1294967296, while 1e300 ends with all 32
// bits set. Null, objects and arrays overwrite the target with zero or empty text.
TEST(JsonReader, DecodesEveryKindOfMember) {
  const DecodeCase cases[] = {
      {"3.9", 3, 3, true, 3.9f, "3.9"},
      {"-3.9", -3, static_cast<uint32_t>(-3), true, -3.9f, "-3.9"},
      {"\"12abc\"", 12, 12, false, 12, "12abc"},
      {"true", 0, 0, true, 0, "true"},
      {"false", 0, 0, false, 0, "false"},
      {"\"TRUE\"", 0, 0, true, 0, "TRUE"},
      {"\"tRuE\"", 0, 0, true, 0, "tRuE"},
      {"0.0", 0, 0, false, 0, "0"},
      {"2", 2, 2, true, 2, "2"},
      {"\"1e3\"", 1, 1, false, 1, "1e3"},
      {"1e3", 1000, 1000, true, 1000, "1000"},
      {"3000000000", -1294967296, 3000000000u, true, 3e9f, "3000000000"},
      {"1e300", -1, UINT32_MAX, true, INFINITY, "1e+300"},
      {"{}", 0, 0, false, 0, ""},
      {"[1]", 0, 0, false, 0, ""},
      {"null", 0, 0, false, 0, ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text = std::string("{\"v\":") + c.value + "}";
    JsonReader reader;
    OpenJson(reader, text.c_str());
    // The starting values differ from every expected result, and the bool starts as the opposite
    // of its own, so a read that leaves its target alone fails the row.
    int32_t i32 = 99;
    uint32_t u32 = 99;
    bool b = !c.asBool;
    float f = 99;
    CoreString s("old");
    reader.ReadInt32(&i32, "v");
    // A member counts as found even when its value is null or a container that cannot be
    // converted.
    EXPECT_EQ(reader.found, 1);
    reader.ReadUInt32(&u32, "v");
    reader.ReadBool(&b, "v");
    reader.ReadFloat(&f, "v");
    reader.ReadString(&s, "v");
    EXPECT_EQ(i32, c.asInt32);
    EXPECT_EQ(u32, c.asUInt32);
    EXPECT_EQ(b, c.asBool);
    EXPECT_EQ(f, c.asFloat);
    EXPECT_STREQ(s.CStr(), c.asString);
  }
}

TEST(JsonReader, BytesAndWideIntegers) {
  JsonReader reader;
  OpenJson(reader,
           "{\"t\":true,\"hex\":\"0100000000000000\",\"short\":\"01\",\"big\":1e300,\"nan\":\"x\","
           "\"neg\":-5,\"u\":18446744073709551615}");
  uint8_t withFlag = 7;
  uint8_t withoutFlag = 7;
  // The same JSON true gives 1 only with kFieldBool; without the flag it is read as a number,
  // which makes it 0.
  reader.ReadUInt8(&withFlag, "t", kFieldBool);
  reader.ReadUInt8(&withoutFlag, "t");
  EXPECT_EQ(withFlag, 1);
  EXPECT_EQ(withoutFlag, 0);

  int64_t hex = 0;
  // Hex digits are taken in byte pairs with the lowest byte first, so the leading 01 is the value
  // 1 and not 2^56.
  reader.ReadInt64(&hex, "hex", kFieldHex64);
  EXPECT_EQ(hex, 1);
  // Hex text that is not exactly 16 digits, or not a string, leaves the target alone.
  int64_t kept = 5;
  reader.ReadInt64(&kept, "short", kFieldHex64);
  reader.ReadInt64(&kept, "neg", kFieldHex64);
  EXPECT_EQ(kept, 5);
  int64_t saturated = 0;
  // Out-of-range numbers stop at the limit of the 64-bit type instead of wrapping.
  reader.ReadInt64(&saturated, "big");
  EXPECT_EQ(saturated, INT64_MAX);
  int64_t fromText = 9;
  // Text without a number is still converted, so the 9 is replaced by 0, unlike the malformed hex
  // text above.
  reader.ReadInt64(&fromText, "nan");
  EXPECT_EQ(fromText, 0);
  uint64_t unsignedMax = 0;
  // The value is 2^64 - 1, which shows that the unsigned read does not stop at the signed limit.
  reader.ReadUInt64(&unsignedMax, "u");
  EXPECT_EQ(unsignedMax, UINT64_MAX);
}

// The found field is what tells a missing member from one that was read, since the target simply
// keeps its 17.
TEST(JsonReader, MissingMembersKeepTheirTargets) {
  JsonReader reader;
  OpenJson(reader, "{\"a\":1}");
  int32_t value = 17;
  reader.ReadInt32(&value, "b");
  EXPECT_EQ(value, 17);
  EXPECT_EQ(reader.found, 0);
}

TEST(JsonReader, RefusesTextThatIsNotAWholeObject) {
  // The root here is an array, yet the expected error is the depth one, so depth is reported ahead
  // of the wrong root kind.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  std::string deepInObject = "{\"a\":";
  // With the outer object this makes 521 nested objects, matched by the 521 closing braces below.
  for (int i = 0; i < 520; ++i) deepInObject += "{\"b\":";
  deepInObject += "1" + std::string(521, '}');
  // The first fault in reading order is the one reported.
  const std::string badThenDeep = "{\"a\":tru," + deep;
  const std::string deepThenBad = "{\"a\":" + deep + "tru}";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"[1]", kJsonNotObjectError},
      {"12", kJsonNotObjectError},
      {"", "JSON parse error: The document is empty."},
      {"{\"a\":1", "JSON parse error: Missing a comma or '}' after an object member."},
      {"{\"a\":tru}", "JSON parse error: Invalid value."},
      {deep.c_str(), kJsonTooDeepError},
      {deepInObject.c_str(), kJsonTooDeepError},
      {badThenDeep.c_str(), "JSON parse error: Invalid value."},
      {deepThenBad.c_str(), kJsonTooDeepError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FlexString error;
    JsonReader* reader = CreateJsonReader(0, c.text, false, &error);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(std::string(error.CStr()), c.message);
    DestroyJsonReader(reader);
  }
  // Brackets inside strings do not count as nesting, also after an escaped quote or backslash.
  const std::string brackets(600, '[');
  // The escaped quote must not end the string, and the escaped backslash must not escape what
  // follows it. Each pair decodes to one character, which gives the expected size of 601 instead
  // of 600.
  for (const std::string& prefix : {std::string(), std::string("\\\""), std::string("\\\\")}) {
    std::string quoted = "{\"a\":\"" + prefix + brackets + "\"}";
    SCOPED_TRACE(prefix);
    FlexString error;
    JsonReader* reader = CreateJsonReader(0, quoted.c_str(), false, &error);
    ASSERT_NE(reader, nullptr) << error.CStr();
    CoreString text;
    reader->ReadString(&text, "a");
    EXPECT_EQ(text.Size(), 600u + (prefix.empty() ? 0 : 1));
    DestroyJsonReader(reader);
  }
}

TEST(JsonReader, InSituParsingDecodesInsideTheCallersText) {
  // A writable array is needed because the parser decodes over it: the two characters of the
  // escape become one newline. It must also outlive the reader.
  char text[] = "{\"name\":\"a\\nb\"}";
  FlexString error;
  JsonReader* reader = CreateJsonReader(0, text, true, &error);
  ASSERT_NE(reader, nullptr);
  CoreString name;
  reader->ReadString(&name, "name");
  EXPECT_STREQ(name.CStr(), "a\nb");
  EXPECT_EQ(reader->flags & kArchiveMemoryCopy, kArchiveMemoryCopy);
  DestroyJsonReader(reader);
}

struct Renamed {
  // Renames are looked up by this name, so it has to match the type name passed to
  // RegisterFieldRename.
  static constexpr const char* kTransferTypeName = "JsonRenamedRecord";
  int32_t count = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(count, "count");
  }
};

// One field may have several old keys, and the current key wins when both are present: number 4
// with count 6 reads 6.
TEST(JsonReader, RenamedFieldsAreFoundUnderTheirOldKeys) {
  RegisterFieldRename("JsonRenamedRecord", "number", "count");
  RegisterFieldRename("JsonRenamedRecord", "total", "count");
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"{\"r\":{\"number\":4}}", 4},
      {"{\"r\":{\"total\":5}}", 5},
      {"{\"r\":{\"number\":4,\"count\":6}}", 6},
      {"{\"r\":{\"other\":4}}", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader reader;
    OpenJson(reader, c.text);
    Renamed record;
    // Differs from the default of 0 and from every stored number, so the last row proves that an
    // unknown key leaves the field alone.
    record.count = -1;
    reader.Transfer(record, "r");
    EXPECT_EQ(record.count, c.expected);
  }
  // At the top level there is no enclosing type, so old keys are not tried.
  RegisterFieldRename("JsonRenamedRecord", "old", "top");
  JsonReader reader;
  OpenJson(reader, "{\"old\":3}");
  int32_t top = 0;
  reader.ReadInt32(&top, "top");
  EXPECT_EQ(reader.found, 0);
}

TEST(JsonReader, ArraysFromNullArraysAndOtherValues) {
  ReportRecorder reports;
  JsonReader reader;
  OpenJson(reader, "{\"n\":null,\"a\":[1,\"2\",3.5,true],\"o\":{\"x\":1},\"b\":[true,0,3]}");
  DynamicArray<int32_t> values;
  values.tag = kMemoryTagDefault;
  values.PushBack(9);
  // Null empties the array, so the 9 pushed above is gone.
  reader.ReadInt32Array(&values, "n");
  EXPECT_EQ(values.size, 0u);
  reader.ReadInt32Array(&values, "a");
  ASSERT_EQ(values.size, 4u);
  // Elements convert by the same rules as single members: "2" gives 2, 3.5 gives 3 and true gives
  // 0.
  EXPECT_EQ(values.data[1], 2);
  EXPECT_EQ(values.data[2], 3);
  EXPECT_EQ(values.data[3], 0);
  EXPECT_EQ(reports.Count(), 0u);
  // An object is not accepted as an array: the four earlier values stay and exactly one report is
  // made.
  reader.ReadInt32Array(&values, "o");
  EXPECT_EQ(values.size, 4u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.entries[0].text, kJsonContainerError);
  DynamicArray<uint8_t> bools;
  // The flag turns true into 1 but does not reduce numbers to 0 or 1, so the 3 stays 3.
  reader.ReadUInt8Array(&bools, "b", kFieldBool);
  ASSERT_EQ(bools.size, 3u);
  EXPECT_EQ(bools.tag, kMemoryTagDefault);  // the reader's label
  EXPECT_EQ(bools.data[0], 1);
  EXPECT_EQ(bools.data[2], 3);
  std::vector<TempString> strings;
  reader.ReadStringVector(&strings, "a");
  ASSERT_EQ(strings.size(), 4u);
  EXPECT_STREQ(strings[3].CStr(), "true");
  values.FreeStorage();
  bools.FreeStorage();
}

TEST(JsonReader, StoredVersionIsTheVersionMemberOrOne) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"{\"v\":{\"x\":1}}", 1},
      {"{\"v\":{\"$version\":\"2\"}}", 2},
      {"{\"v\":{\"$version\":2}}", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader reader;
    OpenJson(reader, c.text);
    int32_t version = 0;
    // The version belongs to the object being read, so it is asked for inside the callback.
    // Starting from 0 also exposes a callback that never ran. The member may be text or a number.
    reader.ReadField("v", 0, "Versioned", [&] { version = reader.GetStoredVersion(); });
    EXPECT_EQ(version, c.expected);
  }
}

TEST(JsonReader, ReadsWithoutAKeyTakeTheNextArrayElement) {
  JsonReader reader;
  OpenJson(reader, "{\"a\":[10,20]}");
  // Three targets meet two elements: the reads take 10, then 20, and the third finds nothing left
  // and keeps its -1.
  int32_t values[3] = {0, 0, -1};
  reader.ReadField("a", 0, kTypeNameVector, [&] {
    for (int32_t& value : values) reader.ReadInt32(&value, nullptr);
  });
  EXPECT_EQ(values[0], 10);
  EXPECT_EQ(values[1], 20);
  EXPECT_EQ(values[2], -1);
}

}  // namespace
