/*
 * Checks how single remote call arguments are written to a bit stream and read back into memory
 * owned by an arena. The stream does not describe its contents: the reader is told each type and
 * has to ask in the order of writing. Beyond the round trip, the tests fix the byte layout of an
 * array and make sure that bad counts, unsupported kinds and missing data fail, while an overlong
 * text is shortened and still sent.
 */
#include "network/session/remote_call_arguments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "platform/raknet/peer_bitstream.h"

namespace {

// Sets the kind alone and leaves the other fields at their defaults. Assigning a fresh one to v
// for each argument keeps a field of the previous kind from leaking into the next.
RemoteArgumentValue Value(RemoteArgumentKind kind) {
  RemoteArgumentValue value;
  value.type.kind = kind;
  return value;
}

TEST(RemoteCallArgumentsTest, EveryKindComesBackAsItWasSent) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 250, 5, 6, 7, 8, 255};
  const RemoteIdentifierWords idWords[2] = {{0, 7, 0}, {3, 9, 1}};
  std::vector<RemoteArgumentValue> values;
  RemoteArgumentValue v = Value(kRemoteArgumentBool);
  v.flag = true;
  values.push_back(v);
  v = Value(kRemoteArgumentInt);
  v.integer = -123456;
  values.push_back(v);
  v = Value(kRemoteArgumentFloat);
  v.number = 3.25f;
  values.push_back(v);
  v = Value(kRemoteArgumentText);
  v.text = "hello, peers";
  values.push_back(v);
  v = Value(kRemoteArgumentPlayer);
  v.integer = 4;
  values.push_back(v);
  v = Value(kRemoteArgumentIdentifier);
  v.identifier = MakeSceneIdentifier(12);
  values.push_back(v);
  v = Value(kRemoteArgumentVector);
  v.components[0] = 1.5f;
  v.components[1] = -2.0f;
  v.components[2] = 1e-3f;
  values.push_back(v);
  v = Value(kRemoteArgumentQuaternion);
  v.components[0] = 0.0f;
  v.components[1] = 0.6f;
  v.components[2] = 0.0f;
  // 0.36 + 0.64 = 1, so this is a rotation of unit length.
  v.components[3] = 0.8f;
  values.push_back(v);
  v = Value(kRemoteArgumentArray);
  v.type.element = kRemoteArgumentByte;
  v.bytes = bytes;
  v.count = 10;
  values.push_back(v);
  v = Value(kRemoteArgumentArray);
  v.type.element = kRemoteArgumentIdentifier;
  // The words are passed as raw bytes, but count stays in elements: two identifiers, not their
  // size in bytes.
  v.bytes = reinterpret_cast<const uint8_t*>(idWords);
  v.count = 2;
  values.push_back(v);

  BitStream stream;
  for (const RemoteArgumentValue& value : values) ASSERT_TRUE(WriteRemoteArgument(value, &stream, nullptr));
  // Declared outside the loop because the texts and arrays in got point into it and must stay
  // valid while they are compared.
  RemoteCallArena arena;
  for (const RemoteArgumentValue& sent : values) {
    RemoteArgumentValue got;
    const char* error = nullptr;
    ASSERT_TRUE(ReadRemoteArgument(sent.type, &stream, arena, &got, &error)) << error;
    // These four are compared for every kind, so a read that touches a field its kind does not use
    // fails too. The floats are compared exactly: they must cross without rounding, even 1e-3f,
    // which has no exact binary form.
    EXPECT_EQ(got.flag, sent.flag);
    EXPECT_EQ(got.integer, sent.integer);
    EXPECT_EQ(got.number, sent.number);
    EXPECT_EQ(got.identifier, sent.identifier);
    if (sent.type.kind == kRemoteArgumentVector || sent.type.kind == kRemoteArgumentQuaternion) {
      const int n = sent.type.kind == kRemoteArgumentVector ? 3 : 4;
      for (int i = 0; i < n; ++i) EXPECT_EQ(got.components[i], sent.components[i]);
    }
    if (sent.text != nullptr) {
      EXPECT_STREQ(got.text, sent.text);
    }
    if (sent.type.kind == kRemoteArgumentArray) {
      ASSERT_EQ(got.count, sent.count);
      EXPECT_EQ(std::memcmp(got.bytes, sent.bytes, sent.count * RemoteArrayElementSize(sent.type.element)), 0);
    }
  }
  // Nothing may be left over. A read that took more or fewer bits than its write would also shift
  // every argument after it.
  EXPECT_EQ(stream.GetNumberOfUnreadBits(), 0u);
  // Every received value came from the arena, which gives everything back at once.
  EXPECT_GE(arena.GetBlockCount(), 1u);
  arena.Release();
  EXPECT_EQ(arena.GetBlockCount(), 0u);
}

TEST(RemoteCallArgumentsTest, AByteArrayGoesAsItsCountAndItsRawBytes) {
  const uint8_t bytes[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  RemoteArgumentValue value = Value(kRemoteArgumentArray);
  value.type.element = kRemoteArgumentByte;
  value.bytes = bytes;
  value.count = 10;
  BitStream stream;
  ASSERT_TRUE(WriteRemoteArgument(value, &stream, nullptr));
  // 112 bits: a 32-bit count and ten bytes, with no room for a type or padding.
  ASSERT_EQ(stream.GetNumberOfBitsUsed(), (4u + 10u) * 8u);
  const uint8_t* wire = stream.GetData();
  // The count is sent high byte first, so 10 arrives as 0, 0, 0, 10.
  EXPECT_EQ((wire[0] << 24) | (wire[1] << 16) | (wire[2] << 8) | wire[3], 10);
  EXPECT_EQ(std::memcmp(wire + 4, bytes, 10), 0);
}

// Counts from the wire that would overflow or reach past the message are refused before any memory
// is taken for them.
TEST(RemoteCallArgumentsTest, ArrayCountsThatDoNotFitTheMessageAreRefusedBeforeAllocating) {
  struct Case {
    int32_t count;
    RemoteArgumentKind element;
    int payloadBytes;
  };
  // Two counts are negative. 0x40000000 ints of 4 bytes and 0x10000000 quaternions of 16 bytes
  // both come to 2^32 bytes, which is 0 in 32-bit arithmetic and would pass a size check done
  // there. Five ints need 20 bytes and find 19, the nearest miss.
  const Case cases[] = {
      {-1, kRemoteArgumentByte, 0},          {INT32_MIN, kRemoteArgumentInt, 16},
      {0x7FFFFFFF, kRemoteArgumentByte, 8},  {0x40000000, kRemoteArgumentInt, 16},
      {0x10000000, kRemoteArgumentQuaternion, 64}, {5, kRemoteArgumentInt, 19},
  };
  for (const Case& c : cases) {
    BitStream stream;
    stream.WriteInt32(c.count);
    for (int i = 0; i < c.payloadBytes; ++i) stream.WriteUInt8(0xAB);
    RemoteCallArena arena;
    RemoteArgumentValue got;
    const char* error = nullptr;
    RemoteArgumentType type{kRemoteArgumentArray, c.element};
    EXPECT_FALSE(ReadRemoteArgument(type, &stream, arena, &got, &error)) << c.count;
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("count"), std::string::npos) << error;
    // The arena is new for each case, so a single block here would mean memory was taken before
    // the count was refused.
    EXPECT_EQ(arena.GetBlockCount(), 0u) << c.count;
  }
  // An empty array is fine.
  BitStream stream;
  stream.WriteInt32(0);
  RemoteCallArena arena;
  RemoteArgumentValue got;
  // Also shows that a null error pointer is accepted.
  EXPECT_TRUE(ReadRemoteArgument({kRemoteArgumentArray, kRemoteArgumentFloat}, &stream, arena, &got, nullptr));
  EXPECT_EQ(got.count, 0);
}

TEST(RemoteCallArgumentsTest, TextsPastTheLimitAreReportedAndCutAndBadKindsAreRefused) {
  const std::string longText(5000, 'x');
  RemoteArgumentValue value = Value(kRemoteArgumentText);
  value.text = longText.c_str();
  BitStream stream;
  {
    // Its own scope limits the capture to the write. An overlong text is reported yet still
    // succeeds, unlike the refused kinds below, which return false.
    ReportCapture capture;
    ASSERT_TRUE(WriteRemoteArgument(value, &stream, nullptr));
    EXPECT_FALSE(capture.reports.empty());
  }
  RemoteCallArena arena;
  RemoteArgumentValue got;
  ASSERT_TRUE(ReadRemoteArgument(value.type, &stream, arena, &got, nullptr));
  // The cut text must still end in a zero, or strlen would run past it.
  EXPECT_EQ(std::strlen(got.text), kRemoteCallMaxTextCharacters);

  // Texts are no array elements, and the message info never travels.
  const char* error = nullptr;
  RemoteArgumentValue texts = Value(kRemoteArgumentArray);
  texts.type.element = kRemoteArgumentText;
  EXPECT_FALSE(WriteRemoteArgument(texts, &stream, &error));
  EXPECT_FALSE(WriteRemoteArgument(Value(kRemoteArgumentMessageInfo), &stream, &error));
  BitStream empty;
  // Here the kind is a valid one and the read fails only because the stream holds no bits.
  EXPECT_FALSE(ReadRemoteArgument({kRemoteArgumentInt, kRemoteArgumentByte}, &empty, arena, &got, &error));
}

}  // namespace
