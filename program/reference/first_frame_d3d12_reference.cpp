/*
 * Draws the two-cube reference scene through a Direct3D 12 layer loaded at run time, and copies
 * the picture back as tightly packed RGB. Open builds the State in four stages (device, swap
 * chain, pipeline, resources), where the later ones use objects of the earlier ones. One command
 * list and one allocator serve both the texture upload and the frames: ExecuteAndWait closes the
 * list, runs it and waits, which is what lets the next Frame reset both. The shader programs, the
 * Values block, the root signature and the vertex layout describe the same data and must be
 * changed together.
 */
#include "program/reference/first_frame_d3d12_reference.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/sm4_program_writer.h"
#include "platform/d3d12/d3d12_api.h"
#include "program/reference/first_frame_scene_numbers.h"

namespace {

using first_frame_scene::Matrix;

// Sizes the swap chain, the render-target heap and the backBuffers array alike.
constexpr UINT kBufferCount = 3;
constexpr DXGI_FORMAT kColourFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr DXGI_FORMAT kDepthFormat = DXGI_FORMAT_D32_FLOAT;
// Each cube's values at a constant-buffer view's alignment.
constexpr UINT64 kValuesStride = 256;

// One constant buffer of both programs: the matrices as columns (c0..c3, c4..c7), then the light.
struct Values {
  float clipFromObject[16];
  float worldFromObject[16];
  float towardsLight[4];
  float lightColour[4];
  float ambient[4];
};
// 176 bytes make 11 vectors, c0 to c10; both programs declare the buffer with this size.
constexpr uint32_t kValueVectors = sizeof(Values) / 16;

// The names must match the input layout in MakePipeline, and the registers 0, 1 and 2 the inputs
// declared in VertexProgram. The masks say which components exist: 0x7 is xyz, 0x3 is xy.
const std::vector<Sm4SignatureElement> kVertexInputs = {
    {"POSITION", 0, 0, 0, 0x7, 0x7}, {"NORMAL", 0, 0, 1, 0x7, 0x7}, {"TEXCOORD", 0, 0, 2, 0x3, 0x3}};

// The position in clip space, the normal in world space, the texture coordinates.
std::vector<uint8_t> VertexProgram() {
  Sm4ProgramWriter w(kSm4VertexProgram);
  w.DeclareConstantBuffer(0, kValueVectors);
  w.DeclareInput(0, "xyz");
  w.DeclareInput(1, "xyz");
  w.DeclareInput(2, "xy");
  w.DeclareOutput(0, "xyzw", kSm4SystemPosition);
  w.DeclareOutput(1, "xyz");
  w.DeclareOutput(2, "xy");
  // r0 gathers the position and r1 the normal.
  w.DeclareTemps(2);
  const auto r = [](uint32_t index, const char* components) { return Sm4Destination(kSm4Temp, index, components); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto v = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  // Matrix times position, a column at a time: c0 * x + c1 * y + c2 * z + c3. The position's w is
  // taken as 1, so the translation column c3 is simply added.
  w.Instruction(kSm4Mul, {r(0, "xyzw"), Sm4ConstantSource(0, 0, "xyzw"), v(0, "xxxx")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), Sm4ConstantSource(0, 1, "xyzw"), v(0, "yyyy"), t(0, "xyzw")});
  w.Instruction(kSm4Mad, {r(0, "xyzw"), Sm4ConstantSource(0, 2, "xyzw"), v(0, "zzzz"), t(0, "xyzw")});
  w.Instruction(kSm4Add, {Sm4Destination(kSm4Output, 0, "xyzw"), t(0, "xyzw"), Sm4ConstantSource(0, 3, "xyzw")});
  // The same sum with the world matrix's columns c4 to c6. Its translation c7 is left out because
  // a normal is a direction and must not move with the cube.
  w.Instruction(kSm4Mul, {r(1, "xyz"), Sm4ConstantSource(0, 4, "xyzx"), v(1, "xxxx")});
  w.Instruction(kSm4Mad, {r(1, "xyz"), Sm4ConstantSource(0, 5, "xyzx"), v(1, "yyyy"), t(1, "xyzx")});
  w.Instruction(kSm4Mad,
                {Sm4Destination(kSm4Output, 1, "xyz"), Sm4ConstantSource(0, 6, "xyzx"), v(1, "zzzz"), t(1, "xyzx")});
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 2, "xy"), v(2, "xyxx")});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container(kVertexInputs,
                          {{"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, 0},
                           {"NORMAL", 0, 0, 1, 0x7, 0},
                           {"TEXCOORD", 0, 0, 2, 0x3, 0}},
                          w.Finish());
}

// The checker times the main and the ambient light.
std::vector<uint8_t> PixelProgram() {
  // The inputs sit in the registers the vertex program writes, 1 for the normal and 2 for the
  // texture coordinates. The position is listed in the signature with no components read, so it
  // needs no declaration here.
  Sm4ProgramWriter w(kSm4PixelProgram);
  w.DeclareConstantBuffer(0, kValueVectors);
  w.DeclareSampler(0);
  w.DeclareResource(0, kSm4ResourceTexture2D);
  w.DeclarePixelInput(1, "xyz");
  w.DeclarePixelInput(2, "xy");
  w.DeclareOutput(0, "xyzw");
  w.DeclareTemps(3);
  const auto r = [](uint32_t index, const char* components) { return Sm4Destination(kSm4Temp, index, components); };
  const auto t = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Temp, index, swizzle); };
  const auto v = [](uint32_t index, const char* swizzle) { return Sm4Source(kSm4Input, index, swizzle); };
  // Interpolation changes a normal's length, so it is made a unit vector again: dot product with
  // itself, reciprocal square root, multiply. A normal of length 0.5 gives 0.25, then 2, and is
  // scaled back to 1.
  w.Instruction(kSm4Dp3, {r(0, "w"), v(1, "xyzx"), v(1, "xyzx")});
  w.Instruction(kSm4Rsq, {r(0, "w"), t(0, "wwww")});
  w.Instruction(kSm4Mul, {r(0, "xyz"), v(1, "xyzx"), t(0, "wwww")});
  // The cosine between the normal and c8 replaces the normal's x, which is not needed any more.
  // Faces turned away give a negative value, which the maximum lifts to 0 so that they keep just
  // the ambient light.
  w.Instruction(kSm4Dp3, {r(0, "x"), t(0, "xyzx"), Sm4ConstantSource(0, 8, "xyzx")});
  w.Instruction(kSm4Max, {r(0, "x"), t(0, "xxxx"), Sm4Literal(0.0f)});
  // r1 = light colour (c9) * cosine + ambient (c10).
  w.Instruction(kSm4Mad, {r(1, "xyz"), Sm4ConstantSource(0, 9, "xyzx"), t(0, "xxxx"), Sm4ConstantSource(0, 10, "xyzx")});
  w.Instruction(kSm4Sample,
                {r(2, "xyzw"), v(2, "xyxx"), Sm4Source(kSm4Resource, 0, "xyzw"), Sm4Source(kSm4Sampler, 0, "")});
  w.Instruction(kSm4Mul, {Sm4Destination(kSm4Output, 0, "xyz"), t(2, "xyzx"), t(1, "xyzx")});
  // The sampled alpha is not used; the target gets an opaque 1.
  w.Instruction(kSm4Mov, {Sm4Destination(kSm4Output, 0, "w"), Sm4Literal(1.0f)});
  w.Instruction(kSm4Ret, {});
  return MakeSm4Container({{"SV_POSITION", 0, kSm4SystemPosition, 0, 0xF, 0},
                           {"NORMAL", 0, 0, 1, 0x7, 0x7},
                           {"TEXCOORD", 0, 0, 2, 0x3, 0x3}},
                          {{"SV_TARGET", 0, 0, 0, 0xF, 0}}, w.Finish());
}

// An interface's id from vkd3d's headers, without a definition to link.
template <typename Interface>
const GUID& Iid() {
  return __vkd3d_uuidof<Interface>();
}

// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing.
template <typename Object>
void Release(Object*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// from must be the state the resource is really in at that point of the list. One barrier covers
// the whole resource, so a texture's mips change state together.
D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = from;
  barrier.Transition.StateAfter = to;
  return barrier;
}

}  // namespace

// Owns the layer library and the COM references taken from it. The pointers start as null and the
// destructor skips those still null, so a State abandoned halfway through Open is taken down by
// the same code as a complete one.
struct D3D12ReferenceRenderer::State {
  ReferenceScene scene;
  // Must stay loaded until the last object made through it is released, since their code lives in
  // it.
  void* library = nullptr;
  D3D12LayerWaitEventFunction waitEvent = nullptr;
  D3D12LayerDestroyEventFunction destroyEvent = nullptr;
  IDXGIFactory4* factory = nullptr;
  IDXGIAdapter* adapter = nullptr;
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  IDXGISwapChain3* swapChain = nullptr;
  ID3D12Resource* backBuffers[kBufferCount] = {};
  ID3D12DescriptorHeap* targetViews = nullptr;
  ID3D12DescriptorHeap* depthView = nullptr;
  ID3D12DescriptorHeap* shaderViews = nullptr;
  ID3D12Resource* depth = nullptr;
  ID3D12RootSignature* rootSignature = nullptr;
  ID3D12PipelineState* pipeline = nullptr;
  ID3D12Resource* vertices = nullptr;
  ID3D12Resource* indices = nullptr;
  ID3D12Resource* values = nullptr;
  ID3D12Resource* texture = nullptr;
  ID3D12Resource* readback = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  D3D12LayerEvent event = nullptr;
  // The last value signalled on the fence; it grows by one with each submission that gets as far
  // as the signal.
  UINT64 fenceValue = 0;
  // The byte distance between two render-target descriptors, which depends on the device.
  UINT targetViewSize = 0;
  UINT indexCount = 0;
  // Bytes from one row of the read-back picture to the next, padding included.
  UINT readbackPitch = 0;
  D3D12_VERTEX_BUFFER_VIEW vertexView{};
  D3D12_INDEX_BUFFER_VIEW indexView{};

  // Finds the layer's entries by name instead of linking to them, then makes the factory, adapter,
  // device, queue, command list, fence and event. A failure sets *error and returns false through
  // the comma operator; what was made before it is left for the destructor.
  bool OpenDevice(const char* layerPath, std::string* error) {
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a frame; RTLD_LOCAL
    // keeps the layer's symbols from serving libraries loaded later.
    library = dlopen(layerPath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return (*error = std::string("the layer could not be loaded: ") + dlerror(), false);
    auto createFactory = reinterpret_cast<CreateDXGIFactory2Function>(dlsym(library, "CreateDXGIFactory2"));
    auto createDevice = reinterpret_cast<D3D12CreateDeviceFunction>(dlsym(library, "D3D12CreateDevice"));
    auto createEvent = reinterpret_cast<D3D12LayerCreateEventFunction>(dlsym(library, "D3D12LayerCreateEvent"));
    waitEvent = reinterpret_cast<D3D12LayerWaitEventFunction>(dlsym(library, "D3D12LayerWaitEvent"));
    destroyEvent = reinterpret_cast<D3D12LayerDestroyEventFunction>(dlsym(library, "D3D12LayerDestroyEvent"));
    if (createFactory == nullptr || createDevice == nullptr || createEvent == nullptr || waitEvent == nullptr ||
        destroyEvent == nullptr) {
      return (*error = "the layer lacks an entry", false);
    }
    void* made = nullptr;
    if (!D3D12Succeeded(createFactory(0, IID_IDXGIFactory4, &made)) || made == nullptr) {
      return (*error = "no DXGI factory", false);
    }
    factory = static_cast<IDXGIFactory4*>(made);
    if (!D3D12Succeeded(factory->EnumAdapters(0, &adapter)) || adapter == nullptr) return (*error = "no adapter", false);
    made = nullptr;
    if (!D3D12Succeeded(createDevice(adapter, D3D_FEATURE_LEVEL_11_0, Iid<ID3D12Device>(), &made)) ||
        made == nullptr) {
      return (*error = "no device", false);
    }
    device = static_cast<ID3D12Device*>(made);
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    if (!D3D12Succeeded(device->CreateCommandQueue(&queueDesc, Iid<ID3D12CommandQueue>(),
                                                   reinterpret_cast<void**>(&queue)))) {
      return (*error = "no queue", false);
    }
    // A new command list is already open for recording. MakeResources relies on this and records
    // the texture upload without a Reset.
    if (!D3D12Succeeded(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, Iid<ID3D12CommandAllocator>(),
                                                       reinterpret_cast<void**>(&allocator))) ||
        !D3D12Succeeded(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                                  Iid<ID3D12GraphicsCommandList>(), reinterpret_cast<void**>(&list))) ||
        !D3D12Succeeded(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, Iid<ID3D12Fence>(),
                                            reinterpret_cast<void**>(&fence)))) {
      return (*error = "no command list or fence", false);
    }
    event = createEvent();
    return event != nullptr || (*error = "no event", false);
  }

  // Makes the swap chain with a view for each back buffer, and the depth buffer with its view,
  // both in the scene's size. It needs the queue from OpenDevice, because a Direct3D 12 swap chain
  // is created on a queue and not on the device.
  bool MakeSwapChain(unsigned long window, std::string* error) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = static_cast<UINT>(scene.width);
    desc.Height = static_cast<UINT>(scene.height);
    desc.Format = kColourFormat;
    desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Flip-model swap chains need at least two buffers and do not allow multisampling, hence the
    // sample count of 1 above.
    desc.BufferCount = kBufferCount;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    IDXGISwapChain1* made = nullptr;
    if (!D3D12Succeeded(factory->CreateSwapChainForHwnd(queue, window, &desc, nullptr, nullptr, &made)) ||
        made == nullptr) {
      return (*error = "no swap chain", false);
    }
    void* queried = nullptr;
    const HRESULT result = made->QueryInterface(IID_IDXGISwapChain3, &queried);
    // The query took a reference of its own, so the first one is given back whether or not the
    // query succeeded.
    made->Release();
    if (!D3D12Succeeded(result) || queried == nullptr) return (*error = "no version-3 swap chain", false);
    swapChain = static_cast<IDXGISwapChain3*>(queried);
    D3D12_DESCRIPTOR_HEAP_DESC heap{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kBufferCount, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    if (!D3D12Succeeded(device->CreateDescriptorHeap(&heap, Iid<ID3D12DescriptorHeap>(),
                                                     reinterpret_cast<void**>(&targetViews)))) {
      return (*error = "no render-target heap", false);
    }
    // Must be read before the loop below, as TargetView multiplies by it.
    targetViewSize = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    for (UINT i = 0; i < kBufferCount; ++i) {
      if (!D3D12Succeeded(swapChain->GetBuffer(i, Iid<ID3D12Resource>(), reinterpret_cast<void**>(&backBuffers[i])))) {
        return (*error = "no back buffer", false);
      }
      device->CreateRenderTargetView(backBuffers[i], nullptr, TargetView(i));
    }
    heap = {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    if (!D3D12Succeeded(device->CreateDescriptorHeap(&heap, Iid<ID3D12DescriptorHeap>(),
                                                     reinterpret_cast<void**>(&depthView)))) {
      return (*error = "no depth heap", false);
    }
    // The same depth that Frame clears to; a clear with the value given at creation is the one the
    // driver can make fast.
    D3D12_CLEAR_VALUE clear{};
    clear.Format = kDepthFormat;
    clear.DepthStencil.Depth = 1.0f;
    depth = Texture(kDepthFormat, static_cast<UINT64>(scene.width), static_cast<UINT>(scene.height), 1,
                    D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, D3D12_RESOURCE_STATE_DEPTH_WRITE, &clear);
    if (depth == nullptr) return (*error = "no depth buffer", false);
    device->CreateDepthStencilView(depth, nullptr, DepthView());
    return true;
  }

  // Steps from the heap's start by whole descriptors: with a step of 32 bytes, index 2 lies 64
  // bytes in. The heap and targetViewSize must be set first.
  D3D12_CPU_DESCRIPTOR_HANDLE TargetView(UINT index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE start{};
    targetViews->GetCPUDescriptorHandleForHeapStart(&start);
    start.ptr += static_cast<size_t>(index) * targetViewSize;
    return start;
  }
  D3D12_CPU_DESCRIPTOR_HANDLE DepthView() const {
    D3D12_CPU_DESCRIPTOR_HANDLE start{};
    depthView->GetCPUDescriptorHandleForHeapStart(&start);
    return start;
  }

  // Makes a single-sample 2D texture in GPU memory, already in the given state. The creation's
  // result is not looked at here: on failure the pointer stays null, and both callers test for
  // that. A clear value is passed for the depth buffer and null for the checker.
  ID3D12Resource* Texture(DXGI_FORMAT format, UINT64 width, UINT height, UINT16 mips, D3D12_RESOURCE_FLAGS flags,
                          D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = mips;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Flags = flags;
    ID3D12Resource* resource = nullptr;
    device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, clear, Iid<ID3D12Resource>(),
                                    reinterpret_cast<void**>(&resource));
    return resource;
  }
  // A buffer of an upload heap (written by the CPU) or of a read-back heap, with data when given.
  ID3D12Resource* Buffer(UINT64 size, D3D12_HEAP_TYPE type, const void* data) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = type;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    // Direct3D 12 requires this layout for buffers, along with a height, depth and mip count of 1
    // and no format.
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // The heap type dictates the state: read-back buffers stay copy destinations and upload
    // buffers stay readable, so neither kind gets a barrier later.
    const D3D12_RESOURCE_STATES state =
        type == D3D12_HEAP_TYPE_READBACK ? D3D12_RESOURCE_STATE_COPY_DEST : D3D12_RESOURCE_STATE_GENERIC_READ;
    ID3D12Resource* resource = nullptr;
    if (!D3D12Succeeded(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                        Iid<ID3D12Resource>(), reinterpret_cast<void**>(&resource)))) {
      return nullptr;
    }
    if (data != nullptr) {
      void* mapped = nullptr;
      if (!D3D12Succeeded(resource->Map(0, nullptr, &mapped))) {
        // A buffer that could not be filled is given up, so the caller sees the same null as for a
        // failed creation.
        resource->Release();
        return nullptr;
      }
      // Reads size bytes, so data must be at least that long.
      std::memcpy(mapped, data, size);
      resource->Unmap(0, nullptr);
    }
    return resource;
  }

  // Fixes how the programs get their data. Root parameter 0 is the constant buffer at b0,
  // parameter 1 a table with the texture at t0, and the static sampler takes s0; the registers are
  // 0 because the structures start zeroed. Frame binds by these parameter numbers.
  bool MakePipeline(std::string* error) {
    D3D12_DESCRIPTOR_RANGE range{};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    range.NumDescriptors = 1;
    D3D12_ROOT_PARAMETER parameters[2] = {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[1].DescriptorTable.NumDescriptorRanges = 1;
    parameters[1].DescriptorTable.pDescriptorRanges = &range;
    parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    // Bilinear within a mip, the nearest mip, repeated: as the GL reference samples the checker.
    D3D12_STATIC_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    // Left at 0 it would hold sampling to the largest mip; this value is far above the checker's
    // last level.
    sampler.MaxLOD = 1000.0f;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_ROOT_SIGNATURE_DESC rootDesc{};
    rootDesc.NumParameters = 2;
    rootDesc.pParameters = parameters;
    rootDesc.NumStaticSamplers = 1;
    rootDesc.pStaticSamplers = &sampler;
    // Without this flag a pipeline with an input layout is not accepted.
    rootDesc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    auto serialize =
        reinterpret_cast<D3D12SerializeRootSignatureFunction>(dlsym(library, "D3D12SerializeRootSignature"));
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    // A layer without this entry takes the same failure path as a serialisation that went wrong.
    const HRESULT serialized =
        serialize != nullptr ? serialize(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors) : E_FAIL;
    Release(errors);
    if (!D3D12Succeeded(serialized) || blob == nullptr) return (*error = "the root signature was not serialised", false);
    const HRESULT made = device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                     Iid<ID3D12RootSignature>(), reinterpret_cast<void**>(&rootSignature));
    // The blob is needed only while the signature is created, so it goes before the result is
    // tested.
    Release(blob);
    if (!D3D12Succeeded(made)) return (*error = "no root signature", false);

    // The pipeline description points into these vectors, so they must live until the pipeline is
    // created.
    const std::vector<uint8_t> vertexProgram = VertexProgram(), pixelProgram = PixelProgram();
    // The byte offsets follow from the floats before them: 3 for the position make 12, 3 more for
    // the normal make 24, and 2 for the texture coordinates end at 32, the stride set in
    // MakeResources.
    const D3D12_INPUT_ELEMENT_DESC elements[3] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = rootSignature;
    desc.VS = {vertexProgram.data(), vertexProgram.size()};
    desc.PS = {pixelProgram.data(), pixelProgram.size()};
    // A zeroed mask would write no colour at all. Blending itself stays off, so the factors below
    // have no effect on the picture.
    desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.BlendState.RenderTarget[0].SrcBlend = desc.BlendState.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
    desc.BlendState.RenderTarget[0].DestBlend = desc.BlendState.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
    desc.BlendState.RenderTarget[0].BlendOp = desc.BlendState.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
    // Zero here would drop every sample.
    desc.SampleMask = ~0u;
    // The cube's triangles are clockwise seen from outside; y points down the target as in the GL
    // reference's picture read from the top.
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
    desc.RasterizerState.FrontCounterClockwise = FALSE;
    desc.RasterizerState.DepthClipEnable = TRUE;
    desc.DepthStencilState.DepthEnable = TRUE;
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    desc.InputLayout = {elements, 3};
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = kColourFormat;
    desc.DSVFormat = kDepthFormat;
    desc.SampleDesc.Count = 1;
    if (!D3D12Succeeded(device->CreateGraphicsPipelineState(&desc, Iid<ID3D12PipelineState>(),
                                                            reinterpret_cast<void**>(&pipeline)))) {
      return (*error = "no pipeline state", false);
    }
    return true;
  }

  // Builds the buffers and the checker texture, and runs the one upload they need. It records into
  // the list that OpenDevice left open, and ExecuteAndWait closes it, which is the state the first
  // Frame expects.
  bool MakeResources(std::string* error) {
    std::vector<float> vertexData;
    std::vector<uint16_t> indexData;
    first_frame_scene::CubeVertices(vertexData, indexData);
    indexCount = static_cast<UINT>(indexData.size());
    // The values of both cubes, written once: the scene does not move.
    std::vector<uint8_t> valueData(2 * kValuesStride, 0);
    // The cast comes before the division: 800 by 600 gives 1.33, where whole numbers would give 1.
    const Matrix clipFromWorld = first_frame_scene::ClipFromWorld(static_cast<float>(scene.width) / scene.height);
    for (int c = 0; c < 2; ++c) {
      Values cube{};
      const Matrix world = first_frame_scene::WorldFromObject(first_frame_scene::kCubes[c]);
      // Direct3D's depth from 0; +y is up in both clip spaces.
      const Matrix clip = first_frame_scene::DepthFromZeroClip(first_frame_scene::Multiply(clipFromWorld, world));
      std::memcpy(cube.clipFromObject, clip.m, sizeof clip.m);
      std::memcpy(cube.worldFromObject, world.m, sizeof world.m);
      first_frame_scene::Lighting(cube.towardsLight, cube.lightColour, cube.ambient);
      std::memcpy(&valueData[static_cast<size_t>(c) * kValuesStride], &cube, sizeof cube);
    }
    // Rounds the row of 4-byte pixels up to the pitch alignment of 256 that texture copies demand.
    // A width of 500 needs 2000 bytes and gets 2048; a width of 640 needs 2560, already a
    // multiple, and keeps it.
    readbackPitch = (static_cast<UINT>(scene.width) * 4 + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) /
                    D3D12_TEXTURE_DATA_PITCH_ALIGNMENT * D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
    // Vertices, indices and values stay in upload memory and the GPU reads them from there; only
    // the texture is copied on.
    vertices = Buffer(vertexData.size() * sizeof(float), D3D12_HEAP_TYPE_UPLOAD, vertexData.data());
    indices = Buffer(indexData.size() * 2, D3D12_HEAP_TYPE_UPLOAD, indexData.data());
    values = Buffer(valueData.size(), D3D12_HEAP_TYPE_UPLOAD, valueData.data());
    readback = Buffer(static_cast<UINT64>(readbackPitch) * static_cast<UINT64>(scene.height), D3D12_HEAP_TYPE_READBACK,
                      nullptr);
    if (vertices == nullptr || indices == nullptr || values == nullptr || readback == nullptr) {
      return (*error = "no buffers", false);
    }
    vertexView = {vertices->GetGPUVirtualAddress(), static_cast<UINT>(vertexData.size() * sizeof(float)), 8 * sizeof(float)};
    indexView = {indices->GetGPUVirtualAddress(), static_cast<UINT>(indexData.size() * 2), DXGI_FORMAT_R16_UINT};

    // The checker and its mips, copied in from one upload buffer laid out as the device asks.
    const std::vector<std::vector<uint8_t>> levels = first_frame_scene::CheckerLevels();
    const auto mips = static_cast<UINT16>(levels.size());
    texture = Texture(DXGI_FORMAT_R8G8B8A8_UNORM, 64, 64, mips, D3D12_RESOURCE_FLAG_NONE,
                      D3D12_RESOURCE_STATE_COPY_DEST, nullptr);
    if (texture == nullptr) return (*error = "no checker", false);
    D3D12_RESOURCE_DESC textureDesc{};
    texture->GetDesc(&textureDesc);
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> footprints(mips);
    std::vector<UINT> rows(mips);
    std::vector<uint64_t> rowSizes(mips);
    UINT64 total = 0;
    // Gives each mip's offset, row pitch, row count and unpadded row size in the upload buffer.
    device->GetCopyableFootprints(&textureDesc, 0, mips, 0, footprints.data(), rows.data(), rowSizes.data(), &total);
    std::vector<uint8_t> staged(total, 0);
    for (UINT16 mip = 0; mip < mips; ++mip) {
      for (UINT row = 0; row < rows[mip]; ++row) {
        // The source rows are packed and the staged rows padded. In the 32-texel mip a row has 128
        // bytes but a pitch of 256, so row 3 is read at 384 and written 768 bytes after the mip's
        // offset.
        std::memcpy(&staged[footprints[mip].Offset + static_cast<UINT64>(row) * footprints[mip].Footprint.RowPitch],
                    &levels[mip][row * rowSizes[mip]], rowSizes[mip]);
      }
    }
    ID3D12Resource* staging = Buffer(total, D3D12_HEAP_TYPE_UPLOAD, staged.data());
    if (staging == nullptr) return (*error = "no staging buffer", false);
    for (UINT16 mip = 0; mip < mips; ++mip) {
      D3D12_TEXTURE_COPY_LOCATION to{};
      to.pResource = texture;
      to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      to.SubresourceIndex = mip;
      D3D12_TEXTURE_COPY_LOCATION from{};
      from.pResource = staging;
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint = footprints[mip];
      list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    // Follows the copies in the same list, so the mips are filled before the texture becomes
    // readable for the pixel program.
    const D3D12_RESOURCE_BARRIER barrier =
        Transition(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &barrier);
    // The wait matters: the copies read from the staging buffer until the GPU is done, and it is
    // released on the next line.
    const bool uploaded = ExecuteAndWait(false);
    staging->Release();
    if (!uploaded) return (*error = "the checker upload failed", false);
    D3D12_DESCRIPTOR_HEAP_DESC heap{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    if (!D3D12Succeeded(device->CreateDescriptorHeap(&heap, Iid<ID3D12DescriptorHeap>(),
                                                     reinterpret_cast<void**>(&shaderViews)))) {
      return (*error = "no shader-view heap", false);
    }
    D3D12_CPU_DESCRIPTOR_HANDLE view{};
    shaderViews->GetCPUDescriptorHandleForHeapStart(&view);
    device->CreateShaderResourceView(texture, nullptr, view);
    return true;
  }

  // The recorded list executed (and the frame presented), then waited for.
  bool ExecuteAndWait(bool present) {
    // A list must be closed before it can be executed, and before Frame can reset it.
    if (!D3D12Succeeded(list->Close())) return false;
    ID3D12CommandList* lists[1] = {list};
    queue->ExecuteCommandLists(1, lists);
    // A failed present is remembered and not returned at once, so that the submitted commands are
    // still waited for.
    const bool presented = !present || D3D12Succeeded(swapChain->Present(0, 0));
    ++fenceValue;
    if (!D3D12Succeeded(queue->Signal(fence, fenceValue))) return false;
    // The event is used only if the GPU has not reached the value yet. Once the wait succeeds, the
    // allocator's memory and the read-back buffer are no longer in use by the GPU.
    if (fence->GetCompletedValue() < fenceValue &&
        (!D3D12Succeeded(fence->SetEventOnCompletion(fenceValue, event)) || !waitEvent(event, UINT32_MAX))) {
      return false;
    }
    return presented;
  }

  // Records, presents and waits for one frame, with a copy of the picture into the read-back
  // buffer when asked.
  bool Frame(bool readBack) {
    // The allocator may be reset only when the GPU has finished its commands, which the wait of
    // the previous submission ensured. Resetting the list with the pipeline also selects it, so it
    // is not set again below.
    if (!D3D12Succeeded(allocator->Reset()) || !D3D12Succeeded(list->Reset(allocator, pipeline))) return false;
    const UINT index = swapChain->GetCurrentBackBufferIndex() % kBufferCount;
    ID3D12Resource* target = backBuffers[index];
    // A back buffer is expected in the present state here, and both branches at the end of the
    // frame return it to that state.
    D3D12_RESOURCE_BARRIER barrier = Transition(target, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    list->ResourceBarrier(1, &barrier);
    const D3D12_CPU_DESCRIPTOR_HANDLE colour = TargetView(index), depthTarget = DepthView();
    list->ClearRenderTargetView(colour, first_frame_scene::kClearColour, 0, nullptr);
    list->ClearDepthStencilView(depthTarget, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
    list->OMSetRenderTargets(1, &colour, FALSE, &depthTarget);
    const D3D12_VIEWPORT viewport{0, 0, static_cast<float>(scene.width), static_cast<float>(scene.height), 0.0f, 1.0f};
    const D3D12_RECT scissor{0, 0, scene.width, scene.height};
    list->RSSetViewports(1, &viewport);
    // Direct3D 12 applies the scissor at all times, and a reset list starts with empty rectangles,
    // so without this call nothing would be drawn.
    list->RSSetScissorRects(1, &scissor);
    list->SetGraphicsRootSignature(rootSignature);
    // The heap must be bound before the table that points into it.
    list->SetDescriptorHeaps(1, &shaderViews);
    D3D12_GPU_DESCRIPTOR_HANDLE table{};
    shaderViews->GetGPUDescriptorHandleForHeapStart(&table);
    list->SetGraphicsRootDescriptorTable(1, table);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vertexView);
    list->IASetIndexBuffer(&indexView);
    for (UINT c = 0; c < 2; ++c) {
      // The cubes share vertices, indices and texture; moving the constant buffer's address by 256
      // bytes is what places the second one.
      list->SetGraphicsRootConstantBufferView(0, values->GetGPUVirtualAddress() + c * kValuesStride);
      list->DrawIndexedInstanced(indexCount, 1, 0, 0, 0);
    }
    if (readBack) {
      // The copy is recorded before the present, while this buffer still holds the frame just
      // drawn.
      barrier = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
      list->ResourceBarrier(1, &barrier);
      D3D12_TEXTURE_COPY_LOCATION to{};
      to.pResource = readback;
      to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      // The pitch must be the one the buffer was sized with, as ReadPicture steps through the rows
      // by it.
      to.PlacedFootprint.Footprint = {kColourFormat, static_cast<UINT>(scene.width), static_cast<UINT>(scene.height), 1,
                                      readbackPitch};
      D3D12_TEXTURE_COPY_LOCATION from{};
      from.pResource = target;
      from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
      barrier = Transition(target, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PRESENT);
    } else {
      barrier = Transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    }
    list->ResourceBarrier(1, &barrier);
    // The frame is finished inside its time, as the engine's is.
    return ExecuteAndWait(true);
  }

  ~State() {
    // Nothing of the queue is in flight: every frame was waited for.
    Release(shaderViews);
    // Views, textures and buffers go before the swap chain, and the queue, device and factory come
    // after them.
    Release(readback);
    Release(texture);
    Release(values);
    Release(indices);
    Release(vertices);
    Release(pipeline);
    Release(rootSignature);
    Release(depth);
    Release(depthView);
    for (ID3D12Resource*& buffer : backBuffers) Release(buffer);
    Release(targetViews);
    Release(swapChain);
    Release(list);
    Release(allocator);
    Release(fence);
    Release(queue);
    Release(device);
    Release(adapter);
    Release(factory);
    // Both steps are last: the event's function lies in the library, and so does the code behind
    // the releases above. destroyEvent may be null when OpenDevice stopped early.
    if (event != nullptr && destroyEvent != nullptr) destroyEvent(event);
    if (library != nullptr) dlclose(library);
  }
};

// Defined after State, because destroying state_ needs the complete type.
D3D12ReferenceRenderer::D3D12ReferenceRenderer() = default;
D3D12ReferenceRenderer::~D3D12ReferenceRenderer() = default;

// Closes whatever was open, then runs the four stages in the order they depend on each other. The
// first failure ends the chain, so *error keeps that stage's message, and Close takes down what
// was built.
bool D3D12ReferenceRenderer::Open(const ReferenceScene& scene, const char* layerPath, unsigned long window,
                                  std::string* error) {
  Close();
  state_ = std::make_unique<State>();
  state_->scene = scene;
  if (!state_->OpenDevice(layerPath, error) || !state_->MakeSwapChain(window, error) || !state_->MakePipeline(error) ||
      !state_->MakeResources(error)) {
    Close();
    return false;
  }
  return true;
}

// Returns false when nothing is open, as well as when the frame fails.
bool D3D12ReferenceRenderer::DrawFrame() { return state_ != nullptr && state_->Frame(false); }

// Draws and presents a frame of its own with the copy included, so no DrawFrame is needed before
// it. On failure *out is left as it was.
bool D3D12ReferenceRenderer::ReadPicture(ReferencePicture* out, std::string* error) {
  if (state_ == nullptr || !state_->Frame(true)) {
    *error = "the Direct3D 12 reference drew no frame";
    return false;
  }
  const int width = state_->scene.width, height = state_->scene.height;
  void* mapped = nullptr;
  if (!D3D12Succeeded(state_->readback->Map(0, nullptr, &mapped)) || mapped == nullptr) {
    *error = "the read-back buffer could not be mapped";
    return false;
  }
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Source rows are readbackPitch apart and output rows width * 3. At a width of 500, row 1 is
    // read from byte 2048 and written from byte 1500; the fourth byte of each pixel, the alpha, is
    // dropped.
    const uint8_t* row = static_cast<const uint8_t*>(mapped) + static_cast<size_t>(y) * state_->readbackPitch;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) out->rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = row[4 * x + c];
    }
  }
  // An empty range tells the driver that the CPU changed nothing in the buffer.
  const D3D12_RANGE nothingWritten{0, 0};
  state_->readback->Unmap(0, &nothingWritten);
  return true;
}

// Destroys the State and with it the layer's objects; on a closed renderer it does nothing.
void D3D12ReferenceRenderer::Close() { state_.reset(); }
