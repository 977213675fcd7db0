// The small record helpers of the binding block: the buffer-and-texture words a script handle keeps,
// and a run of records reset to their defaults and filled from one source.
#include <gtest/gtest.h>

#include <cstring>

#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/textures/tests/texture_test_support.h"
#include "scripting/bindings/buffer_texture_handle_words.h"
#include "scripting/bindings/record_fill.h"

namespace {

using HandleRecordHelpersTest = TextureTest;

TEST_F(HandleRecordHelpersTest, BufferAndTextureWordsAreTheDeviceHandleAndTheObjectId) {
  Texture2D* texture = NewTexture2D();
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(texture->GetObjectId(), 0);
  ComputeDataBuffer buffer;
  buffer.handle = 77;
  const BufferAndTextureRecord cases[] = {{&buffer, texture}, {nullptr, texture}, {&buffer, nullptr}, {nullptr, nullptr}};
  for (const BufferAndTextureRecord& record : cases) {
    // Unaligned words, as a handle's native field may be.
    unsigned char words[sizeof(BufferAndTextureWords) + 1];
    std::memset(words, 0xEE, sizeof words);
    ASSERT_TRUE(ConvertBufferAndTextureHandles(&record, words + 1));
    BufferAndTextureWords out;
    std::memcpy(&out, words + 1, sizeof out);
    EXPECT_EQ(out.bufferHandle, record.buffer != nullptr ? 77u : 0u);
    EXPECT_EQ(out.textureId, record.texture != nullptr ? texture->GetObjectId() : 0);
    EXPECT_EQ(words[0], 0xEE) << "nothing before the words is written";
  }
}

struct ScaledRecord {
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  int32_t tag = 0;
  ScaledRecord& operator=(const ScaledRecord& source) {
    // A copy that leaves the scale alone: the reset must have given it its default.
    tag = source.tag;
    return *this;
  }
};

TEST(RecordFillTest, EveryRecordStartsFromItsDefaultsThenTakesTheSource) {
  alignas(ScaledRecord) unsigned char storage[3 * sizeof(ScaledRecord)];
  std::memset(storage, 0x7F, sizeof storage);
  auto* records = reinterpret_cast<ScaledRecord*>(storage);
  ScaledRecord source;
  source.scaleX = 5.0f;
  source.tag = 9;
  InitRecordsAndCopy(records, 2, source);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(records[i].scaleX, 1.0f);
    EXPECT_EQ(records[i].scaleY, 1.0f);
    EXPECT_EQ(records[i].tag, 9);
  }
  EXPECT_EQ(storage[2 * sizeof(ScaledRecord)], 0x7F) << "the third record is left alone";
  InitRecordsAndCopy(records, 0, source);
}

}  // namespace
