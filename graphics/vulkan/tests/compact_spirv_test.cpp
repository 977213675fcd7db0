// The compact SPIR-V decoder on hand-built streams, the content tool's encoder on SPIR-V fixtures
// compiled at build time, the table's result and type columns against the disassembler's view of
// the fixtures, and the stage code of program blobs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/vulkan/compact_spirv.h"
#include "graphics/vulkan/vulkan_stage_code.h"
#include "tools/content/compact_spirv_encoder.h"

namespace {

const char* const kFixtures[] = {"lit.vert", "lit.frag", "swizzle.frag"};

std::vector<uint32_t> ReadSpirv(const std::string& name) {
  std::ifstream file(std::string(SPIRV_FIXTURE_DIR) + "/" + name + ".spv", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// A stream under construction: the header, then instruction bytes.
struct Stream {
  std::vector<uint8_t> bytes;
  explicit Stream(uint32_t decodedSize, uint32_t version = kCompactSpirvVersion10) {
    for (uint32_t word : {kCompactSpirvMagic, version, 7u, 100u, 0u, decodedSize}) Word(word);
  }
  Stream& Word(uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
    return *this;
  }
  Stream& Varint(uint32_t value) {
    while (value >= 0x80) {
      bytes.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  Stream& Head(uint32_t encodedOpcode, uint32_t encodedLength) {
    return Varint((encodedOpcode & 0xF) | (encodedLength & 0xF) << 4 | (encodedOpcode & 0xFFF0) << 4 |
                  (encodedLength & 0xFFF0) << 16);
  }
  Stream& Byte(uint8_t byte) {
    bytes.push_back(byte);
    return *this;
  }
};

// Decodes into an output of exactly the decoded size, with a guard area behind it that must stay
// untouched.
struct Decoded {
  bool ok = false;
  std::vector<uint32_t> words;
};
Decoded Decode(const Stream& stream, uint32_t decodedWords) {
  std::vector<uint32_t> buffer(decodedWords + 8, 0xA5A5A5A5u);
  Decoded result;
  result.ok = DecodeCompactSpirv(stream.bytes.data(), stream.bytes.size(), buffer.data(), decodedWords * 4);
  for (size_t k = decodedWords; k < buffer.size(); ++k) EXPECT_EQ(buffer[k], 0xA5A5A5A5u) << "written past the end";
  buffer.resize(decodedWords);
  result.words = buffer;
  return result;
}

TEST(CompactSpirvDecoder, HeaderAloneDecodesOnlyToTwentyBytes) {
  Stream exact(20);
  ASSERT_EQ(exact.bytes.size(), 24u);
  const Decoded header = Decode(exact, 5);
  EXPECT_TRUE(header.ok);
  EXPECT_EQ(header.words, (std::vector<uint32_t>{kSpirvMagic, kCompactSpirvVersion10, 7, 100, 0}));
  EXPECT_FALSE(Decode(Stream(24), 6).ok);
}

TEST(CompactSpirvDecoder, HeaderConditions) {
  EXPECT_EQ(GetCompactSpirvDecodedSize(Stream(20).bytes.data(), 24), 20u);
  EXPECT_EQ(GetCompactSpirvDecodedSize(Stream(20, kCompactSpirvVersion11).bytes.data(), 24), 20u);
  EXPECT_EQ(GetCompactSpirvDecodedSize(Stream(20, 0x00010200).bytes.data(), 24), 0u);
  EXPECT_EQ(GetCompactSpirvDecodedSize(Stream(20).bytes.data(), 23), 0u);
  EXPECT_EQ(GetCompactSpirvDecodedSize(nullptr, 24), 0u);
  Stream wrongMagic(20);
  wrongMagic.bytes[0] ^= 1;
  EXPECT_EQ(GetCompactSpirvDecodedSize(wrongMagic.bytes.data(), 24), 0u);
  uint32_t out[8];
  EXPECT_FALSE(DecodeCompactSpirv(Stream(20, 0x00010200).bytes.data(), 24, out, sizeof(out)));
  EXPECT_FALSE(DecodeCompactSpirv(Stream(20).bytes.data(), 24, out, 16));       // capacity short
  EXPECT_FALSE(DecodeCompactSpirv(Stream(20).bytes.data(), 24, nullptr, 20));   // no output
  EXPECT_FALSE(DecodeCompactSpirv(Stream(0).bytes.data(), 24, out, sizeof(out)));
  // Too small to hold the SPIR-V header words the decode writes first.
  EXPECT_FALSE(DecodeCompactSpirv(Stream(8).bytes.data(), 24, out, 8));
  // The newer minor version decodes like 1.0.
  Stream v11(20 + 12, kCompactSpirvVersion11);
  v11.Head(0, 0).Varint(5).Varint(30);
  EXPECT_TRUE(Decode(v11, 8).ok);
}

TEST(CompactSpirvDecoder, RemappedOpcodesAndWordCounts) {
  // Encoded 0 length 0: OpDecorate of 3 words; encoded 71: OpNop of 1; encoded 1: OpLoad of 4.
  Stream stream(20 + 4 * (3 + 1 + 4));
  stream.Head(0, 0).Varint(5).Varint(11);  // target 5, decoration 11
  stream.Head(71, 0);
  stream.Head(1, 0).Varint(9).Varint(2 * 10).Varint(2 * 3);  // type 9, result 10, pointer 10 - 3
  const Decoded decoded = Decode(stream, 5 + 8);
  ASSERT_TRUE(decoded.ok);
  const std::vector<uint32_t> body(decoded.words.begin() + 5, decoded.words.end());
  EXPECT_EQ(body, (std::vector<uint32_t>{71 | 3 << 16, 5, 11, 0 | 1 << 16, 61 | 4 << 16, 9, 10, 7}));
}

TEST(CompactSpirvDecoder, ResultAndDecorationDeltas) {
  // OpLabel (encoded 8) results: zigzag 20 -> +10, then 3 -> -2 and 4 -> +2: 10, 8, 10.
  Stream stream(20 + 4 * (2 + 2 + 2 + 3 + 3));
  stream.Head(8, 1).Varint(20).Head(8, 1).Varint(3).Head(8, 1).Varint(4);
  stream.Head(0, 0).Varint(5).Varint(30).Head(0, 0).Varint(2).Varint(30);
  const Decoded decoded = Decode(stream, 5 + 12);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.words[6], 10u);
  EXPECT_EQ(decoded.words[8], 8u);
  EXPECT_EQ(decoded.words[10], 10u);
  EXPECT_EQ(decoded.words[12], 5u);
  EXPECT_EQ(decoded.words[15], 7u);
}

TEST(CompactSpirvDecoder, CompactShuffleComponents) {
  struct Case {
    uint32_t wordCount;
    std::vector<uint32_t> components;
  };
  for (const Case& c : {Case{7, {0, 1}}, Case{9, {0, 1, 2, 3}}, Case{5, {}}}) {
    Stream stream(20 + 4 * c.wordCount);
    // type 4, result 12, vectors 12 - 1 and 12 - 2, component byte 0x1B
    stream.Head(kCompactSpirvShuffleOpcode, c.wordCount - 5).Varint(4).Varint(24).Varint(2).Varint(4).Byte(0x1B);
    const Decoded decoded = Decode(stream, 5 + c.wordCount);
    ASSERT_TRUE(decoded.ok) << c.wordCount;
    std::vector<uint32_t> expected = {79 | c.wordCount << 16, 4, 12, 11, 10};
    expected.insert(expected.end(), c.components.begin(), c.components.end());
    EXPECT_EQ(std::vector<uint32_t>(decoded.words.begin() + 5, decoded.words.end()), expected);
  }
  // Ten words: the components follow the table of OpVectorShuffle (varints).
  Stream wide(20 + 40);
  wide.Head(kCompactSpirvShuffleOpcode, 5).Varint(4).Varint(24).Varint(2).Varint(4);
  for (uint32_t k : {3u, 2u, 1u, 0u, 0xFFFFFFFFu}) wide.Varint(k);
  const Decoded decoded = Decode(wide, 15);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(std::vector<uint32_t>(decoded.words.begin() + 10, decoded.words.end()),
            (std::vector<uint32_t>{3, 2, 1, 0, 0xFFFFFFFFu}));
}

TEST(CompactSpirvDecoder, BadStreamsAnswerFalseWithinBounds) {
  // OpName (raw words) with its second word cut by the end of the input.
  Stream cut(20 + 12);
  cut.Head(5, 2).Word(3);
  cut.bytes.push_back(0x41);
  cut.bytes.push_back(0x42);
  // Copy the bytes to an exact-size heap buffer so that a read past them is caught.
  auto decodeExact = [](const Stream& stream, uint32_t words) {
    std::vector<uint8_t> exact(stream.bytes);
    exact.shrink_to_fit();
    std::vector<uint32_t> out(words);
    return DecodeCompactSpirv(exact.data(), exact.size(), out.data(), words * 4);
  };
  EXPECT_FALSE(decodeExact(cut, 8));
  // An OpNop announcing more words than the decoded size leaves room for.
  Stream overlong(20 + 4);
  overlong.Head(71, 3);
  EXPECT_FALSE(decodeExact(overlong, 6));
  // A compact shuffle whose component byte is missing.
  Stream shuffle(20 + 28);
  shuffle.Head(kCompactSpirvShuffleOpcode, 2).Varint(4).Varint(24).Varint(2).Varint(4);
  EXPECT_FALSE(decodeExact(shuffle, 12));
  // A head cut short keeps its bits: encoded 7 is a one-word OpMemberDecorate.
  Stream shortVarint(20 + 4);
  shortVarint.Byte(0x80 | 0x07);
  EXPECT_TRUE(decodeExact(shortVarint, 6));
  const Decoded decoded = Decode(shortVarint, 6);
  EXPECT_EQ(decoded.words[5], 72u | 1u << 16);
}

TEST(CompactSpirvEncoder, FixturesRoundTripSmallerAndValid) {
  for (const char* name : kFixtures) {
    const std::vector<uint32_t> words = ReadSpirv(name);
    ASSERT_GT(words.size(), 5u) << name;
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(EncodeCompactSpirv(words.data(), words.size(), encoded)) << name;
    EXPECT_LT(encoded.size(), words.size() * 4) << name;
    ASSERT_EQ(GetCompactSpirvDecodedSize(encoded.data(), encoded.size()), words.size() * 4) << name;
    std::vector<uint32_t> decoded(words.size());
    ASSERT_TRUE(DecodeCompactSpirv(encoded.data(), encoded.size(), decoded.data(), decoded.size() * 4)) << name;
    EXPECT_EQ(decoded, words) << name;

    char path[] = "/tmp/compact_spirv_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, decoded.data(), decoded.size() * 4), static_cast<ssize_t>(decoded.size() * 4));
    close(fd);
    const std::string command = std::string("spirv-val --target-env vulkan1.0 ") + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    unlink(path);
  }
}

TEST(CompactSpirvEncoder, RefusesWhatItCannotCarry) {
  std::vector<uint8_t> out;
  std::vector<uint32_t> words = ReadSpirv("lit.frag");
  words[1] = 0x00010300;
  EXPECT_FALSE(EncodeCompactSpirv(words.data(), words.size(), out));
  words = ReadSpirv("lit.frag");
  words[5] = 0;  // an instruction of no words
  EXPECT_FALSE(EncodeCompactSpirv(words.data(), words.size(), out));
  EXPECT_TRUE(out.empty());
}

// The result and type columns against the disassembly: an instruction has a result when its line
// reads "%id = Op...", and a type when, beside that, it is no type declaration and its first
// operand names a type declared before.
TEST(CompactSpirvTable, ResultAndTypeColumnsFollowTheGrammar) {
  std::set<uint32_t> checked;
  for (const char* name : kFixtures) {
    const std::vector<uint32_t> words = ReadSpirv(name);
    std::ifstream text(std::string(SPIRV_FIXTURE_DIR) + "/" + name + ".dis");
    ASSERT_TRUE(text.good()) << name;
    std::set<std::string> typeIds;
    std::string line;
    size_t position = 5;
    while (std::getline(text, line)) {
      std::istringstream tokens(line);
      std::string first;
      if (!(tokens >> first) || first[0] == ';') continue;
      ASSERT_LT(position, words.size()) << name;
      const uint32_t opcode = words[position] & 0xFFFF;
      position += words[position] >> 16;
      std::string opName = first;
      std::string result;
      if (first[0] == '%') {
        std::string equals;
        tokens >> equals >> opName;
        result = first;
      }
      std::string operand;
      tokens >> operand;
      const bool hasResult = !result.empty();
      const bool isTypeDeclaration = opName.rfind("OpType", 0) == 0;
      const bool hasType = hasResult && !isTypeDeclaration && typeIds.count(operand) != 0;
      if (isTypeDeclaration) typeIds.insert(result);
      ASSERT_LE(opcode, kCompactSpirvLastTableOpcode) << opName;
      EXPECT_EQ(CompactSpirvOpTable[opcode].hasResult != 0, hasResult) << opName;
      EXPECT_EQ(CompactSpirvOpTable[opcode].hasType != 0, hasType) << opName;
      checked.insert(opcode);
    }
    EXPECT_EQ(position, words.size()) << name;
  }
  EXPECT_GT(checked.size(), 30u);
}

// A blob of the five stage records with the given stages appended.
std::vector<uint8_t> MakeBlob(const std::vector<std::vector<uint8_t>>& stages, uint32_t header = 0x12345678) {
  std::vector<uint8_t> blob(kVulkanProgramBlobHeaderSize, 0);
  std::memcpy(blob.data(), &header, 4);
  for (size_t i = 0; i < stages.size(); ++i) {
    if (stages[i].empty()) continue;
    const uint32_t offset = static_cast<uint32_t>(blob.size());
    const uint32_t size = static_cast<uint32_t>(stages[i].size());
    std::memcpy(blob.data() + 4 + 8 * i, &offset, 4);
    std::memcpy(blob.data() + 8 + 8 * i, &size, 4);
    blob.insert(blob.end(), stages[i].begin(), stages[i].end());
  }
  return blob;
}

TEST(VulkanStageCode, PlainCompressedAbsentAndOutside) {
  const std::vector<uint32_t> words = ReadSpirv("lit.vert");
  std::vector<uint8_t> plain(words.size() * 4);
  std::memcpy(plain.data(), words.data(), plain.size());
  std::vector<uint8_t> compact;
  ASSERT_TRUE(EncodeCompactSpirv(words.data(), words.size(), compact));
  // The newer minor version of the stream header decodes the same way.
  std::vector<uint8_t> compact11 = compact;
  compact11[5] = 0x01;
  std::vector<uint8_t> shortCompact(compact.begin(), compact.begin() + 23);
  const std::vector<uint8_t> blob = MakeBlob({plain, compact, compact11, shortCompact});
  DynamicArray<uint8_t> out;

  StageCode code = ExtractStageCode(blob.data(), blob.size(), 0, out);
  EXPECT_EQ(code.status, StageCodeStatus::kPlain);
  EXPECT_EQ(code.code, blob.data() + kVulkanProgramBlobHeaderSize);
  EXPECT_EQ(code.size, plain.size());
  for (int stage : {1, 2}) {
    code = ExtractStageCode(blob.data(), blob.size(), stage, out);
    EXPECT_EQ(code.status, StageCodeStatus::kDecoded) << stage;
    ASSERT_EQ(code.size, plain.size());
    // The version word is copied from the stream header; everything else is the plain code.
    std::vector<uint8_t> expected = plain;
    expected[5] = stage == 2 ? 0x01 : 0x00;
    EXPECT_EQ(std::memcmp(code.code, expected.data(), plain.size()), 0) << stage;
  }
  // Too short for the compact header: plain code, which is then no whole SPIR-V.
  code = ExtractStageCode(blob.data(), blob.size(), 3, out);
  EXPECT_EQ(code.status, StageCodeStatus::kPlain);
  EXPECT_EQ(code.size, 23u);
  EXPECT_FALSE(IsWholeSpirv(code.code, code.size));
  EXPECT_EQ(ExtractStageCode(blob.data(), blob.size(), 4, out).status, StageCodeStatus::kAbsent);

  // An offset with size 0, a size with offset 0, and a stage reaching past the blob.
  std::vector<uint8_t> edited = blob;
  std::memset(edited.data() + 8, 0, 4);
  EXPECT_EQ(ExtractStageCode(edited.data(), edited.size(), 0, out).status, StageCodeStatus::kAbsent);
  edited = blob;
  std::memset(edited.data() + 4, 0, 4);
  EXPECT_EQ(ExtractStageCode(edited.data(), edited.size(), 0, out).status, StageCodeStatus::kAbsent);
  EXPECT_EQ(ExtractStageCode(blob.data(), blob.size() - 1, 3, out).status, StageCodeStatus::kOutOfBlob);
  // Compact code that does not decode.
  edited = blob;
  edited.erase(edited.end() - 24, edited.end());
  std::memset(edited.data() + 4 + 8 * 3, 0, 8);
  EXPECT_EQ(ExtractStageCode(edited.data(), edited.size(), 2, out).status, StageCodeStatus::kOutOfBlob);
  edited = blob;
  edited[kVulkanProgramBlobHeaderSize + plain.size() + 20] ^= 4;  // decoded size off by one word
  EXPECT_EQ(ExtractStageCode(edited.data(), edited.size(), 1, out).status, StageCodeStatus::kDecodeFailed);
  EXPECT_TRUE(IsWholeSpirv(plain.data(), plain.size()));
  EXPECT_FALSE(IsWholeSpirv(plain.data(), plain.size() - 2));
  out.FreeStorage();
}

}  // namespace
