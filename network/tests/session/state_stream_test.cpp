#include "network/session/state_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/text/core_string.h"
#include "platform/raknet/peer_bitstream.h"

namespace {

// A baseline array that frees itself.
struct Baseline {
  DynamicArray<uint8_t> bytes;
  ~Baseline() { bytes.FreeStorage(); }
};

std::vector<uint8_t> FloatBaseline(float value) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &value, 4);
  return b;
}

float FloatAt(const DynamicArray<uint8_t>& bytes, size_t offset) {
  float v;
  std::memcpy(&v, bytes.data + offset, 4);
  return v;
}

TEST(StateStreamTest, FloatWithinMaximumDifferenceKeepsTheLastValueSent) {
  std::vector<uint8_t> previous = FloatBaseline(1.0f);
  Baseline next;
  BitStream stream;
  StateStream s(&stream, &next.bytes, previous.data(), 4, false);
  float v = 1.05f;
  s.SerializeFloat(v, 0.1f);
  EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u);
  EXPECT_EQ(stream.GetData()[0] & 0x80, 0);
  EXPECT_FALSE(s.HasChanged());
  ASSERT_EQ(next.bytes.size, 4u);
  EXPECT_EQ(FloatAt(next.bytes, 0), 1.0f);

  Baseline after;
  BitStream second;
  StateStream s2(&second, &after.bytes, next.bytes.data, 4, false);
  v = 1.2f;
  s2.SerializeFloat(v, 0.1f);
  EXPECT_EQ(second.GetNumberOfBitsUsed(), 33u);
  EXPECT_TRUE(s2.HasChanged());
  EXPECT_EQ(FloatAt(after.bytes, 0), 1.2f);
  bool flag;
  float sent;
  ASSERT_TRUE(second.ReadBit(&flag));
  ASSERT_TRUE(second.ReadFloat(&sent));
  EXPECT_TRUE(flag);
  EXPECT_EQ(sent, 1.2f);

  // A maximum difference of 0 sends any change at all.
  Baseline third;
  BitStream exact;
  StateStream s3(&exact, &third.bytes, previous.data(), 4, false);
  v = std::nextafter(1.0f, 2.0f);
  s3.SerializeFloat(v, 0.0f);
  EXPECT_EQ(exact.GetNumberOfBitsUsed(), 33u);
}

TEST(StateStreamTest, BoolCostsOneBitAlways) {
  uint8_t previous[1] = {1};
  for (bool value : {true, false}) {
    Baseline next;
    BitStream stream;
    StateStream s(&stream, &next.bytes, previous, 1, false);
    s.SerializeBool(value);
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u);
    EXPECT_EQ(s.HasChanged(), !value);
    EXPECT_EQ(next.bytes[0], value ? 1 : 0);
  }
}

TEST(StateStreamTest, WithoutBaselineEverythingTravelsInFull) {
  BitStream stream;
  StateStream s(&stream, false);
  int32_t i = 0;
  int16_t h = 0;
  float f = 0;
  s.SerializeInt(i);
  s.SerializeShort(h);
  s.SerializeFloat(f, 100.0f);
  EXPECT_EQ(stream.GetNumberOfBitsUsed(), 80u);
  EXPECT_TRUE(s.HasChanged());
  // Integers are in network byte order.
  BitStream ordered;
  StateStream o(&ordered, false);
  int32_t value = 0x01020304;
  o.SerializeInt(value);
  EXPECT_EQ(std::vector<uint8_t>(ordered.GetData(), ordered.GetData() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(StateStreamTest, EmptyStreamLeavesBaselineValuesAndClearsOk) {
  // Write a baseline holding one value of each type.
  Baseline first;
  BitStream ignored;
  StateStream writer(&ignored, &first.bytes, nullptr, 0, false);
  bool b = true;
  uint8_t c = 9;
  int16_t h = -3;
  int32_t i = 123456;
  float f = 2.5f;
  SyncObjectId id = MakeAllocatedIdentifier(77);
  CoreString text;
  text.Assign("baseline");
  writer.SerializeBool(b);
  writer.SerializeChar(c);
  writer.SerializeShort(h);
  writer.SerializeInt(i);
  writer.SerializeFloat(f, 0.0f);
  writer.SerializeIdentifier(id);
  writer.SerializeText(text);

  BitStream empty;
  Baseline next;
  StateStream reader(&empty, &next.bytes, first.bytes.data, static_cast<int32_t>(first.bytes.size), true);
  bool rb = false;
  uint8_t rc = 0;
  int16_t rh = 0;
  int32_t ri = 0;
  float rf = 0;
  SyncObjectId rid;
  CoreString rtext;
  reader.SerializeBool(rb);
  reader.SerializeChar(rc);
  reader.SerializeShort(rh);
  reader.SerializeInt(ri);
  reader.SerializeFloat(rf, 0.0f);
  reader.SerializeIdentifier(rid);
  reader.SerializeText(rtext);
  EXPECT_FALSE(reader.IsOk());
  EXPECT_TRUE(rb);
  EXPECT_EQ(rc, 9);
  EXPECT_EQ(rh, -3);
  EXPECT_EQ(ri, 123456);
  EXPECT_EQ(rf, 2.5f);
  EXPECT_EQ(rid, id);
  EXPECT_STREQ(rtext.CStr(), "baseline");
  ASSERT_EQ(next.bytes.size, first.bytes.size);
  EXPECT_EQ(std::memcmp(next.bytes.data, first.bytes.data, first.bytes.size), 0);
}

TEST(StateStreamTest, TextEntersNextBaselineOnceChangedOrNot) {
  const char* values[] = {"same", "same", "changed"};
  Baseline previous;
  BitStream s0;
  CoreString t;
  t.Assign("same");
  StateStream w0(&s0, &previous.bytes, nullptr, 0, false);
  w0.SerializeText(t);
  for (const char* value : values) {
    Baseline next;
    BitStream stream;
    StateStream s(&stream, &next.bytes, previous.bytes.data, static_cast<int32_t>(previous.bytes.size), false);
    CoreString text;
    text.Assign(value);
    s.SerializeText(text);
    int32_t length;
    ASSERT_EQ(next.bytes.size, 4 + std::strlen(value));
    std::memcpy(&length, next.bytes.data, 4);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(value)));
    EXPECT_EQ(std::memcmp(next.bytes.data + 4, value, std::strlen(value)), 0);
  }
}

TEST(StateStreamTest, TextDecodeFailureKeepsOk) {
  BitStream stream;
  stream.WriteBit(true);  // changed, but no text follows
  uint8_t previous[8] = {4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  Baseline next;
  StateStream s(&stream, &next.bytes, previous, 8, true);
  CoreString text;
  s.SerializeText(text);
  EXPECT_TRUE(s.IsOk());
  EXPECT_STREQ(text.CStr(), "abcd");
}

TEST(StateStreamTest, BytesRefuseLengthBeyondBitsLeft) {
  uint8_t data[4] = {1, 2, 3, 4};
  BitStream stream;
  StateStream writer(&stream, false);
  writer.SerializeBytes(data, 4);
  uint8_t out[8] = {};
  StateStream reader(&stream, true);
  reader.SerializeBytes(out, 8);
  EXPECT_FALSE(reader.IsOk());
  EXPECT_EQ(out[0], 0);
  StateStream again(&stream, true);
  again.SerializeBytes(out, 4);
  EXPECT_TRUE(again.IsOk());
  EXPECT_EQ(std::memcmp(out, data, 4), 0);
}

TEST(StateStreamTest, UnencodableIdentifierMarksTheMessageUnsendable) {
  BitStream stream;
  StateStream s(&stream, false);
  SyncObjectId id = MakeAllocatedIdentifier(536870912u);
  s.SerializeIdentifier(id);
  EXPECT_FALSE(s.IsWritable());
  EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
}

// One frame's values of every type.
struct Frame {
  bool b = false;
  uint8_t c = 0;
  int16_t h = 0;
  int32_t i = 0;
  float f = 0;
  float v[3] = {};
  float q[4] = {};
  SyncObjectId id;
  CoreString text;
};

void Pass(StateStream& s, Frame& frame) {
  s.SerializeBool(frame.b);
  s.SerializeChar(frame.c);
  s.SerializeShort(frame.h);
  s.SerializeInt(frame.i);
  s.SerializeFloat(frame.f, 0.25f);
  s.SerializeVector3(frame.v, 0.0f);
  s.SerializeQuaternion(frame.q, 0.01f);
  s.SerializeIdentifier(frame.id);
  s.SerializeText(frame.text);
}

TEST(StateStreamTest, BaselinesStayIdenticalOverRandomFrames) {
  std::mt19937 random(2691);
  Baseline sendBase[2], receiveBase[2];
  Frame received;
  for (int frame = 0; frame < 500; ++frame) {
    Frame sent;
    // Mostly small changes, so that unchanged values and drift within the limit both occur.
    auto pick = [&](int range) { return static_cast<int>(random() % static_cast<unsigned>(range)); };
    sent.b = pick(2) == 0;
    sent.c = static_cast<uint8_t>(pick(3));
    sent.h = static_cast<int16_t>(pick(3) - 1);
    sent.i = pick(4) == 0 ? static_cast<int32_t>(random()) : 5;
    sent.f = static_cast<float>(frame) * 0.05f + static_cast<float>(pick(10)) * 0.01f;
    for (float& x : sent.v) x = static_cast<float>(pick(3));
    for (float& x : sent.q) x = static_cast<float>(pick(100)) * 0.001f;
    sent.id = pick(2) == 0 ? MakeAllocatedIdentifier(static_cast<uint32_t>(pick(100000))) : MakeSceneIdentifier(3);
    std::string text(static_cast<size_t>(pick(3)), static_cast<char>('a' + pick(2)));
    if (pick(10) == 0) text += "\xc3\xa9";  // outside 7 bits
    sent.text.Assign(text.c_str());

    DynamicArray<uint8_t>& sendPrevious = sendBase[frame % 2].bytes;
    DynamicArray<uint8_t>& sendNext = sendBase[(frame + 1) % 2].bytes;
    DynamicArray<uint8_t>& receivePrevious = receiveBase[frame % 2].bytes;
    DynamicArray<uint8_t>& receiveNext = receiveBase[(frame + 1) % 2].bytes;
    sendNext.Clear();
    receiveNext.Clear();
    BitStream stream;
    StateStream writer(&stream, &sendNext, sendPrevious.data, static_cast<int32_t>(sendPrevious.size), false);
    Pass(writer, sent);
    BitStream wire(stream.GetData(), stream.GetNumberOfBytesUsed());
    StateStream reader(&wire, &receiveNext, receivePrevious.data, static_cast<int32_t>(receivePrevious.size), true);
    Pass(reader, received);
    ASSERT_TRUE(reader.IsOk()) << frame;
    ASSERT_EQ(sendNext.size, receiveNext.size) << frame;
    ASSERT_EQ(std::memcmp(sendNext.data, receiveNext.data, sendNext.size), 0) << frame;

    // The received values are what the sender's baseline holds: read it back through a stream of
    // unchanged flags.
    BitStream unchanged;
    for (int k = 0; k < 64; ++k) unchanged.WriteBit(false);
    Baseline scratch;
    Frame expected;
    expected.b = received.b;  // bools travel in full; compare them directly
    StateStream view(&unchanged, &scratch.bytes, sendNext.data, static_cast<int32_t>(sendNext.size), true);
    Pass(view, expected);
    EXPECT_EQ(received.b, sent.b);
    EXPECT_EQ(received.c, expected.c);
    EXPECT_EQ(received.h, expected.h);
    EXPECT_EQ(received.i, expected.i);
    EXPECT_EQ(received.f, expected.f);
    EXPECT_EQ(std::memcmp(received.v, expected.v, sizeof(received.v)), 0);
    EXPECT_EQ(std::memcmp(received.q, expected.q, sizeof(received.q)), 0);
    EXPECT_EQ(received.id, expected.id);
    EXPECT_STREQ(received.text.CStr(), expected.text.CStr());
    EXPECT_LE(std::fabs(received.f - sent.f), 0.25f + 1e-6f);
  }
}

}  // namespace
