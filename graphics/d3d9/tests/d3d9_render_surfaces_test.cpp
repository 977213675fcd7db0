// Direct3D 9 render surfaces on the in-memory layer: render textures and plain surfaces with their
// sample counts, binding them as render targets, sRGB write blocking, releasing a bound one, and
// the copies between surfaces.
#include <cstring>
#include <string>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/d3d9_textures.h"
#include "graphics/d3d9/d3d9_capabilities.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

// Keeps every surface it creates in one list and releases them in TearDown, so a test only has to
// tidy up what it releases itself.
class D3D9RenderSurfaces : public D3D9Test {
 protected:
  void TearDown() override {
    // Runs before the base TearDown because the release goes through the device. The loop takes
    // references so that the device gets the address of the stored pointer, not of a copy.
    for (RenderSurface*& surface : surfaces) device->ReleaseRenderSurface(&surface);
    D3D9Test::TearDown();
  }
  D3D9RenderSurface* Color(TextureId texture, int32_t size, int32_t samples = 1, uint32_t flags = 0,
                           int32_t format = kDefaultRenderTextureFormat) {
    RenderSurface* surface = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. Tests pass texture id 0 for surfaces that no id has to reach.
    EXPECT_TRUE(device->CreateColorSurface(&surface, texture, size, size, samples, 1, 2, format, flags));
    surfaces.push_back(surface);
    return static_cast<D3D9RenderSurface*>(surface);
  }
  D3D9RenderSurface* Depth(int32_t size) {
    RenderSurface* surface = nullptr;
    EXPECT_TRUE(device->CreateDepthSurface(&surface, 0, size, size, 1, 2, 2, 0));
    surfaces.push_back(surface);
    return static_cast<D3D9RenderSurface*>(surface);
  }
  // Binds one colour surface in slot 0, with an optional depth surface. Bit 4 of the flags forces
  // the native calls even when nothing changed.
  void Bind(D3D9RenderSurface* color, D3D9RenderSurface* depth, uint32_t flags = 0) {
    RenderTargetSetup setup{};
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    setup.flags = flags;
    device->ApplyRenderTargets(&setup);
  }
  IDirect3DSurface9* LayerTarget() {
    IDirect3DSurface9* target = nullptr;
    GetD3D9Device()->GetRenderTarget(0, &target);
    // GetRenderTarget adds a reference, dropped at once here. The caller gets a borrowed pointer
    // that is good only while the device or another owner keeps the surface, and must not release
    // it.
    if (target != nullptr) target->Release();
    return target;
  }
  // Whether two surfaces hold the same bytes (a texture level hands out a new surface each time).
  bool SameBytes(IDirect3DSurface9* a, IDirect3DSurface9* b) {
    const uint8_t *first = nullptr, *second = nullptr;
    uint32_t pitch = 0;
    // Compares the addresses of the storage, not the pixels: two separate surfaces with equal
    // contents are different. A null surface or a failed lookup gives false.
    return a != nullptr && b != nullptr && control->GetSurfaceBytes(a, &first, &pitch) &&
           control->GetSurfaceBytes(b, &second, &pitch) && first == second;
  }
  // In order of creation, so surfaces[0] is the first one a test made. A test that releases an
  // entry also clears the list, or TearDown would visit it again.
  std::vector<RenderSurface*> surfaces;
};

TEST_F(D3D9RenderSurfaces, ARenderTextureIsATextureWhoseLevelIsBoundOnceUnlessForced) {
  CreateDevice();
  D3D9RenderSurface* color = Color(40, 64);
  D3D9RenderSurface* depth = Depth(64);
  ASSERT_NE(color->texture, nullptr);
  ASSERT_NE(color->surface, nullptr);
  EXPECT_EQ(device->GetNativeTexture(40), color->texture);
  control->ClearLog();
  Bind(color, depth);
  EXPECT_EQ(control->CountCalls("SetRenderTarget"), 1);
  EXPECT_EQ(control->CountCalls("SetDepthStencilSurface"), 1);
  // Compared by storage because the surface object handed out for a texture level need not be the
  // same one twice.
  EXPECT_TRUE(SameBytes(LayerTarget(), color->surface));
  RenderSurface* active = nullptr;
  device->GetActiveColorSurface(&active, 0);
  EXPECT_EQ(active, color);
  EXPECT_EQ(device->GetActiveColorSurfaceCount(), 1);
  control->ClearLog();
  Bind(color, depth);
  // An empty log means that repeating the setup makes no native call at all, not just no
  // SetRenderTarget.
  EXPECT_EQ(control->GetLogSize(), 0);
  Bind(color, depth, 1u << 4);
  EXPECT_EQ(control->CountCalls("SetRenderTarget"), 1);
  // The back buffer by its default record binds the real surface and is reported as the default.
  Bind(&device->defaultColor, &device->defaultDepth);
  EXPECT_EQ(LayerTarget(), device->mainColor.surface);
  device->GetActiveColorSurface(&active, 0);
  // The caller gets back the default record it passed in, while the native target is mainColor's
  // surface. The two must not be confused when comparing active surfaces.
  EXPECT_EQ(active, &device->defaultColor);
}

TEST_F(D3D9RenderSurfaces, ReleasingABoundRenderTextureReportsAndBindsTheBackBuffer) {
  CreateDevice();
  Bind(Color(41, 32), nullptr);
  {
    // Reports are gathered only inside this block, so the single one counted belongs to the
    // release.
    ReportCapture reports;
    device->ReleaseRenderSurface(&surfaces[0]);
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(LayerTarget(), device->mainColor.surface);
  RenderSurface* active = nullptr;
  device->GetActiveColorSurface(&active, 0);
  EXPECT_EQ(active, &device->defaultColor);
  EXPECT_EQ(device->GetNativeTexture(41), nullptr);
  surfaces.clear();
}

TEST_F(D3D9RenderSurfaces, AReleasedRenderTextureLeavesNoSamplerAndNoTextureBehind) {
  CreateDevice();
  // Taken after CreateDevice, so the device's own resources are in the baseline and any difference
  // later comes from the render texture.
  const int32_t before = control->GetLiveResources(D3DPOOL_DEFAULT);
  Color(44, 32);
  const TextureBinding binding{0, 0, 44};
  device->SetTextures(kProgramStageFragment, 1, &binding);
  control->ClearLog();
  device->ReleaseRenderSurface(&surfaces[0]);
  surfaces.clear();
  // Releasing the texture has to clear the sampler that still uses it. A reference left there
  // would keep the default-pool resource alive, and such resources make a Direct3D 9 device reset
  // fail.
  EXPECT_EQ(control->CountEntries("SetTexture(0, "), 1);
  EXPECT_EQ(device->GetNativeTexture(44), nullptr);
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_DEFAULT), before);
  // A new texture under the id is bound again, not taken for the old one.
  Color(44, 32);
  control->ClearLog();
  // The binding is identical to the earlier one. If the texture cache had kept id 44, this call
  // would be skipped and the sampler would stay empty.
  device->SetTextures(kProgramStageFragment, 1, &binding);
  EXPECT_EQ(control->CountEntries("SetTexture(0, Texture#"), 1);
}

TEST_F(D3D9RenderSurfaces, ABoundRenderTextureIsReadBackInItsOwnFormat) {
  CreateDevice();
  // Green is the only zero, so its place reveals the channel order: index 1 when red comes first,
  // index 2 when alpha does.
  const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
  // Half floats (render-texture format 2) into four floats, R first and A first.
  Bind(Color(45, 8, 1, 0, 2), nullptr);
  device->Clear(1, magenta, 1.0f, 0);
  float rgba[4 * 4] = {}, argb[4 * 4] = {};
  ImageView floats;
  // The row size is 2 pixels of 16 bytes. The clear filled the whole surface, so any 2 by 2 block
  // will do.
  floats.Init(2, 2, 2 * 16, kPixelFormatRGBAFloat, reinterpret_cast<uint8_t*>(rgba));
  ASSERT_TRUE(device->ReadPixels(&floats, 0, 0, 2, 2, 0, 0));
  floats.Init(2, 2, 2 * 16, kPixelFormatARGBFloat, reinterpret_cast<uint8_t*>(argb));
  ASSERT_TRUE(device->ReadPixels(&floats, 0, 0, 2, 2, 0, 0));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rgba[i * 4 + 0], 1.0f);
    EXPECT_EQ(rgba[i * 4 + 1], 0.0f);
    EXPECT_EQ(rgba[i * 4 + 2], 1.0f);
    EXPECT_EQ(rgba[i * 4 + 3], 1.0f);
    EXPECT_EQ(argb[i * 4 + 0], 1.0f);
    EXPECT_EQ(argb[i * 4 + 1], 1.0f);
    EXPECT_EQ(argb[i * 4 + 2], 0.0f);
  }
  // Five and six bits (format 4, R5G6B5) shifted up: white reads 248, 252, 248.
  Bind(Color(46, 8, 1, 0, 4), nullptr);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  device->Clear(1, white, 1.0f, 0);
  uint32_t pixel = 0;
  ASSERT_TRUE(device->ReadPixelsRGBA32(3, 3, 1, 1, &pixel));
  // Each channel is shifted up without repeating its high bits: 31 << 3 is 248 and 63 << 2 is 252,
  // so white does not reach 255. The format has no alpha, which reads as 255.
  const uint8_t shifted[4] = {248, 252, 248, 255};
  EXPECT_EQ(memcmp(&pixel, shifted, 4), 0) << std::hex << pixel;
}

TEST_F(D3D9RenderSurfaces, ASampleCountFallsToOneTheAdapterTakes) {
  CreateDevice();
  // Leaves two samples as the only multisample type for this format. The request for four must
  // then step down to two instead of failing.
  control->SetMultiSampleTypes(GetD3D9RenderTextureFormat(kDefaultRenderTextureFormat), 1u << 2);
  D3D9RenderSurface* surface = Color(0, 32, 4);
  ASSERT_NE(surface->surface, nullptr);
  EXPECT_EQ(surface->texture, nullptr);
  D3DSURFACE_DESC desc{};
  surface->surface->GetDesc(&desc);
  EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_2_SAMPLES);
}

TEST_F(D3D9RenderSurfaces, ResolvesCopyOnlyBetweenAlikeSurfaces) {
  CreateDevice();
  D3D9RenderSurface* big = Color(0, 64);
  D3D9RenderSurface* small = Color(0, 32);
  D3D9RenderSurface* other = Color(0, 64);
  control->ClearLog();
  {
    ReportCapture reports;
    // A 64 pixel surface into a 32 pixel one is refused with a warning and never reaches
    // StretchRect, so nothing is scaled by accident.
    device->ResolveRenderSurface(big, small);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  }
  EXPECT_EQ(control->CountCalls("StretchRect"), 0);
  device->ResolveRenderSurface(big, other);
  EXPECT_EQ(control->CountEntries("StretchRect("), 1);
}

TEST_F(D3D9RenderSurfaces, SrgbWritesReachOnlySrgbTargetsAndTheBackBuffer) {
  CreateDevice();
  D3D9RenderSurface* linear = Color(0, 32);
  D3D9RenderSurface* srgb = Color(0, 32, 1, kD3D9SurfaceSrgb);
  device->SetSRGBWrite(true);
  uint32_t value = 0;
  ASSERT_TRUE(control->GetStoredRenderState(GetD3D9Device(), D3DRS_SRGBWRITEENABLE, &value));
  EXPECT_EQ(value, 1u);
  // The request and the native state part here: the linear target forces the state to 0, while
  // GetSRGBWrite still answers true. That remembered request lets the sRGB target below restore 1
  // without another SetSRGBWrite.
  Bind(linear, nullptr);
  control->GetStoredRenderState(GetD3D9Device(), D3DRS_SRGBWRITEENABLE, &value);
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(device->GetSRGBWrite());
  Bind(srgb, nullptr);
  control->GetStoredRenderState(GetD3D9Device(), D3DRS_SRGBWRITEENABLE, &value);
  EXPECT_EQ(value, 1u);
  // Puts the native state back to 0 first, so that the 1 seen afterwards must come from binding
  // the back buffer.
  Bind(linear, nullptr);
  Bind(&device->defaultColor, &device->defaultDepth);
  control->GetStoredRenderState(GetD3D9Device(), D3DRS_SRGBWRITEENABLE, &value);
  EXPECT_EQ(value, 1u);
}

TEST_F(D3D9RenderSurfaces, TheDepthResolveDrawsOnePointBetweenThePointSizeCodes) {
  CreateDevice();
  D3D9RenderSurface* target = Color(42, 32);
  control->ClearLog();
  device->ResolveDepthToTexture(nullptr, target);
  const int32_t zero = control->FindEntry("SetRenderState(154, 0)", 0);
  // Primitive type 1 is a point list: one point, with a 12 byte vertex. The comparisons below fix
  // the order as 0, draw, code, and also fail if an entry is missing.
  const int32_t draw = control->FindEntry("DrawPrimitiveUP(1, 1, 12)", 0);
  const int32_t code = control->FindEntry("SetRenderState(154, 2141212672)", 0);
  EXPECT_GE(zero, 0);
  EXPECT_GT(draw, zero);
  EXPECT_GT(code, draw);
  EXPECT_GE(control->FindEntry("SetTexture(0, Texture#", 0), 0);
}

TEST_F(D3D9RenderSurfaces, ATargetRectangleIsCopiedIntoATextureCountingRowsFromTheBottom) {
  CreateDevice(64, 48);
  D3D9RenderSurface* texture = Color(43, 16);
  IDirect3DSurface9* target = LayerTarget();
  const uint8_t* bytes = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSurfaceBytes(target, &bytes, &pitch));
  // Writes straight into the layer's storage. The first byte of each pixel gets its surface row, 0
  // to 47, so a copied pixel tells which row it came from.
  auto* writable = const_cast<uint8_t*>(bytes);
  for (uint32_t row = 0; row < 48; ++row) {
    for (uint32_t column = 0; column < 64; ++column) writable[row * pitch + column * 4] = static_cast<uint8_t>(row);
  }
  // Takes 16 by 16 pixels from column 4, row 8. The first surface row is 48 - 8 - 16 = 24, so
  // using 8 unconverted would copy rows 8 to 23.
  device->CopyTargetToTexture(texture, nullptr, 4, 8, 16, 16);
  const uint8_t* level = nullptr;
  uint64_t size = 0;
  uint32_t levelPitch = 0;
  ASSERT_TRUE(control->GetTextureBytes(texture->texture, 0, 0, &level, &size, &levelPitch));
  // Rows 8 to 23 from the bottom of 48 are surface rows 24 to 39, top first.
  for (uint32_t row = 0; row < 16; ++row) EXPECT_EQ(level[row * levelPitch], 24 + row) << row;
}

}  // namespace
