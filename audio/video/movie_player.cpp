/*
 * Plays an Ogg movie with Theora video and Vorbis audio from memory or from a download that is
 * still growing. Open reads the headers and starts a decoder for each stream found; Update then
 * calls Decode, which holds at most one audio fragment and one video frame, giving the first to
 * the sound asset's feed and converting the second into the texture when its time comes. The
 * playback time follows the audio while the voice plays and a clock otherwise. The movie bytes are
 * borrowed, so a download's buffer is read only under its lock. Looping and stopping reopen the
 * same data from the start.
 */
#include "audio/video/movie_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame_clock.h"
#include "audio/system/sound_asset.h"
#include "audio/system/voice_proxy.h"
#include "audio/video/video_texture_base.h"
#include "audio/video/yuv_conversion.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/download_sources.h"

namespace {

// Bytes handed to the sound ahead of the listener (one fragment of 16-bit samples): the clock takes
// their length away while it follows the audio.
constexpr double kBufferedAheadBytes = kMovieAudioBufferBytes;
constexpr double kBytesPerSample = 2.0;
// Float samples to 16-bit: scale, then round half away from zero below and towards it above.
constexpr float kPcmScale = 32767.0f;
constexpr float kPcmHalf = 0.5f;
constexpr float kPcmNegativeStep = 1.0f;
// Stands in for the video's share in GetBitrate when the stream header gives a target of 0.
constexpr int32_t kTheoraDefaultBitrate = 500000;

double FrameClockRealTime() {
  FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->GetRealTimeSinceStart() : 0.0;
}
double FrameClockFrameTime() {
  FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.time : 0.0;
}
bool FrameClockFixedRate() {
  FrameClock* clock = GetFrameClock();
  return clock != nullptr && clock->GetCaptureFrameRate() > 0;
}

// All time in the player comes through these three functions, so replacing them changes the clock
// of every player at once.
MovieClockSource gClock{&FrameClockRealTime, &FrameClockFrameTime, &FrameClockFixedRate};

// Holds a download's lock for one scope; a null source, as with a movie played from plain memory,
// locks nothing. Copying is deleted because a copy would unlock a second time.
class SourceLock {
 public:
  explicit SourceLock(DownloadBufferHandler* source) : source_(source) {
    if (source_ != nullptr) source_->Lock();
  }
  ~SourceLock() {
    if (source_ != nullptr) source_->Unlock();
  }
  SourceLock(const SourceLock&) = delete;
  SourceLock& operator=(const SourceLock&) = delete;

 private:
  DownloadBufferHandler* source_;
};

int16_t ToPcm16(float value) {
  float w = value * kPcmScale + kPcmHalf;
  // The cast drops the fraction, so negative values first move down by one: -0.5 scales to
  // -16383.5, becomes -16383 with the half added and ends as -16384. Clamping the 32-bit value
  // keeps loud samples from wrapping: 1.5 gives 49151 and is stored as 32767.
  int32_t sample = w >= 0.0f ? static_cast<int32_t>(w) : static_cast<int32_t>(w - kPcmNegativeStep);
  return static_cast<int16_t>(std::clamp(sample, -32768, 32767));
}

float ParseDuration(const char* text, float fallback) {
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  // strtof leaves end at text when it read no number. Text behind a number is ignored, so "12.5s"
  // gives 12.5; infinities and NaN give the fallback.
  return end != text && std::isfinite(value) ? value : fallback;
}

}  // namespace

// Tests replace the clocks here; `game` uses the engine's real-time and frame clocks.
void SetMovieClockSource(const MovieClockSource* source) {
  gClock = source != nullptr ? *source : MovieClockSource{&FrameClockRealTime, &FrameClockFrameTime,
                                                          &FrameClockFixedRate};
}

// Looks for entries of the form key=value, matching case exactly, and returns the value of match
// number n, counted from 0. The result points into the comment itself, so it is valid only until
// the comments are cleared, which Close does.
const char* FindCommentValue(char** comments, const int* lengths, int count, const char* key, int n) {
  if (comments == nullptr || key == nullptr) return nullptr;
  const size_t keyLength = std::strlen(key);
  for (int i = 0; i < count; ++i) {
    const char* comment = comments[i];
    const size_t length = lengths != nullptr ? static_cast<size_t>(lengths[i]) : std::strlen(comment);
    if (comment == nullptr || length <= keyLength || std::strncmp(comment, key, keyLength) != 0 ||
        comment[keyLength] != '=') {
      continue;
    }
    // n goes down only on a match: with n = 1 the first match is passed over and the second
    // returned.
    if (n-- == 0) return comment + keyLength + 1;
  }
  return nullptr;
}

MoviePlayer::MoviePlayer(VideoTextureBase* owner) : texture(owner) {
  audioBuffer = static_cast<uint8_t*>(
      AllocateTagged(kMovieAudioBufferBytes, 16, kMemoryTagFeedBytes, 0, __FILE__, __LINE__));
  // The player stays usable for the picture: Open leaves the audio decoder off when there is no
  // buffer.
  if (audioBuffer == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory for a movie's audio buffer");
  ogg_sync_init(&sync);
  std::memset(&page, 0, sizeof page);
}

MoviePlayer::~MoviePlayer() {
  Close();
  DetachAudioAsset();
  if (audioBuffer != nullptr) FreeTagged(audioBuffer, kMemoryTagFeedBytes);
  ogg_sync_clear(&sync);
  if (dataSource != nullptr) dataSource->Release();
  ReleaseVoice();
}

// Detaches only when the feed still names this player, so an asset that has since been attached to
// another movie keeps its new source. audioAsset itself is left as it is.
void MoviePlayer::DetachAudioAsset() {
  // Asked of the feed itself: the asset's own query answers nothing while audio is off.
  if (audioAsset != nullptr && audioAsset->feed != nullptr && audioAsset->feed->video == this) {
    audioAsset->AttachVideo(nullptr);
  }
}

// The flags record which structures were set up, so a movie that failed half-way is cleared
// exactly as far as it got. Decoder states go before the info structures they refer to. data,
// dataSize and the source stay, which lets Rewind open the same movie again.
void MoviePlayer::Close() {
  if (!isOpen) return;
  if (vorbisActive) {
    vorbis_block_clear(&vorbisBlock);
    vorbis_dsp_clear(&vorbisDsp);
  }
  if (vorbisFound) ogg_stream_clear(&vorbisStream);
  if (theoraActive) theora_clear(&theoraState);
  if (theoraFound) ogg_stream_clear(&theoraStream);
  vorbis_comment_clear(&vorbisComment);
  vorbis_info_clear(&vorbisInfo);
  theora_comment_clear(&theoraComment);
  theora_info_clear(&theoraInfo);
  isOpen = vorbisActive = vorbisFound = theoraActive = theoraFound = false;
}

void MoviePlayer::CloseAndDetachAudio() {
  Close();
  DetachAudioAsset();
  audioAsset = nullptr;
}

void MoviePlayer::AttachAudioAsset(SoundAsset* asset) {
  audioAsset = asset;
  if (asset != nullptr) asset->AttachVideo(this);
}

// The picture: this decoder interface calls it the display frame (width and height are the coded size).
int32_t MoviePlayer::GetFrameWidth() const { return theoraActive ? static_cast<int32_t>(theoraInfo.frame_width) : 0; }
int32_t MoviePlayer::GetFrameHeight() const {
  return theoraActive ? static_cast<int32_t>(theoraInfo.frame_height) : 0;
}
int32_t MoviePlayer::GetAudioRate() const { return vorbisActive ? static_cast<int32_t>(vorbisInfo.rate) : 0; }
int32_t MoviePlayer::GetAudioChannels() const { return vorbisActive ? vorbisInfo.channels : 0; }

// Adds both streams: a video target of 0 with a nominal audio rate of 128000 gives 628000. The
// upper audio limit counts only when no nominal rate is given.
int32_t MoviePlayer::GetBitrate() const {
  int32_t rate = 0;
  if (theoraActive) rate = theoraInfo.target_bitrate != 0 ? theoraInfo.target_bitrate : kTheoraDefaultBitrate;
  if (vorbisActive) {
    if (vorbisInfo.bitrate_nominal > 0) {
      rate += static_cast<int32_t>(vorbisInfo.bitrate_nominal);
    } else if (vorbisInfo.bitrate_upper > 0) {
      rate += static_cast<int32_t>(vorbisInfo.bitrate_upper);
    }
  }
  return rate;
}

// Moves the next piece of the movie into the Ogg page reader and returns its length, shorter at
// the end of the data. 0 means nothing is left for now; during a download a later Update may raise
// dataSize and reading goes on from readPosition.
int32_t MoviePlayer::ReadChunk() {
  if (data == nullptr || readPosition >= dataSize) return 0;
  const int32_t count = std::min(kMovieReadChunk, dataSize - readPosition);
  char* buffer = ogg_sync_buffer(&sync, count);
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, data + readPosition, static_cast<size_t>(count));
  ogg_sync_wrote(&sync, count);
  readPosition += count;
  return count;
}

// Both streams are offered each page; libogg refuses a page whose serial number is not the
// stream's own, so no sorting is needed here.
void MoviePlayer::SubmitPage() {
  if (theoraFound) ogg_stream_pagein(&theoraStream, &page);
  if (vorbisFound) ogg_stream_pagein(&vorbisStream, &page);
}

// Works in two stages: the opening pages show which streams exist, then each stream found must
// deliver its three header packets. Pages not needed for that stay queued for Decode. False also
// covers data that ends too early, as a short download does.
bool MoviePlayer::ReadHeaders() {
  ogg_packet packet;
  int32_t theoraHeaders = 0;
  int32_t vorbisHeaders = 0;
  // Beginning-of-stream pages name the streams.
  bool beginning = true;
  while (beginning) {
    if (ReadChunk() == 0) return false;
    while (ogg_sync_pageout(&sync, &page) > 0) {
      // The first ordinary page ends the search for streams. It already belongs to one of them, so
      // it is submitted rather than dropped.
      if (!ogg_page_bos(&page)) {
        SubmitPage();
        beginning = false;
        break;
      }
      // Each opening page gets a trial stream, because its format is known only after a decoder
      // has accepted its first packet.
      ogg_stream_state test;
      ogg_stream_init(&test, ogg_page_serialno(&page));
      ogg_stream_pagein(&test, &page);
      if (ogg_stream_packetout(&test, &packet) != 1) {
        ogg_stream_clear(&test);
        continue;
      }
      if (!theoraFound && theora_decode_header(&theoraInfo, &theoraComment, &packet) >= 0) {
        // The copy takes over the buffers that test points to, so test must not be cleared on this
        // path; on the others it must be, or the buffers leak.
        std::memcpy(&theoraStream, &test, sizeof test);
        theoraFound = true;
        theoraHeaders = 1;
      } else if (!vorbisFound && vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) >= 0) {
        std::memcpy(&vorbisStream, &test, sizeof test);
        vorbisFound = true;
        vorbisHeaders = 1;
      } else {
        ogg_stream_clear(&test);
      }
    }
  }
  // The remaining header packets of each found stream.
  while ((theoraFound && theoraHeaders < 3) || (vorbisFound && vorbisHeaders < 3)) {
    while (theoraFound && theoraHeaders < 3) {
      const int answer = ogg_stream_packetout(&theoraStream, &packet);
      // 0 means the packet needs another page, which is fetched below; a negative answer means a
      // gap in the data and counts as damage.
      if (answer == 0) break;
      if (answer < 0 || theora_decode_header(&theoraInfo, &theoraComment, &packet) < 0) {
        ReportFormatted(kReportLog, __FILE__, __LINE__, 0, "The movie's video headers are damaged");
        return false;
      }
      ++theoraHeaders;
    }
    while (vorbisFound && vorbisHeaders < 3) {
      const int answer = ogg_stream_packetout(&vorbisStream, &packet);
      if (answer == 0) break;
      if (answer < 0 || vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) < 0) {
        ReportFormatted(kReportLog, __FILE__, __LINE__, 0, "The movie's audio headers are damaged");
        return false;
      }
      ++vorbisHeaders;
    }
    if ((!theoraFound || theoraHeaders >= 3) && (!vorbisFound || vorbisHeaders >= 3)) break;
    // Pages already buffered are used up before more bytes are read.
    if (ogg_sync_pageout(&sync, &page) > 0) {
      SubmitPage();
    } else if (ReadChunk() == 0) {
      std::fputs("The movie data ends inside its headers\n", stderr);
      return false;
    }
  }
  return true;
}

// Here -1 means that nothing exists yet: no audio position and no frame shown. startTime is left
// alone because Decode sets it when the clock starts.
void MoviePlayer::ResetPlayState() {
  clockStarted = videoFrameReady = audioFragmentReady = endOfData = false;
  audioFill = 0;
  audioGranule = -1;
  videoFrameTime = audioDecodeTime = lastClockTime = 0.0;
  shownFrameTime = -1.0;
}

bool MoviePlayer::Open(const uint8_t* bytes, int32_t size) {
  Close();
  ogg_sync_reset(&sync);
  if (bytes == nullptr) {
    ENGINE_ERROR("A movie was opened without data");
    return false;
  }
  theora_info_init(&theoraInfo);
  theora_comment_init(&theoraComment);
  vorbis_info_init(&vorbisInfo);
  vorbis_comment_init(&vorbisComment);
  data = bytes;
  dataSize = size < 0 ? 0 : size;
  readPosition = 0;
  // Set only after the four init calls, because Close clears those structures whenever isOpen is
  // true.
  isOpen = true;
  if (!ReadHeaders()) {
    Close();
    return false;
  }
  if (theoraFound) {
    if (theora_decode_init(&theoraState, &theoraInfo) != 0) {
      ReportFormatted(kReportLog, __FILE__, __LINE__, 0, "The movie's video decoder could not start");
      Close();
      return false;
    }
    // A movie without the key leaves duration as it was. The audio comments are read afterwards,
    // so their value wins when both streams carry one.
    duration = ParseDuration(FindCommentValue(theoraComment.user_comments, theoraComment.comment_lengths,
                                              theoraComment.comments, kMovieDurationKey, 0),
                             duration);
    theoraActive = true;
  } else {
    // Cleared and set up afresh, so that the later Close finds structures it can clear.
    theora_info_clear(&theoraInfo);
    theora_comment_clear(&theoraComment);
    theora_info_init(&theoraInfo);
    theora_comment_init(&theoraComment);
  }
  if (vorbisFound && vorbisInfo.channels > 0 && audioBuffer != nullptr) {
    vorbis_synthesis_init(&vorbisDsp, &vorbisInfo);
    vorbis_block_init(&vorbisDsp, &vorbisBlock);
    duration = ParseDuration(FindCommentValue(vorbisComment.user_comments, vorbisComment.comment_lengths,
                                              vorbisComment.comments, kMovieDurationKey, 0),
                             duration);
    vorbisActive = true;
    const int32_t frameBytes = 2 * vorbisInfo.channels;
    // Rounded down to whole sample frames: with 6 channels a frame has 12 bytes, and a buffer of
    // 1000 bytes would give 996. Decode relies on this, since it waits for audioFill to equal this
    // size exactly.
    audioFragmentSize = frameBytes * (kMovieAudioBufferBytes / frameBytes);
  } else {
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
    vorbis_info_init(&vorbisInfo);
    vorbis_comment_init(&vorbisComment);
    audioFragmentSize = 0;
  }
  ResetPlayState();
  if (audioAsset == nullptr || !vorbisActive || GetAudioChannels() == 0) return true;
  if (audioAsset->IsReadyToPlay()) return true;
  // Makes the asset take its sound from this player; whether it is then ready decides the result
  // of Open.
  audioAsset->AttachStream(nullptr, nullptr, this, false, 0, 0);
  return audioAsset->IsReadyToPlay();
}

bool MoviePlayer::OpenFromSource(DownloadBufferHandler* source) {
  if (source != dataSource) {
    // The new source is referenced before the old one is released. Passing the current source
    // again changes no count, so this can be called repeatedly while a download grows.
    if (source != nullptr) source->AddReference();
    if (dataSource != nullptr) dataSource->Release();
    dataSource = source;
  }
  if (source == nullptr) return false;
  // Held until Open returns, since Open reads the headers straight from the download's buffer.
  SourceLock hold(source);
  if (source->GetReceivedSize() < kMovieMinimumDownload) return false;
  return Open(source->GetData(), static_cast<int32_t>(source->GetReceivedSize()));
}

double MoviePlayer::Now() const { return gClock.realTime != nullptr ? gClock.realTime() : 0.0; }

// Not a plain read: each call that gets past the early return moves lastClockTime, against which
// the next call limits its step.
double MoviePlayer::GetPlaybackTime(bool voicePlaying) {
  double t = 0.0;
  if (vorbisActive && voicePlaying) {
    if (!clockStarted) return 0.0;
    const double rate = vorbisInfo.rate > 0 ? static_cast<double>(vorbisInfo.rate) : 1.0;
    const double channels = vorbisInfo.channels > 0 ? vorbisInfo.channels : 1;
    // The end of the decoded audio, plus the time since it was decoded, less the length of the
    // buffer still ahead of the listener. At 44100 Hz stereo, position 88200 is 2.0 s; 0.1 s
    // later, with a buffer of 17640 bytes (0.1 s), the result is 2.0 s. Before any audio the
    // position counts as 0.
    t = (Now() - startTime - audioDecodeTime) + std::max(0.0, static_cast<double>(audioGranule) / rate) -
        kBufferedAheadBytes / (channels * rate * kBytesPerSample);
  } else {
    const bool fixed = gClock.fixedRate != nullptr && gClock.fixedRate();
    const double now = fixed && gClock.frameTime != nullptr ? gClock.frameTime() : Now();
    t = now - startTime;
    // Without audio the clock may neither run backwards nor jump. If it last gave 5.0 and now says
    // 9.0, startTime is moved so that this call gives 5.0 plus one step; after a stall the movie
    // goes on from where it was instead of skipping ahead.
    if (t > lastClockTime + kMovieClockStep || t < lastClockTime) {
      startTime += t - lastClockTime - kMovieClockStep;
      t = lastClockTime + kMovieClockStep;
    }
  }
  lastClockTime = t;
  return t;
}

VoiceProxy* MoviePlayer::GetVoice() const { return voiceHolder != nullptr ? voiceHolder->proxy : nullptr; }

bool MoviePlayer::VoicePlaying() const {
  VoiceProxy* voice = audioAsset != nullptr ? GetVoice() : nullptr;
  if (voice == nullptr) return false;
  bool isPlaying = false;
  voice->IsPlaying(&isPlaying);
  return isPlaying;
}

// Turns one float array per channel into interleaved 16-bit samples behind those already in the
// fragment. The caller limits frames to the room left.
void MoviePlayer::ConvertAudio(float** pcm, int32_t frames) {
  const int32_t channels = vorbisInfo.channels;
  auto* out = reinterpret_cast<int16_t*>(audioBuffer + audioFill);
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t c = 0; c < channels; ++c) *out++ = ToPcm16(pcm[c][f]);
  }
}

// Runs until a frame was shown, both streams have all they can hold, or the data is used up. True
// means that a frame's time came in this call.
bool MoviePlayer::Decode() {
  if (data == nullptr || !IsDecoderActive()) return false;
  // Asked once, so all steps of this call agree on which clock applies and whether audio is
  // wanted.
  const bool voicePlaying = VoicePlaying();
  bool shown = false;
  ogg_packet packet;
  for (;;) {
    // Whether this pass took anything; a pass that took nothing from used-up data ends the call, so a
    // stream starved of pages never spins while the other waits for its time.
    bool progressed = false;
    // 1. Audio into the fragment under construction.
    while (vorbisActive && voicePlaying && !audioFragmentReady) {
      float** pcm = nullptr;
      const int available = vorbis_synthesis_pcmout(&vorbisDsp, &pcm);
      if (available > 0) {
        const int32_t channels = vorbisInfo.channels;
        // Room in sample frames, from bytes divided by 2 per sample and by the channels; samples
        // that do not fit stay in the decoder for the next fragment.
        const int32_t room = ((audioFragmentSize - audioFill) / 2) / channels;
        const int32_t used = std::min(available, room);
        ConvertAudio(pcm, used);
        vorbis_synthesis_read(&vorbisDsp, used);
        progressed = progressed || used > 0;
        audioFill += used * channels * 2;
        if (audioFill == audioFragmentSize) audioFragmentReady = true;
        // The decoder's position lies behind all samples it has produced, so the ones not taken
        // are subtracted: position 5000 with 1024 available and 300 used gives 4276. Without a
        // known position the used samples are counted up.
        audioGranule = vorbisDsp.granulepos >= 0 ? vorbisDsp.granulepos - available + used : audioGranule + used;
        audioDecodeTime = Now() - startTime;
        continue;
      }
      if (ogg_stream_packetout(&vorbisStream, &packet) <= 0) break;
      progressed = true;
      if (vorbis_synthesis(&vorbisBlock, &packet) == 0) vorbis_synthesis_blockin(&vorbisDsp, &vorbisBlock);
    }
    // 2. Video: the next frame that is not late yet.
    while (theoraActive && !videoFrameReady) {
      if (ogg_stream_packetout(&theoraStream, &packet) <= 0) break;
      progressed = true;
      const bool decoded = theora_decode_packetin(&theoraState, &packet) == 0;
      videoFrameTime = theora_granule_time(&theoraState, theoraState.granulepos);
      // A late frame is decoded all the same, because later frames build on it, but it is not kept
      // for showing.
      if (decoded && videoFrameTime >= GetPlaybackTime(voicePlaying)) videoFrameReady = true;
    }
    // 3. The data is used up with nothing left to show.
    const bool audioWaits = audioFragmentReady && voicePlaying;
    if (!videoFrameReady && !audioWaits && readPosition >= dataSize) {
      endOfData = true;
      return false;
    }
    // 4. More pages when a stream needs them.
    const bool videoNeeds = theoraActive && !videoFrameReady;
    const bool audioNeeds = vorbisActive && voicePlaying && !audioFragmentReady;
    if (videoNeeds || audioNeeds) {
      // ReadChunk stands first so that it runs even when progressed is already true.
      progressed = ReadChunk() > 0 || progressed;
      while (ogg_sync_pageout(&sync, &page) > 0) {
        SubmitPage();
        endOfData = false;
      }
    }
    // 5. Hand-off while the clock runs.
    if (clockStarted) {
      // When the feed takes nothing, the fragment stays ready and is offered again on a later
      // pass; until then no more audio is decoded.
      if (audioFragmentReady && audioAsset != nullptr && audioAsset->PushFeedBytes(audioBuffer, audioFill)) {
        audioFill = 0;
        audioFragmentReady = false;
      }
      if (videoFrameReady && GetPlaybackTime(voicePlaying) >= videoFrameTime) {
        if (texture != nullptr && texture->pixels != nullptr && theora_decode_YUVout(&theoraState, &decodedPlanes) == 0) {
          YuvFrame frame;
          frame.y = decodedPlanes.y;
          frame.u = decodedPlanes.u;
          frame.v = decodedPlanes.v;
          frame.width = GetFrameWidth();
          frame.height = GetFrameHeight();
          frame.yStride = decodedPlanes.y_stride;
          frame.chromaStride = decodedPlanes.uv_stride;
          frame.offsetX = static_cast<int32_t>(theoraInfo.offset_x);
          frame.offsetY = static_cast<int32_t>(theoraInfo.offset_y);
          ConvertYuvToRgb(reinterpret_cast<uint8_t*>(texture->pixels), texture->width, texture->height,
                          texture->GetRowBytes(), frame);
          shownFrameTime = videoFrameTime;
        }
        // Set even without a texture to draw into, so the frame is used up and the movie keeps its
        // pace; Update reports a new picture only when there are pixels.
        shown = true;
        videoFrameReady = false;
      }
    }
    // 6. The clock starts once both streams have something (or the data is used up).
    if (!clockStarted) {
      // A stream that is absent, or audio whose voice is not playing, counts as ready, so it
      // cannot hold up the start.
      const bool videoHas = !theoraActive || videoFrameReady;
      const bool audioHas = !vorbisActive || !voicePlaying || audioFragmentReady;
      if ((videoHas && audioHas) || readPosition >= dataSize) {
        clockStarted = true;
        startTime = Now();
      }
    }
    // 7.
    if (shown) return true;
    const bool audioNeedsNow = vorbisActive && voicePlaying && !audioFragmentReady;
    const bool videoLacks = theoraActive && !videoFrameReady;
    // Everything is full and waits for its time: a frame due at 2.00 s when the clock says 1.98 s
    // stays ready for a later Update.
    if (clockStarted && !audioNeedsNow && !videoLacks) return false;
    if (!progressed && readPosition >= dataSize) return false;
  }
}

// Advances the movie by one call and returns true when the texture's pixels hold a new picture.
bool MoviePlayer::Update() {
  if (!IsDecoderActive() || !playing) return false;
  bool end = false;
  bool result = false;
  {
    SourceLock hold(dataSource);
    if (dataSource != nullptr) {
      // Fetched on each call under the lock, because a growing download can change both its buffer
      // and its size.
      data = dataSource->GetData();
      dataSize = static_cast<int32_t>(dataSource->GetReceivedSize());
    }
    result = Decode() && texture != nullptr && texture->pixels != nullptr;
    // Running out of bytes ends the movie only once the download is complete; before that the
    // player waits for more.
    end = endOfData && (dataSource == nullptr || dataSource->IsComplete());
  }
  // Handled after the lock has been given back, as Rewind takes it itself.
  if (end) {
    if (loop) {
      Rewind();
    } else {
      playing = false;
      if (VoiceProxy* voice = GetVoice()) voice->Stop();
      ReleaseVoice();
      if (audioAsset != nullptr) audioAsset->ClearFeedBuffer();
    }
  }
  return result;
}

void MoviePlayer::Start() {
  playing = true;
  if (VoiceProxy* voice = audioAsset != nullptr ? GetVoice() : nullptr) voice->SetPaused(false);
}

// Keeps the voice, the decoders and the position, so Start goes on from here.
void MoviePlayer::Pause() {
  playing = false;
  if (VoiceProxy* voice = audioAsset != nullptr ? GetVoice() : nullptr) voice->SetPaused(true);
}

// Unlike Pause, this gives the voice up and returns to the beginning; sound needs a new SetVoice
// afterwards.
void MoviePlayer::Stop() {
  playing = false;
  if (VoiceProxy* voice = GetVoice()) voice->Stop();
  ReleaseVoice();
  if (audioAsset != nullptr) audioAsset->ClearFeedBuffer();
  Rewind();
}

// Goes back by opening the data again, which reads the headers anew and resets the decoders.
// playing is not touched, so a looping movie runs on.
void MoviePlayer::Rewind() {
  Close();
  ogg_sync_reset(&sync);
  if (dataSource != nullptr) {
    SourceLock hold(dataSource);
    Open(dataSource->GetData(), static_cast<int32_t>(dataSource->GetReceivedSize()));
  } else {
    Open(data, dataSize);
  }
  startTime = gClock.frameTime != nullptr ? gClock.frameTime() : 0.0;
}

void MoviePlayer::SetLoop(bool value) {
  loop = value;
  if (VoiceProxy* voice = GetVoice()) voice->SetLoop(loop);
}

void MoviePlayer::SetVoice(VoiceProxyRef* holder) {
  // Referenced before the old holder is released, so setting the same holder again cannot drop its
  // last reference. Null just leaves the player without a voice.
  if (holder != nullptr) holder->AddReference();
  ReleaseVoice();
  voiceHolder = holder;
  if (VoiceProxy* voice = GetVoice()) voice->SetLoop(loop);
}

// Drops the pointer without calling the asset, unlike DetachAudioAsset; an asset other than the
// current one changes nothing.
void MoviePlayer::ForgetAudioAsset(SoundAsset* asset) {
  if (asset != audioAsset) return;
  audioAsset = nullptr;
  ReleaseVoice();
}

void MoviePlayer::ReleaseVoice() {
  if (voiceHolder == nullptr) return;
  VoiceProxyRef* holder = voiceHolder;
  // Cleared before the release, so a call back into the player during it finds no voice and cannot
  // release it twice.
  voiceHolder = nullptr;
  holder->ReleaseOwn();
}
