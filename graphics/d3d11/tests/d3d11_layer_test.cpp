// The in-memory layer's own checks: creation rules per usage, maps, views, copies and feature
// queries, on a device made straight through its entry point.
#include <cstring>

#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// Makes raw Direct3D 11 calls on the layer and checks which it accepts and which it refuses.
// Creations, maps and queries are judged by their HRESULT, while copies return nothing and are
// judged by the bytes moved and the refusals in the call log. The fixture takes the device and
// immediate context that the engine's own device creation left in the globals. Cases release the
// objects they create, because the base TearDown expects the layer to have no live ones.
class D3D11Layer : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
    // The cases use these two pointers without releasing them. They hold only until TearDown
    // destroys the device.
    layerDevice = GetD3D11Device();
    context = GetD3D11ImmediateContext();
  }
  ID3D11Texture2D* Texture(uint32_t width, uint32_t mips, D3D11_USAGE usage, uint32_t bind, uint32_t cpu,
                           DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM, uint32_t arraySize = 1, uint32_t misc = 0,
                           HRESULT* result = nullptr) {
    // The width also serves as the height, so the textures are square. {1, 0} means one sample at
    // quality 0.
    D3D11_TEXTURE2D_DESC desc{width, width, mips, arraySize, format, {1, 0}, usage, bind, cpu, misc};
    ID3D11Texture2D* texture = nullptr;
    const HRESULT created = layerDevice->CreateTexture2D(&desc, nullptr, &texture);
    if (result != nullptr) *result = created;
    return texture;
  }
  ID3D11Device* layerDevice = nullptr;
  ID3D11DeviceContext* context = nullptr;
};

TEST_F(D3D11Layer, CreationChecksUsageBindAccessMipsAndCubes) {
  struct Case {
    uint32_t width, mips;
    D3D11_USAGE usage;
    uint32_t bind, cpu, arraySize, misc;
    bool created;
  };
  // Staging takes no bind flags and needs CPU access. Dynamic takes a single mip and CPU write
  // access, not read. Default takes no CPU access. A 16-pixel texture has the levels 16, 8, 4, 2
  // and 1, so six are refused, while 0 asks for the full chain. Cube textures need a multiple of
  // six slices: 5 fails, 12 passes. 32768 exceeds the Direct3D 11 limit of 16384, and generating
  // mips needs a render-target binding besides the shader one.
  const Case cases[] = {
      {16, 1, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ, 1, 0, false},
      {16, 1, D3D11_USAGE_STAGING, 0, 0, 1, 0, false},
      {16, 1, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 1, 0, true},
      {16, 2, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, 1, 0, false},
      {16, 1, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ, 1, 0, false},
      {16, 1, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, 1, 0, true},
      {16, 6, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, 0, false},  // the chain has five
      {16, 0, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, 0, true},
      {16, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, 1, 0, false},
      {16, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 5, D3D11_RESOURCE_MISC_TEXTURECUBE, false},
      {16, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 12, D3D11_RESOURCE_MISC_TEXTURECUBE, true},
      {32768, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, 0, false},
      {16, 2, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 1, D3D11_RESOURCE_MISC_GENERATE_MIPS, false},
  };
  for (const Case& item : cases) {
    HRESULT result = S_OK;
    ID3D11Texture2D* texture = Texture(item.width, item.mips, item.usage, item.bind, item.cpu,
                                       DXGI_FORMAT_R8G8B8A8_UNORM, item.arraySize, item.misc, &result);
    // The pointer and the HRESULT are checked apart, so a success without an object, or an object
    // with a failure code, is caught.
    EXPECT_EQ(texture != nullptr, item.created) << item.usage << " " << item.bind << " " << item.mips;
    EXPECT_EQ(Succeeded(result), item.created);
    if (texture != nullptr) texture->Release();
  }
  // Initial data shorter than a row of its pitch is refused.
  D3D11_TEXTURE2D_DESC desc{
      4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  uint8_t pixels[64] = {};
  // Four RGBA8 pixels need 16 bytes a row, and the pitch given is 8.
  const D3D11_SUBRESOURCE_DATA narrow{pixels, 8, 0};
  ID3D11Texture2D* texture = nullptr;
  EXPECT_EQ(layerDevice->CreateTexture2D(&desc, &narrow, &texture), E_INVALIDARG);
}

TEST_F(D3D11Layer, MapsFollowUsageAndAccessAndDiscardGivesFreshBytes) {
  ID3D11Texture2D* readable = Texture(4, 1, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  ID3D11Texture2D* writable = Texture(4, 1, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
  ID3D11Texture2D* dynamic = Texture(4, 1, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
  ID3D11Texture2D* fixed = Texture(4, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Three refusals: reading a staging texture made for writing only, mapping a default texture,
  // and mapping a dynamic texture without overwrite, which Direct3D 11 keeps for buffers.
  EXPECT_EQ(context->Map(writable, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
  EXPECT_EQ(context->Map(fixed, 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
  EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), E_INVALIDARG);
  ASSERT_EQ(context->Map(readable, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // Four pixels of 4 bytes: the layer adds no padding to the row.
  EXPECT_EQ(mapped.RowPitch, 16u);
  EXPECT_EQ(context->Map(readable, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);  // no second map
  context->Unmap(readable, 0);
  ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  // Fills the whole 4 x 4 texture, 64 bytes, so that old contents would show as 0x42 after the
  // next discard.
  memset(mapped.pData, 0x42, 64);
  context->Unmap(dynamic, 0);
  ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  // The layer fills discarded memory with 0xCD, so a caller that relies on the earlier bytes gets
  // visibly wrong ones. The first and last byte stand for the whole range.
  EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[0], 0xCD);
  EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[63], 0xCD);
  context->Unmap(dynamic, 0);
  for (ID3D11Texture2D* texture : {readable, writable, dynamic, fixed}) texture->Release();
}

TEST_F(D3D11Layer, ViewsCheckBindFlagsFamiliesAndRanges) {
  // Typeless with three mips, so that each view has to pick a format of the family and a range
  // within the chain.
  ID3D11Texture2D* typeless = Texture(16, 3, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                      0, DXGI_FORMAT_R8G8B8A8_TYPELESS);
  ASSERT_NE(typeless, nullptr);
  struct Case {
    DXGI_FORMAT format;
    uint32_t mip, mips;
    bool created;
  };
  // Mip 1 with two levels ends at level 3 and fits; with three it would end at 4 and is refused.
  // R16G16_FLOAT has the same pixel size but belongs to another family, and a view must not itself
  // be typeless.
  for (const Case& item :
       {Case{DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 0, 3, true}, Case{DXGI_FORMAT_R8G8B8A8_UNORM, 1, 2, true},
        Case{DXGI_FORMAT_R8G8B8A8_UNORM, 1, 3, false}, Case{DXGI_FORMAT_R16G16_FLOAT, 0, 1, false},
        Case{DXGI_FORMAT_R8G8B8A8_TYPELESS, 0, 1, false}}) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{item.format, D3D11_SRV_DIMENSION_TEXTURE2D, {item.mip, item.mips, 0, 1}, 0};
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(Succeeded(layerDevice->CreateShaderResourceView(typeless, &desc, &view)), item.created) << item.format;
    if (view != nullptr) view->Release();
  }
  D3D11_DEPTH_STENCIL_VIEW_DESC depth{DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {0, 1, 0, 1}};
  ID3D11DepthStencilView* depthView = nullptr;
  EXPECT_EQ(layerDevice->CreateDepthStencilView(typeless, &depth, &depthView), E_INVALIDARG);  // no depth binding
  typeless->Release();
}

TEST_F(D3D11Layer, CopiesCheckFamiliesAndBoxesAndMoveTheBytes) {
  D3D11_TEXTURE2D_DESC desc{
      4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  uint8_t pixels[64];
  // Each byte holds its own offset, so a copied byte tells where it came from.
  for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(i);
  const D3D11_SUBRESOURCE_DATA data{pixels, 16, 0};
  ID3D11Texture2D* source = nullptr;
  ASSERT_EQ(layerDevice->CreateTexture2D(&desc, &data, &source), S_OK);
  ID3D11Texture2D* target = Texture(4, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
  ID3D11Texture2D* other = Texture(4, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, DXGI_FORMAT_R16G16_FLOAT);
  // Right and bottom are exclusive: the box covers columns 1 and 2 of rows 1 and 2, which is 2 x 2
  // pixels.
  const D3D11_BOX box{1, 1, 0, 3, 3, 1};
  context->CopySubresourceRegion(target, 0, 0, 0, 0, source, 0, &box);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(control->GetSubresourceBytes(target, 0, &bytes, &size, nullptr));
  // Source pixel (1,1) starts at byte 16 + 4 = 20, and two pixels are 8 bytes. The second row
  // comes from byte 36 and lands at byte 16 of the target.
  EXPECT_EQ(memcmp(bytes, pixels + 16 + 4, 8), 0);
  EXPECT_EQ(memcmp(bytes + 16, pixels + 32 + 4, 8), 0);
  // The third pixel of the target's first row lies beyond the copy and must still be zero.
  EXPECT_EQ(bytes[8], 0);
  control->ClearLog();
  context->CopySubresourceRegion(other, 0, 0, 0, 0, source, 0, nullptr);
  // The right edge, 5, lies one past the four columns.
  const D3D11_BOX outside{2, 0, 0, 5, 1, 1};
  context->CopySubresourceRegion(target, 0, 0, 0, 0, source, 0, &outside);
  context->UpdateSubresource(target, 0, &outside, pixels, 16, 0);
  // One refusal for each call since the log was cleared: the copy into another format family, the
  // copy from outside the source and the update outside the target.
  EXPECT_EQ(control->CountCalls("Refused"), 3);
  for (ID3D11Texture2D* texture : {source, target, other}) texture->Release();
}

TEST_F(D3D11Layer, FeatureQueriesAnswerOnlyTheirSizes) {
  D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
  EXPECT_EQ(layerDevice->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, 56), S_OK);
  // The options structure is fourteen 4-byte fields, 56 bytes; 52 is one field short. The second
  // structure takes 16, and a size that is too large is refused as well.
  EXPECT_EQ(layerDevice->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, 52), E_INVALIDARG);
  D3D11_FEATURE_DATA_D3D11_OPTIONS1 options1{};
  control->SetTiledResourcesTier(3);
  EXPECT_EQ(layerDevice->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS1, &options1, 16), S_OK);
  EXPECT_EQ(options1.TiledResourcesTier, 3);
  EXPECT_EQ(layerDevice->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS1, &options1, 56), E_INVALIDARG);
  // The size would fit, so only the unknown feature number can cause this refusal.
  EXPECT_EQ(layerDevice->CheckFeatureSupport(static_cast<D3D11_FEATURE>(99), &options1, 16), E_INVALIDARG);
}

TEST_F(D3D11Layer, DeviceCreationChecksTheSdkVersionAndGivesTheFirstReachableLevel) {
  // Taken from the module SetUp loaded. Calling it makes another device beside the engine's.
  auto create = reinterpret_cast<D3D11CreateDeviceFunction>(
      OsFindLibrarySymbol(GetD3D11Globals().direct3d11Module, "D3D11CreateDevice"));
  ASSERT_NE(create, nullptr);
  // Deliberately not in descending order, so that the first reachable level differs from the
  // highest one.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_11_0};
  ID3D11Device* created = nullptr;
  ID3D11DeviceContext* immediate = nullptr;
  D3D_FEATURE_LEVEL obtained{};
  // The SDK version must be 7; with 6 the call fails and leaves the device pointer null.
  EXPECT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, 6, &created, &obtained, &immediate),
            E_INVALIDARG);
  EXPECT_EQ(created, nullptr);
  ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, 7, &created, &obtained, &immediate), S_OK);
  // The layer passes over 11_1 here and takes 10_1, although 11_0 follows it in the list.
  EXPECT_EQ(obtained, D3D_FEATURE_LEVEL_10_1);
  // These references belong to the case, not to the engine's globals, so it has to give them back.
  immediate->Release();
  created->Release();
}

}  // namespace
