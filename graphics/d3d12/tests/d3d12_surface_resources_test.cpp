// Render surfaces on lavapipe: per-mip render-target views, depth formats and comparison records,
// the dimension tables, and a surface whose resource cannot be made.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/texture_handle_map.h"
#include "render/tests/lighting/cameras/null_vr_module.h"

namespace {

// A VR runtime that provides the resource of the surfaces it is asked for while it is willing, and
// counts what it is given back.
class SurfaceVrRuntime : public NullVrModule {
 public:
  // Each request is counted and its queue kept before the willingness check, so a declined request
  // shows in asked too. A decline writes the flag but leaves resourceOut as the caller set it.
  bool ProvideSurfaceResource(void* queue, RenderSurface* surface, uint32_t* flagOut, void** resourceOut) override {
    ++asked;
    queueSeen = queue;
    *flagOut = 1;
    if (!willing) return false;
    const D3D12SurfaceResourceDesc desc{surface->width, surface->height, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                        kD3D12Surface2D, 1, nullptr};
    // The typeless format lets the surface make both plain and sRGB views of the one resource.
    provided = CreateD3D12SurfaceResource(desc, 1, DXGI_FORMAT_R8G8B8A8_TYPELESS);
    *resourceOut = provided;
    // A failed creation is passed on as a refusal, so true comes only with a resource.
    return provided != nullptr;
  }
  void ReleaseSurfaceResource(RenderSurface* surface) override { given.push_back(surface); }
  bool willing = true;
  int asked = 0;
  void* queueSeen = nullptr;
  // Holds the last resource made. A declined request leaves it alone, so a test can still compare
  // against the earlier one.
  ID3D12Resource* provided = nullptr;
  std::vector<RenderSurface*> given;
};

// Creates surfaces through the device and keeps them in made, so that each test can end early and
// still have them released.
class D3D12Surfaces : public D3D12DeviceTest {
 protected:
  void SetUp() override {
    D3D12DeviceTest::SetUp();
    // Surfaces with a texture id register in this map, so it has to exist before the first one is
    // made.
    ASSERT_TRUE(TextureHandleMap::Create());
  }
  // The order matters: releasing a sampled surface takes its record out of the map, so surfaces go
  // while device and map both exist, then the GPU work ends, then the device goes and the map
  // last.
  void TearDown() override {
    // Taken by reference because the release gets the address of the entry. A test that released a
    // surface itself has set its entry to null.
    for (RenderSurface*& surface : made) {
      if (device != nullptr) device->ReleaseRenderSurface(&surface);
    }
    if (device != nullptr) device->FinishGpuWork();
    DestroyDevice();
    TextureHandleMap::Destroy();
    D3D12DeviceTest::TearDown();
  }
  // Makes a square surface. An id of 0 makes one that is not sampled. The check is EXPECT because
  // ASSERT cannot be used in a function that returns a value, so callers test the resource
  // themselves.
  D3D12ColorSurface* Color(TextureId id, int32_t size, int32_t depth, int32_t dimension, uint32_t flags) {
    RenderSurface* surface = nullptr;
    EXPECT_TRUE(device->CreateColorSurface(&surface, id, size, size, 1, depth, dimension, 0, flags));
    made.push_back(surface);
    return static_cast<D3D12ColorSurface*>(surface);
  }
  // Makes a 16 by 16 depth surface under the same rules as Color: the check does not stop the
  // test, and TearDown does the release.
  D3D12DepthSurface* Depth(TextureId id, int32_t format, uint32_t flags) {
    RenderSurface* surface = nullptr;
    EXPECT_TRUE(device->CreateDepthSurface(&surface, id, 16, 16, 1, kD3D12Surface2D, format, flags));
    made.push_back(surface);
    return static_cast<D3D12DepthSurface*>(surface);
  }
  std::vector<RenderSurface*> made;
};

TEST_F(D3D12Surfaces, MipmappedSampledSurfacesGetARenderTargetViewPerLevelAndFace) {
  D3D12ColorSurface* plain = Color(21, 64, 1, kD3D12Surface2D, kD3D12SurfaceMipmapped);
  ASSERT_NE(plain->resource, nullptr);
  // 64 halves down to 1 in 7 levels (64, 32, 16, 8, 4, 2, 1). The view list holds 6, one for each
  // level after the first.
  EXPECT_EQ(plain->resource->GetDesc().MipLevels, 7u);
  EXPECT_EQ(plain->views.size, 6u);
  EXPECT_NE(plain->shaderView.record, nullptr);
  auto* record = static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(21));
  ASSERT_NE(record, nullptr);
  // The record and the surface have to agree, because GetNativeTexture finds the resource by the
  // id alone.
  EXPECT_EQ(record->surface, plain);
  EXPECT_EQ(record->resource, plain->resource);
  EXPECT_EQ(device->GetNativeTexture(21), plain->resource);

  D3D12ColorSurface* array = Color(22, 8, 3, kD3D12Surface2DArray, kD3D12SurfaceMipmapped);
  ASSERT_NE(array->resource, nullptr);
  EXPECT_EQ(array->resource->GetDesc().DepthOrArraySize, 3u);
  // 8 texels give 4 levels, so 3 views fit one for each level after the first. A view for each
  // slice as well would give 3 times 3, or 9.
  EXPECT_EQ(array->views.size, 3u);
  EXPECT_EQ(array->viewDimension, D3D12_RTV_DIMENSION_TEXTURE2DARRAY);

  D3D12ColorSurface* cube = Color(23, 16, 1, kD3D12SurfaceCube, kD3D12SurfaceMipmapped);
  ASSERT_NE(cube->resource, nullptr);
  // 16 texels give 5 levels. The 4 after the first each need a view for each of the 6 faces, 24 in
  // all.
  EXPECT_EQ(cube->views.size, 4u * 6u);

  // Not sampled: no views of its own and no record.
  D3D12ColorSurface* target = Color(0, 64, 1, kD3D12Surface2D, kD3D12SurfaceMipmapped);
  // The flags and size are those of surface 21. The id of 0 is what makes the difference.
  EXPECT_EQ(target->views.size, 0u);
  EXPECT_EQ(target->shaderView.record, nullptr);

  // A copy keeps a view list of its own.
  RenderSurface* copy = device->CreateRenderSurface(true);
  ASSERT_NE(copy, nullptr);
  device->CopyRenderSurface(copy, plain);
  auto* copied = static_cast<D3D12ColorSurface*>(copy);
  EXPECT_EQ(copied->views.size, 6u);
  // The list storage is separate while the descriptor handles in it are equal, so destroying the
  // copy can drop its list and leave the one in plain usable.
  EXPECT_NE(copied->views.data, plain->views.data);
  EXPECT_EQ(copied->views[5].handle.ptr, plain->views[5].handle.ptr);
  // The copy was not put in made, so the test destroys it here.
  device->DestroyRenderSurface(copy);

  // Releasing a sampled surface removes its record.
  RenderSurface* released = made[0];
  device->ReleaseRenderSurface(&released);
  made[0] = nullptr;
  EXPECT_EQ(TextureHandleMap::Find(21), nullptr);
}

TEST_F(D3D12Surfaces, DepthSurfacesTakeTheirFormatsAndComparisonRecordsTheirBit) {
  // Depth format 2 without comparison keeps stencil. The plain surface below shows the same choice
  // by name: R32G8X24_TYPELESS for the resource and D32_FLOAT_S8X24_UINT for the view.
  const D3D12DepthSurfaceFormats stencil = GetD3D12DepthSurfaceFormats(2, false);
  EXPECT_EQ(static_cast<int>(stencil.typeless), 19);
  EXPECT_EQ(static_cast<int>(stencil.view), 20);
  EXPECT_EQ(static_cast<int>(stencil.shader), 21);
  // Asking for comparison changes all three formats and drops the stencil part, as the
  // R32_TYPELESS resource of the shadow surface below shows.
  const D3D12DepthSurfaceFormats compared = GetD3D12DepthSurfaceFormats(2, true);
  EXPECT_EQ(static_cast<int>(compared.typeless), 39);
  EXPECT_EQ(static_cast<int>(compared.view), 40);
  EXPECT_EQ(static_cast<int>(compared.shader), 41);
  EXPECT_EQ(GetD3D12DepthSurfaceFormats(1, false).view, DXGI_FORMAT_D16_UNORM);

  D3D12DepthSurface* plain = Depth(0, 2, 0);
  ASSERT_NE(plain->resource, nullptr);
  EXPECT_EQ(plain->resource->GetDesc().Format, DXGI_FORMAT_R32G8X24_TYPELESS);
  // Direct3D 12 allows no shader view on a resource with this flag, so it may be set only where
  // the id is 0. The sampled shadow surface has to come without it.
  EXPECT_NE(plain->resource->GetDesc().Flags & D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE, 0);
  EXPECT_EQ(plain->format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);

  D3D12DepthSurface* shadow = Depth(31, 2, kD3D12SurfaceComparison);
  ASSERT_NE(shadow->resource, nullptr);
  EXPECT_EQ(shadow->resource->GetDesc().Format, DXGI_FORMAT_R32_TYPELESS);
  EXPECT_EQ(shadow->resource->GetDesc().Flags & D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE, 0);
  auto* record = static_cast<D3D12TextureRecord*>(TextureHandleMap::Find(31));
  ASSERT_NE(record, nullptr);
  // The comparison bit belongs to the sampler key in the record, so whoever binds texture 31 by
  // its id gets a comparison sampler with it.
  EXPECT_NE(record->sampler.key.flags & kD3D12SamplerFlagComparison, 0);
  // Record and surface share one descriptor instead of making two views of the same resource.
  EXPECT_EQ(record->shaderView.handle.ptr, shadow->shaderView.handle.ptr);

  // Depth format 0 makes no resource but still registers the sampled surface.
  D3D12DepthSurface* none = Depth(32, 0, 0);
  EXPECT_EQ(none->resource, nullptr);
  ASSERT_NE(TextureHandleMap::Find(32), nullptr);
}

TEST(D3D12SurfaceDimensions, TheTablesGiveEachDimensionItsViews) {
  struct Case {
    int32_t dimension;
    bool multisampled;
    int32_t rtv;
    int32_t srv;
  };
  // The two tables differ only for dimensions 4 and 6 without multisampling: both have
  // render-target value 5, but shader values 9 and 10. Multisampled, both tables give 7.
  const Case kCases[] = {{2, false, 4, 4}, {2, true, 6, 6},  {3, false, 8, 8},  {4, false, 5, 9},
                         {4, true, 7, 7},  {5, false, 5, 5}, {6, false, 5, 10}, {6, true, 7, 7}};
  for (const Case& c : kCases) {
    // The message joins the two values without a gap: "41" is dimension 4 with multisampling.
    EXPECT_EQ(GetD3D12RtvDimension(c.dimension, c.multisampled), c.rtv) << c.dimension << c.multisampled;
    EXPECT_EQ(GetD3D12SrvDimension(c.dimension, c.multisampled), c.srv) << c.dimension << c.multisampled;
  }
  // A dimension outside the table gives 0 and one report, so the two calls below make two.
  ReportCapture reports;
  EXPECT_EQ(GetD3D12RtvDimension(7, false), 0);
  EXPECT_EQ(GetD3D12SrvDimension(1, false), 0);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(D3D12Surfaces, ASurfaceWhoseResourceCannotBeMadeIsMarkedAndGetsNoViews) {
  ASSERT_TRUE(control->InjectFailure("CreateCommittedResource", 1, E_OUTOFMEMORY));
  ReportCapture reports;
  // This half takes the steps by hand, to see the inner creation call return false. The surface is
  // not in made and is destroyed below.
  RenderSurface* surface = device->CreateRenderSurface(true);
  ASSERT_NE(surface, nullptr);
  surface->textureId = 41;
  surface->width = surface->height = 16;
  surface->dimension = kD3D12Surface2D;
  surface->flags = kD3D12SurfaceMipmapped;
  EXPECT_FALSE(device->CreateColorSurfaceResource(surface, 0));
  device->DestroyRenderSurface(surface);
  EXPECT_EQ(TextureHandleMap::Find(41), nullptr);
  control->InjectFailure("", 0, S_OK);
  // Through the device's creation the surface is kept, marked failed.
  ASSERT_TRUE(control->InjectFailure("CreateCommittedResource", 1, E_OUTOFMEMORY));
  RenderSurface* marked = nullptr;
  // The call succeeds although the resource failed. Callers learn of the failure from the flag and
  // the null resource, not from the return value.
  ASSERT_TRUE(device->CreateColorSurface(&marked, 42, 16, 16, 1, 1, kD3D12Surface2D, 0, 0));
  made.push_back(marked);
  EXPECT_NE(marked->flags & kRenderSurfaceCreationFailed, 0u);
  EXPECT_EQ(static_cast<D3D12ColorSurface*>(marked)->resource, nullptr);
  EXPECT_EQ(static_cast<D3D12ColorSurface*>(marked)->shaderView.record, nullptr);
  EXPECT_EQ(TextureHandleMap::Find(42), nullptr);
  // One report per surface: the failed creation with its HRESULT.
  ASSERT_EQ(reports.Count(), 2u);
  for (const CapturedReport& report : reports.reports) {
    // This is the injected E_OUTOFMEMORY in hexadecimal, so the report carries the code of the
    // call that failed.
    EXPECT_NE(report.text.find("0x8007000E"), std::string::npos) << report.text;
  }
}

TEST_F(D3D12Surfaces, SurfacesMarkedForTheVrRuntimeTakeItsResourceAndGiveItBack) {
  // The runtime lives on the stack while the device reaches it through a global pointer, so it has
  // to be uninstalled before the test returns.
  SurfaceVrRuntime runtime;
  SetVrModuleInterface(&runtime);
  D3D12ColorSurface* eye = Color(51, 32, 1, kD3D12Surface2D, kD3D12SurfaceVrProvided);
  ASSERT_NE(runtime.provided, nullptr);
  EXPECT_EQ(eye->resource, runtime.provided);
  EXPECT_EQ(runtime.queueSeen, GetD3D12DirectQueue());
  EXPECT_EQ(device->GetNativeTexture(51), runtime.provided);
  // Without the mark the runtime is not asked; declining leaves the surface to the back-end.
  D3D12ColorSurface* plain = Color(52, 32, 1, kD3D12Surface2D, 0);
  EXPECT_EQ(runtime.asked, 1);
  runtime.willing = false;
  D3D12ColorSurface* declined = Color(53, 32, 1, kD3D12Surface2D, kD3D12SurfaceVrProvided);
  EXPECT_EQ(runtime.asked, 2);
  EXPECT_NE(declined->resource, nullptr);
  // The field still holds the resource made for eye, so this shows that the declined surface got
  // one of its own.
  EXPECT_NE(declined->resource, runtime.provided);

  for (RenderSurface* surface : {static_cast<RenderSurface*>(eye), static_cast<RenderSurface*>(plain),
                                 static_cast<RenderSurface*>(declined)}) {
    device->ReleaseRenderSurfaceResource(surface);
  }
  // The declined surface carries the same mark as eye, yet it is not handed back: what counts is
  // who made the resource, not the flag asked for at creation.
  EXPECT_EQ(runtime.given, std::vector<RenderSurface*>{eye}) << "only the surface the runtime provided goes back";
  // The surfaces are still in made, but their resources were released above, so TearDown can
  // finish without the runtime.
  SetVrModuleInterface(nullptr);
}

}  // namespace
