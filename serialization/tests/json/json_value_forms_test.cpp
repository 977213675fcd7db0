/*
 * Writes value types such as vectors, matrices, masks, gradients and references through a
 * JsonWriter, and reads them back, or hand-written variants of them, through a JsonReader. The
 * text checks pin member names, their order and the version marks. The read checks pin what
 * becomes of members that are absent, of the wrong kind or out of range. Destinations hold known
 * values before a read, so a member that was not read can be told from one that was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serialization/tests/json/json_test_support.h"
#include "serialization/tests/test_support.h"

namespace {

// The text is an object with the one member key, so the default gives {"v":...}, and a reader must
// ask for the same name.
template <class T>
std::string WriteOne(T& value, const char* key = "v", ArchiveFlags flags = 0) {
  JsonWriter writer(flags);
  writer.Transfer(value, key);
  return JsonText(writer);
}

TEST(JsonValueForms, VectorsRectsAndColorsRoundTripExactly) {
  Float3 position{0.1f, -2.5f, 1e-7f};
  FloatRect rect{1, 2, 3, 4};
  Rgba8Color bytes{1, 2, 3, 255};
  Int4 four{-1, 2, -3, 4};
  AABB box{{1, 2, 3}, {0.5f, 0.25f, 0.125f}};
  CurveKey key{0.5f, 2, -1, 1};
  JsonWriter writer(0);
  // Written first but never read back below: the reader finds members by name, so the ones after
  // it are still found.
  writer.Transfer(key, "key");
  writer.Transfer(position, "position");
  writer.Transfer(rect, "rect");
  writer.Transfer(bytes, "bytes");
  writer.Transfer(four, "four");
  writer.Transfer(box, "box");
  std::string text = JsonText(writer);
  // Rects and curve keys carry a "$version" member ahead of their fields, while the byte color
  // below has none. Whole floats keep a ".0", so 1 is written as 1.0.
  EXPECT_NE(text.find("\"rect\":{\"$version\":\"2\",\"x\":1.0,\"y\":2.0,\"width\":3.0,\"height\":4.0}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"bytes\":{\"r\":1,\"g\":2,\"b\":3,\"a\":255}"), std::string::npos);
  EXPECT_NE(text.find("\"key\":{\"$version\":\"2\",\"time\":0.5,\"value\":2.0,\"inSlope\":-1.0,\"outSlope\":1.0}"),
            std::string::npos);

  JsonReader reader;
  OpenJson(reader, text.c_str());
  Float3 position2{};
  FloatRect rect2{};
  Rgba8Color bytes2{};
  Int4 four2{};
  AABB box2{};
  reader.Transfer(position2, "position");
  reader.Transfer(rect2, "rect");
  reader.Transfer(bytes2, "bytes");
  reader.Transfer(four2, "four");
  reader.Transfer(box2, "box");
  // Exact comparison is intended: the text must hold enough digits to give back the same float,
  // even for 0.1f and 1e-7f.
  EXPECT_EQ(position2.x, position.x);
  EXPECT_EQ(position2.y, position.y);
  EXPECT_EQ(position2.z, position.z);
  EXPECT_EQ(rect2.height, 4);
  EXPECT_EQ(bytes2.a, 255);
  EXPECT_EQ(four2.third, -3);
  EXPECT_EQ(box2.extent.z, 0.125f);
}

TEST(JsonValueForms, MatrixMembersAreRowMajor) {
  Matrix44 matrix{};
  for (int i = 0; i < 16; ++i) matrix.m[i] = static_cast<float>(i);  // column-major: (r, c) = c * 4 + r
  std::string text = WriteOne(matrix);
  // rfind with position 0 can match only at the start, so this is a prefix test. Member r0c1 is
  // row 0, column 1, which is m[1 * 4 + 0] = 4.
  EXPECT_EQ(text.rfind("{\"v\":{\"r0c0\":0.0,\"r0c1\":4.0,\"r0c2\":8.0,\"r0c3\":12.0,\"r1c0\":1.0", 0), 0u) << text;
  JsonReader reader;
  OpenJson(reader, text.c_str());
  Matrix44 back{};
  reader.Transfer(back, "v");
  // A reader that mixed up rows and columns would put 4 into m[1] and fail here.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back.m[i], matrix.m[i]);
}

TEST(JsonValueForms, MissingMembersKeepTheirValues) {
  JsonReader reader;
  OpenJson(reader, "{\"v\":{\"y\":5},\"n\":3}");
  Float3 value{1, 2, 3};
  reader.Transfer(value, "v");
  EXPECT_EQ(value.x, 1);
  EXPECT_EQ(value.y, 5);
  EXPECT_EQ(value.z, 3);
  reader.Transfer(value, "n");  // not an object: nothing read
  EXPECT_EQ(value.y, 5);
}

TEST(JsonValueForms, MasksWithoutAVersionWidenTheirOldSixteenBitForm) {
  const struct {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"{\"v\":{\"bits\":32}}", 0xFFFF0020u},
      {"{\"v\":{\"$version\":\"2\",\"bits\":32}}", 0x20u},
      {"{\"v\":{\"bits\":16}}", 0x10u},
  };
  // Without a version, 32 gains the whole upper half and becomes 0xFFFF0020, but 16 stays 0x10, so
  // widening depends on the stored bits. With version 2 the bits are taken as they are.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader reader;
    OpenJson(reader, c.text);
    BitMask32 mask{0};
    reader.Transfer(mask, "v");
    EXPECT_EQ(mask.bits, c.expected);
  }
  // In an array the version is looked up once, from the first element.
  JsonReader reader;
  OpenJson(reader, "{\"a\":[{\"$version\":\"2\",\"bits\":32},{\"bits\":32}]}");
  std::vector<BitMask32> masks;
  reader.TransferValueArray(masks, "a");
  ASSERT_EQ(masks.size(), 2u);
  // Read alone, the second element would widen to 0xFFFF0020; the first element's version 2 covers
  // it too.
  EXPECT_EQ(masks[1].bits, 0x20u);
}

TEST(JsonValueForms, GradientsEndWithTwoKeysOfEachKind) {
  Gradient gradient;
  gradient.keys[0][0] = 200;
  std::string written = WriteOne(gradient);
  EXPECT_NE(written.find("\"colorKey0\":{\"r\":200"), std::string::npos);
  JsonReader reader;
  OpenJson(reader, "{\"v\":{\"colorKey0\":{\"r\":9,\"g\":8,\"b\":7,\"a\":6},\"colorKeyCount\":1,\"alphaKeyCount\":250}}");
  Gradient back;
  reader.Transfer(back, "v");
  EXPECT_EQ(back.keys[0][0], 9);
  // A stored count of 1 is raised to 2 and the second key repeats the first, hence the 9 in
  // keys[1][0]. The alpha count of 250 is cut down to kMaxKeys.
  EXPECT_EQ(back.colorKeyCount, 2);
  EXPECT_EQ(back.keys[1][0], 9);
  EXPECT_EQ(back.alphaKeyCount, Gradient::kMaxKeys);
}

TEST(JsonValueForms, ReferencesRoundTripWithoutTheFileFlag) {
  GlobalObjectId id = 1234;
  std::string text = WriteOne(id, "v");
  JsonWriter writer(0);
  writer.TransferReference(id, "v");
  text = JsonText(writer);
  // The whole id goes into fileIndex and objectId is 0; reading joins them back into 1234.
  EXPECT_EQ(text, "{\"v\":{\"fileIndex\":1234,\"objectId\":0}}");
  JsonReader reader;
  OpenJson(reader, text.c_str());
  GlobalObjectId back = 0;
  reader.TransferReference(back, "v");
  EXPECT_EQ(back, 1234);
}

TEST(JsonValueForms, ArraysOfValueTypes) {
  ReportRecorder reports;
  DynamicArray<Float2> points;
  points.tag = kMemoryTagDefault;
  points.PushBack(Float2{1, 2});
  points.PushBack(Float2{3, 4});
  JsonWriter writer(0);
  writer.TransferValueArray(points, "points");
  EXPECT_EQ(JsonText(writer), "{\"points\":[{\"x\":1.0,\"y\":2.0},{\"x\":3.0,\"y\":4.0}]}");

  ResizeArrayElements(points, 0, kMemoryTagDefault);
  JsonReader reader;
  OpenJson(reader, "{\"a\":[{\"x\":5},7,{\"y\":6}],\"n\":null,\"o\":{}}");
  reader.TransferValueArray(points, "a");
  ASSERT_EQ(points.size, 3u);
  EXPECT_EQ(points.data[0].x, 5);
  EXPECT_EQ(points.data[1].x, 0);  // not an object: the default
  EXPECT_EQ(points.data[2].y, 6);
  // An object where an array is expected leaves the three elements alone and makes one report,
  // whereas the null read below empties the array.
  reader.TransferValueArray(points, "o");
  EXPECT_EQ(points.size, 3u);
  EXPECT_EQ(reports.Count(), 1u);
  reader.TransferValueArray(points, "n");
  EXPECT_EQ(points.size, 0u);
  points.FreeStorage();
}

}  // namespace
