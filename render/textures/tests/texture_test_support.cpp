/*
 * Builds and takes down the world each texture test runs in: object system, texture classes,
 * recording device and capabilities. SetUp opens every texture format and full non-power-of-two
 * support, and a test narrows them afterwards. TearDown runs in roughly the reverse order and
 * resets the global texture state, so that no test sees another's settings.
 */
#include "render/textures/tests/texture_test_support.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/textures/texture_classes.h"

void TextureTest::SetUp() {
  StartRecordingReports();
  DefineTextureClasses();
  ASSERT_TRUE(StartObjectSystem());
  device = new RecordingRenderDevice();
  SetMainRenderDevice(device);
  SetSupport(2);
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  std::memset(caps->textureFormatSupported, 1, sizeof caps->textureFormatSupported);
  caps->halfFloatTexturesFilterable = 1;
  caps->floatTexturesFilterable = 1;
  Texture::ResetGlobalTextureState();
}

void TextureTest::TearDown() {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagDefault;
  // Textures go first, while the object system runs and the main device is still set, because
  // their clean-up sends deletes to that device.
  CollectObjectsOfClass(&Texture::typeInfo, objects, 0);
  for (Object* object : objects) DestroyObjectNow(object);
  objects.FreeStorage();
  StopObjectSystem();
  UndefineTextureClasses();
  // The registry lets go of the device before it is deleted, so no later lookup returns a dangling
  // pointer.
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
  delete device;
  Texture::ResetGlobalTextureState();
  SetReportHandler(nullptr);
}

void TextureTest::SetSupport(int32_t nonPowerOfTwo, int32_t maxTextureSize) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->nonPowerOfTwoSupport = nonPowerOfTwo;
  caps->maxTextureSize = maxTextureSize;
  // Cleared on every call, so a test that wants it sets it after SetSupport.
  caps->compressedNeedsPowerOfTwo = 0;
}

Texture2D* TextureTest::NewTexture2D() {
  return static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
}

CubeTexture* TextureTest::NewCubeTexture() {
  return static_cast<CubeTexture*>(CreateObjectOfType(&CubeTexture::typeInfo, 0, kMemoryTagDefault, 0));
}

size_t TextureTest::ErrorCount() const { return CountReports(reports, kReportError); }
