#include "audio/video/video_file_texture.h"

#include <cmath>
#include <new>

#include "audio/system/sound_asset.h"
#include "audio/system/sound_feed_state.h"
#include "audio/video/video_texture_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/download_sources.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo VideoFileTexture::typeInfo;

namespace {

constexpr char kTypeName[] = "VideoFileTexture";
constexpr MemoryTag kMemoryTagRunTimeAssets = 50;
constexpr int32_t kActivatedAtRunTime = 4;
constexpr int32_t kMovieWrapMode = 1;
// Remapping the sound reference follows it.
constexpr FieldMetaFlags kMovieSoundMeta = 16;

SoundAsset* NewRunTimeSoundAsset() {
  Object* object = CreateObjectOfType(&SoundAsset::typeInfo, 0, kMemoryTagRunTimeAssets, kCreateRegisterLocked);
  SoundAsset* asset = AsSoundAsset(object);
  if (asset == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the sound asset of a download");
    return nullptr;
  }
  asset->ResetToDefaults();
  return asset;
}

}  // namespace

VideoFileTexture::VideoFileTexture(MemoryTag memoryTag, int32_t creationMode)
    : VideoTextureBase(memoryTag, creationMode), player(this) {
  movieData.tag = memoryTag;
  settings.wrapMode = kMovieWrapMode;
}

VideoFileTexture::~VideoFileTexture() {
  if (downloadSource != nullptr) downloadSource->Release();
  downloadSource = nullptr;
  movieData.FreeStorage();
}

template <class Archive>
void VideoFileTexture::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  bool loop = player.GetLoop();
  archive.Transfer(loop, "loop", kFieldBool);
  archive.Align();
  TransferFieldNode(
      archive, "movieSound", "Ref<SoundAsset>",
      [&] { archive.TransferReference(movieSound, "movieSound", kMovieSoundMeta, "Ref<SoundAsset>"); },
      kMovieSoundMeta, true);
  TransferArrayField(movieData, "movieData", archive, kFieldCarried);
  archive.Transfer(colorSpace, "colorSpace", kFieldCarried);
  player.SetLoop(loop);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(VideoFileTexture, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(VideoFileTexture);

void VideoFileTexture::CleanupBeforeDestroy() {
  player.CloseAndDetachAudio();
  VideoTextureBase::CleanupBeforeDestroy();
}

SoundAsset* VideoFileTexture::GetMovieSound() const {
  return movieSound != 0 ? AsSoundAsset(ResolveObjectReference(&movieSound)) : nullptr;
}

void VideoFileTexture::Activate(int32_t mode) {
  VideoTextureRegistry::Add(this, mode);
  if (SoundAsset* asset = GetMovieSound()) player.AttachAudioAsset(asset);
  Open();
}

bool VideoFileTexture::Open() {
  const bool opened = downloadSource != nullptr
                          ? player.OpenFromSource(downloadSource)
                          : player.Open(movieData.data != nullptr ? movieData.data : nullptr,
                                        static_cast<int32_t>(movieData.size));
  if (player.IsDecoderActive() && player.HasVideo()) AllocatePixels(player.GetFrameWidth(), player.GetFrameHeight());
  if (player.IsDecoderActive()) {
    LogFormatted("video: the movie %s opened: %d x %d picture, %d Hz %d-channel sound\n", GetName(),
                 player.GetFrameWidth(), player.GetFrameHeight(), player.GetAudioRate(), player.GetAudioChannels());
  }
  return opened;
}

void VideoFileTexture::Play() {
  if (!player.IsAudioActive()) {
    if (!player.HasVideo()) Open();
    if (!player.IsDecoderActive()) return;
  }
  player.Start();
  MarkPlaying();
}

void VideoFileTexture::Pause() {
  if (!player.IsDecoderActive()) return;
  player.Pause();
  MarkStopped();
}

void VideoFileTexture::Stop() {
  if (!player.IsDecoderActive()) return;
  player.Stop();
  MarkStopped();
}

bool VideoFileTexture::IsPlaying() const { return player.IsDecoderActive() && player.IsPlaying(); }

void VideoFileTexture::UpdateFrame() {
  if (player.IsDecoderActive() && player.Update()) UploadFrame();
}

void VideoFileTexture::UnloadFromDevice(bool) {
  if (!player.IsDecoderActive()) return;
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteTexture(textureId);
}

void VideoFileTexture::UploadToDevice() {
  if (!player.IsDecoderActive()) return;
  if (pixels != nullptr && width == player.GetFrameWidth() && height == player.GetFrameHeight()) {
    VideoTextureBase::UploadToDevice();
  } else {
    FreePixels();
    AllocatePixels(player.GetFrameWidth(), player.GetFrameHeight());
  }
  UploadFrame();
}

bool VideoFileTexture::IsReadyToPlay() {
  if (!player.IsAudioActive()) {
    if (!player.HasVideo()) Open();
    if (!player.IsDecoderActive()) return false;
  }
  if (downloadSource == nullptr) return true;
  if (downloadSource->IsComplete()) return true;
  if (!(player.GetDuration() > 0.0f)) {
    // The length is estimated from how fast the download arrives; without a progress or a bit rate
    // there is nothing to estimate from, and the movie waits for the whole download.
    downloadSource->Lock();
    const float progress = downloadSource->GetProgress();
    const uint32_t received = downloadSource->GetReceivedSize();
    downloadSource->Unlock();
    const int32_t bitrate = player.GetBitrate();
    if (!(progress > 0.0f) || bitrate <= 0) return false;
    const double total = std::trunc(static_cast<double>(received) / progress);
    player.SetDuration(static_cast<float>(total / (static_cast<double>(bitrate) / kMovieBitsPerByte)));
  }
  return player.GetDuration() * kMovieReadyShare > downloadSource->GetEstimatedRemainingSeconds();
}

void VideoFileTexture::SetDataSource(DownloadBufferHandler* handler) {
  if (handler != nullptr) handler->AddReference();
  if (downloadSource != nullptr) downloadSource->Release();
  downloadSource = handler;
  if (handler != nullptr) {
    SoundAsset* asset = NewRunTimeSoundAsset();
    movieSound = asset != nullptr ? asset->GetObjectId() : 0;
  } else {
    movieSound = 0;
  }
  if (SoundAsset* asset = GetMovieSound()) player.AttachAudioAsset(asset);
}

VideoFileTexture* CreateVideoTextureFromDownload(DownloadBufferHandler* handler) {
  Object* object = CreateObjectOfType(&VideoFileTexture::typeInfo, 0, kMemoryTagRunTimeAssets, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a video file texture of a download");
    return nullptr;
  }
  auto* texture = static_cast<VideoFileTexture*>(object);
  texture->ResetToDefaults();
  texture->CompleteSetup(kActivatedAtRunTime);
  texture->SetDataSource(handler);
  return texture;
}

SoundAsset* CreateSoundAssetFromStream(DownloadStreamProvider* provider, const char* address, bool stream,
                                       bool secondFlag, int32_t typeOverride) {
  SoundAsset* asset = NewRunTimeSoundAsset();
  if (asset == nullptr || asset->EnsureFeedState() == nullptr ||
      !asset->AttachStream(provider, address, nullptr, stream, secondFlag ? 1 : 0, typeOverride)) {
    if (provider != nullptr && (asset == nullptr || asset->feed == nullptr || asset->feed->provider != provider)) {
      provider->~DownloadStreamProvider();
      FreeTagged(provider, kMemoryTagAudioObjects);
    }
    if (asset != nullptr) DestroyObjectNow(asset);
    return nullptr;
  }
  return asset;
}

void RegisterVideoFileTextureClass() {
  if (FindTypeById(kClassIdVideoFileTexture) != nullptr) return;
  RegisterVideoTextureBaseClass();
  RegisterType(MakeTypeRegistration<VideoFileTexture>(kClassIdVideoFileTexture, kTypeName, &VideoTextureBase::typeInfo,
                                                      &VideoFileTexture::typeInfo));
}
