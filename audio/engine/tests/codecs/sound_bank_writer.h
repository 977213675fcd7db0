// Sound banks written byte by byte: the container format (60-byte header or the older 64-byte one,
// packed sub-sound words with typed chunks, a name table, 32-byte aligned data, Vorbis setup chunks
// and packet framing) and the fixed-header format (48-byte header, 80-byte sound headers or basic
// entries, sync-point blocks, optionally scrambled with a key).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/codecs/banks/fixed_header_bank_codec.h"
#include "audio/engine/codecs/banks/sound_bank_codec.h"

namespace bank_test {

inline void Put16(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(std::vector<unsigned char>& out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
inline void Put64(std::vector<unsigned char>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
inline void PutFloat(std::vector<unsigned char>& out, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  Put32(out, bits);
}
inline void Align(std::vector<unsigned char>& out, size_t from, size_t alignment) {
  while ((out.size() - from) % alignment != 0) out.push_back(0);
}

// A ramp of frames x channels samples from start: step more each frame, channel c offset by
// channelStep c.
inline std::vector<int16_t> Ramp(uint32_t frames, int32_t channels, int32_t start, int32_t step, int32_t channelStep) {
  std::vector<int16_t> out;
  for (uint32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c)
      out.push_back(static_cast<int16_t>(start + static_cast<int32_t>(f) * step + channelStep * c));
  return out;
}

// Interleaved 16-bit samples as little-endian bytes.
inline std::vector<unsigned char> Pcm16Bytes(const std::vector<int16_t>& samples) {
  std::vector<unsigned char> out;
  for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
  return out;
}

struct ContainerChunk {
  uint32_t type;
  std::vector<unsigned char> data;
};

struct ContainerEntry {
  uint32_t rateCode = 8;     // 44100 Hz
  uint32_t channelCode = 0;  // mono
  uint32_t lengthSamples = 0;
  std::vector<unsigned char> data;
  std::vector<ContainerChunk> chunks;
  std::string name;
};

struct ContainerBank {
  uint32_t version = 1;
  uint32_t format = 2;
  uint32_t setupMode = 0;
  uint32_t flags = 0;
  uint64_t containerValue = 0;
  unsigned char identity[16] = {};
  bool names = true;
  std::vector<ContainerEntry> entries;

  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> table, nameTable, data;
    for (const ContainerEntry& e : entries) {
      Align(data, 0, kSoundBankDataAlignment);
      const uint64_t units = data.size() / kSoundBankDataAlignment;
      const uint64_t word = (e.chunks.empty() ? 0u : 1u) | static_cast<uint64_t>(e.rateCode & 0xF) << 1 |
                            static_cast<uint64_t>(e.channelCode & 3) << 5 | (units & 0x7FFFFFF) << 7 |
                            static_cast<uint64_t>(e.lengthSamples & 0x3FFFFFFF) << 34;
      Put64(table, word);
      for (size_t c = 0; c < e.chunks.size(); ++c) {
        const ContainerChunk& chunk = e.chunks[c];
        Put32(table, (c + 1 < e.chunks.size() ? 1u : 0u) | static_cast<uint32_t>(chunk.data.size()) << 1 | chunk.type << 25);
        table.insert(table.end(), chunk.data.begin(), chunk.data.end());
      }
      data.insert(data.end(), e.data.begin(), e.data.end());
    }
    if (names) {
      std::vector<unsigned char> texts;
      for (const ContainerEntry& e : entries) {
        Put32(nameTable, static_cast<uint32_t>(4 * entries.size() + texts.size()));
        texts.insert(texts.end(), e.name.begin(), e.name.end());
        texts.push_back(0);
      }
      nameTable.insert(nameTable.end(), texts.begin(), texts.end());
    }
    std::vector<unsigned char> out(kSoundBankSignature, kSoundBankSignature + 4);
    Put32(out, version);
    Put32(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(table.size()));
    Put32(out, static_cast<uint32_t>(nameTable.size()));
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, format);
    Put32(out, setupMode);
    Put32(out, flags);
    if (version == 0) Put32(out, 0xDEADBEEF);  // the older layout's dropped word
    Put64(out, containerValue);
    out.insert(out.end(), identity, identity + 16);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), nameTable.begin(), nameTable.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// A type-11 chunk of setup mode 0: the seek step, the key, the seek table and the setup header.
inline ContainerChunk VorbisSetupChunk(uint32_t seekStep, uint32_t key,
                                       const std::vector<std::pair<uint32_t, uint32_t>>& seekTable,
                                       const std::vector<unsigned char>& setupHeader) {
  ContainerChunk chunk{kBankChunkVorbisSetup, {}};
  Put32(chunk.data, seekStep);
  Put32(chunk.data, key);
  Put32(chunk.data, static_cast<uint32_t>(seekTable.size() * 8));
  Put32(chunk.data, static_cast<uint32_t>(setupHeader.size()));
  for (const auto& entry : seekTable) {
    Put32(chunk.data, entry.first);
    Put32(chunk.data, entry.second);
  }
  chunk.data.insert(chunk.data.end(), setupHeader.begin(), setupHeader.end());
  return chunk;
}

// Packets framed for setup mode 0: a 20-byte header whose first 4 bytes are the length.
inline std::vector<unsigned char> FramePackets(const std::vector<std::vector<unsigned char>>& packets) {
  std::vector<unsigned char> out;
  for (const auto& packet : packets) {
    Put32(out, static_cast<uint32_t>(packet.size()));
    out.insert(out.end(), 16, 0);
    out.insert(out.end(), packet.begin(), packet.end());
  }
  return out;
}

struct FixedSound {
  std::string name = "sound";
  uint32_t flags = kFixedSoundPcm16;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint32_t lengthSamples = 0;
  std::vector<unsigned char> data;
  uint32_t loopStart = 0, loopEnd = 0;
  uint16_t volume = 255;
  int16_t pan = 128;
  uint16_t priority = 128;
  float minDistance = 1.0f, maxDistance = 1.0f;
  // Sync points {offset, name}; with kFixedSoundUnnamedSyncPoints in flags the names are not written.
  std::vector<std::pair<uint32_t, std::string>> syncPoints;
  // 0: 80 bytes plus the sync block.
  uint16_t storedHeaderSize = 0;
};

struct FixedBank {
  uint32_t version = kFixedHeaderFullHeaderVersion;
  uint32_t flags = 0;
  uint64_t containerValue = 0;
  unsigned char hash[16] = {};
  std::vector<FixedSound> sounds;
  std::string key;  // non-empty: the bank is scrambled with it

  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> headers, data;
    const bool basic = (flags & kFixedBankBasicHeaders) != 0;
    for (size_t i = 0; i < sounds.size(); ++i) {
      const FixedSound& s = sounds[i];
      if (basic && i > 0) {
        Put32(headers, s.lengthSamples);
        Put32(headers, static_cast<uint32_t>(s.data.size()));
      } else {
        std::vector<unsigned char> sync;
        if (!s.syncPoints.empty()) {
          sync.insert(sync.end(), kFixedHeaderSyncSignature, kFixedHeaderSyncSignature + 4);
          Put32(sync, static_cast<uint32_t>(s.syncPoints.size()));
          for (const auto& point : s.syncPoints) {
            Put32(sync, point.first);
            if ((s.flags & kFixedSoundUnnamedSyncPoints) == 0) {
              std::vector<unsigned char> name(256, 0);
              std::memcpy(name.data(), point.second.data(), point.second.size() < 255 ? point.second.size() : 255);
              sync.insert(sync.end(), name.begin(), name.end());
            }
          }
        }
        const size_t start = headers.size();
        Put16(headers, s.storedHeaderSize != 0 ? s.storedHeaderSize : static_cast<uint32_t>(80 + sync.size()));
        std::vector<unsigned char> name(kFixedHeaderNameBytes, 0);
        std::memcpy(name.data(), s.name.data(), s.name.size() < kFixedHeaderNameBytes ? s.name.size() : kFixedHeaderNameBytes);
        headers.insert(headers.end(), name.begin(), name.end());
        Put32(headers, s.lengthSamples);
        Put32(headers, static_cast<uint32_t>(s.data.size()));
        Put32(headers, s.loopStart);
        Put32(headers, s.loopEnd);
        Put32(headers, s.flags | (sync.empty() ? 0u : kFixedSoundSyncBlock));
        Put32(headers, s.rate);
        Put16(headers, s.volume);
        Put16(headers, static_cast<uint16_t>(s.pan));
        Put16(headers, s.priority);
        Put16(headers, s.channels);
        PutFloat(headers, s.minDistance);
        PutFloat(headers, s.maxDistance);
        Put32(headers, 0);
        Put16(headers, 0);
        Put16(headers, 0);
        (void)start;
        headers.insert(headers.end(), sync.begin(), sync.end());
      }
      // A sound without a name uses the data before it and has none of its own.
      if (!basic || i == 0 ? !s.name.empty() : true) {
        data.insert(data.end(), s.data.begin(), s.data.end());
        Align(data, 0, kFixedHeaderDataAlignment);
      }
    }
    // Older banks place the data 24 bytes before the end of the header block they read from 48:
    // the block's size counts those 24 bytes as well.
    const uint32_t blockBytes = static_cast<uint32_t>(headers.size()) + (version < kFixedHeaderFullHeaderVersion ? 24 : 0);
    std::vector<unsigned char> out(kFixedHeaderBankSignature, kFixedHeaderBankSignature + 4);
    Put32(out, static_cast<uint32_t>(sounds.size()));
    Put32(out, blockBytes);
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, version);
    Put32(out, flags);
    Put64(out, containerValue);
    out.insert(out.end(), hash, hash + 16);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), data.begin(), data.end());
    if (!key.empty()) Scramble(out, key);
    return out;
  }

  static unsigned char Reverse(unsigned char b) {
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<unsigned char>(r | ((b >> i) & 1) << (7 - i));
    return r;
  }
  // Every byte p becomes reverse(x) ^ key[p mod length], which the reader's reverse(s ^ k) restores.
  static void Scramble(std::vector<unsigned char>& bytes, const std::string& key) {
    for (size_t p = 0; p < bytes.size(); ++p)
      bytes[p] = static_cast<unsigned char>(Reverse(bytes[p]) ^ static_cast<unsigned char>(key[p % key.size()]));
  }
};

}  // namespace bank_test
