/*
 * Generates a synthetic Ogg movie with Theora video and Vorbis audio, stores it as a texture
 * object with a companion sound object, and decodes such a movie back into plain frames.
 * MakeTestMovie writes the headers first, then encodes one video frame and the matching stretch of
 * audio per step, so the two streams interleave in time. AddSampleMovie wraps the default movie in
 * a VideoFileTextureRecord. DecodeReferenceFrames runs the opposite way, from pages to packets to
 * cropped planes, and ignores streams that are not Theora.
 */
#include "tools/content/sample_movie.h"

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

#include "audio/system/sound_asset.h"
#include "audio/video/video_file_texture.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "tools/content/scene_records.h"
#include "files/objectfiles/object_file_writer.h"
#include "tools/content/stored_record.h"

namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Forces out everything queued, even a partly filled page. Used where a page must end: after
// headers and at the end of a stream.
void Flush(std::vector<uint8_t>& out, ogg_stream_state& stream) {
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) > 0) AppendPage(out, page);
}

// Writes just the pages libogg considers full enough; the remaining packets stay queued for a
// later call.
void PageOut(std::vector<uint8_t>& out, ogg_stream_state& stream) {
  ogg_page page;
  while (ogg_stream_pageout(&stream, &page) > 0) AppendPage(out, page);
}

inline constexpr char kSoundAssetReferenceType[] = "Ref<SoundAsset>";

// The video file texture's stored form: its name, the loop flag, its sound, the Ogg bytes and the
// colour-space flag.
struct VideoFileTextureRecord {
  CoreString name;
  uint8_t loop = 1;
  StoredReferenceRecord<kSoundAssetReferenceType> movieSound;
  DynamicArray<uint8_t> movieData{nullptr, kMemoryTagDefault, 0, 0};
  int32_t colorSpace = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The order of these calls is the stored layout, so fields cannot be reordered freely. Align
    // follows the one-byte flag to pad before the reference.
    archive.Transfer(name, kAssetNameFieldName, kFieldCarried);
    archive.Transfer(loop, "loop", kFieldBool);
    archive.Align();
    archive.Transfer(movieSound, "movieSound");
    TransferArrayField(movieData, "movieData", archive, kFieldCarried);
    archive.Transfer(colorSpace, "colorSpace", kFieldCarried);
  }
};

}  // namespace

std::vector<uint8_t> MakeTestMovie(const TestMovieOptions& o) {
  std::vector<uint8_t> out;
  ogg_stream_state videoStream, audioStream;
  ogg_packet packet;
  th_info ti;
  th_comment tc;
  th_enc_ctx* encoder = nullptr;
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  if (o.video) {
    th_info_init(&ti);
    ti.frame_width = static_cast<ogg_uint32_t>(o.width);
    ti.frame_height = static_cast<ogg_uint32_t>(o.height);
    // The picture runs from its offset to the far edge of the frame: width 64 with pictureX 16
    // leaves 48 visible columns.
    ti.pic_width = static_cast<ogg_uint32_t>(o.width - o.pictureX);
    ti.pic_height = static_cast<ogg_uint32_t>(o.height - o.pictureY);
    ti.pic_x = static_cast<ogg_uint32_t>(o.pictureX);
    ti.pic_y = static_cast<ogg_uint32_t>(o.pictureY);
    ti.fps_numerator = static_cast<ogg_uint32_t>(o.framesPerSecond);
    ti.fps_denominator = 1;
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = TH_PF_420;
    ti.quality = 48;
    // The low 6 bits of a granule position count frames since the last keyframe.
    ti.keyframe_granule_shift = 6;
    encoder = th_encode_alloc(&ti);
    th_comment_init(&tc);
    if (o.videoDuration != nullptr) {
      char key[] = "DURATION";
      // libtheora takes non-const strings, hence the writable copies; the + 1 brings the
      // terminator along.
      std::vector<char> value(o.videoDuration, o.videoDuration + std::strlen(o.videoDuration) + 1);
      th_comment_add_tag(&tc, key, value.data());
    }
    // Streams sharing one file need different serial numbers; the audio stream uses 202.
    ogg_stream_init(&videoStream, 101);
    // Just the first header packet goes out here, on a page of its own. Ogg wants the opening page
    // of every stream ahead of all other pages, so the remaining video headers wait until the
    // audio stream has opened too.
    if (th_encode_flushheader(encoder, &tc, &packet) > 0) ogg_stream_packetin(&videoStream, &packet);
    Flush(out, videoStream);
  }
  if (o.audio) {
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, o.channels, o.rate, 0.2f);
    vorbis_comment_init(&vc);
    if (o.audioDuration != nullptr) vorbis_comment_add_tag(&vc, "DURATION", o.audioDuration);
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_init(&audioStream, 202);
    ogg_packet first, comments, books;
    vorbis_analysis_headerout(&vd, &vc, &first, &comments, &books);
    ogg_stream_packetin(&audioStream, &first);
    Flush(out, audioStream);
    ogg_stream_packetin(&audioStream, &comments);
    ogg_stream_packetin(&audioStream, &books);
  }
  if (o.video) {
    while (th_encode_flushheader(encoder, &tc, &packet) > 0) ogg_stream_packetin(&videoStream, &packet);
    Flush(out, videoStream);
  }
  // Flushing the headers makes the first data packet start on a fresh page.
  if (o.audio) Flush(out, audioStream);

  const int32_t frames = static_cast<int32_t>(std::lround(o.seconds * static_cast<float>(o.framesPerSecond)));
  // Integer division drops any remainder: 22050 Hz at 12 frames per second gives 1837 samples per
  // frame. framesPerSecond must not be zero, even for a movie without audio.
  const int32_t samplesPerFrame = o.rate / o.framesPerSecond;
  const int32_t chromaWidth = o.width / 2, chromaHeight = o.height / 2;
  std::vector<uint8_t> y(static_cast<size_t>(o.width) * o.height), u(static_cast<size_t>(chromaWidth) * chromaHeight),
      v(u.size());
  // Runs on across frames, so the tone has no phase jump at frame boundaries.
  int64_t sample = 0;
  for (int32_t f = 0; f < frames; ++f) {
    if (o.video) {
      for (int32_t r = 0; r < o.height; ++r) {
        for (int32_t c = 0; c < o.width; ++c) {
          // Luma stays within 16 to 215, and the f term shifts the pattern on each frame. For c
          // 10, r 5, f 2 the sum is 30 + 10 + 46 = 86, giving 102.
          y[static_cast<size_t>(r * o.width + c)] = static_cast<uint8_t>(16 + ((c * 3 + r * 2 + f * 23) % 200));
        }
      }
      for (size_t i = 0; i < u.size(); ++i) {
        // u ranges over 90 to 149 and v over 111 to 170, moving at different speeds.
        u[i] = static_cast<uint8_t>(90 + (i + static_cast<size_t>(f) * 7) % 60);
        v[i] = static_cast<uint8_t>(170 - (i + static_cast<size_t>(f) * 5) % 60);
      }
      th_ycbcr_buffer planes;
      planes[0] = {o.width, o.height, o.width, y.data()};
      planes[1] = {chromaWidth, chromaHeight, chromaWidth, u.data()};
      planes[2] = {chromaWidth, chromaHeight, chromaWidth, v.data()};
      th_encode_ycbcr_in(encoder, planes);
      // The flag of 1 on the last frame lets the encoder mark its final packet as the end of the
      // stream.
      while (th_encode_packetout(encoder, f == frames - 1 ? 1 : 0, &packet) > 0) {
        ogg_stream_packetin(&videoStream, &packet);
      }
      PageOut(out, videoStream);
    }
    if (o.audio) {
      float** buffer = vorbis_analysis_buffer(&vd, samplesPerFrame);
      for (int32_t s = 0; s < samplesPerFrame; ++s, ++sample) {
        for (int32_t c = 0; c < o.channels; ++c) {
          // Each channel gets its own pitch, the second twice the first, so swapped channels can
          // be told apart.
          buffer[c][s] = 0.5f * std::sin(static_cast<float>(sample) * 0.05f * static_cast<float>(c + 1));
        }
      }
      vorbis_analysis_wrote(&vd, samplesPerFrame);
      // Writing zero samples tells Vorbis that the input has ended. It has to precede the blockout
      // loop, which then drains the final blocks.
      if (f == frames - 1) vorbis_analysis_wrote(&vd, 0);
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        // No packet is taken here because the bitrate manager hands packets out below.
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) ogg_stream_packetin(&audioStream, &packet);
      }
      PageOut(out, audioStream);
    }
  }
  if (o.video) {
    Flush(out, videoStream);
    ogg_stream_clear(&videoStream);
    th_encode_free(encoder);
    th_comment_clear(&tc);
    th_info_clear(&ti);
  }
  if (o.audio) {
    Flush(out, audioStream);
    ogg_stream_clear(&audioStream);
    // Torn down in reverse order of setup: the block and the analysis state depend on vi, which
    // goes last.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  return out;
}

void AddSampleMovie(ObjectFileWriter& writer, int64_t textureId, int64_t soundId, bool bigEndian) {
  const std::vector<uint8_t> bytes = MakeTestMovie(TestMovieOptions{});
  VideoFileTextureRecord movie;
  movie.name.Assign("sample movie");
  // File index 0 means the same file, so soundId must be the id the sound is stored under below.
  movie.movieSound = {0, soundId};
  ResizeArrayElements(movie.movieData, bytes.size(), kMemoryTagDefault);
  std::memcpy(movie.movieData.data, bytes.data(), bytes.size());
  writer.AddStored(content_tools::Store(movie, "VideoFileTexture", kClassIdVideoFileTexture, textureId, bigEndian));
  // The array is released by hand once the record has been stored.
  movie.movieData.FreeStorage();
  SoundAsset sound(kMemoryTagDefault, 0);
  sound.SetName("sample movie sound");
  sound.preloadData = false;
  writer.AddStored(content_tools::Store(sound, "SoundAsset", kClassIdSoundAsset, soundId, bigEndian));
}

// Entry point for the movie player's tests: the movie this tool writes, decoded by the system's library as their reference.
std::vector<ReferenceFrame> DecodeReferenceFrames(const std::vector<uint8_t>& movie) {
  std::vector<ReferenceFrame> frames;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole movie goes into one buffer, so the page loop needs no refill.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(movie.size()));
  std::memcpy(buffer, movie.data(), movie.size());
  ogg_sync_wrote(&sync, static_cast<long>(movie.size()));
  ogg_stream_state stream;
  bool found = false;
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_dec_ctx* decoder = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  ogg_page page;
  ogg_packet packet;
  int headers = 0;
  while (ogg_sync_pageout(&sync, &page) > 0) {
    // An opening page is tried in a temporary stream, since its type is unknown until its first
    // packet is parsed. The first stream with a Theora header wins.
    if (ogg_page_bos(&page)) {
      ogg_stream_state test;
      ogg_stream_init(&test, ogg_page_serialno(&page));
      ogg_stream_pagein(&test, &page);
      if (!found && ogg_stream_packetout(&test, &packet) == 1 &&
          th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
        // The copy takes over the buffers test points to, so test is not cleared on this path.
        std::memcpy(&stream, &test, sizeof test);
        found = true;
        headers = 1;
      } else {
        ogg_stream_clear(&test);
      }
      continue;
    }
    if (!found || ogg_page_serialno(&page) != stream.serialno) continue;
    ogg_stream_pagein(&stream, &page);
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      // Theora has three header packets and the opening page supplied the first. The decoder can
      // be allocated only after the third, as it needs the complete setup.
      if (headers < 3) {
        if (th_decode_headerin(&info, &comment, &setup, &packet) >= 0) ++headers;
        if (headers == 3) decoder = th_decode_alloc(&info, setup);
        continue;
      }
      ogg_int64_t granule = 0;
      // Packets that fail to decode add no frame. A repeated frame returns a positive code, so the
      // previous picture is added again.
      if (decoder == nullptr || th_decode_packetin(decoder, &packet, &granule) < 0) continue;
      th_ycbcr_buffer planes;
      th_decode_ycbcr_out(decoder, planes);
      // th_granule_time gives the end of the frame's display time: the first frame at 25 per
      // second gets 0.04, not 0.
      ReferenceFrame frame{th_granule_time(decoder, granule), static_cast<int32_t>(info.pic_width),
                           static_cast<int32_t>(info.pic_height), {}, {}, {}};
      for (uint32_t r = 0; r < info.pic_height; ++r) {
        // Rows are copied one by one because the stride may exceed the picture width.
        const uint8_t* row = planes[0].data + (info.pic_y + r) * planes[0].stride + info.pic_x;
        frame.y.insert(frame.y.end(), row, row + info.pic_width);
      }
      // Chroma has half the resolution, rounded up so that an odd edge keeps its sample: a picture
      // height of 45 gives 23 rows.
      for (uint32_t r = 0; r < (info.pic_height + 1) / 2; ++r) {
        const size_t offset = (info.pic_y / 2 + r) * static_cast<size_t>(planes[1].stride) + info.pic_x / 2;
        frame.u.insert(frame.u.end(), planes[1].data + offset, planes[1].data + offset + (info.pic_width + 1) / 2);
        frame.v.insert(frame.v.end(), planes[2].data + offset, planes[2].data + offset + (info.pic_width + 1) / 2);
      }
      frames.push_back(std::move(frame));
    }
  }
  if (decoder != nullptr) th_decode_free(decoder);
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
  // stream is initialised only by the copy above, so it may be cleared only if a Theora stream was
  // found.
  if (found) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return frames;
}
