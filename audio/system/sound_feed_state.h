// SoundFeedState: what a sound asset keeps when it is fed at run time rather than from its file: by
// managed PCM callbacks, by a download that is still arriving, or by the decoded audio of a movie.
// The one feed lock guards every feed buffer: the engine's read threads take from it while the main
// thread pushes.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/script_runtime_interface.h"

class DownloadStreamProvider;
class SoundAsset;
class VoiceProxyRef;

constexpr MemoryTag kMemoryTagFeedBytes = 27;
// A push that would make this many bytes wait is refused whole.
constexpr size_t kFeedBufferLimit = 65536;
// state: the engine sound must still be (re)made, or it is made.
constexpr int32_t kFeedNeedsResource = 3;
constexpr int32_t kFeedResourceMade = 0;
// Engine sample formats of fed PCM.
constexpr int32_t kFeedPcm16 = 2;
constexpr int32_t kFeedPcmFloat = 5;

// The decoded audio track a movie offers to the sound that plays it.
class VideoAudioSource {
 public:
  virtual int32_t GetAudioRate() const = 0;
  virtual int32_t GetAudioChannels() const = 0;
  // The voice an emitter plays the fed sound on, so that the picture follows it.
  virtual void SetVoice(VoiceProxyRef* holder) = 0;
  // The asset it feeds is going away: the source must not touch it again.
  virtual void ForgetAudioAsset(SoundAsset* asset) = 0;

 protected:
  ~VideoAudioSource() = default;
};

struct SoundFeedState {
  int32_t typeHint = 0;
  int32_t pcmFormat = 0;
  DynamicArray<uint8_t> buffer{nullptr, kMemoryTagFeedBytes, 0, 0};
  bool userCallbacks = false;
  int32_t lengthFrames = 0;
  bool stream = true;
  DownloadStreamProvider* provider = nullptr;
  bool external = false;
  VideoAudioSource* video = nullptr;
  int32_t state = kFeedNeedsResource;
  void* domain = nullptr;
  ManagedMethodRef readMethod;
  ManagedMethodRef positionMethod;
  bool providerStream = false;
  uint8_t providerFlag = 0;
};

Mutex& GetFeedLock();
