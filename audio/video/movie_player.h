// MoviePlayer: plays an Ogg movie held in memory (or in a download that is still arriving) with at
// most one Theora video stream and one Vorbis sound stream. Video frames are converted into the
// pixels of its texture; sound is decoded into 16-bit interleaved PCM handed in fixed fragments to
// a fed sound asset. One playback clock keeps them in step: it follows the decoded audio while the
// movie's voice plays, else the frame clock (never backwards, never more than kMovieClockStep per
// query). Late frames are dropped. Main thread only, from the owning texture's frame update.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "audio/system/sound_feed_state.h"

class DownloadBufferHandler;
class SoundAsset;
class VideoTextureBase;
class VoiceProxy;
class VoiceProxyRef;

// The clock's step limit (seconds per query) while it follows the frame clock.
constexpr double kMovieClockStep = 0.1;
constexpr int32_t kMovieAudioBufferBytes = 16384;
constexpr int32_t kMovieReadChunk = 4096;
// A download is opened once this many bytes have arrived.
constexpr uint32_t kMovieMinimumDownload = 16384;
constexpr float kMovieUnknownDuration = -1.0f;
// The comment key whose value is the movie's length in seconds.
constexpr char kMovieDurationKey[] = "DURATION";

// Where the player reads time: real time since start, the current frame time, and whether the
// frame clock runs at a fixed frame rate. Defaults read the frame clock; tests install their own.
struct MovieClockSource {
  double (*realTime)() = nullptr;
  double (*frameTime)() = nullptr;
  bool (*fixedRate)() = nullptr;
};
void SetMovieClockSource(const MovieClockSource* source);

// The value of the n-th comment "key=value" (case-sensitive key), or null.
const char* FindCommentValue(char** comments, const int* lengths, int count, const char* key, int n);

class MoviePlayer final : public VideoAudioSource {
 public:
  explicit MoviePlayer(VideoTextureBase* texture);
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  bool Open(const uint8_t* bytes, int32_t size);
  bool OpenFromSource(DownloadBufferHandler* source);
  void Close();
  void CloseAndDetachAudio();
  void AttachAudioAsset(SoundAsset* asset);

  bool HasVideo() const { return theoraActive; }
  bool IsDecoderActive() const { return theoraActive || vorbisActive; }
  bool IsAudioActive() const { return vorbisActive; }
  int32_t GetFrameWidth() const;
  int32_t GetFrameHeight() const;
  int32_t GetAudioRate() const override;
  int32_t GetAudioChannels() const override;
  int32_t GetBitrate() const;
  int32_t GetAudioFragmentSize() const { return audioFragmentSize; }

  double GetPlaybackTime(bool voicePlaying);
  bool Decode();
  bool Update();
  void Start();
  void Pause();
  void Stop();
  void Rewind();
  void SetLoop(bool value);
  // The voice the emitter plays the movie's sound on (a counted reference is kept).
  void SetVoice(VoiceProxyRef* holder) override;
  void ForgetAudioAsset(SoundAsset* asset) override;
  void ReleaseVoice();
  VoiceProxy* GetVoice() const;

  bool IsPlaying() const { return playing; }
  bool GetLoop() const { return loop; }
  float GetDuration() const { return duration; }
  void SetDuration(float value) { duration = value; }
  SoundAsset* GetAudioAsset() const { return audioAsset; }
  DownloadBufferHandler* GetDataSource() const { return dataSource; }
  // The presentation time of the last frame shown, and its planes (valid until the next decode).
  double GetShownFrameTime() const { return shownFrameTime; }
  const yuv_buffer& GetDecodedPlanes() const { return decodedPlanes; }

 private:
  int32_t ReadChunk();
  void SubmitPage();
  bool ReadHeaders();
  void ResetPlayState();
  void DetachAudioAsset();
  bool VoicePlaying() const;
  double Now() const;
  void ConvertAudio(float** pcm, int32_t frames);

  ogg_sync_state sync;
  ogg_page page;
  ogg_stream_state theoraStream;
  ogg_stream_state vorbisStream;
  theora_info theoraInfo;
  theora_comment theoraComment;
  theora_state theoraState;
  vorbis_info vorbisInfo;
  vorbis_comment vorbisComment;
  vorbis_dsp_state vorbisDsp;
  vorbis_block vorbisBlock;
  bool isOpen = false;
  bool vorbisActive = false;
  bool vorbisFound = false;
  bool theoraActive = false;
  bool theoraFound = false;
  bool clockStarted = false;
  bool videoFrameReady = false;
  double videoFrameTime = 0.0;
  uint8_t* audioBuffer = nullptr;
  int32_t audioFragmentSize = 0;
  int32_t audioFill = 0;
  bool audioFragmentReady = false;
  int64_t audioGranule = -1;
  double audioDecodeTime = 0.0;
  bool endOfData = false;
  const uint8_t* data = nullptr;
  int32_t dataSize = 0;
  int32_t readPosition = 0;
  double startTime = 0.0;
  double lastClockTime = 0.0;
  bool playing = false;
  bool loop = false;
  float duration = kMovieUnknownDuration;
  VideoTextureBase* texture;
  SoundAsset* audioAsset = nullptr;
  DownloadBufferHandler* dataSource = nullptr;
  VoiceProxyRef* voiceHolder = nullptr;
  double shownFrameTime = -1.0;
  yuv_buffer decodedPlanes{};
};
