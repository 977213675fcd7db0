// Stream output: geometry shaders made with a stream-output declaration (from a geometry program, or
// from a vertex program whose outputs are streamed as they are), the stream-output target, and the
// getters that let a caller save what is bound and set it again.
#include <cstring>
#include <new>

#include "platform/d3d11/d3d11_layer_shaders.h"
#include "platform/d3d11/dxbc_container.h"

namespace {

// The program type of the container's program chunk (0 pixel, 1 vertex, 2 geometry); -1 without one.
int32_t ProgramTypeOf(const void* bytecode, size_t length) {
  // Either tag may carry the program; the first chunk large enough to hold a version word decides.
  for (uint32_t tag : {MakeDxbcTag('S', 'H', 'D', 'R'), MakeDxbcTag('S', 'H', 'E', 'X')}) {
    const uint8_t* chunk = FindDxbcChunk(bytecode, length, tag);
    if (chunk == nullptr || GetDxbcChunkDataSize(chunk) < 4) continue;
    uint32_t version;
    // The chunk's data starts after its 4-byte tag and 4-byte size, and memcpy copes with an
    // unaligned address. The program type is the high half of the word: 0x00020040 gives 2, a
    // geometry program.
    memcpy(&version, chunk + 8, 4);
    return static_cast<int32_t>(version >> 16);
  }
  return -1;
}

// Gives the bound object with a reference of its own.
template <typename Interface>
void GiveBound(ID3D11DeviceChild* bound, Interface** out, ID3D11ClassInstance** instances, uint32_t* count) {
  // No class instances are ever reported. The cast below is unchecked, so the caller must pass an
  // object that implements Interface.
  if (instances != nullptr) *instances = nullptr;
  if (count != nullptr) *count = 0;
  if (out == nullptr) return;
  *out = static_cast<Interface*>(bound);
  if (bound != nullptr) bound->AddRef();
}

}  // namespace

// Checks the declaration, then the program type, and only then allocates the shader, so those
// refusals have nothing to free and leave *out null. Without out the call only validates, and
// success is then S_FALSE.
HRESULT LayerDevice::CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                                          const D3D11_SO_DECLARATION_ENTRY* entries,
                                                          uint32_t entryCount, const uint32_t* strides,
                                                          uint32_t strideCount, uint32_t rasterizedStream,
                                                          ID3D11ClassLinkage* linkage, ID3D11GeometryShader** out) {
  LayerEntryGuard guard;
  GetLayerState().Log("CreateGeometryShaderWithStreamOutput", "%zu,%u,%u,%u", length, entryCount,
                      strides != nullptr && strideCount > 0 ? strides[0] : 0, rasterizedStream);
  if (out != nullptr) *out = nullptr;
  auto refuse = [](const char* reason) {
    GetLayerState().Log("Refused", "CreateGeometryShaderWithStreamOutput: %s", reason);
    return E_INVALIDARG;
  };
  if (linkage != nullptr) return E_INVALIDARG;
  if (level_ < D3D_FEATURE_LEVEL_10_0) return refuse("stream output needs level 10_0");
  if (entries == nullptr || entryCount == 0 || entryCount > 64) return refuse("no declaration entries");
  if (strides == nullptr || strideCount != 1) return refuse("one stride for the one output slot");
  if (rasterizedStream != 0 && rasterizedStream != D3D11_SO_NO_RASTERIZED_STREAM) return refuse("rasterized stream");
  if (rasterizedStream == D3D11_SO_NO_RASTERIZED_STREAM && level_ < D3D_FEATURE_LEVEL_11_0) {
    return refuse("no rasterized stream needs level 11_0");
  }
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < entryCount; ++i) {
    const D3D11_SO_DECLARATION_ENTRY& entry = entries[i];
    if (entry.Stream != 0 || entry.OutputSlot != 0) return refuse("entry outside stream 0, slot 0");
    // The entry must stay within the four components of one register: StartComponent 2 with 3
    // components would end at 5 and is refused.
    if (entry.SemanticName == nullptr || entry.ComponentCount == 0 || entry.StartComponent + entry.ComponentCount > 4) {
      return refuse("entry components");
    }
    // Each component takes 4 bytes, so entries of 4, 3 and 2 components need 36: strides of 36 and
    // 40 pass, 32 is too small and 38 is not a multiple of 4.
    bytes += 4u * entry.ComponentCount;
  }
  if (strides[0] < bytes || strides[0] % 4 != 0 || strides[0] > 2048) return refuse("stride smaller than the entries");
  const int32_t type = ProgramTypeOf(bytecode, length);
  if (type != 1 && type != 2) return refuse("neither a vertex nor a geometry program");
  // Taken after the argument checks, so a call refused above does not use up a pending failure.
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  auto* shader = new (std::nothrow) LayerGeometryShader("gs", 3);
  if (shader == nullptr) return E_OUTOFMEMORY;
  // A vertex program is prepared as stage 1, its own type, although the object made here is a
  // geometry shader.
  const HRESULT result = PrepareLayerShader(bytecode, length, type == 1 ? 1 : 3, level_, *shader);
  if (!Succeeded(result) || out == nullptr) {
    shader->Release();
    return Succeeded(result) ? S_FALSE : result;
  }
  if (type == 1) {
    // The stage streams the vertex program's outputs; it reads nothing itself.
    shader->descriptors.clear();
    shader->inputs.clear();
  }
  // Whichever program it came from, the shader serves the geometry stage. Of the declaration only
  // the stride is kept; the entries served the checks above.
  shader->stage = 3;
  shader->streamStride = strides[0];
  *out = shader;
  return S_OK;
}

void LayerContext::SOSetTargets(uint32_t count, ID3D11Buffer* const* buffers, const uint32_t* offsets) {
  LayerEntryGuard guard;
  // A zero count or a null array unbinds the target. Only the first entry is read, as there is one
  // output slot.
  ID3D11Buffer* buffer = count > 0 && buffers != nullptr ? buffers[0] : nullptr;
  const uint32_t offset = count > 0 && offsets != nullptr ? offsets[0] : 0;
  GetLayerState().Log("SOSetTargets", "%u,%s,%u", count, LayerLabel(buffer).c_str(), offset);
  LayerResource* resource = AsLayerResource(buffer);
  if (count > 4 || (buffer != nullptr && (resource == nullptr || (resource->bindFlags & D3D11_BIND_STREAM_OUTPUT) == 0))) {
    // Returning here keeps the earlier target and offset bound.
    GetLayerState().Log("Refused", "SOSetTargets: not a stream-output buffer");
    return;
  }
  RebindLayerObject(bound_.streamTarget, buffer);
  bound_.streamOffset = offset;
}

void LayerContext::VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance** instances, uint32_t* count) {
  // In bound_.shaders index 1 is vertex, 2 pixel, 3 geometry, 4 hull and 5 domain. Each getter
  // must name the index that matches its interface, because GiveBound does not check.
  GiveBound(bound_.shaders[1], shader, instances, count);
}
void LayerContext::PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance** instances, uint32_t* count) {
  GiveBound(bound_.shaders[2], shader, instances, count);
}
void LayerContext::GSGetShader(ID3D11GeometryShader** shader, ID3D11ClassInstance** instances, uint32_t* count) {
  GiveBound(bound_.shaders[3], shader, instances, count);
}
void LayerContext::HSGetShader(ID3D11HullShader** shader, ID3D11ClassInstance** instances, uint32_t* count) {
  GiveBound(bound_.shaders[4], shader, instances, count);
}
void LayerContext::DSGetShader(ID3D11DomainShader** shader, ID3D11ClassInstance** instances, uint32_t* count) {
  GiveBound(bound_.shaders[5], shader, instances, count);
}

void LayerContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) {
  if (topology != nullptr) *topology = static_cast<D3D11_PRIMITIVE_TOPOLOGY>(bound_.topology);
}

void LayerContext::VSGetShaderResources(uint32_t slot, uint32_t count, ID3D11ShaderResourceView** views) {
  for (uint32_t i = 0; views != nullptr && i < count; ++i) {
    // Slots past the table read as null instead of running off the array. Each view given carries
    // a reference that the caller must release.
    views[i] = slot + i < kViewSlots ? bound_.views[1][slot + i] : nullptr;
    if (views[i] != nullptr) views[i]->AddRef();
  }
}

void LayerContext::OMGetDepthStencilState(ID3D11DepthStencilState** state, uint32_t* stencilRef) {
  if (state != nullptr) {
    *state = bound_.depthStencil;
    if (*state != nullptr) (*state)->AddRef();
  }
  if (stencilRef != nullptr) *stencilRef = bound_.stencilRef;
}
