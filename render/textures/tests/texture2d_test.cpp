/*
 * Checks how textures are sized, uploaded, shared, unloaded and reloaded, by reading the calls a
 * recording device has kept. Most tests initialise a texture, clear the recorded calls, trigger an
 * upload and compare the size, level count, flags and data pointer that arrived. Others make the
 * device hold on to the shared pixel data, so that a later write shows whether the texture copies
 * it first. Device support and the global mip skip steer the outcome, so tests set them before the
 * step that depends on them.
 */
#include <cstring>

#include "graphics/device/device_resource_events.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"

namespace {

// Numbers of a recorded UploadTexture2D: texture, dimension, byte size, width, height, format,
// mips, flags, usage mode, colour space; its one pointer is the data.
enum UploadNumber { kId, kDimension, kBytes, kWidth, kHeight, kFormat, kMips, kFlags, kUsage, kColor };

// The product alone would repeat every 256 bytes; adding i / 251 shifts the pattern along the
// data, so texels from different rows are unlikely to match by chance.
void FillDistinct(Texture2D* texture) {
  TextureImageData* data = texture->imageData;
  for (size_t i = 0; i < data->pixels.size; ++i) data->pixels.data[i] = static_cast<uint8_t>(i * 7 + i / 251);
}

// Goes through the image view, so the row length and bytes per pixel come from the data itself and
// the same helper reads both the source and the larger padded copy.
ColorRGBA32 Texel(const TextureImageData& data, int32_t image, int32_t level, int32_t x, int32_t y) {
  ImageView view;
  EXPECT_TRUE(data.GetImage(view, image, level));
  ColorRGBA32 color{};
  UnpackPixelToRGBA32(view.Row(y) + x * GetBytesPerPixel(view.format), view.format, color);
  return color;
}

bool Same(ColorRGBA32 a, ColorRGBA32 b) { return std::memcmp(&a, &b, 4) == 0; }

}  // namespace

TEST_F(TextureTest, InitTextureLevelsAndDeviceSizeFollowTheDeviceSupport) {
  Texture2D* full = NewTexture2D();
  ASSERT_TRUE(full->InitTexture(100, 60, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  // The longer side decides: 100, 50, 25, 12, 6, 3, 1 is seven levels.
  EXPECT_EQ(full->mipCount, 7);
  EXPECT_EQ(full->deviceWidth, 100);
  EXPECT_EQ(full->deviceHeight, 60);
  EXPECT_EQ(full->imageData->imageBytes, static_cast<int32_t>(CalculateFullMipChainSize(100, 60, 4)));

  SetSupport(1);
  Texture2D* restricted = NewTexture2D();
  restricted->InitTexture(100, 60, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr);
  EXPECT_EQ(restricted->deviceWidth, 128);
  EXPECT_EQ(restricted->deviceHeight, 64);
  // Levels are counted on the device size, not the requested one: 128 down to 1 is eight, one more
  // than for 100.
  EXPECT_EQ(restricted->mipCount, 8);

  Texture2D* tooMany = NewTexture2D();
  tooMany->InitTexture(100, 60, kPixelFormatRGBA32, kTextureCreateMipChain, 1, 20, nullptr);
  // Twenty levels are more than the chain can have, and the texture then gets a single level
  // rather than a shortened chain.
  EXPECT_EQ(tooMany->mipCount, 1);

  // Errors are counted from here, so the checks do not depend on whether the calls above reported
  // anything.
  const size_t errors = ErrorCount();
  EXPECT_FALSE(tooMany->InitTexture(16385, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  EXPECT_EQ(ErrorCount(), errors + 1);
  EXPECT_EQ(tooMany->width, 100);  // the previous content stays
  EXPECT_FALSE(tooMany->InitTexture(4, 4, 37, 0, 1, -1, nullptr));
  EXPECT_EQ(ErrorCount(), errors + 2);
  // Image bytes past 32 bits, for one image or for all of them: refused without a report.
  EXPECT_FALSE(tooMany->InitTexture(16384, 16384, kPixelFormatRGBAFloat, 0, 1, -1, nullptr));
  // One image is 2^28 texels of 4 bytes, 2^30 in all, which fits. Four images make 2^32, one past
  // the largest 32-bit value.
  EXPECT_FALSE(tooMany->InitTexture(16384, 16384, kPixelFormatRGBA32, 0, 4, -1, nullptr));
  EXPECT_EQ(ErrorCount(), errors + 2);
}

TEST_F(TextureTest, MipSkipDropsLevelsByPointerAndTheDeviceLimitFallsBackToOneTexel) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(64, 16, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  ASSERT_EQ(texture->mipCount, 7);
  // Two levels are asked for, but 64 x 16 would become 16 x 4. Dropping stops at 32 x 8, so one
  // level goes and six remain.
  Texture::SetGlobalTextureSetting(2, false);
  const uint8_t* base = texture->imageData->pixels.data;
  const int32_t chain = texture->imageData->imageBytes;
  device->calls.clear();
  texture->UploadToDevice();
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[kWidth], 32);
  EXPECT_EQ(uploads[0].numbers[kHeight], 8);
  EXPECT_EQ(uploads[0].numbers[kMips], 6);
  // The dropped level takes 64 * 16 * 4 = 4096 bytes. The upload points that far into the
  // texture's own store, with the byte count reduced to match, and no pixels are copied.
  EXPECT_EQ(uploads[0].pointers[0], base + 4096);
  EXPECT_EQ(uploads[0].numbers[kBytes], chain - 4096);
  EXPECT_EQ(uploads[0].numbers[kFlags], kUploadFlagDataStaysValid | kUploadFlagReadable);
  EXPECT_EQ(Texture::FindByTextureId(texture->textureId), texture);

  // The skip is a global setting, so it is put back to 0 to leave the device limit as the sole
  // reason for the results below.
  Texture::SetGlobalTextureSetting(0, false);
  SetSupport(2, 2048);
  Texture2D* wide = NewTexture2D();
  // At 4096 the texture is twice the limit of 2048 and, without a chain, has no smaller level to
  // send instead.
  ASSERT_TRUE(wide->InitTexture(4096, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  device->calls.clear();
  wide->UploadToDevice();
  uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].pointers[0], static_cast<const void*>(kFallbackTexel));
  EXPECT_EQ(uploads[0].numbers[kFormat], kPixelFormatARGB32);
  EXPECT_EQ(uploads[0].numbers[kWidth], 1);
  EXPECT_EQ(uploads[0].numbers[kHeight], 1);
  EXPECT_EQ(uploads[0].numbers[kBytes], 4);
  EXPECT_EQ(uploads[0].numbers[kMips], 1);

  // With a chain, the device limit drops one more level instead.
  Texture2D* chained = NewTexture2D();
  ASSERT_TRUE(chained->InitTexture(4096, 16, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  device->calls.clear();
  chained->UploadToDevice();
  uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[kWidth], 2048);
  // One level of 4096 x 16 at 4 bytes is skipped, 262144 bytes, which leaves 2048 as the new
  // width, exactly the limit.
  EXPECT_EQ(uploads[0].pointers[0], chained->imageData->pixels.data + 4096 * 16 * 4);
}

TEST_F(TextureTest, SkipTopMipLevelsKeepsEightPixels) {
  // First case: a second skip would leave a height of 4. Second: with two levels one has to
  // remain. Third: nothing was asked for. Fourth: 256 >> 5 = 8, so all five may go.
  struct Case {
    int32_t count, width, height, mips, skipped;
  } cases[] = {{2, 64, 16, 7, 1}, {3, 64, 64, 2, 1}, {0, 64, 64, 7, 0}, {5, 256, 256, 9, 5}};
  for (const Case& c : cases) {
    static const uint8_t pixels[1] = {};
    const uint8_t* p = pixels;
    // Starting at -1 shows that the count is written even when no level is skipped.
    int32_t w = c.width, h = c.height, skipped = -1;
    SkipTopMipLevels(c.count, kPixelFormatAlpha8, c.mips, &p, &w, &h, &skipped);
    EXPECT_EQ(skipped, c.skipped) << c.count << " " << c.width << "x" << c.height;
  }
}

TEST_F(TextureTest, RestrictedSupportUploadsAScaledAndAPaddedCopy) {
  SetSupport(1);
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(100, 100, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  FillDistinct(texture);
  // Keep what the device receives so the copies can be checked.
  device->holdSharedTextureData = true;
  texture->UploadToDevice();
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  // A size of 100 is not usable under this support, so two 128 x 128 textures are sent: one
  // scaled, under the main id, and one padded, under the unscaled id.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].numbers[kId], texture->textureId);
  EXPECT_EQ(uploads[1].numbers[kId], texture->unscaledTextureId);
  for (const RecordedCall& upload : uploads) {
    EXPECT_EQ(upload.numbers[kWidth], 128);
    EXPECT_EQ(upload.numbers[kHeight], 128);
  }
  EXPECT_TRUE(texture->hasUnscaledCopy);
  // Both ids lead back to the same texture object.
  EXPECT_EQ(Texture::FindByTextureId(texture->unscaledTextureId), texture);
  ASSERT_EQ(device->heldTextureData.size(), 2u);
  const auto* padded = static_cast<const TextureImageData*>(device->heldTextureData[1]);
  // The device was given the held object's own bytes, so reading texels from it below is reading
  // what was uploaded.
  ASSERT_EQ(uploads[1].pointers[0], padded->pixels.data);
  for (int32_t y : {0, 50, 99}) {
    EXPECT_TRUE(Same(Texel(*padded, 0, 0, 127, y), Texel(*texture->imageData, 0, 0, 99, y))) << y;
    EXPECT_TRUE(Same(Texel(*padded, 0, 0, 40, y), Texel(*texture->imageData, 0, 0, 40, y))) << y;
  }
  // The corner outside both the used width and the used height repeats the last texel of the
  // source.
  EXPECT_TRUE(Same(Texel(*padded, 0, 0, 127, 127), Texel(*texture->imageData, 0, 0, 99, 99)));
  device->ReleaseHeldTextureData();

  Texture2D* padOnly = NewTexture2D();
  padOnly->SetUsageMode(kTextureUsagePadded);
  ASSERT_TRUE(padOnly->InitTexture(100, 100, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  FillDistinct(padOnly);
  device->calls.clear();
  padOnly->UploadToDevice();
  uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  // In the padded mode there is no scaled copy: the single upload is the padded image, and it
  // takes the main id instead of the unscaled one.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[kId], padOnly->textureId);
  EXPECT_EQ(uploads[0].numbers[kWidth], 128);
  EXPECT_EQ(uploads[0].numbers[kUsage], kTextureUsagePadded);
  // The earlier release emptied the list, so entry 0 belongs to this upload.
  const auto* held = static_cast<const TextureImageData*>(device->heldTextureData.at(0));
  EXPECT_TRUE(Same(Texel(*held, 0, 0, 127, 50), Texel(*padOnly->imageData, 0, 0, 99, 50)));
  EXPECT_FALSE(padOnly->hasUnscaledCopy);
}

TEST_F(TextureTest, CopyOnWriteLeavesHeldUploadBytesAlone) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(4, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  ASSERT_TRUE(texture->SetPixel(1, 1, {10, 20, 30, 40}));
  device->holdSharedTextureData = true;
  texture->UploadToDevice();
  ASSERT_EQ(device->heldTextureData.size(), 1u);
  const auto* held = static_cast<const TextureImageData*>(device->heldTextureData[0]);
  // The upload shares the texture's data object instead of copying it, which is why the next write
  // has to be careful.
  EXPECT_EQ(held, texture->imageData);
  const std::vector<uint8_t> before(held->pixels.data, held->pixels.data + held->pixels.size);

  ASSERT_TRUE(texture->SetPixel(1, 1, {50, 60, 70, 80}));
  // SetPixel found the data shared, so the texture moved to its own copy before writing. Writing
  // in place would change bytes the device may still be reading.
  EXPECT_NE(texture->imageData, held);
  EXPECT_EQ(std::vector<uint8_t>(held->pixels.data, held->pixels.data + held->pixels.size), before);

  device->calls.clear();
  texture->UploadToDevice();
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  const auto* sent = static_cast<const uint8_t*>(uploads[0].pointers[0]);
  EXPECT_EQ(sent, texture->imageData->pixels.data);
  const uint8_t expected[4] = {50, 60, 70, 80};
  // Texel (1, 1) of a 4-wide image starts at byte (1 * 4 + 1) * 4 = 20.
  EXPECT_EQ(std::memcmp(sent + (1 * 4 + 1) * 4, expected, 4), 0);
  device->ReleaseHeldTextureData();
  // The device held the data of both uploads. Once it lets go, the texture is the one owner left
  // and can write in place again.
  EXPECT_EQ(texture->imageData->GetReferenceCount(), 1);
}

TEST_F(TextureTest, CopyOnWriteLeavesTheBytesOfAnUploadQueuedOnTheThreadedDeviceAlone) {
  // The recording device becomes the back-end of a render worker; the texture talks to the
  // threaded device, whose worker holds the shared data until the test lets it go.
  RenderWorker worker;
  // The void pointer is cast back to the type it was made from before it becomes a RenderDevice
  // pointer; a direct cast to the base could give a wrong address.
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); },
                           device, false));
  auto* threaded = new ThreadedRenderDevice(&worker);
  SetMainRenderDevice(threaded);
  device->holdSharedTextureData = true;
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(4, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  ASSERT_TRUE(texture->SetPixel(1, 1, {10, 20, 30, 40}));
  texture->UploadToDevice();
  // UploadToDevice just queues the command. The fence makes sure the worker has run it before this
  // thread looks at what the device holds.
  threaded->WaitForFence(threaded->InsertFence());
  ASSERT_EQ(device->heldTextureData.size(), 1u);
  const auto* held = static_cast<const TextureImageData*>(device->heldTextureData[0]);
  const std::vector<uint8_t> before(held->pixels.data, held->pixels.data + held->pixels.size);

  ASSERT_TRUE(texture->SetPixel(1, 1, {50, 60, 70, 80}));
  EXPECT_NE(texture->imageData, held);
  EXPECT_EQ(std::vector<uint8_t>(held->pixels.data, held->pixels.data + held->pixels.size), before);
  texture->UploadToDevice();
  threaded->WaitForFence(threaded->InsertFence());
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 2u);
  const uint8_t first[4] = {10, 20, 30, 40};
  const uint8_t second[4] = {50, 60, 70, 80};
  // The recorder copied the bytes as each upload ran: 4 * 4 * 4 = 64. Offset 20 is texel (1, 1),
  // old colour in the first upload and new colour in the second.
  ASSERT_EQ(uploads[0].dataBytes.size(), 64u);
  ASSERT_EQ(uploads[1].dataBytes.size(), 64u);
  EXPECT_EQ(std::memcmp(uploads[0].dataBytes.data() + 20, first, 4), 0);
  EXPECT_EQ(std::memcmp(uploads[1].dataBytes.data() + 20, second, 4), 0);

  // The order matters: the worker is told to quit and joined before its threaded device is
  // deleted, and the recording device becomes the main one again before the fixture's teardown.
  threaded->WriteQuit();
  worker.Join();
  delete threaded;
  SetMainRenderDevice(device);
  device->ReleaseHeldTextureData();
  EXPECT_EQ(texture->imageData->GetReferenceCount(), 1);
}

TEST_F(TextureTest, NonReadableTextureGivesUpItsPixelsAfterTheUpload) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(8, 8, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  // The second argument gives up readability, so once the upload is done the pixels are dropped
  // and nothing remains to reload from.
  texture->Apply(false, true);
  EXPECT_EQ(texture->imageData, nullptr);
  EXPECT_FALSE(texture->HasReloadableData());
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_EQ(uploads.size(), 1u);
  // The readable flag seen in the mip skip test is absent here; the data still stays valid for the
  // device.
  EXPECT_EQ(uploads[0].numbers[kFlags], kUploadFlagDataStaysValid);
  // An unforced unload keeps the only copy; a forced one deletes it.
  texture->UnloadFromDevice(false);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDeleteTexture), 0u);
  texture->UnloadFromDevice(true);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDeleteTexture), 1u);
}

TEST_F(TextureTest, GlobalMipSkipReuploadsOnceAndReloadAllUploadsEveryTexture) {
  Texture2D* a = NewTexture2D();
  Texture2D* b = NewTexture2D();
  ASSERT_TRUE(a->InitTexture(64, 64, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  ASSERT_TRUE(b->InitTexture(32, 32, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  a->UploadToDevice();
  b->UploadToDevice();
  device->calls.clear();
  Texture::SetGlobalTextureSetting(1, true);
  // Setting the same value again does nothing: two textures give two uploads, not four. The
  // texture b is sent again too, although its single level leaves nothing to skip.
  Texture::SetGlobalTextureSetting(1, true);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 2u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDeleteTexture), 2u);
  device->calls.clear();
  Texture::ReloadAllTextures(true, true, false);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 2u);
}

TEST_F(TextureTest, ResizeAndMipRebuildRefuseWhatTheyCannotDo) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(8, 8, kPixelFormatDXT1, kTextureCreateMipChain, 1, -1, nullptr));
  const size_t errors = ErrorCount();
  // DXT1 blocks cannot be filtered into smaller levels directly, so the rebuild reports an error.
  // The two refused resizes below add one each, which makes three.
  texture->RebuildMipMap();
  EXPECT_EQ(ErrorCount(), errors + 1);
  EXPECT_FALSE(texture->Resize(16, 16, kPixelFormatDXT5, false));
  texture->readable = false;
  EXPECT_FALSE(texture->Resize(16, 16, kPixelFormatRGBA32, false));
  EXPECT_EQ(ErrorCount(), errors + 3);
  // A refused resize leaves the old size in place.
  EXPECT_EQ(texture->width, 8);
}

TEST_F(TextureTest, DeviceRestoreReloadsEveryTexture) {
  Texture2D* a = NewTexture2D();
  CubeTexture* cube = NewCubeTexture();
  ASSERT_TRUE(a->InitTexture(16, 16, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  ASSERT_TRUE(cube->Init(4, 4, kPixelFormatRGBA32, 0, 0, -1, nullptr));
  device->calls.clear();
  // Neither texture was uploaded before, yet the restore callback sends both from their kept
  // pixels, each through the operation for its own kind.
  GetDeviceResourcesRestoredCallbacks().InvokeAll();
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 1u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTextureCube), 1u);
}
