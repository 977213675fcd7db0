// The main window's swap chain: the sample count it gets, the intermediate and resolve surfaces,
// stereo, resizes in place, and the layer's checks of swap chains and their presents.
#include "graphics/d3d11/d3d11_swap_chain.h"

#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// Configures, resizes and presents swap chains on the in-memory layer, then compares what came out
// with what was asked. The first fixture goes through the device code and reads the results from
// the D3D11 globals, the back-buffer surfaces, the chain's own description and the call log. The
// second fixture talks to the DXGI factory directly, so the refusals it sees are the layer's.
// Layer settings such as sample masks or stereo are put in place before CreateDevice, and ClearLog
// separates a first configuration from the one being measured.
constexpr DXGI_WINDOW kWindow = 0x5A11;

class D3D11SwapChain : public D3D11Test {
 protected:
  // The two output checks run on every call, including one whose configuration fails, so
  // outputs[0] must be 4 and outputs[3] must be 0 even when the result is false. The device is
  // dereferenced, so CreateDevice has to come first.
  bool Configure(int32_t windowWidth, int32_t windowHeight, int32_t renderWidth, int32_t renderHeight, bool stereo,
                 int32_t samples) {
    int32_t outputs[4] = {};
    const bool result = ConfigureD3D11SwapChain(*device, kWindow, windowWidth, windowHeight, renderWidth, renderHeight,
                                                60, false, stereo, 1, samples, outputs);
    EXPECT_EQ(outputs[0], 4);
    EXPECT_EQ(outputs[3], 0);
    return result;
  }
  // Reads the chain from the globals on each call, so after a recreation it describes the new one.
  // A missing chain fails the test but yields a zeroed description instead of a null dereference;
  // ASSERT cannot be used in a function that returns a value.
  DXGI_SWAP_CHAIN_DESC1 ChainDesc() {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    EXPECT_NE(GetD3D11Globals().swapChain1, nullptr);
    if (GetD3D11Globals().swapChain1 != nullptr) GetD3D11Globals().swapChain1->GetDesc1(&desc);
    return desc;
  }
  // A null resource gives a zeroed description, so a missing surface shows as a failed size or
  // sample comparison, not a crash. The cast is unchecked: pass 2D textures only.
  static D3D11_TEXTURE2D_DESC TextureDesc(ID3D11Resource* resource) {
    D3D11_TEXTURE2D_DESC desc{};
    if (resource != nullptr) static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
    return desc;
  }
};

TEST_F(D3D11SwapChain, EqualSizesGiveAMultisampledChainWithoutIntermediates) {
  CreateDevice();
  ASSERT_TRUE(Configure(640, 480, 640, 480, false, 4));
  const DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
  EXPECT_EQ(desc.SampleDesc.Count, 4u);
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.BufferCount, 1u);
  EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_FALSE(GetD3D11Globals().useIntermediate);
  EXPECT_EQ(control->CountCalls("CreateTexture2D"), 2);  // the chain's buffer and the depth surface
  D3D11BackBufferSurfaces& surfaces = GetD3D11BackBufferSurfaces();
  // With no intermediate, the render surface is the chain's own buffer. That is why the window
  // surface stays empty and the render surface reports the chain's 4 samples.
  EXPECT_EQ(surfaces.windowSurfaces[0].texture, nullptr);
  EXPECT_EQ(TextureDesc(surfaces.renderSurfaces[0].texture).SampleDesc.Count, 4u);
  EXPECT_EQ(surfaces.depthSurfaces[0].samples, 4);
  EXPECT_NE(FindRenderTargetView(surfaces.renderSurfaces[0], 0), nullptr);
  EXPECT_NE(FindRenderTargetView(surfaces.renderSurfaces[0], kRenderTargetKeyLinear), nullptr);
  EXPECT_GE(control->FindCall("MakeWindowAssociation", 0), 0);
}

TEST_F(D3D11SwapChain, DifferingSizesRenderIntoIntermediatesAndAResolveSurface) {
  // Bit n of the mask stands for n samples, so this allows 1, 2 and 4. The request for 8 below
  // steps down through 7, 6 and 5 and stops at 4.
  control->SetSampleCounts(DXGI_FORMAT_R8G8B8A8_UNORM, 0x2 | 0x4 | 0x10);
  CreateDevice();
  ASSERT_TRUE(Configure(1920, 1080, 1280, 720, false, 8));
  const DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
  EXPECT_EQ(desc.Width, 1920u);
  EXPECT_EQ(desc.Height, 1080u);
  // The samples move from the chain to the intermediate: the window-sized chain has one, the 1280
  // x 720 render surface has four, and the resolve surface keeps the render size with one.
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  D3D11BackBufferSurfaces& surfaces = GetD3D11BackBufferSurfaces();
  const D3D11_TEXTURE2D_DESC render = TextureDesc(surfaces.renderSurfaces[0].texture);
  EXPECT_EQ(render.Width, 1280u);
  EXPECT_EQ(render.Height, 720u);
  EXPECT_EQ(render.SampleDesc.Count, 4u);
  const D3D11_TEXTURE2D_DESC resolve = TextureDesc(surfaces.resolveSurface.texture);
  EXPECT_EQ(resolve.Width, 1280u);
  EXPECT_EQ(resolve.SampleDesc.Count, 1u);
  EXPECT_EQ(TextureDesc(surfaces.windowSurfaces[0].texture).Width, 1920u);
  // The device's back buffer reports the render size, not the window's. Depth follows it in size
  // and samples, since D3D11 needs both to match the colour target bound with it.
  EXPECT_EQ(device->backBufferColor->width, 1280);
  EXPECT_EQ(surfaces.depthSurfaces[0].width, 1280);
  EXPECT_EQ(surfaces.depthSurfaces[0].samples, 4);
}

TEST_F(D3D11SwapChain, StereoWithSamplesGetsASingleSampleFlipChainOfTwoBuffers) {
  control->SetWindowedStereo(true);
  CreateDevice();
  ASSERT_TRUE(Configure(800, 600, 800, 600, true, 4));
  const DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
  // DXGI stereo needs a flip-model chain, which takes at least two buffers and no multisampling.
  // The 4 samples therefore live in an intermediate although window and render sizes are equal.
  EXPECT_EQ(desc.Stereo, 1);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  EXPECT_EQ(desc.BufferCount, 2u);
  EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
  EXPECT_TRUE(GetD3D11Globals().useIntermediate);
  D3D11BackBufferSurfaces& surfaces = GetD3D11BackBufferSurfaces();
  for (int view = 0; view < 2; ++view) {
    EXPECT_EQ(TextureDesc(surfaces.renderSurfaces[view].texture).SampleDesc.Count, 4u) << view;
    D3D11_RENDER_TARGET_VIEW_DESC target{};
    ID3D11RenderTargetView* windowView = FindRenderTargetView(surfaces.windowSurfaces[view], 0);
    ASSERT_NE(windowView, nullptr);
    windowView->GetDesc(&target);
    EXPECT_EQ(target.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DARRAY);
    // The two window surfaces view the chain's buffer as an array: view 0 writes slice 0 and view
    // 1 writes slice 1.
    EXPECT_EQ(target.Range.FirstArraySlice, static_cast<uint32_t>(view));
  }
}

TEST_F(D3D11SwapChain, StereoWithoutTheSecondFactoryFailsAndMakesNoChain) {
  control->SetWindowedStereo(true);
  control->SetAbsentInterfaces(kLayerAbsentFactory2);
  CreateDevice();
  EXPECT_FALSE(Configure(800, 600, 800, 600, true, 1));
  EXPECT_EQ(GetD3D11Globals().swapChain, nullptr);
  // The older CreateSwapChain has no stereo field in its description, so falling back to it would
  // quietly give a mono chain. The configuration has to fail instead.
  EXPECT_EQ(control->CountCalls("CreateSwapChain"), 0);
}

TEST_F(D3D11SwapChain, AResolutionChangeResizesTheChainInPlace) {
  CreateDevice();
  ASSERT_TRUE(Configure(640, 480, 640, 480, false, 1));
  IDXGISwapChain* chain = GetD3D11Globals().swapChain;
  // Drops the first configuration's entries, so that the counts below belong to the resize alone.
  control->ClearLog();
  ASSERT_TRUE(Configure(1024, 768, 1024, 768, false, 1));
  EXPECT_EQ(GetD3D11Globals().swapChain, chain);
  // An equal pointer alone could also come from a new chain at a reused address; zero creations by
  // either route rule that out.
  EXPECT_EQ(control->CountCalls("CreateSwapChainForHwnd") + control->CountCalls("CreateSwapChain"), 0);
  EXPECT_EQ(control->CountCalls("ResizeTarget"), 1);
  EXPECT_EQ(control->CountCalls("ResizeBuffers"), 1);
  // The resize took: the buffer handed out now has the new size.
  EXPECT_EQ(TextureDesc(GetD3D11BackBufferSurfaces().renderSurfaces[0].texture).Width, 1024u);
  EXPECT_EQ(ChainDesc().Height, 768u);
  EXPECT_EQ(device->backBufferColor->height, 768);
}

TEST_F(D3D11SwapChain, ANewSampleCountRecreatesTheChainAfterLeavingFullScreen) {
  CreateDevice();
  ASSERT_TRUE(Configure(640, 480, 640, 480, false, 1));
  control->ClearLog();
  ASSERT_TRUE(Configure(640, 480, 640, 480, false, 2));
  // ResizeBuffers cannot change the sample count, so going from 1 to 2 needs a new chain. DXGI
  // wants a chain windowed before its release, hence the check that the switch with state 0 and no
  // output is logged before the creation.
  const int32_t leave = control->FindCall("SetFullscreenState", 0);
  ASSERT_GE(leave, 0);
  EXPECT_NE(Entry(leave).find(",0,null)"), std::string::npos) << Entry(leave);
  EXPECT_GT(control->FindCall("CreateSwapChainForHwnd", 0), leave);
  EXPECT_EQ(ChainDesc().SampleDesc.Count, 2u);
}

TEST_F(D3D11SwapChain, SampleCountsFallByOneToWhatTheMaskHolds) {
  struct Case {
    int32_t count;
    uint32_t mask;
    int32_t expected;
  };
  // Traced: 4 with mask 0x2 passes 3 and 2 and ends at 1; 6 with bits 1 and 3 set ends at 3, so a
  // count need not be a power of two. Zero and negative counts give 1 even with an empty mask,
  // which keeps the search from running below one.
  const Case cases[] = {{4, 0x2, 1}, {8, 0x2 | 0x4 | 0x10, 4}, {4, 0x8, 3}, {6, 0x2 | 0x8, 3}, {0, 0, 1}, {-1, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReduceSampleCountToMask(c.count, c.mask), c.expected) << c.count << " " << c.mask;
  }
}

TEST_F(D3D11SwapChain, AMaskWithoutTwoThreeAndFourTurnsFourIntoOne) {
  // Allows 1, 5 and 8 samples. The search goes down only, so 4 becomes 1 although 5 and 8 are on
  // offer.
  control->SetSampleCounts(DXGI_FORMAT_R8G8B8A8_UNORM, 0x2 | 0x20 | 0x100);
  CreateDevice();
  ASSERT_TRUE(Configure(320, 240, 320, 240, false, 4));
  EXPECT_EQ(ChainDesc().SampleDesc.Count, 1u);
  EXPECT_EQ(GetD3D11BackBufferSurfaces().renderSurfaces[0].samples, 1);
}

TEST_F(D3D11SwapChain, ResizingBuffersWithoutAChainDoesNothing) {
  CreateDevice();
  ResizeSwapChainBuffers(*device, 100, 100);
  // No ClearLog comes before this, so the check also relies on CreateDevice leaving the log empty.
  EXPECT_EQ(control->GetLogSize(), 0);
}

TEST_F(D3D11SwapChain, ResizingBuffersKeepsTheChainAndRemakesTheViews) {
  CreateDevice();
  ASSERT_TRUE(Configure(640, 480, 640, 480, false, 1));
  // DXGI refuses to resize while a chain buffer is referenced, so the old surfaces must be let go
  // first and fetched again after. A stale one would still show 640 x 480 in the checks below.
  ResizeSwapChainBuffers(*device, 300, 200);
  EXPECT_EQ(TextureDesc(GetD3D11BackBufferSurfaces().renderSurfaces[0].texture).Width, 300u);
  EXPECT_EQ(GetD3D11BackBufferSurfaces().depthSurfaces[0].height, 200);
  EXPECT_EQ(device->backBufferColor->width, 300);
}

// The layer itself: what it refuses, the held-buffer rule and the resolved image of a present.
class D3D11LayerSwapChain : public D3D11Test {
 protected:
  // The 4 x 2 size keeps an image at 32 bytes per sample, small enough to fill and compare byte by
  // byte.
  DXGI_SWAP_CHAIN_DESC1 Desc(uint32_t samples, uint32_t buffers, DXGI_SWAP_EFFECT effect) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = 4;
    desc.Height = 2;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = DXGI_SAMPLE_DESC{samples, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = buffers;
    desc.SwapEffect = effect;
    return desc;
  }
  // On success the caller owns the reference in out and must release it.
  HRESULT Make(const DXGI_SWAP_CHAIN_DESC1& desc, DXGI_WINDOW window, IDXGISwapChain1** out) {
    return GetDXGIFactory2()->CreateSwapChainForHwnd(GetD3D11Device(), window, &desc, nullptr, nullptr, out);
  }
};

TEST_F(D3D11LayerSwapChain, RefusesBadWindowsCountsAndStereo) {
  CreateDevice();
  struct Case {
    DXGI_SWAP_CHAIN_DESC1 desc;
    DXGI_WINDOW window;
    const char* what;
  };
  // Flip model with two buffers is otherwise acceptable, so the refusal can come only from the
  // stereo flag, as this test never turns windowed stereo on.
  DXGI_SWAP_CHAIN_DESC1 stereo = Desc(1, 2, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
  stereo.Stereo = 1;
  DXGI_SWAP_CHAIN_DESC1 depthFormat = Desc(1, 1, DXGI_SWAP_EFFECT_DISCARD);
  depthFormat.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  const Case cases[] = {
      {Desc(1, 1, DXGI_SWAP_EFFECT_DISCARD), 0, "no window"},
      {Desc(1, 1, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL), kWindow, "flip with one buffer"},
      {Desc(4, 2, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL), kWindow, "flip multisampled"},
      {stereo, kWindow, "stereo not configured"},
      {depthFormat, kWindow, "depth format"},
  };
  for (const Case& c : cases) {
    // Starts as null, so the second check shows that a refused creation hands out no pointer.
    IDXGISwapChain1* chain = nullptr;
    EXPECT_EQ(Make(c.desc, c.window, &chain), DXGI_ERROR_INVALID_CALL) << c.what;
    EXPECT_EQ(chain, nullptr) << c.what;
  }
}

TEST_F(D3D11LayerSwapChain, ResizeFailsWhileTheBufferIsHeldAndPresentsAverageSamples) {
  CreateDevice();
  IDXGISwapChain1* chain = nullptr;
  ASSERT_EQ(Make(Desc(2, 1, DXGI_SWAP_EFFECT_DISCARD), kWindow, &chain), S_OK);
  ID3D11Texture2D* buffer = nullptr;
  // GetBuffer adds a reference, and holding it is what makes the next resize fail. The same resize
  // succeeds near the end, once this reference is released.
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  EXPECT_EQ(chain->ResizeBuffers(1, 8, 8, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  // Sample 0 of every texel holds 10, sample 1 holds 21: the image holds their rounded mean.
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSubresourceBytes(buffer, 0, &bytes, &size, &pitch));
  uint8_t* writable = const_cast<uint8_t*>(bytes);
  // Samples are stored one after the other: the first 32 of the 64 bytes are sample 0, the rest
  // sample 1. The mean of 10 and 21 is 15.5, so the image must hold 16, where truncation would
  // give 15.
  for (uint64_t i = 0; i < size; ++i) writable[i] = i < size / 2 ? 10 : 21;
  const int32_t frames = control->GetPresentedFrames();
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  EXPECT_EQ(control->GetPresentedFrames(), frames + 1);
  const uint8_t* image = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  ASSERT_TRUE(control->GetPresentedImage(chain, &image, &width, &height));
  ASSERT_EQ(width, 4u);
  ASSERT_EQ(height, 2u);
  for (uint32_t i = 0; i < width * height * 4; ++i) ASSERT_EQ(image[i], 16) << i;
  buffer->Release();
  EXPECT_EQ(chain->ResizeBuffers(1, 8, 8, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  chain->Release();
}

}  // namespace

// Uses plain TEST, without the fixture, so no device is made here. Both entry points take no
// device argument and must report false instead of reaching for one.
TEST(D3D11DisplayServices, WithoutADeviceNeitherTheModeNorTheResizeIsTaken) {
  int32_t results[4] = {};
  EXPECT_FALSE(SetD3D11ScreenMode(kWindow, 320, 240, 320, 240, 60, false, false, 1, 1, results));
  EXPECT_FALSE(ResizeD3D11SwapChain(320, 240));
}

TEST_F(D3D11SwapChain, TheDisplayEntryPointsConfigureAndResizeTheLiveDevicesChain) {
  CreateDevice();
  // A live device is not enough: the resize also needs a chain to work on.
  EXPECT_FALSE(ResizeD3D11SwapChain(640, 480));  // no swap chain yet
  int32_t results[4] = {};
  // A 640 x 480 window showing a 320 x 240 picture.
  ASSERT_TRUE(SetD3D11ScreenMode(kWindow, 640, 480, 320, 240, 60, false, false, 1, 1, results));
  EXPECT_EQ(results[0], 4);
  DXGI_SWAP_CHAIN_DESC1 desc = ChainDesc();
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.Height, 480u);
  // The 640 x 480 window differs from the 320 x 240 picture, which is what calls for the
  // intermediate.
  EXPECT_TRUE(GetD3D11Globals().useIntermediate);
  control->ClearLog();
  ASSERT_TRUE(ResizeD3D11SwapChain(800, 600));
  EXPECT_EQ(control->CountCalls("CreateSwapChainForHwnd") + control->CountCalls("CreateSwapChain"), 0);
  EXPECT_EQ(control->CountCalls("ResizeBuffers"), 1);
  desc = ChainDesc();
  EXPECT_EQ(desc.Width, 800u);
  EXPECT_EQ(desc.Height, 600u);
}
