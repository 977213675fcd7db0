// What the Ogg Vorbis tests share: sine fixtures encoded with libvorbisenc (with comments), their
// packets without the framing and libvorbis's decoding of them, and a memory file behind the codec
// state's read and seek callbacks that can refuse seeks.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/core/codec_descriptor.h"

// An Ogg Vorbis stream of a sine (amplitude, frequency) of frames at rate with channels channels;
// channel c carries amplitude x (c + 1) / channels, or the full amplitude with sameOnEveryChannel.
inline std::vector<unsigned char> EncodeSine(int32_t channels, int32_t rate, uint32_t frames, float frequency,
                                             float amplitude, const std::vector<std::string>& comments = {},
                                             bool sameOnEveryChannel = false) {
  // Stays empty when the encoder refuses the channels and rate, so callers can tell by the size.
  std::vector<unsigned char> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.5f) != 0) return out;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  for (const std::string& text : comments) vorbis_comment_add(&comment, text.c_str());
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // Every stream its own serial number, so that concatenated streams are links of a chain.
  static int serial = 1234;
  ogg_stream_init(&stream, serial++);
  ogg_packet header, commentPacket, codePacket;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  // The three headers are flushed to pages before any audio goes in, because Ogg Vorbis wants the
  // first audio packet to begin on a fresh page.
  ogg_stream_packetin(&stream, &codePacket);
  ogg_page page;
  auto put = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&stream, &page) != 0) put(page);
  const uint32_t chunk = 1024;
  bool ended = false;
  // Feeds the sine in chunks, then one empty write to end the stream. For 22050 frames that is 21
  // chunks of 1024, one of 546, and then a count of 0.
  for (uint32_t done = 0; !ended;) {
    const uint32_t count = std::min(chunk, frames - done);
    if (count == 0) {
      // Writing zero samples tells libvorbis that the input is over; it then drains what it holds
      // and marks the last packet as the end of the stream.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
      for (uint32_t f = 0; f < count; ++f)
        for (int32_t c = 0; c < channels; ++c)
          buffer[c][f] = amplitude * (sameOnEveryChannel ? 1.0f : static_cast<float>(c + 1) / static_cast<float>(channels)) *
                         std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(done + f) / static_cast<float>(rate));
      vorbis_analysis_wrote(&dsp, static_cast<int>(count));
      done += count;
    }
    // A chunk may complete no block or several, so everything that is ready is drained before more
    // input is given.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          put(page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // If no page carried the end mark, what is left is flushed and the loop is ended here;
    // otherwise it would go on writing zero samples.
    if (count == 0 && !ended) {
      while (ogg_stream_flush(&stream, &page) != 0) put(page);
      ended = true;
    }
  }
  ogg_stream_clear(&stream);
  // The block and the DSP state refer to info, so they are cleared before it.
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// The packets of an Ogg stream with the framing taken off.
inline std::vector<std::vector<unsigned char>> OggPackets(const std::vector<unsigned char>& bytes) {
  std::vector<std::vector<unsigned char>> packets;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole stream goes into libogg's buffer in one piece, so the loop below never has to supply
  // more.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state stream;
  bool started = false;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    // The stream takes its serial number from the first page. libogg turns away pages with another
    // one, so of a chained file only the first link's packets come back.
    if (!started) ogg_stream_init(&stream, ogg_page_serialno(&page));
    started = true;
    ogg_stream_pagein(&stream, &page);
    // The packet points into the stream's own storage, which later pages reuse, so its bytes are
    // copied out at once.
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) packets.emplace_back(packet.packet, packet.packet + packet.bytes);
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

// libvorbis on the same packets, its floats rounded to 16 bits; no end trimming (no granules given).
// reserve: the samples the caller expects, room made for them first.
inline std::vector<int16_t> ReferenceDecode(const std::vector<std::vector<unsigned char>>& packets, int32_t channels,
                                            size_t reserve = 0) {
  std::vector<int16_t> out;
  out.reserve(reserve);
  if (packets.size() < 3) return out;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  for (size_t i = 0; i < 3; ++i) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(packets[i].data());
    packet.bytes = static_cast<long>(packets[i].size());
    // libvorbis accepts the identification header only when it is marked as the beginning of the
    // stream.
    packet.b_o_s = i == 0;
    packet.packetno = static_cast<ogg_int64_t>(i);
    packet.granulepos = i == 0 ? 0 : -1;
    // A refused header gives an empty result, as too few packets do.
    if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) return out;
  }
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_synthesis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  for (size_t i = 3; i < packets.size(); ++i) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(packets[i].data());
    packet.bytes = static_cast<long>(packets[i].size());
    packet.packetno = static_cast<ogg_int64_t>(i);
    packet.granulepos = -1;
    // A packet that cannot be decoded is skipped and decoding goes on with the next.
    if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
    float** pcm = nullptr;
    int n = 0;
    // Nothing comes out after the first audio packet, as each output needs two overlapping blocks.
    // The samples taken must be reported with vorbis_synthesis_read, or the same ones would be
    // offered again and the loop would not end.
    while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
      for (int f = 0; f < n; ++f)
        for (int32_t c = 0; c < channels; ++c) {
          // Rounds to the nearest step and then clips: 0.5 gives 16384, while 1.0 gives 32768 and
          // is held at 32767.
          const double v = std::floor(static_cast<double>(pcm[c][f]) * 32768.0 + 0.5);
          out.push_back(static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)));
        }
      vorbis_synthesis_read(&dsp, n);
    }
  }
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// Bytes behind a codec state.
struct MemoryFile {
  std::vector<unsigned char> bytes;
  uint32_t position = 0;
  bool refuseSeeks = false;

  // A short read still delivers what is left: with 10 bytes remaining and 16 asked for, 10 are
  // copied, read is set to 10 and the answer is 22. Reading exactly to the end returns 0. The
  // subtraction needs position to be within the bytes, which Seek keeps true.
  static int32_t Read(void* file, void* buffer, uint32_t count, uint32_t* read) {
    MemoryFile& self = *static_cast<MemoryFile*>(file);
    const uint32_t left = static_cast<uint32_t>(self.bytes.size()) - self.position;
    const uint32_t n = std::min(count, left);
    if (n > 0) std::memcpy(buffer, self.bytes.data() + self.position, n);
    self.position += n;
    *read = n;
    return n < count ? 22 : 0;
  }
  // The end itself is a valid position, one byte beyond is not, and a refused seek leaves the
  // position as it was.
  static int32_t Seek(void* file, uint32_t position) {
    MemoryFile& self = *static_cast<MemoryFile*>(file);
    if (self.refuseSeeks || position > self.bytes.size()) return 20;
    self.position = position;
    return 0;
  }
  // The state keeps a pointer to this object, which must therefore stay in place while the codec
  // is open. Without seekable there is no seek callback and the size is given as 0xFFFFFFFF;
  // refuseSeeks instead keeps the callback and makes it fail.
  void Attach(CodecState* state, bool seekable = true) {
    state->fileHandle = this;
    state->fileSize = seekable ? static_cast<uint32_t>(bytes.size()) : 0xFFFFFFFFu;
    state->readFile = Read;
    state->seekFile = seekable ? Seek : nullptr;
  }
};
