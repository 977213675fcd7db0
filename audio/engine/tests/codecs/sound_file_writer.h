// Test files built byte by byte: RIFF WAVE files of any chunks (format, fact, smpl, cue, LIST/labl,
// data) and PlayStation ADPCM files (48-byte big-endian header and 16-byte frames), and a codec
// opened on such bytes through an in-memory file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"

struct ByteWriter {
  std::vector<unsigned char> bytes;

  void U8(uint32_t v) { bytes.push_back(static_cast<unsigned char>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void U32BigEndian(uint32_t v) {
    U8(v >> 24);
    U8(v >> 16);
    U8(v >> 8);
    U8(v);
  }
  void Text(const char* text) { bytes.insert(bytes.end(), text, text + std::strlen(text)); }
  void Bytes(const std::vector<unsigned char>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
  void Zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
};

// A RIFF WAVE file of the chunks added, in order; Finish writes the RIFF size.
struct WavWriter {
  ByteWriter out;

  WavWriter() {
    out.Text("RIFF");
    out.U32(0);
    out.Text("WAVE");
  }
  void Chunk(const char* id, const std::vector<unsigned char>& body, uint32_t storedSize) {
    out.Text(id);
    out.U32(storedSize);
    out.Bytes(body);
    if ((body.size() & 1u) != 0) out.U8(0);
  }
  void Chunk(const char* id, const std::vector<unsigned char>& body) {
    Chunk(id, body, static_cast<uint32_t>(body.size()));
  }
  // tag, channels, rate, block align, bits, then the extension words as given (samples per block of
  // IMA ADPCM, or the extensible format's valid bits, mask and sub-format).
  void Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
              const std::vector<unsigned char>& extension = {}) {
    ByteWriter body;
    body.U16(tag);
    body.U16(channels);
    body.U32(rate);
    body.U32(rate * blockAlign);
    body.U16(blockAlign);
    body.U16(bits);
    if (!extension.empty()) {
      body.U16(static_cast<uint32_t>(extension.size()));
      body.Bytes(extension);
    }
    Chunk("fmt ", body.bytes);
  }
  void Fact(uint32_t frames) {
    ByteWriter body;
    body.U32(frames);
    Chunk("fact", body.bytes);
  }
  void Sampler(uint32_t loops, uint32_t start, uint32_t end) {
    ByteWriter body;
    body.Zeros(28);
    body.U32(loops);
    body.U32(0);
    body.U32(0);  // cue id
    body.U32(0);  // type
    body.U32(start);
    body.U32(end);
    body.U32(0);
    body.U32(0);
    Chunk("smpl", body.bytes);
  }
  // Cue points {id, sample offset}.
  void Cues(const std::vector<std::pair<uint32_t, uint32_t>>& cues, uint32_t storedCount) {
    ByteWriter body;
    body.U32(storedCount);
    for (const auto& cue : cues) {
      body.U32(cue.first);
      body.U32(0);
      body.Text("data");
      body.U32(0);
      body.U32(0);
      body.U32(cue.second);
    }
    Chunk("cue ", body.bytes);
  }
  // A LIST "adtl" of labels {cue id, text} (the text stored as given, terminator added).
  void Labels(const std::vector<std::pair<uint32_t, std::string>>& labels) {
    ByteWriter list;
    list.Text("adtl");
    for (const auto& label : labels) {
      ByteWriter body;
      body.U32(label.first);
      body.Text(label.second.c_str());
      body.U8(0);
      list.Text("labl");
      list.U32(static_cast<uint32_t>(body.bytes.size()));
      list.Bytes(body.bytes);
      if ((body.bytes.size() & 1u) != 0) list.U8(0);
    }
    Chunk("LIST", list.bytes);
  }
  void Data(const std::vector<unsigned char>& samples) { Chunk("data", samples); }
  std::vector<unsigned char> Finish() {
    std::vector<unsigned char> file = out.bytes;
    const uint32_t size = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    return file;
  }
};

// A PlayStation ADPCM file: header with the data size and rate, then the frames.
inline std::vector<unsigned char> VagFile(uint32_t dataSize, uint32_t rate, const std::vector<unsigned char>& frames) {
  ByteWriter out;
  out.Text("VAGp");
  out.Zeros(8);
  out.U32BigEndian(dataSize);
  out.U32BigEndian(rate);
  out.Zeros(28);
  out.Bytes(frames);
  return out.bytes;
}

// One 16-byte frame: shift, filter and 28 residuals (-8..7).
inline std::vector<unsigned char> VagFrame(int shift, int filter, const std::vector<int>& residuals) {
  std::vector<unsigned char> frame(16, 0);
  frame[0] = static_cast<unsigned char>((filter << 4) | shift);
  for (size_t i = 0; i < residuals.size() && i < 28; ++i)
    frame[2 + i / 2] |= static_cast<unsigned char>((residuals[i] & 0xF) << ((i & 1) ? 4 : 0));
  return frame;
}

// A codec instance of the descriptor over the bytes (kept alive by the caller), not yet opened.
class CodecOnBytes {
 public:
  CodecOnBytes(const CodecDescriptor* descriptor, const std::vector<unsigned char>& bytes, bool seekable = true) {
    if (registry_.CreateCodecInstance(descriptor, &instance_) != kAudioOk) return;
    MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A forward-only file reads through a buffer, which lets it seek a little way back and ahead.
    if (seekable) file->Init(nullptr, 0, 0);
    else file->Init(nullptr, 2048, 2048);
    if (file->Open(nullptr, 0, false, nullptr, 0) != kAudioOk) return;
    if (!seekable) file->SetFlags(0, kAudioFileSeekable);
    instance_->AttachFile(file);
  }
  ~CodecOnBytes() {
    if (instance_ != nullptr) CodecInstance::Release(instance_);
  }
  CodecOnBytes(const CodecOnBytes&) = delete;
  CodecOnBytes& operator=(const CodecOnBytes&) = delete;

  int32_t Open(uint32_t mode = 0, void* info = nullptr) {
    return instance_->descriptor.open(&instance_->state, mode, info);
  }
  CodecInstance* operator->() const { return instance_; }
  CodecInstance* Get() const { return instance_; }
  const WaveFormatRecord& Format() const { return *instance_->state.waveFormats; }
  // Everything the engine's read gives, in pieces of piece bytes, until the end.
  std::vector<unsigned char> ReadAll(uint32_t piece = 4096, int32_t* last = nullptr) {
    std::vector<unsigned char> all;
    std::vector<unsigned char> buffer(piece);
    for (;;) {
      uint32_t got = 0;
      const int32_t result = instance_->Read(buffer.data(), piece, &got);
      all.insert(all.end(), buffer.begin(), buffer.begin() + got);
      if (result != kAudioOk || got == 0) {
        if (last != nullptr) *last = result;
        return all;
      }
    }
  }

 private:
  PluginRegistry registry_;
  CodecInstance* instance_ = nullptr;
};
