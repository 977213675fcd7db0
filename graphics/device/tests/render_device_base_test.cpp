/*
 * Tests what RenderDevice does by itself, either directly or through a subclass that supplies only
 * the surface-resource and present steps. The checks follow values from the setters through the
 * derived matrices and built-in shader values, and objects from creation through linking to
 * release. Part of the state lies outside the device: the graphics capabilities, the report
 * listeners and the texture handle map. The small scope classes undo their changes to that state
 * when they end, also when a fatal assertion leaves a test early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"

namespace {
// Global because the listener is a plain function and can't carry a pointer to the capture that
// installed it.
std::vector<std::string> gErrors;
void ListenForErrors(const CoreString* message, const CoreString*, int32_t severity, uint8_t) {
  if (severity == kReportSeverityError) gErrors.push_back(message->CStr());
}

// Counts the errors reported while it lives.
class ErrorCapture {
 public:
  // Clearing first makes the count start at zero. Two captures alive at once would share the list,
  // and the second would wipe the count of the first.
  ErrorCapture() {
    gErrors.clear();
    AddReportListener(&ListenForErrors);
  }
  ~ErrorCapture() { RemoveReportListener(&ListenForErrors); }
  size_t Count() const { return gErrors.size(); }
};

// A device with a back-end of its own for the surface-resource and present steps.
class BaseTestDevice : public RenderDevice {
 public:
  // A negative argument makes the resource step fail, which gives the tests a way to ask for a
  // failed surface.
  bool CreateColorSurfaceResource(RenderSurface*, int32_t argument) override { return argument >= 0; }
  bool CreateDepthSurfaceResource(RenderSurface*, int32_t argument) override { return argument >= 0; }
  void ReleaseRenderSurfaceResource(RenderSurface*) override { ++resourceReleases; }
  void PresentFrameDefault() override { ++defaultPresents; }
  int resourceReleases = 0;
  int defaultPresents = 0;
};

// Depth of an eye-space point after the projection, divided by w.
float ProjectedDepth(const Matrix44& m, float eyeZ) {
  // The matrix is stored by columns, so the z row is elements 2, 6, 10, 14 and the w row 3, 7, 11,
  // 15. The point has x = y = 0 and w = 1; the camera looks along negative z, so points in front
  // of it have a negative eyeZ.
  const float z = m.m[2] * 0 + m.m[6] * 0 + m.m[10] * eyeZ + m.m[14];
  const float w = m.m[3] * 0 + m.m[7] * 0 + m.m[11] * eyeZ + m.m[15];
  return z / w;
}

Matrix44 Translation(float x, float y, float z) {
  Matrix44 m;
  m.SetTranslate({x, y, z});
  return m;
}

// Sets the global reversed-depth flag for one scope and puts the old value back, since the
// projection code gives other results while it is on.
class ReversedDepth {
 public:
  explicit ReversedDepth(bool on) : saved_(GetGraphicsCapabilities()->reversedDepth) {
    GetGraphicsCapabilities()->reversedDepth = on ? 1 : 0;
  }
  ~ReversedDepth() { GetGraphicsCapabilities()->reversedDepth = saved_; }

 private:
  uint8_t saved_;
};
}  // namespace

// The new y is height - (y + h): a rectangle at 0 of height 50 in 200 moves to 150. One at 180
// would land at -30, so y becomes 0 and the height shrinks by 30 to 20. One wholly above ends with
// height 0.
TEST(FlipRectVertically, ConvertsBottomLeftToTopLeftAndClipsAtTheTop) {
  struct Case {
    RectInt in;
    int32_t height;
    RectInt out;
  } cases[] = {
      {{0, 0, 100, 50}, 200, {0, 150, 100, 50}},
      {{5, 150, 100, 50}, 200, {5, 0, 100, 50}},
      {{0, 180, 100, 50}, 200, {0, 0, 100, 20}},   // reaches above the top
      {{0, 250, 10, 10}, 200, {0, 0, 10, 0}},      // entirely above
      {{0, 10, 10, -20}, 100, {0, 90, 10, 20}},    // negative height
      {{0, INT32_MIN, 1, INT32_MAX}, INT32_MAX, {0, INT32_MAX, 1, INT32_MAX}},  // saturates, no overflow
  };
  // With a negative height, y = 10 and h = -20 cover -10 to 10, which gives y = 100 - 10 = 90 and
  // height 20. In the last case y + h is -1, so the result would be INT32_MAX + 1 and has to stop
  // at INT32_MAX.
  for (const Case& c : cases) {
    RectInt rect = c.in;
    FlipRectVertically(rect, c.height);
    EXPECT_EQ(rect, c.out) << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height;
  }
}

TEST(DeviceProjection, MapsGLClipDepthOntoZeroToOneAndReversed) {
  Matrix44 gl;
  gl.SetPerspective(60.0f, 1.5f, 1.0f, 100.0f);
  RenderDevice device;
  {
    ReversedDepth flag(false);
    Matrix44 m = gl;
    device.CalculateDeviceProjectionMatrix(m, false, false);
    // The near plane is at eye z = -1 and the far plane at -100. GL would map them to -1 and 1;
    // the device matrix must give 0 and 1, or 1 and 0 with reversed depth.
    EXPECT_NEAR(ProjectedDepth(m, -1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(m, -100.0f), 1.0f, 1e-5f);
    // These are the x and y rows, which the depth conversion must leave exactly as they were.
    for (int i : {0, 1, 4, 5, 8, 9, 12, 13}) EXPECT_EQ(m.m[i], gl.m[i]) << i;
  }
  {
    ReversedDepth flag(true);
    Matrix44 m = gl;
    device.CalculateDeviceProjectionMatrix(m, false, false);
    EXPECT_NEAR(ProjectedDepth(m, -1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(m, -100.0f), 0.0f, 1e-5f);
  }
  Matrix44 unchanged = gl;
  // With the second argument true the matrix stays as it is, even though the third asks for an
  // inversion. With the second false, the third negates the y row, elements 1, 5, 9 and 13.
  device.CalculateDeviceProjectionMatrix(unchanged, true, true);
  EXPECT_TRUE(Matrix44::EqualsWithin(unchanged, gl, 0.0f));
  Matrix44 inverted = gl;
  device.CalculateDeviceProjectionMatrix(inverted, false, true);
  for (int i : {1, 5, 9, 13}) EXPECT_EQ(inverted.m[i], -gl.m[i]) << i;
}

TEST(DeviceProjection, InvertingTwiceFlipsOnceAndRestores) {
  RenderDevice device;
  Matrix44 gl;
  gl.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
  device.SetProjectionMatrix(gl);
  // Has to be a copy: the pointer gives access to the device's matrix, which the calls below
  // change.
  const Matrix44 adjusted = *device.GetDeviceProjectionMatrix();
  // The device keeps the matrix as it was set next to the converted one, and this getter gives the
  // former.
  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetProjectionMatrix(), gl, 0.0f));
  device.SetInvertProjectionMatrix(true);
  // The second call with the same value must change nothing. If each call negated the row, two
  // would cancel out and m[5] would be back at its old sign.
  device.SetInvertProjectionMatrix(true);
  const Matrix44& flipped = *device.GetDeviceProjectionMatrix();
  EXPECT_EQ(flipped.m[5], -adjusted.m[5]);
  EXPECT_EQ(flipped.m[13], -adjusted.m[13]);
  // Shaders see the flip as the sign in the first component: -1 while inverted, 1 otherwise.
  EXPECT_EQ(device.builtins.vectors[kBuiltinVectorProjectionParameters][0], -1.0f);
  // The view-projection follows the flip.
  EXPECT_EQ(device.builtins.matrices[kBuiltinMatrixViewProjection].m[5], 0.0f);  // view is still zero
  device.SetInvertProjectionMatrix(false);
  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetDeviceProjectionMatrix(), adjusted, 0.0f));
  EXPECT_EQ(device.builtins.vectors[kBuiltinVectorProjectionParameters][0], 1.0f);
}

TEST(DeviceTransforms, ViewResetsWorldAndWorldViewIsRecomputedOnChange) {
  RenderDevice device;
  Matrix44 projection;
  projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
  device.SetProjectionMatrix(projection);
  // Set before the view on purpose: SetViewMatrix puts the world matrix back to identity, so
  // callers must set the view first and the world after it.
  device.SetWorldMatrix(Translation(9, 9, 9));
  const Matrix44 view = Translation(0, 0, -5);
  device.SetViewMatrix(view);
  EXPECT_TRUE(device.GetWorldMatrix()->IsIdentity(0.0f));
  EXPECT_TRUE(Matrix44::EqualsWithin(device.builtins.matrices[kBuiltinMatrixInverseView], Translation(0, 0, 5), 1e-6f));
  Matrix44 expected;
  // The stored product uses the converted device projection, not the matrix passed to
  // SetProjectionMatrix.
  MultiplyMatrices44(*device.GetDeviceProjectionMatrix(), view, expected);
  EXPECT_TRUE(Matrix44::EqualsWithin(device.builtins.matrices[kBuiltinMatrixViewProjection], expected, 1e-6f));

  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetWorldViewMatrix(), view, 0.0f));
  device.SetWorldMatrix(Translation(1, 2, 3));
  // The world translation (1, 2, 3) followed by the view's (0, 0, -5) gives (1, 2, -2), so the
  // earlier product was not reused.
  EXPECT_TRUE(Matrix44::EqualsWithin(*device.GetWorldViewMatrix(), Translation(1, 2, -2), 1e-6f));
  // After the product has been fetched neither dirty bit is left set; a later change has to set
  // them again.
  EXPECT_EQ(device.transformDirty & (kTransformWorldDirty | kTransformViewDirty), 0u);
}

TEST(DeviceTransforms, StereoMatricesStoreKnownKindsAndRefuseOthers) {
  RenderDevice device;
  ReversedDepth flag(false);
  Matrix44 projection;
  projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
  device.SetStereoMatrix(1, kStereoProjection, projection);
  device.SetStereoMatrix(1, kStereoView, Translation(0, 0, -5));
  // The projection is passed in GL form, but the view-projection read back is built from the
  // converted one. The expected value therefore goes through the same conversion, with reversed
  // depth held off for both.
  Matrix44 adjusted = projection;
  device.CalculateDeviceProjectionMatrix(adjusted, false, false);
  Matrix44 expected;
  MultiplyMatrices44(adjusted, Translation(0, 0, -5), expected);
  Matrix44 out;
  device.GetStereoMatrix(1, kStereoViewProjection, &out);
  EXPECT_TRUE(Matrix44::EqualsWithin(out, expected, 1e-6f));

  device.SetStereoMatrix(2, 16, Translation(1, 0, 0));  // eye 2 is eye 0
  device.GetStereoMatrix(0, 16, &out);
  EXPECT_TRUE(Matrix44::EqualsWithin(out, Translation(1, 0, 0), 0.0f));

  ErrorCapture errors;
  // Kept to show that the refused read leaves the caller's matrix alone.
  const Matrix44 before = out;
  device.SetStereoMatrix(0, 7, Translation(5, 5, 5));
  // The view-projection can be read but not set, as it follows from the projection and the view.
  // Together with the two unknown kinds this makes three errors.
  device.SetStereoMatrix(0, kStereoViewProjection, Translation(5, 5, 5));
  device.GetStereoMatrix(0, 2, &out);
  EXPECT_EQ(errors.Count(), 3u);
  EXPECT_TRUE(Matrix44::EqualsWithin(out, before, 0.0f));
}

TEST(DeviceState, CopyStateFromCopiesRenderStateButNotTheMipLevel) {
  RenderDevice source;
  source.builtins.vectors[50][2] = 7.0f;
  source.SetWorldMatrix(Translation(1, 2, 3));
  source.activeCubeFace = 3;
  source.activeSlice = 4;
  source.activeMipLevel = 5;
  source.SetStereoValue(1);
  source.SetStereoEnabled(true);
  source.SetInvertCulling(true);
  source.SetForcedCullMode(2);
  source.SetGlobalDepthBias(0.25f, 2.0f);
  source.SetInvertProjectionMatrix(true);
  RenderDevice copy;
  // Differs from the source's 5, so finding 9 afterwards proves that the copy left the level
  // alone.
  copy.activeMipLevel = 9;
  copy.CopyStateFrom(&source);
  EXPECT_EQ(copy.builtins.vectors[50][2], 7.0f);
  EXPECT_EQ(copy.builtins.vectors[kBuiltinVectorStereo][0], 1.0f);
  EXPECT_TRUE(Matrix44::EqualsWithin(*copy.GetWorldMatrix(), Translation(1, 2, 3), 0.0f));
  // The dirty bits travel with the matrices; without them the copy could take a world-view product
  // that is out of date for a current one.
  EXPECT_EQ(copy.transformDirty, source.transformDirty);
  EXPECT_EQ(copy.activeCubeFace, 3);
  EXPECT_EQ(copy.activeSlice, 4);
  EXPECT_EQ(copy.activeMipLevel, 9);
  EXPECT_EQ(copy.stereoValue, 1);
  EXPECT_EQ(copy.stereoMode, 1);
  EXPECT_TRUE(copy.invertCulling);
  EXPECT_TRUE(copy.invertProjection);
  EXPECT_EQ(copy.forcedCullMode, 2);
  EXPECT_EQ(copy.depthBias, 0.25f);
  EXPECT_EQ(copy.slopeDepthBias, 2.0f);
  // Invalidating drops the culling overrides: inversion goes off and the forced mode returns to
  // -1.
  copy.InvalidateStateCache();
  EXPECT_FALSE(copy.invertCulling);
  EXPECT_EQ(copy.forcedCullMode, -1);
}

namespace {
// Points at a vector local to the test, so it has to be set before any storage is released and
// cleared before that vector goes away.
std::vector<int>* gReleases = nullptr;
// Logs its id when the device asks it to release its storage, which makes the order of the walk
// visible.
class LoggingBuffer final : public DeviceBuffer {
 public:
  LoggingBuffer(int32_t kind, int32_t id, int32_t usageValue) : DeviceBuffer(kind), id_(id) { usage = usageValue; }
  void ReleaseStorage() override { gReleases->push_back(id_); }

 private:
  int32_t id_;
};
}  // namespace

TEST(DeviceBuffers, ListsKeepLinkOrderAndReleaseWalksVertexThenIndex) {
  std::vector<int> releases;
  gReleases = &releases;
  RenderDevice device;
  LoggingBuffer v1(kDeviceBufferVertex, 1, 0), v2(kDeviceBufferVertex, 2, 1), v3(kDeviceBufferVertex, 3, 2);
  LoggingBuffer i4(kDeviceBufferIndex, 4, 1), bare(kDeviceBufferIndex, 5, 0);
  // The index buffer is linked first but released last, because each kind has its own list and the
  // vertex list is walked first.
  for (DeviceBuffer* b : {static_cast<DeviceBuffer*>(&i4), static_cast<DeviceBuffer*>(&v1),
                          static_cast<DeviceBuffer*>(&v2), static_cast<DeviceBuffer*>(&v3)}) {
    device.LinkResource(b);
  }
  device.LinkResource(&v1);  // already linked: moves to the end
  device.ReleaseAllBuffers();
  // Relinking v1 turns the vertex order 1, 2, 3 into 2, 3, 1. Releasing storage does not unlink,
  // so the next walk meets the same buffers.
  EXPECT_EQ(releases, (std::vector<int>{2, 3, 1, 4}));
  releases.clear();
  // Passes over v1, the one linked buffer with usage 0; usages 1 and 2 are both released.
  device.ReleaseVolatileBuffers();
  EXPECT_EQ(releases, (std::vector<int>{2, 3, 4}));

  device.UnlinkResource(&bare);  // never linked: left alone
  EXPECT_FALSE(bare.IsLinked());
  device.UnlinkResource(&v3);
  EXPECT_FALSE(v3.IsLinked());
  releases.clear();
  device.ReleaseAllBuffers();
  EXPECT_EQ(releases, (std::vector<int>{2, 1, 4}));
  // The buffers are locals declared after the device and so are destroyed before it. They must be
  // off its lists by then.
  for (DeviceBuffer* b : {static_cast<DeviceBuffer*>(&v1), static_cast<DeviceBuffer*>(&v2),
                          static_cast<DeviceBuffer*>(&i4)}) {
    device.UnlinkResource(b);
  }
  for (int kind : {0, 1}) EXPECT_EQ(device.GetBufferList(kind).next, &device.GetBufferList(kind));
  gReleases = nullptr;
}

TEST(DeviceSurfaces, CreateFillsTheRecordAndMarksFailedResources) {
  BaseTestDevice device;
  RenderSurface* color = nullptr;
  // After the texture id come width, height, samples, depth, dimension, the argument for the
  // resource step and the flags.
  ASSERT_TRUE(device.CreateColorSurface(&color, 12, 640, 480, 4, 3, 2, 0, 0x5));
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->textureId, 12);
  EXPECT_EQ(color->width, 640);
  EXPECT_EQ(color->height, 480);
  EXPECT_EQ(color->samples, 4);
  EXPECT_EQ(color->depth, 3);
  EXPECT_EQ(color->dimension, 2);
  EXPECT_EQ(color->flags, 0x5u);
  EXPECT_EQ(color->color, 1);
  EXPECT_EQ(color->backBuffer, 0);

  RenderSurface* depth = nullptr;
  // The argument -1 makes the resource step fail, yet the call returns true and delivers a record.
  // The failure shows only in the flags, so callers have to test that bit. A cube array records a
  // depth of 2, a plain surface of dimension 2 a depth of 1.
  ASSERT_TRUE(device.CreateDepthSurface(&depth, 13, 64, 64, 1, kSurfaceDimensionCubeArray, -1, 0));
  EXPECT_EQ(depth->color, 0);
  EXPECT_EQ(depth->depth, 2);
  EXPECT_EQ(depth->flags, kRenderSurfaceCreationFailed);
  RenderSurface* flat = nullptr;
  ASSERT_TRUE(device.CreateDepthSurface(&flat, 14, 64, 64, 1, 2, 0, 0));
  EXPECT_EQ(flat->depth, 1);

  // The clone is a record of its own with the new texture id and the other surface's size, and it
  // needs its own release.
  RenderSurface* clone = device.CloneRenderSurfaceForTexture(99, color);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->textureId, 99);
  EXPECT_EQ(clone->width, 640);

  for (RenderSurface** s : {&color, &depth, &flat, &clone}) {
    device.ReleaseRenderSurface(s);
    EXPECT_EQ(*s, nullptr);
  }
  // Four surfaces, four resource releases: the record whose resource creation failed goes through
  // the same step.
  EXPECT_EQ(device.resourceReleases, 4);
  // Neither a null argument nor a pointer to a null surface may reach the resource step, so the
  // count stays at 4.
  device.ReleaseRenderSurface(nullptr);
  RenderSurface* none = nullptr;
  device.ReleaseRenderSurface(&none);
  EXPECT_EQ(device.resourceReleases, 4);
}

TEST(DeviceSurfaces, BackBufferSurfacesAreAliasedAndNeverReleased) {
  BaseTestDevice device;
  RenderSurface color{}, depth{};
  device.backBufferColor = &color;
  device.backBufferDepth = &depth;
  RenderSurface swapColor{};
  swapColor.width = 800;
  swapColor.color = 1;
  RenderSurface swapDepth{};
  swapDepth.width = 800;
  device.SetBackBufferSurfaces(&swapColor, &swapDepth);
  // The values are copied into the records the device already had, so pointers to them handed out
  // earlier stay good. The back-buffer mark is set by the call; the source records hold 0 there.
  EXPECT_EQ(color.width, 800);
  EXPECT_EQ(color.backBuffer, 1);
  EXPECT_EQ(depth.backBuffer, 1);
  RenderSurface* out = nullptr;
  EXPECT_EQ(*device.GetBackBufferColorSurface(&out), &color);
  RenderSurface* alias = &color;
  device.ReleaseRenderSurface(&alias);
  // Unlike with an ordinary surface, the caller's pointer is not set to null, and no resource is
  // released.
  EXPECT_EQ(alias, &color);
  EXPECT_EQ(device.resourceReleases, 0);
}

TEST(DeviceDefaults, AnswersOfTheBase) {
  BaseTestDevice device;
  EXPECT_FALSE(device.IsScissorEnabled());
  EXPECT_EQ(device.CreateSparseTexture(1, 256, 256, 4, 1, 0), (TileSize{1, 1}));
  EXPECT_FALSE(device.BeginCommandListRecording());
  // Any non-null value will do here. It is never followed, and only shows that the failing call
  // sets the list to null.
  DeviceCommandList* list = reinterpret_cast<DeviceCommandList*>(&device);
  EXPECT_FALSE(device.EndCommandListRecording(&list, nullptr));
  EXPECT_EQ(list, nullptr);
  device.PresentFrame(nullptr);
  const int32_t argument = 3;
  device.PresentFrame(&argument);
  // Both calls, with and without an argument, end in the default present step.
  EXPECT_EQ(device.defaultPresents, 2);

  // The base takes its limit from the largest render texture. It is inclusive and holds for each
  // side: 128 passes, while 129 fails as width and as height.
  GetGraphicsCapabilities()->maxRenderTextureSize = 128;
  EXPECT_TRUE(device.IsTextureSizeSupported(128, 64, 0, 1));
  EXPECT_FALSE(device.IsTextureSizeSupported(129, 64, 0, 1));
  EXPECT_FALSE(device.IsTextureSizeSupported(64, 129, 0, 1));
  device.SetGraphicsTier(1);
  EXPECT_EQ(GetGraphicsCapabilities()->graphicsTier, 1);
  GetGraphicsCapabilities()->graphicsTier = 2;

  int first = 0, second = 0;
  device.CreateSecondaryId(&first);
  device.CreateSecondaryId(&second);
  // Secondary ids count up by one, so two calls in a row give neighbours.
  EXPECT_EQ(first + 1, second);

  ErrorCapture errors;
  device.ReservedOperation4(1, 2, 3);
  EXPECT_EQ(errors.Count(), 1u);
}

TEST(DeviceDefaults, ParallelCallbacksRunInOrderOnTheCallingThread) {
  RenderDevice device;
  int items[] = {1, 2, 3};
  void* pointers[] = {&items[0], &items[1], &items[2]};
  std::vector<int> seen;
  // The callback has no captures, so it converts to a plain function pointer, and the vector to
  // fill travels as the user pointer. Filling it without a lock relies on the items running one
  // after another.
  device.RunParallelCallbacks(
      3, [](void* item, void* user) { static_cast<std::vector<int>*>(user)->push_back(*static_cast<int*>(item)); },
      pointers, &seen, nullptr);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  ErrorCapture errors;
  // A missing callback is reported once for the whole run, not once for each of the two items.
  device.RunParallelCallbacks(2, nullptr, pointers, &seen, nullptr);
  EXPECT_EQ(errors.Count(), 1u);
}

namespace {
// Counts its destructions in an int of the test, which can still be read once the record is gone.
class SharedRecord final : public RefCounted {
 public:
  explicit SharedRecord(int* destroyed) : destroyed_(destroyed) {}
  ~SharedRecord() override { ++*destroyed_; }

 private:
  int* destroyed_;
};
}  // namespace

TEST(DeviceDefaults, SharedDataIsDestroyedWithTheLastReference) {
  RenderDevice device;
  int destroyed = 0;
  SharedRecord* mesh = NewTagged<SharedRecord>(14, &destroyed);
  // A new record starts with one reference and this makes two, so the first release destroys
  // nothing and the second destroys the record.
  mesh->AddReference();
  device.ReleaseSharedMeshData(mesh);
  EXPECT_EQ(destroyed, 0);
  device.ReleaseSharedMeshData(mesh);
  EXPECT_EQ(destroyed, 1);
  // These records have only their first reference, so a single release destroys each and the total
  // reaches 3.
  device.ReleaseSharedTextureData(NewTagged<SharedRecord>(19, &destroyed));
  device.ReleaseSharedFrameData(NewTagged<SharedRecord>(2, &destroyed));
  EXPECT_EQ(destroyed, 3);
}

TEST(TextureHandles, MapSetsUpdatesAndForgetsDeletedTextures) {
  RenderDevice device;
  int a = 0, b = 0;
  // The map is shared by the whole process, so this holds only while no other test has left one
  // behind; this test destroys its own at the end.
  EXPECT_FALSE(TextureHandleMap::Set(1, &a));  // no map yet
  ASSERT_TRUE(TextureHandleMap::Create());
  TextureId first = 0, second = 0;
  device.CreateTextureId(&first);
  device.CreateTextureId(&second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(TextureHandleMap::Set(first, &a));
  EXPECT_TRUE(TextureHandleMap::Set(second, &b));
  // Setting an id that is already present replaces its handle and still returns true.
  EXPECT_TRUE(TextureHandleMap::Set(first, &b));
  EXPECT_EQ(TextureHandleMap::Find(first), &b);
  device.DeleteTexture(first);
  EXPECT_EQ(TextureHandleMap::Find(first), nullptr);
  // Both ids held the same handle by now, so deletion has to go by the texture id and not by the
  // handle.
  EXPECT_EQ(TextureHandleMap::Find(second), &b);
  TextureHandleMap::Destroy();
  EXPECT_EQ(TextureHandleMap::Find(second), nullptr);
}
