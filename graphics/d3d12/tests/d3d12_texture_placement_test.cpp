// Where Direct3D 12 textures and resources are placed, on the recording layer over lavapipe: the
// budget rule of the heap choice, the residency of large mipmapped textures (the layer answering
// tiled tier 2, no unified memory, tiling of the chosen format and the budget), the small-texture
// heaps, and sparse textures with their tile heaps; and what lavapipe's own answers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_heap_pools.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/d3d12/d3d12_video_memory.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int64_t kMiB = 1ll << 20;
constexpr int32_t kRgba32 = 4;

// Mips come before slices in this helper, while Texture2DResourceDesc takes slices first, so the
// two are crossed over in the call. Passing them straight through would turn an 11-mip texture
// into an 11-slice array.
D3D12_RESOURCE_DESC Rgba8(uint64_t width, uint32_t height, uint16_t mips, uint16_t slices = 1) {
  D3D12_RESOURCE_DESC desc;
  Texture2DResourceDesc(&desc, DXGI_FORMAT_R8G8B8A8_UNORM, width, height, slices, mips, 1, 0,
                        D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE, 0);
  return desc;
}

// Adds the texture handle map and a render device to the base fixture. The device is not made in
// SetUp: a case calls BringUp with the adapter answers it wants, and may destroy the device and
// bring up another with different answers.
class D3D12TexturePlacementTest : public D3D12Test {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    ASSERT_TRUE(TextureHandleMap::Create());
  }
  void TearDown() override {
    // The device goes first, while the handle map that its textures are recorded in still exists;
    // the base comes last because it unloads the library and resets the layer. A case that made no
    // device, or destroyed it itself, passes through DestroyDevice without effect.
    DestroyDevice();
    TextureHandleMap::Destroy();
    D3D12Test::TearDown();
  }
  // The device made with the layer recording; tiered: the layer answers tiled tier 2 and no
  // unified memory (uma picks it back), and RGBA8 supports tiling; otherwise lavapipe answers.
  void BringUp(bool tiered, bool uma = false) {
    // Recording and the feature answers are set before CreateD3D12Device, so whatever the device
    // asks while it is being made already gets them.
    control->SetRecording(true);
    if (tiered) {
      D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
      options.TiledResourcesTier = D3D12_TILED_RESOURCES_TIER_2;
      options.ResourceBindingTier = D3D12_RESOURCE_BINDING_TIER_2;
      control->SetFeatureAnswer(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options), S_OK);
      D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
      architecture.UMA = uma ? TRUE : FALSE;
      architecture.CacheCoherentUMA = architecture.UMA;
      control->SetFeatureAnswer(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture), S_OK);
    }
    RenderDevice* made = CreateD3D12Device();
    ASSERT_NE(made, nullptr);
    device = static_cast<D3D12RenderDevice*>(made);
    // Publishes the device as the current backend device; DestroyDevice takes this back before it
    // deletes the object.
    SetBackendRenderDevice(device);
    if (tiered) {
      // The format answer needs a live device, so it follows creation, but it must be in place
      // before the case makes a texture. Lavapipe's real answer is read first and goes back with
      // only the tiling bit (0x200 of Support2) added, which leaves the other capabilities of the
      // format as they are.
      D3D12_FEATURE_DATA_FORMAT_SUPPORT support{};
      support.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
      ASSERT_TRUE(D3D12Succeeded(
          GetD3D12Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &support, sizeof(support))));
      control->SetFormatSupportAnswer(DXGI_FORMAT_R8G8B8A8_UNORM, support.Support1, support.Support2 | 0x200);
    }
  }
  void DestroyDevice() {
    if (device == nullptr) return;
    // The order matters: the GPU finishes before the objects it uses are deleted, the global
    // pointer is dropped before it would dangle, and the library is unloaded after the last object
    // made from it is gone. Clearing the member makes a second call harmless.
    device->FinishGpuWork();
    ForgetBackendRenderDevice(device);
    DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    device = nullptr;
    UnloadDirect3D12();
  }
  D3D12TextureRegistry& Registry() { return device->GetTextureRegistry(); }
  // Null when the map has no record for the id. The cases read allocationKind from it: 0 is a
  // committed resource, 1 a range of the large-texture heap, 2 a slot of a small-texture heap and
  // 4 a tiled resource, resident or sparse.
  const D3D12TextureRecord* Record(TextureId id) {
    return static_cast<const D3D12TextureRecord*>(TextureHandleMap::Find(id));
  }
  // Takes the registry's normal path, so the registry picks the placement. A failure is reported
  // with EXPECT, as ASSERT cannot be used in a function that returns a value, and the result may
  // then be null. Cases give the texture back with DeleteTexture on its id, not by releasing this
  // pointer.
  ID3D12Resource* Make(TextureId id, const D3D12_RESOURCE_DESC& desc) {
    ID3D12Resource* resource = nullptr;
    EXPECT_TRUE(D3D12Succeeded(Registry().CreateTextureResource(&resource, id, desc, kD3D12SrvTexture2D)));
    return resource;
  }
  // Collects the log entries of one call in the order they were made. Each search resumes one past
  // the last hit and a negative index ends it; the default empty string is found in every entry
  // and so filters nothing.
  std::vector<std::string> Calls(const char* name, const char* containing = "") {
    std::vector<std::string> calls;
    for (int32_t i = control->FindCall(name, 0); i >= 0; i = control->FindCall(name, i + 1)) {
      const std::string entry = control->GetLogEntry(i);
      if (entry.find(containing) != std::string::npos) calls.push_back(entry);
    }
    return calls;
  }
  // Textures 5, 9 and 12 resident with mip-0 heaps of 64, 64 and 16 MiB (128 x 128 texels a tile):
  // two standard mips, the rest packed into one tile.
  void MakeThreeResident() {
    // Both tiling answers must be set before the textures are made, as they decide the split into
    // a mip-0 heap and a heap for the rest.
    control->SetResourceTilingAnswer(2000);
    control->SetResourceMipTilingAnswer(2, 1);
    Make(9, Rgba8(4096, 4096, 4));
    Make(5, Rgba8(4096, 4096, 4));
    Make(12, Rgba8(2048, 2048, 4));
  }
  // The worker has run everything written so far.
  void Settle() { device->FinishGpuWork(); }

  D3D12RenderDevice* device = nullptr;
};

// Compares all five fields. Type, page property and pool are plain ints so that cases can write
// the D3D12 values: type 1 is default, 3 readback, 4 custom; page 1 is no CPU access; pool 1 is
// L0, 2 is L1.
bool SameHeap(const D3D12_HEAP_PROPERTIES& heap, int type, int page, int pool, UINT creation, UINT visible) {
  return heap.Type == type && heap.CPUPageProperty == page && heap.MemoryPoolPreference == pool &&
         heap.CreationNodeMask == creation && heap.VisibleNodeMask == visible;
}

TEST_F(D3D12TexturePlacementTest, DefaultResourcesPastTheBudgetLessHeadroomGoToSystemMemory) {
  BringUp(false);
  // The budget comes first, the current usage second.
  control->SetMemoryBudget(256 * kMiB, 190 * kMiB);
  D3D12_RESOURCE_DESC big;
  BufferResourceDesc(&big, 4 * kMiB, D3D12_RESOURCE_FLAG_NONE, 0);
  D3D12_RESOURCE_DESC small;
  BufferResourceDesc(&small, 1 * kMiB, D3D12_RESOURCE_FLAG_NONE, 0);
  LogLineCapture lines;
  // 64 MiB headroom + 4 + 190 is past 256; 64 + 1 + 190 is not.
  EXPECT_TRUE(SameHeap(ChooseResourceHeap(big, D3D12_HEAP_TYPE_DEFAULT), 4, 1, 1, 0, 0));
  EXPECT_TRUE(SameHeap(ChooseResourceHeap(small, D3D12_HEAP_TYPE_DEFAULT), 1, 0, 0, 1, 1));
  // The budget rule is for default heaps: the 4 MiB buffer that was just moved to system memory
  // still gets the plain readback heap.
  for (const D3D12_RESOURCE_DESC& desc : {big, small}) {
    EXPECT_TRUE(SameHeap(ChooseResourceHeap(desc, D3D12_HEAP_TYPE_READBACK), 3, 0, 0, 1, 1));
  }
  EXPECT_EQ(lines.CountContaining("system-memory heaps"), 0u);
  // The device holds the chosen heap's buffer.
  const D3D12_HEAP_PROPERTIES chosen = ChooseResourceHeap(big, D3D12_HEAP_TYPE_DEFAULT);
  ID3D12Resource* buffer = nullptr;
  EXPECT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateCommittedResource(
      &chosen, D3D12_HEAP_FLAG_NONE, &big, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_ID3D12Resource,
      reinterpret_cast<void**>(&buffer))));
  if (buffer != nullptr) buffer->Release();
}

TEST_F(D3D12TexturePlacementTest, ARefusedCustomHeapFallsBackToDefaultAndSaysSoOnce) {
  BringUp(false);
  control->SetMemoryBudget(256 * kMiB, 190 * kMiB);
  control->SetCustomHeapsRefused(true);
  D3D12_RESOURCE_DESC big;
  BufferResourceDesc(&big, 4 * kMiB, D3D12_RESOURCE_FLAG_NONE, 0);
  LogLineCapture lines;
  // Usage is past the limit as in the case above (64 + 4 + 190 = 258 MiB of 256), so each round
  // would pick the custom heap and has to fall back. The count of one message for three rounds
  // relies on the base SetUp clearing the set of messages already said.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameHeap(ChooseResourceHeap(big, D3D12_HEAP_TYPE_DEFAULT), 1, 0, 0, 1, 1));
  }
  EXPECT_EQ(lines.CountContaining("cannot hold buffers in system-memory heaps"), 1u);
}

TEST_F(D3D12TexturePlacementTest, OnlyLargeMipmappedSingle2DTexturesOfDiscreteTiledAdaptersAreResident) {
  struct Case {
    bool tiered;
    bool uma;
    D3D12_RESOURCE_DESC desc;
    bool resident;
  };
  // The first row meets every condition, 11 mips being the full chain of 1024 x 1024; each later
  // row changes one thing in it: mips, slices, unified memory or the tiled answers.
  const Case cases[] = {
      {true, false, Rgba8(1024, 1024, 11), true},
      {true, false, Rgba8(1024, 1024, 1), false},
      {true, false, Rgba8(1024, 1024, 11, 2), false},
      {true, true, Rgba8(1024, 1024, 11), false},
      {false, false, Rgba8(1024, 1024, 11), false},  // lavapipe's own answers: tier 0, unified memory
  };
  for (const Case& c : cases) {
    BringUp(c.tiered, c.uma);
    EXPECT_EQ(Registry().ShouldUseResidentTexture(c.desc), c.resident)
        << "tiered " << c.tiered << " uma " << c.uma << " mips " << c.desc.MipLevels << " slices "
        << c.desc.DepthOrArraySize;
    // The device goes before the layer is reset, and both happen for each row. The last row needs
    // lavapipe's own answers, so nothing set for an earlier row may remain.
    DestroyDevice();
    control->Reset();
  }
  BringUp(true);
  D3D12_RESOURCE_DESC bc1 = Rgba8(1024, 1024, 11);
  bc1.Format = DXGI_FORMAT_BC1_UNORM;
  // Size, mips and adapter qualify here; a Support2 of 0, with no tiling bit, is what rules the
  // format out.
  control->SetFormatSupportAnswer(DXGI_FORMAT_BC1_UNORM, 1, 0);
  EXPECT_FALSE(Registry().ShouldUseResidentTexture(bc1));
}

TEST_F(D3D12TexturePlacementTest, MipZeroHeapsAreEvictedOverBudgetAndRestoredWhenTheBudgetFrees) {
  BringUp(true);
  MakeThreeResident();
  for (TextureId id : {5, 9, 12}) {
    ASSERT_NE(Registry().FindResidentTexture(id), nullptr) << id;
    EXPECT_EQ(Record(id)->allocationKind, 4);
  }
  // 4096 / 128 gives 32 tiles a side, and 32 x 32 = 1024 tiles of 64 KiB are 64 MiB. For 2048 it
  // is 16 x 16 = 256 tiles, 16 MiB.
  EXPECT_EQ(Registry().FindResidentTexture(5)->mip0Bytes, static_cast<uint64_t>(64 * kMiB));
  EXPECT_EQ(Registry().FindResidentTexture(12)->mip0Bytes, static_cast<uint64_t>(16 * kMiB));
  // Both heaps of a resident texture: video memory, no CPU access, non-target textures only.
  EXPECT_EQ(Calls("CreateHeap", "size 67108864, alignment 0, flags 0x44, properties {type 4, page 1, pool 2").size(), 2u);
  // The other mips: mip 1's tiles and the packed tile (256 + 1, and 64 + 1 for the smaller one).
  EXPECT_EQ(Calls("CreateHeap", "size 16842752, alignment 0, flags 0x44, properties {type 4, page 1, pool 2").size(), 2u);
  // Mip 1 of the 2048 texture is 8 x 8 = 64 tiles; with the packed tile, 65 x 65536 = 4259840
  // bytes. The larger ones have 257 x 65536 = 16842752.
  EXPECT_EQ(Calls("CreateHeap", "size 4259840, alignment 0, flags 0x44, properties {type 4, page 1, pool 2").size(), 1u);
  // Work still queued from creation must reach the log before it is cleared, or its signals and
  // tile mappings would be counted as part of the eviction.
  Settle();

  control->ClearLog();
  // Usage is 100 MiB past the budget. One 64 MiB heap does not cover that, two do (128), so
  // textures 5 and 9 lose mip 0 and the 16 MiB heap of 12 stays.
  control->SetMemoryBudget(1024 * kMiB, 1124 * kMiB);
  Registry().EndFrame();
  Settle();
  const int32_t evict = control->FindCall("Evict", 0);
  ASSERT_GE(evict, 0);
  EXPECT_EQ(Calls("Evict"), std::vector<std::string>{"Evict(2, ptr)"});
  // The GPU had finished before the heaps went.
  const int32_t signal = control->FindCall("Signal", 0);
  EXPECT_GE(signal, 0);
  EXPECT_LT(signal, evict);
  // A later signal is allowed, as Settle waits for the GPU too; one between the first signal and
  // the eviction is not.
  const int32_t nextSignal = control->FindCall("Signal", signal + 1);
  EXPECT_TRUE(nextSignal < 0 || nextSignal > evict);  // one wait, not one per heap
  EXPECT_EQ(Calls("UpdateTileMappings", "ptr, null, null").size(), 2u);  // unmapped: NULL ranges
  // The new views start at mip 1 and clamp the level of detail there, so shaders do not reach the
  // mip that lost its memory.
  EXPECT_EQ(Calls("CreateShaderResourceView", "most detailed 1, mips -1, clamp 1").size(), 2u);
  EXPECT_EQ(Registry().FindResidentTexture(5)->evicted, 1);
  EXPECT_EQ(Registry().FindResidentTexture(9)->evicted, 1);
  EXPECT_EQ(Registry().FindResidentTexture(12)->evicted, 0);
  EXPECT_EQ(Registry().GetEvictedCount(), 2);

  // One byte over with only 12 left: it goes too, alone.
  control->ClearLog();
  control->SetMemoryBudget(1024 * kMiB, 1024 * kMiB + 1);
  Registry().EndFrame();
  Settle();
  // Heaps go whole: a single byte over costs all 16 MiB of texture 12.
  EXPECT_EQ(Calls("Evict"), std::vector<std::string>{"Evict(1, ptr)"});
  EXPECT_EQ(Registry().FindResidentTexture(12)->evicted, 1);

  // 100 MiB free is below the 128 MiB threshold: nothing comes back.
  control->ClearLog();
  control->SetMemoryBudget(1024 * kMiB, 924 * kMiB);
  Registry().EndFrame();
  EXPECT_TRUE(Calls("MakeResident").empty());

  // 300 MiB free: half of it, 150 MiB, brings back 5 and 9 (64 + 64 < 150) and 12 (then 144 < 150).
  control->ClearLog();
  control->SetMemoryBudget(1024 * kMiB, 724 * kMiB);
  Registry().EndFrame();
  Settle();
  // The three heaps come back in one call, after which the views start at mip 0 again and the
  // tiles are mapped to their heaps.
  EXPECT_EQ(Calls("MakeResident"), std::vector<std::string>{"MakeResident(3, ptr)"});
  EXPECT_EQ(Calls("CreateShaderResourceView", "most detailed 0, mips -1, clamp 0").size(), 3u);
  EXPECT_EQ(Calls("UpdateTileMappings", "ptr, ptr, ptr, 0)").size(), 3u);
  EXPECT_EQ(Registry().GetEvictedCount(), 0);

  Registry().DeleteTexture(12);
  EXPECT_EQ(Registry().FindResidentTexture(12), nullptr);
  for (TextureId id : {5, 9}) Registry().DeleteTexture(id);
}

TEST_F(D3D12TexturePlacementTest, RestoringHalfTheFreeBudgetBringsBackEveryEvictedTextureItCovers) {
  BringUp(true);
  MakeThreeResident();
  Settle();
  control->ClearLog();
  control->SetMemoryBudget(1024 * kMiB, 1124 * kMiB);
  Registry().EndFrame();
  Settle();
  EXPECT_EQ(Calls("Evict"), std::vector<std::string>{"Evict(2, ptr)"});
  EXPECT_EQ(Registry().FindResidentTexture(12)->evicted, 0);
  control->ClearLog();
  control->SetMemoryBudget(1024 * kMiB, 724 * kMiB);
  Registry().EndFrame();
  Settle();
  // Texture 12 kept its heap, so the call names two heaps, not three: 64 + 64 = 128 MiB fits in
  // the 150 MiB that may be restored.
  EXPECT_EQ(Calls("MakeResident"), std::vector<std::string>{"MakeResident(2, ptr)"});
  EXPECT_EQ(Calls("CreateShaderResourceView", "most detailed 0, mips -1, clamp 0").size(), 2u);
  EXPECT_EQ(Calls("UpdateTileMappings", "ptr, ptr, ptr, 0)").size(), 2u);
  for (TextureId id : {5, 9, 12}) EXPECT_EQ(Registry().FindResidentTexture(id)->evicted, 0) << id;
  for (TextureId id : {5, 9, 12}) Registry().DeleteTexture(id);
}

TEST_F(D3D12TexturePlacementTest, UnifiedMemoryNeverEvicts) {
  BringUp(true, true);
  control->SetMemoryBudget(64 * kMiB, 1024 * kMiB);
  // Cleared after the device is up, so queries made during creation do not count. The missing
  // QueryVideoMemoryInfo shows that EndFrame stops before it looks at the budget, though usage is
  // 960 MiB past it.
  control->ClearLog();
  Registry().EndFrame();
  EXPECT_TRUE(Calls("Evict").empty());
  EXPECT_TRUE(Calls("QueryVideoMemoryInfo").empty());
}

TEST_F(D3D12TexturePlacementTest, ATextureWhoseMipsAreAllPackedIsRefusedAndTheRegistryCommitsIt) {
  BringUp(true);
  control->SetResourceTilingAnswer(10);  // no standard mip
  ID3D12Resource* refused = nullptr;
  // Called directly to see the refusal itself: an error, an untouched null pointer and no resident
  // entry. Make, below, goes through the registry, which turns the same refusal into another
  // placement.
  EXPECT_EQ(Registry().CreateResidentTexture(&refused, 30, Rgba8(512, 512, 10)), E_FAIL);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(Registry().FindResidentTexture(30), nullptr);
  ASSERT_NE(Make(31, Rgba8(512, 512, 10)), nullptr);
  // Kind 1: the texture ends up in the large-texture heap, as an ordinary one of its size would.
  EXPECT_EQ(Record(31)->allocationKind, 1);
  EXPECT_EQ(Registry().FindResidentTexture(31), nullptr);
  Registry().DeleteTexture(31);
}

TEST_F(D3D12TexturePlacementTest, SmallTexturesFillA1MiBHeapSlotBySlotAndOpenAnotherWhenFull) {
  BringUp(false);
  std::vector<ID3D12Resource*> made;
  // 128 x 128 texels of 4 bytes are 64 KiB, one slot, so sixteen of them fill the 1 MiB heap
  // exactly.
  for (TextureId id = 100; id < 116; ++id) made.push_back(Make(id, Rgba8(128, 128, 1)));
  for (int32_t i = 0; i < 16; ++i) {
    ASSERT_NE(made[i], nullptr);
    EXPECT_EQ(Record(100 + i)->allocationKind, 2);
    // A slot code holds the slot in the upper 16 bits and the heap in the lower 16: i << 16 is
    // slot i of heap 0, and (1 << 16) | 1 is slot 1 of heap 1.
    EXPECT_EQ(Registry().GetSmallTextureHeaps().FindSlot(made[i]), i << 16) << i;
  }
  // Lavapipe shares its memory: the pool heap asks for L0.
  EXPECT_EQ(Calls("CreateHeap", "size 1048576, alignment 65536, flags 0x44, properties {type 4, page 1, pool 1")
                .size(),
            1u);
  // The 17th opens heap 1. A deleted texture's slot is handed out again once the frames that may
  // sample it have completed, not before.
  ID3D12Resource* next = Make(116, Rgba8(64, 64, 1));
  // At 64 x 64 the texture needs 16 KiB but still takes a whole slot, the first of heap 1.
  EXPECT_EQ(Registry().GetSmallTextureHeaps().FindSlot(next), (0 << 16) | 1);
  Registry().DeleteTexture(103);
  ID3D12Resource* soon = Make(117, Rgba8(128, 128, 1));
  EXPECT_EQ(Registry().GetSmallTextureHeaps().FindSlot(soon), (1 << 16) | 1);
  for (int frame = 0; frame < 4; ++frame) device->PresentFrame(nullptr);
  ID3D12Resource* again = Make(119, Rgba8(128, 128, 1));
  // Slot 3 of heap 0, the one texture 103 had; it is chosen ahead of the free slots of heap 1.
  EXPECT_EQ(Registry().GetSmallTextureHeaps().FindSlot(again), 3 << 16);
  // One texel row past a slot goes to the large-texture heap.
  ASSERT_NE(Make(118, Rgba8(128, 129, 1)), nullptr);
  EXPECT_EQ(Record(118)->allocationKind, 1);
  // The range includes 103, deleted above, so DeleteTexture also meets an id that has no texture
  // any more.
  for (TextureId id = 100; id < 120; ++id) Registry().DeleteTexture(id);
}

TEST_F(D3D12TexturePlacementTest, LargeTexturesTakeRangesOfTheLargeHeapUntilItIsFullAndFreedRangesJoin) {
  BringUp(false);
  // 16, 8 and 8 MiB fill the 32 MiB heap; a fourth is committed.
  Make(60, Rgba8(2048, 2048, 1));
  Make(61, Rgba8(2048, 1024, 1));
  Make(62, Rgba8(2048, 1024, 1));
  Make(63, Rgba8(1024, 1024, 1));
  for (TextureId id : {60, 61, 62}) EXPECT_EQ(Record(id)->allocationKind, 1) << id;
  EXPECT_EQ(Record(63)->allocationKind, 0);
  EXPECT_EQ(Calls("CreateHeap", "size 33554432, alignment 65536, flags 0x44").size(), 1u);
  // Texture 62 starts after 16 + 8 MiB, at 24 x 1048576 = 25165824. Unlike the small-texture
  // heaps, a full large heap is not followed by a second one.
  EXPECT_EQ(Calls("CreatePlacedResource", "ptr, 25165824, ptr").size(), 1u);
  // 60 and 61 freed (once their frames are done) join into 24 MiB at offset 0.
  Registry().DeleteTexture(60);
  Registry().DeleteTexture(61);
  // The ranges are still held just after the delete, since frames in flight may use the textures;
  // presenting four frames lets them go.
  EXPECT_FALSE(Registry().GetLargeTextureHeap().CanTake(24 * kMiB));
  for (int frame = 0; frame < 4; ++frame) device->PresentFrame(nullptr);
  EXPECT_TRUE(Registry().GetLargeTextureHeap().CanTake(24 * kMiB));
  control->ClearLog();
  // 2048 x 3072 x 4 bytes are exactly 24 MiB, so the texture fits only if the freed 16 and 8 MiB
  // became one range.
  Make(64, Rgba8(2048, 3072, 1));
  EXPECT_EQ(Record(64)->allocationKind, 1);
  EXPECT_EQ(Calls("CreatePlacedResource", "ptr, 0, ptr").size(), 1u);
  for (TextureId id : {62, 63, 64}) Registry().DeleteTexture(id);
}

TEST_F(D3D12TexturePlacementTest, AHeapThatCannotBeMadeGivesNoSlotAndTheTextureIsCommitted) {
  BringUp(false);
  ASSERT_TRUE(control->InjectFailure("CreateHeap", 1, E_OUTOFMEMORY));
  EXPECT_EQ(Registry().GetSmallTextureHeaps().AllocateSlot(), kD3D12NoSlot);
  // The failure is armed again, because the direct AllocateSlot above met the first one. This time
  // it is the registry that gets no slot, and it commits the texture (kind 0).
  ASSERT_TRUE(control->InjectFailure("CreateHeap", 1, E_OUTOFMEMORY));
  ASSERT_NE(Make(40, Rgba8(64, 64, 1)), nullptr);
  EXPECT_EQ(Record(40)->allocationKind, 0);
  // The texture's own committed resource (upload buffers aside).
  EXPECT_EQ(Calls("CreateCommittedResource", "{type 1, page 0, pool 0, nodes 1 1}").size(), 1u);
  Registry().DeleteTexture(40);
}

// Sparse cases on a device that answers tiled tier 2, with one tile of source data: 65536 bytes,
// which is 128 rows of 128 four-byte texels.
class D3D12SparseTextures : public D3D12TexturePlacementTest {
 protected:
  void SetUp() override {
    D3D12TexturePlacementTest::SetUp();
    BringUp(true);
    control->SetResourceTilingAnswer(100);
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(i * 7);
  }
  // x and y count tiles, not texels, and 512 is the row pitch, 128 x 4. Without data the call
  // passes null and size 0, which asks for the tile to be unmapped.
  void Upload(TextureId id, int32_t x, int32_t y, int32_t mip, bool withData = true) {
    device->UpdateSparseTextureTile(id, x, y, mip, withData ? tile.data() : nullptr,
                                    withData ? static_cast<int32_t>(tile.size()) : 0, 512);
  }
  std::vector<uint8_t> tile = std::vector<uint8_t>(0x10000);
};

TEST_F(D3D12SparseTextures, ATileIsMappedOnceAndCopiedOnEveryUploadAndUnmappedOnlyWhenMapped) {
  // The key packs x from bit 40, y from bit 16 and the mip in the low bits: 3 << 40 | 2 << 16 | 1.
  // A negative x keeps its sign, so -1 fills the top 24 bits.
  EXPECT_EQ(D3D12SparseTileKey(3, 2, 1), 0x30000020001ll);
  EXPECT_EQ(D3D12SparseTileKey(-1, 0, 0), static_cast<int64_t>(0xFFFFFF0000000000ull));
  EXPECT_EQ(device->CreateSparseTexture(20, 1024, 1024, kRgba32, 3, 0), (TileSize{128, 128}));
  ASSERT_NE(Registry().FindSparseTexture(20), nullptr);
  EXPECT_EQ(Record(20)->allocationKind, 4);
  Settle();
  control->ClearLog();
  Upload(20, 3, 2, 1);
  Upload(20, 3, 2, 1);
  Settle();
  // The second upload finds the tile mapped and adds just a copy: one mapping, two copies.
  EXPECT_EQ(Calls("UpdateTileMappings").size(), 1u);
  EXPECT_EQ(Calls("CopyTextureRegion").size(), 2u);
  EXPECT_EQ(Registry().FindSparseTexture(20)->tiles.count(0x30000020001ll), 1u);
  // Never mapped: nothing.
  control->ClearLog();
  Upload(20, 1, 1, 0, false);
  Settle();
  EXPECT_TRUE(Calls("UpdateTileMappings").empty());
  Upload(20, 3, 2, 1, false);
  Settle();
  EXPECT_EQ(Calls("UpdateTileMappings", "ptr, null, null").size(), 1u);
  EXPECT_TRUE(Registry().FindSparseTexture(20)->tiles.empty());
  // A tile outside the mip and short data are refused with a report.
  LogLineCapture lines;
  // Mip 1 of a 1024 texture is 512 texels wide, 4 tiles, so x runs from 0 to 3 and 4 is the first
  // one outside. The next call offers 1000 bytes where 128 rows of 512 need 65536.
  Upload(20, 4, 0, 1);
  device->UpdateSparseTextureTile(20, 0, 0, 0, tile.data(), 1000, 512);
  EXPECT_EQ(lines.CountContaining("lies outside sparse texture 20"), 1u);
  EXPECT_EQ(lines.CountContaining("does not fill 128 x 128"), 1u);
  device->DeleteTexture(20);
}

TEST_F(D3D12SparseTextures, NarrowerPixelsAreWidenedToFourBytesAndCopiedToTheTilesTexels) {
  constexpr int32_t kRgb24 = 3;
  ASSERT_EQ(device->CreateSparseTexture(22, 1024, 1024, kRgb24, 2, 0), (TileSize{128, 128}));
  control->ClearLog();
  // One tile at 3 bytes a pixel: 128 rows of 384 bytes, 49152 in all.
  const std::vector<uint8_t> rgb(128 * 3 * 128, 0x5A);
  device->UpdateSparseTextureTile(22, 3, 2, 1, rgb.data(), static_cast<int32_t>(rgb.size()), 128 * 3);
  Settle();
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 1u);
  // The destination is in texels of mip 1: tile 3 starts at 3 x 128 = 384 and tile 2 at 2 x 128 =
  // 256. This 384 is a position, not the source pitch of the same value.
  EXPECT_NE(copies[0].find(" sub 1}, 384, 256, 0, {res:"), std::string::npos) << copies[0];
  // Rows of 384 bytes become rows of 512.
  EXPECT_NE(copies[0].find("format 28 128x128x1 pitch 512}"), std::string::npos) << copies[0];
  device->DeleteTexture(22);
}

TEST_F(D3D12SparseTextures, TheThirtyThirdTileOpensASecondHeapAndOnlyAnEmptyHeapIsReleased) {
  ASSERT_EQ(device->CreateSparseTexture(20, 1024, 1024, kRgba32, 1, 0), (TileSize{128, 128}));
  ASSERT_EQ(device->CreateSparseTexture(21, 1024, 1024, kRgba32, 1, 0), (TileSize{128, 128}));
  control->ClearLog();
  // The mip is 8 tiles wide, so i % 8 and i / 8 walk it row by row: four full rows and then tile
  // (0, 4). A 2 MiB heap holds 32 tiles of 64 KiB, and the 33rd needs another.
  for (int32_t i = 0; i < 33; ++i) Upload(20, i % 8, i / 8, 0);
  EXPECT_EQ(Calls("CreateHeap", "size 2097152, alignment 65536, flags 0x44").size(), 2u);
  Upload(21, 0, 0, 0);
  ASSERT_EQ(Registry().GetTileHeaps().GetEntryCount(), 2);
  // Slot 1 of heap 1, coded as for the small textures, since the 33rd tile of texture 20 has slot
  // 0. Tile heaps are shared between sparse textures.
  EXPECT_EQ(Registry().FindSparseTexture(21)->tiles.at(0), (1 << 16) | 1);
  Settle();
  device->DeleteTexture(20);
  EXPECT_EQ(Registry().FindSparseTexture(20), nullptr);
  // Heap 0 held tiles of texture 20 alone and is released, but its entry stays with a null heap,
  // so index 1 in the slot codes of texture 21 remains right.
  EXPECT_EQ(Registry().GetTileHeaps().GetEntry(0).heap, nullptr);
  EXPECT_NE(Registry().GetTileHeaps().GetEntry(1).heap, nullptr);
  // Of 32 slots one is still taken, by texture 21; the slot of the 33rd tile came back.
  EXPECT_EQ(Registry().GetTileHeaps().GetEntry(1).freeCount, 31);
  device->DeleteTexture(21);
}

TEST_F(D3D12TexturePlacementTest, OnLavapipesOwnAnswersASparseTextureIsOneTexelAndNothingIsRegistered) {
  BringUp(false);
  // A tile size of 1 x 1 is the answer when sparse textures cannot be used; no record is left
  // under the id.
  EXPECT_EQ(device->CreateSparseTexture(50, 1024, 1024, kRgba32, 1, 0), (TileSize{1, 1}));
  EXPECT_EQ(Registry().FindSparseTexture(50), nullptr);
  EXPECT_EQ(Record(50), nullptr);
  // With tier 2 but a format without tiling, the same.
  DestroyDevice();
  control->Reset();
  BringUp(true);
  // Must follow BringUp, which has just given this format the tiling bit; Support2 of 0 takes it
  // away again.
  control->SetFormatSupportAnswer(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0);
  EXPECT_EQ(device->CreateSparseTexture(50, 1024, 1024, kRgba32, 1, 0), (TileSize{1, 1}));
  EXPECT_EQ(Record(50), nullptr);
  EXPECT_TRUE(Calls("CreateReservedResource").empty());
}

}  // namespace
