/*
 * Textures are read from and written to a form holding a version and a body chunk, through a
 * ChunkReader or ChunkWriter that lives for one call. Failures gather in that layer's good flag,
 * which decides most of the results. The texture owns its texel array, and reading frees the old
 * one before anything else, so a failed read does not keep the earlier image.
 */
#include "gi/runtime/streams/rtex_texture.h"

#include <new>

#include "foundation/reporting/report.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// The tag's four characters, first byte first, with anything unprintable escaped.
void LogUnknownChunk(uint32_t tag) {
  // Four escaped characters of 4 bytes each and the terminator make 17. The backslash is escaped
  // too, so a literal one cannot be mistaken for an escape.
  char text[17];
  int at = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<uint8_t>(tag >> (8 * i));
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text[at++] = static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text[at++] = '\\';
      text[at++] = 'x';
      text[at++] = kHex[c >> 4];
      text[at++] = kHex[c & 15];
    }
  }
  text[at] = '\0';
  LogFormatted("RTEX: skipping a chunk of unknown kind '%s'\n", text);
}

bool ReadBody(RtexTexture& texture, ChunkReader& reader) {
  const uint64_t chunkBytes = reader.OpenChunkSize();
  int32_t size[2] = {0, 0};
  reader.Read(size, 4, 2);
  reader.Read(texture.values, 4, 2);
  if (!reader.IsGood()) return false;
  // Widening before multiplying keeps the product exact, as two positive int32_t sides times 4 fit
  // in 64 bits. A 4 x 2 texture gives 32; a zero or negative side gives 0 and is refused below.
  const uint64_t texelBytes = size[0] > 0 && size[1] > 0 ? uint64_t(size[0]) * uint64_t(size[1]) * 4 : 0;
  if (texelBytes == 0 || texelBytes + kRtexBodyHeaderBytes > chunkBytes || texelBytes > kRtexMaxTexelBytes) {
    GiReport(kGiSeverityError, "RTEX: a texture body of %d x %d texels does not fit its %llu bytes", size[0], size[1],
             static_cast<unsigned long long>(chunkBytes));
    reader.Fail();
    return false;
  }
  texture.width = size[0];
  texture.height = size[1];
  const auto count = static_cast<uint32_t>(texelBytes / 4);
  texture.texels = static_cast<uint32_t*>(GiAllocateCountedArray(count, 4, 1, __FILE__, __LINE__, "ReadRtexForm"));
  // A refused allocation does not count as a read failure: the size is set, texels stays null and
  // the next NextChunkTag skips the data. Callers must check texels even after success.
  if (texture.texels == nullptr) return true;
  reader.Read(texture.texels, 4, count);
  return reader.IsGood();
}

}  // namespace

RtexTexture::~RtexTexture() { GiFreeCountedArray(texels, __FILE__, __LINE__, "RtexTexture"); }

void RtexTexture::Destroy(bool freeObject) {
  GiFreeCountedArray(texels, __FILE__, __LINE__, "RtexTexture::Destroy");
  // Cleared so that the destructor or a second Destroy does not free the same array again.
  texels = nullptr;
  if (freeObject) GiDestroyAndFree(this);
}

bool RtexTexture::Write(GiStream& stream) const { return WriteRtexForm(*this, stream); }
bool RtexTexture::Read(GiStream& stream) { return ReadRtexForm(*this, stream); }

RtexTexture* CreateRtexTexture() {
  void* block = GiAllocate(sizeof(RtexTexture), alignof(RtexTexture), __FILE__, __LINE__, "CreateRtexTexture");
  // The object is built inside a GiAllocate block, so it must be given back with Destroy(true),
  // not delete.
  return block == nullptr ? nullptr : new (block) RtexTexture();
}

bool ReadRtexForm(RtexTexture& texture, GiStream& stream) {
  GiFreeCountedArray(texture.texels, __FILE__, __LINE__, "ReadRtexForm");
  texture.texels = nullptr;
  ChunkReader reader(stream);
  reader.ReadFormHeader();
  if (!reader.IsGood()) return false;
  if (reader.FormType() != kRtexFormType) {
    GiReport(kGiSeverityError, "RTEX: the file holds a form of another kind");
    return false;
  }
  // The first step leaves VERS, which ReadFormHeader left open. A form without a body ends the
  // loop normally, so the read succeeds with null texels.
  for (int64_t tag = reader.NextChunkTag(false); tag != kNoChunkTag; tag = reader.NextChunkTag(false)) {
    if (tag != kRtexBodyTag) {
      LogUnknownChunk(static_cast<uint32_t>(tag));
      continue;
    }
    if (texture.texels != nullptr) {
      // A second body replaces the first.
      GiFreeCountedArray(texture.texels, __FILE__, __LINE__, "ReadRtexForm");
      texture.texels = nullptr;
    }
    if (!ReadBody(texture, reader)) break;
  }
  return reader.IsGood();
}

bool WriteRtexForm(const RtexTexture& texture, GiStream& stream) {
  ChunkWriter writer(stream);
  writer.WriteFormHeader(kRtexFormType, kRtexVersion);
  writer.BeginChunk(kRtexBodyTag);
  writer.Write(&texture.width, 4, 1);
  writer.Write(&texture.height, 4, 1);
  writer.Write(&texture.values[0], 4, 1);
  writer.Write(&texture.values[1], 4, 1);
  const uint64_t count = texture.width > 0 && texture.height > 0 ? uint64_t(texture.width) * uint64_t(texture.height) : 0;
  // Without texels the body still records the width and height but carries no image data.
  if (count != 0 && texture.texels != nullptr) writer.Write(texture.texels, 4, static_cast<uint32_t>(count));
  writer.EndChunk();
  // This fills in FORM's size, so it must come before the good flag is read. For a 4 x 2 texture
  // the body payload is 16 + 32 = 48, and FORM holds 4 + 12 + 56 = 72 bytes.
  writer.CloseAllChunks();
  return writer.IsGood();
}
