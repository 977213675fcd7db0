// VideoFileTexture (class id 152, a VideoTextureBase): the movie asset. It stores an Ogg movie
// (Theora video, Vorbis sound) inside the asset, or reads it from a download that is still
// arriving, and plays it into its own pixels through its MoviePlayer; its sound goes to the sound
// asset it names, which an emitter plays. Main thread only.
#pragma once

#include <cstdint>

#include "audio/video/movie_player.h"
#include "audio/video/video_texture_base.h"
#include "foundation/containers/dynamic_array.h"

class SoundAsset;

constexpr ClassId kClassIdVideoFileTexture = 152;
// Bits per byte of the download estimate, and how much of the movie must be playable before the
// rest of the download arrives.
constexpr float kMovieBitsPerByte = 8.0f;
constexpr float kMovieReadyShare = 1.0f;

class VideoFileTexture : public VideoTextureBase {
 public:
  VideoFileTexture(MemoryTag memoryTag, int32_t creationMode);
  ~VideoFileTexture() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override { Activate(mode); }
  void CleanupBeforeDestroy() override;
  void UnloadFromDevice(bool force) override;
  void UploadToDevice() override;

  void Activate(int32_t mode);
  bool Open();
  void Play() override;
  void Pause() override;
  void Stop() override;
  bool IsPlaying() const override;
  void UpdateFrame() override;
  bool IsReadyToPlay();
  void SetDataSource(DownloadBufferHandler* handler);
  float GetDuration() const { return player.GetDuration(); }
  SoundAsset* GetMovieSound() const;
  void SetLoop(bool value) { player.SetLoop(value); }

  DynamicArray<uint8_t> movieData;
  MoviePlayer player;
  GlobalObjectId movieSound = 0;
  DownloadBufferHandler* downloadSource = nullptr;
};

// The audio module's operations 10 and 11: a video file texture reading a download, and a sound asset
// reading a stream (null when the stream is refused; the provider is then destroyed).
VideoFileTexture* CreateVideoTextureFromDownload(DownloadBufferHandler* handler);
SoundAsset* CreateSoundAssetFromStream(DownloadStreamProvider* provider, const char* address, bool stream,
                                       bool secondFlag, int32_t typeOverride);
void RegisterVideoFileTextureClass();
