/*
 * Byte vectors holding ID3 tags before or after filler audio are opened with the tag pre-reader,
 * and what it leaves behind is checked: the tag list of the codec instance and the base offset of
 * its file. Opening answers kAudioUnsupported even when tags were read, so a result code alone
 * proves little and the tests look at the tags and the base. The builders make a tag, Join puts it
 * beside the audio, and the small readers fetch one tag, the base or the first byte. The last test
 * goes through the codec trial with the MPEG codec registered too, to show that tags and base
 * outlive the pre-reader's refusal.
 */
#include "audio/engine/codecs/tag_pre_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/mpeg_test_encoder.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

class TagPreReaderTest : public AudioMemoryTest {};

// Spreads the low 28 bits over four bytes of seven bits, highest first, so that no byte has its
// top bit set. 200 becomes 00 00 01 48: 200 >> 7 is 1 and the 72 left over is 0x48. Higher bits
// are dropped.
void SyncSafe(ByteWriter& out, uint32_t value) {
  out.U8((value >> 21) & 0x7F);
  out.U8((value >> 14) & 0x7F);
  out.U8((value >> 7) & 0x7F);
  out.U8(value & 0x7F);
}

// The identifier is written as it stands, with no padding or length check, so it must have the
// length its version takes: three characters for version 2, four for versions 3 and 4.
struct Frame {
  std::string id;
  std::vector<unsigned char> body;
};

// The body of a text frame: the encoding byte, then the text without a terminator, so "Title"
// takes six bytes.
std::vector<unsigned char> TextBody(unsigned char encoding, const std::string& text) {
  // Sized once and filled: GCC 12 misreads an insert at the end of a one-byte vector at -O2.
  std::vector<unsigned char> body(text.size() + 1, encoding);
  std::copy(text.begin(), text.end(), body.begin() + 1);
  return body;
}

// An ID3v2 tag of the major version, padded with zeros to total bytes (header included); a footer
// when asked.
std::vector<unsigned char> Id3v2(int major, const std::vector<Frame>& frames, size_t total, bool footer = false) {
  // The frames go to a writer of their own first, because the header in front of them has to state
  // their size.
  ByteWriter body;
  for (const Frame& f : frames) {
    body.Text(f.id.c_str());
    const uint32_t size = static_cast<uint32_t>(f.body.size());
    // A version 2 frame header is six bytes, three of identifier and three of size, and has no
    // flags.
    if (major <= 2) {
      body.U8(size >> 16);
      body.U8(size >> 8);
      body.U8(size);
    } else {
      // Only version 4 frames use sync-safe sizes. The two forms agree below 128, so a test that
      // tells them apart needs a longer body: 200 is 00 00 01 48 here and 00 00 00 C8 in version
      // 3.
      if (major == 4) SyncSafe(body, size);
      else body.U32BigEndian(size);
      body.U16(0);
    }
    body.Bytes(f.body);
  }
  // The total is a minimum: longer frames are left unpadded, and the test also keeps the unsigned
  // subtraction from wrapping. A footer comes on top, so a total of 64 with a footer gives 74
  // bytes.
  if (body.bytes.size() + 10 < total) body.Zeros(total - 10 - body.bytes.size());
  ByteWriter out;
  out.Text("ID3");
  out.U8(static_cast<uint32_t>(major));
  out.U8(0);
  out.U8(footer ? 0x10 : 0);
  // The stated size covers frames and padding but neither the ten header bytes nor the footer: a
  // tag of 2048 bytes states 2038, written 00 00 0F 76.
  SyncSafe(out, static_cast<uint32_t>(body.bytes.size()));
  out.Bytes(body.bytes);
  // The footer repeats the header with its mark reversed, which lets a reader coming from the end
  // of the file find the tag and its size.
  if (footer) {
    out.Text("3DI");
    out.U8(static_cast<uint32_t>(major));
    out.U8(0);
    out.U8(0x10);
    SyncSafe(out, static_cast<uint32_t>(body.bytes.size()));
  }
  return out.bytes;
}

// Fields sit at fixed offsets in a zeroed block of 128 bytes, so a short text is ended by the
// zeros behind it. The title has 30 bytes before the artist begins at 33; the length isn't checked
// here.
std::vector<unsigned char> Id3v1(const std::string& title, unsigned char track, unsigned char genre) {
  std::vector<unsigned char> block(128, 0);
  std::memcpy(block.data(), "TAG", 3);
  std::memcpy(block.data() + 3, title.data(), title.size());
  std::memcpy(block.data() + 33, "Artist", 6);
  std::memcpy(block.data() + 63, "Album", 5);
  std::memcpy(block.data() + 93, "1999", 4);
  std::memcpy(block.data() + 97, "Note", 4);
  // The track takes the last byte of the comment field, offset 126. The byte before it stays zero,
  // which is how ID3v1.1 tells a track number from comment text.
  block[97 + 29] = track;
  block[127] = genre;
  return block;
}

// The values run from 0x40 to 0x50, so the audio holds no zero and no 0xFF, and its first byte
// differs from both the 'I' of a tag and the zeros of its padding.
std::vector<unsigned char> Audio() {
  std::vector<unsigned char> audio(600);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<unsigned char>(0x40 + i % 17);
  return audio;
}

std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string TagText(CodecInstance* instance, const char* name, int32_t* kind = nullptr, int32_t* type = nullptr,
                    uint32_t* length = nullptr) {
  if (instance->tags == nullptr) return "<none>";
  TagRecord record{};
  if (instance->tags->Get(name, 0, &record) != kAudioOk) return "<none>";
  if (kind != nullptr) *kind = record.kind;
  if (type != nullptr) *type = record.dataType;
  if (length != nullptr) *length = record.length;
  return std::string(static_cast<const char*>(record.data));
}

// The base is the place in the raw bytes that the file treats as position 0, so it shows how many
// leading tag bytes are skipped.
uint32_t Base(CodecInstance* instance) {
  uint32_t base = 0;
  instance->file->GetBaseOffset(&base);
  return base;
}

// Seeks relative to the base and leaves the file one byte further on. A read that gets nothing
// gives 0, a value the filler audio doesn't contain.
unsigned char FirstByte(CodecInstance* instance) {
  unsigned char first = 0;
  uint32_t got = 0;
  instance->file->Seek(0, 0);
  instance->file->Read(&first, 1, 1, &got);
  return first;
}

TEST_F(TagPreReaderTest, ALeadingId3v2TagIsReadAndTheAudioStartsAtPositionZero) {
  const std::vector<unsigned char> tag =
      Id3v2(3, {{"TIT2", TextBody(0, "Title")}, {"TPE1", TextBody(3, "Artist")}, {"APIC", {1, 2, 3, 4}}}, 2048);
  // The base expected below is the tag's length, so the builder's padding is confirmed first.
  ASSERT_EQ(tag.size(), 2048u);
  const std::vector<unsigned char> bytes = Join({tag, Audio()});
  CodecOnBytes codec(GetTagPreReaderDescriptor(), bytes);
  EXPECT_EQ(codec.Open(), kAudioUnsupported);
  EXPECT_EQ(Base(codec.Get()), 2048u);
  EXPECT_EQ(FirstByte(codec.Get()), Audio()[0]);
  int32_t kind = 0;
  int32_t type = 0;
  uint32_t length = 0;
  EXPECT_EQ(TagText(codec.Get(), "TIT2", &kind, &type, &length), "Title");
  EXPECT_EQ(kind, kTagKindId3v2);
  EXPECT_EQ(type, kTagDataText);
  // Five text bytes and the terminator the tag list adds.
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(TagText(codec.Get(), "TPE1", nullptr, &type), "Artist");
  EXPECT_EQ(type, kTagDataTextUtf8);
  TagRecord picture{};
  ASSERT_EQ(codec->tags->Get("APIC", 0, &picture), kAudioOk);
  // A frame that isn't text keeps its whole body: no encoding byte is taken off and no terminator
  // is added, so four bytes stay four.
  EXPECT_EQ(picture.dataType, 0);
  EXPECT_EQ(picture.length, 4u);
}

TEST_F(TagPreReaderTest, FramesFollowTheirVersionsLayout) {
  struct Case {
    const char* what;
    std::vector<unsigned char> tag;
    const char* name;
    std::string text;
    int32_t type;
  };
  // A version 4 frame of 200 bytes: its sync-safe size differs from the plain one.
  const std::string longText(199, 'x');
  const Case cases[] = {
      {"version 2 identifiers of 3 bytes", Id3v2(2, {{"TT2", TextBody(0, "Two")}}, 64), "TT2", "Two", kTagDataText},
      {"version 4 sync-safe frame sizes", Id3v2(4, {{"TIT2", TextBody(0, longText)}}, 400), "TIT2", longText,
       kTagDataText},
      {"a footer after the tag", Id3v2(4, {{"TALB", TextBody(0, "Foot")}}, 64, true), "TALB", "Foot", kTagDataText},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> bytes = Join({c.tag, Audio()});
    CodecOnBytes codec(GetTagPreReaderDescriptor(), bytes);
    EXPECT_EQ(codec.Open(), kAudioUnsupported) << c.what;
    // The base lies past the footer as well: 74 for the last case, whose header and body make up
    // 64.
    EXPECT_EQ(Base(codec.Get()), c.tag.size()) << c.what;
    // Starts at -1 so that a tag that wasn't found can't leave a matching type behind.
    int32_t type = -1;
    EXPECT_EQ(TagText(codec.Get(), c.name, nullptr, &type), c.text) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
  }
  // Encoding byte 1: UTF-16 with byte-order mark, size - 1 bytes of data.
  const std::vector<unsigned char> wide = {1, 0xFF, 0xFE, 'A', 0, 'B', 0};
  const std::vector<unsigned char> bytes = Join({Id3v2(3, {{"TIT2", wide}}, 64), Audio()});
  CodecOnBytes codec(GetTagPreReaderDescriptor(), bytes);
  EXPECT_EQ(codec.Open(), kAudioUnsupported);
  TagRecord record{};
  ASSERT_EQ(codec->tags->Get("TIT2", 0, &record), kAudioOk);
  EXPECT_EQ(record.dataType, kTagDataText16);
  // The byte-order mark stays in the data: two bytes of mark, four of text and a two-byte
  // terminator.
  EXPECT_EQ(record.length, 6u + 2u);
  EXPECT_EQ(std::memcmp(record.data, wide.data() + 1, 6), 0);
}

TEST_F(TagPreReaderTest, TwoLeadingTagsAreBothSkipped) {
  const std::vector<unsigned char> first = Id3v2(3, {{"TIT2", TextBody(0, "One")}}, 100);
  const std::vector<unsigned char> second = Id3v2(3, {{"TALB", TextBody(0, "Two")}}, 300);
  const std::vector<unsigned char> bytes = Join({first, second, Audio()});
  CodecOnBytes codec(GetTagPreReaderDescriptor(), bytes);
  EXPECT_EQ(codec.Open(), kAudioUnsupported);
  // 100 + 300: the scan goes on after the first tag instead of stopping at it. Different
  // identifiers then show that both were read.
  EXPECT_EQ(Base(codec.Get()), 400u);
  EXPECT_EQ(FirstByte(codec.Get()), Audio()[0]);
  EXPECT_EQ(TagText(codec.Get(), "TIT2"), "One");
  EXPECT_EQ(TagText(codec.Get(), "TALB"), "Two");
}

TEST_F(TagPreReaderTest, TrailingTagsBecomeTags) {
  // ID3v1 at the end with an empty title, a track number and a genre.
  const std::vector<unsigned char> bytes = Join({Audio(), Id3v1("", 5, 17)});
  CodecOnBytes codec(GetTagPreReaderDescriptor(), bytes);
  EXPECT_EQ(codec.Open(), kAudioUnsupported);
  // Tags at the end add to the list but leave position 0 where it was.
  EXPECT_EQ(Base(codec.Get()), 0u);
  int32_t kind = 0;
  // Track and genre are single bytes in the block and come out as decimal text.
  EXPECT_EQ(TagText(codec.Get(), "TRACK", &kind), "5");
  EXPECT_EQ(kind, kTagKindId3v1);
  EXPECT_EQ(TagText(codec.Get(), "GENRE"), "17");
  EXPECT_EQ(TagText(codec.Get(), "ARTIST"), "Artist");
  EXPECT_EQ(TagText(codec.Get(), "ALBUM"), "Album");
  EXPECT_EQ(TagText(codec.Get(), "YEAR"), "1999");
  EXPECT_EQ(TagText(codec.Get(), "COMMENT"), "Note");
  EXPECT_EQ(TagText(codec.Get(), "TITLE"), "<none>");
  // An appended ID3v2 tag before the ID3v1 block is read through its footer.
  const std::vector<unsigned char> appended =
      Join({Audio(), Id3v2(4, {{"TIT2", TextBody(0, "Late")}}, 50, true), Id3v1("Old", 0, 1)});
  // 600 bytes of audio, 60 of tag with its footer, then the 128-byte block. The two kinds keep
  // their own names, so TIT2 and TITLE stand side by side, and track 0 gives no tag.
  CodecOnBytes late(GetTagPreReaderDescriptor(), appended);
  EXPECT_EQ(late.Open(), kAudioUnsupported);
  EXPECT_EQ(TagText(late.Get(), "TIT2"), "Late");
  EXPECT_EQ(TagText(late.Get(), "TITLE"), "Old");
  EXPECT_EQ(TagText(late.Get(), "TRACK"), "<none>");
}

TEST_F(TagPreReaderTest, TheSkipModeAndShortFilesLeaveTheBase) {
  const std::vector<unsigned char> bytes = Join({Id3v2(3, {{"TIT2", TextBody(0, "Title")}}, 200), Audio()});
  CodecOnBytes skipped(GetTagPreReaderDescriptor(), bytes);
  EXPECT_EQ(skipped.Open(kTagPreReaderSkipMode), kAudioUnsupported);
  EXPECT_EQ(Base(skipped.Get()), 0u);
  EXPECT_EQ(skipped->tags, nullptr);
  // A bare header that promises one byte which isn't there.
  const std::vector<unsigned char> tiny = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 1};
  CodecOnBytes small(GetTagPreReaderDescriptor(), tiny);
  EXPECT_EQ(small.Open(), kAudioUnsupported);
  EXPECT_EQ(Base(small.Get()), 0u);
  // Open has already used the file, so it is put back at 0. Calling ReadTags directly shows the
  // error that Open turns into kAudioUnsupported.
  ASSERT_EQ(small->file->Seek(0, 0), kAudioOk);
  EXPECT_EQ(TagPreReader::ReadTags(small.Get()), kAudioReadFailed);
  // A truncated frame header inside a tag fails the scan; nothing moves.
  std::vector<unsigned char> cut = Id3v2(3, {{"TIT2", TextBody(0, "Title")}}, 4000);
  // Leaves the ten-byte header, which still states 3990 bytes, and the identifier "TIT2". With the
  // two zeros added below, six of the ten bytes of a frame header are present.
  cut.resize(14);
  const std::vector<unsigned char> truncatedBytes = Join({cut, std::vector<unsigned char>(2, 0)});
  CodecOnBytes truncated(GetTagPreReaderDescriptor(), truncatedBytes);
  EXPECT_EQ(truncated.Open(), kAudioUnsupported);
  EXPECT_EQ(Base(truncated.Get()), 0u);
}

TEST_F(TagPreReaderTest, AFrameWithoutMemoryFailsTheScan) {
  TestHeap::Get().Install();
  const std::vector<unsigned char> bytes =
      Join({Id3v2(3, {{"APIC", std::vector<unsigned char>(5000, 7)}}, 6000), Audio()});
  CodecOnBytes codec(GetTagPreReaderDescriptor(), bytes);
  // Set after the codec is built, so that the limit meets the scan and not the setup. The frame
  // body of 5000 bytes is just over it.
  TestHeap::Get().failAbove = 4999;
  ASSERT_EQ(codec->file->Seek(0, 0), kAudioOk);
  EXPECT_EQ(TagPreReader::ReadTags(codec.Get()), kAudioOutOfMemory);
  // The heap is shared, so the limit is lifted before the codec is torn down and before other
  // tests run.
  TestHeap::Get().failAbove = UINT64_MAX;
}

// The trial hands the pre-reader's tags to the codec that takes the file, which sees the frames at 0.
TEST_F(TagPreReaderTest, TheTrialKeepsTheTagsForTheMpegCodec) {
  const std::vector<unsigned char> audio =
      mpeg_test::EncodeLayer2(mpeg_test::Sine(2, 48000, 1000.0, 0.5, 1152 * 4), 10);
  const std::vector<unsigned char> bytes = Join({Id3v2(3, {{"TIT2", TextBody(0, "Song")}}, 2048), audio});
  PluginRegistry registry;
  // The pre-reader has to get its turn before the MPEG codec, which finds its frames at position 0
  // only once the base has moved past the tag.
  ASSERT_EQ(registry.RegisterCodec(GetTagPreReaderDescriptor(), nullptr, kTagPreReaderPriority), kAudioOk);
  ASSERT_EQ(registry.RegisterCodec(GetMpegAudioCodecDescriptor(), nullptr, kMpegCodecPriority), kAudioOk);
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(file, nullptr);
  file->Init(nullptr, 0, 0);
  ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  uint32_t mode = 0;
  CodecInstance* codec = nullptr;
  ASSERT_EQ(RunCodecTrial(nullptr, &registry, file, &mode, nullptr, &codec), kAudioOk);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->codecKind, static_cast<int32_t>(kCodecKindMpeg));
  // Offsets count from the base, so the 2048 tag bytes show up neither here nor in the length
  // below.
  EXPECT_EQ(codec->dataOffset, 0u);
  EXPECT_EQ(codec->state.waveFormats->lengthBytes, audio.size());
  EXPECT_EQ(TagText(codec, "TIT2"), "Song");
  // After a successful trial the codec holds the file, so releasing the codec is the only cleanup.
  CodecInstance::Release(codec);
}

}  // namespace
