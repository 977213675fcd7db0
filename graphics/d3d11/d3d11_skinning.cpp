/*
 * Deforms vertices on the GPU by drawing them as points and capturing the vertex shader's results
 * in a buffer through stream output. Bone matrices are uploaded first, and their view is read by
 * the shader at vertex resource slot 0. Shader sets are made on first use and kept per channel set
 * and bone count. Passes can be chained: the first saves the pipeline state, later ones reuse what
 * is bound, and a pass with restore set puts the saved state back. All of it goes through the
 * immediate context.
 */
#include "graphics/d3d11/d3d11_skinning.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_input_layouts.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_skinning_programs.h"
#include "graphics/device/device_types.h"

namespace {

// The weights stream's stride by bone count: the indices alone for one bone, weights and indices
// for two and four.
uint32_t WeightStride(int32_t bones) { return bones == 1 ? 4u : bones == 2 ? 16u : bones == 4 ? 32u : 1u; }

}  // namespace

D3D11SkinBoneBuffer::~D3D11SkinBoneBuffer() {
  ReleaseAndClear(view);
  ReleaseAndClear(buffer);
}

// Every call rewrites the whole buffer. The upper limit of 0x100000 matrices keeps the byte size,
// 48 per matrix, well within 32 bits.
bool D3D11SkinBoneBuffer::Upload(const Matrix44* matrices, int32_t count) {
  ID3D11Device* device = GetD3D11Device();
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (device == nullptr || context == nullptr || matrices == nullptr || count <= 0 || count > 0x100000) {
    if (count <= 0 || count > 0x100000) ENGINE_ERROR("Direct3D 11: %d bone matrices cannot be uploaded", count);
    return false;
  }
  // A smaller count also remakes the buffer, so the view's range matches the count exactly.
  // matrixCount is zeroed first and set only on success, so after a failure the next call tries
  // again.
  if (count != matrixCount || buffer == nullptr) {
    ReleaseAndClear(view);
    ReleaseAndClear(buffer);
    matrixCount = 0;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<uint32_t>(count) * 48;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    HRESULT result = device->CreateBuffer(&desc, nullptr, &buffer);
    if (Succeeded(result)) {
      D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
      viewDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
      // Each matrix is three float4 elements of 16 bytes: two matrices take 96 bytes and six
      // elements.
      viewDesc.Range = D3D11_VIEW_RANGE{0, 0, 0, static_cast<uint32_t>(count) * 3};
      result = device->CreateShaderResourceView(buffer, &viewDesc, &view);
    }
    if (!Succeeded(result)) {
      ENGINE_ERROR("Direct3D 11: the buffer of %d bone matrices cannot be made (0x%08x)", count,
                   static_cast<uint32_t>(result));
      ReleaseAndClear(buffer);
      return false;
    }
    matrixCount = count;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discarding gives fresh memory while earlier draws may still read the old contents. What it
  // holds is undefined, so the loop has to write all matrices.
  const HRESULT result = context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  if (!Succeeded(result)) {
    LogFormatted("Direct3D 11: mapping the bone matrices failed (0x%08x)\n", static_cast<uint32_t>(result));
    return false;
  }
  auto* out = static_cast<uint8_t*>(mapped.pData);
  for (int32_t i = 0; i < count; ++i) {
    // The transpose's first three rows: the matrix's rows as the shader reads them.
    float rows[12];
    // Element m[12] lands in rows[3] and m[13] in rows[7]. The source's m[3], m[7], m[11] and
    // m[15] are dropped, since the shader gets only three rows.
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) rows[row * 4 + column] = matrices[i].m[column * 4 + row];
    }
    memcpy(out + static_cast<size_t>(i) * 48, rows, 48);
  }
  context->Unmap(buffer, 0);
  return true;
}

D3D11SkinningState::~D3D11SkinningState() {
  // A chain of passes that ended without restore still holds references to the saved objects;
  // restoring releases them.
  if (ID3D11DeviceContext* context = GetD3D11ImmediateContext(); context != nullptr && bound_ != nullptr) {
    RestoreState(context);
  }
  for (auto& [key, set] : sets_) {
    // Sets that could not be made are kept in the map as null.
    if (set == nullptr) continue;
    ReleaseAndClear(set->geometry);
    ReleaseAndClear(set->vertex);
    // The layout belongs to the declaration's cache.
    DeleteTagged(set, kMemoryTagDeviceObject);
  }
  ReleaseAndClear(disabledDepth_);
}

const D3D11SkinningShaderSet* D3D11SkinningState::GetShaderSet(uint32_t channels, int32_t bones) {
  if (!HasSkinningProgram(channels, bones)) return nullptr;
  // The accepted channel sets all lie below 0x10000, so the two parts cannot overlap: channels 131
  // with 4 bones give 0x40083.
  const uint32_t key = channels + 0x10000u * static_cast<uint32_t>(bones);
  if (auto found = sets_.find(key); found != sets_.end()) return found->second;
  ID3D11Device* device = GetD3D11Device();
  const std::vector<uint8_t> program = MakeSkinningProgram(channels, bones);
  auto* set = NewTagged<D3D11SkinningShaderSet>(kMemoryTagDeviceObject);
  // This failure is not stored in the map, so a later call tries again, unlike a failed shader
  // creation below.
  if (set == nullptr || device == nullptr || program.empty()) {
    if (set != nullptr) DeleteTagged(set, kMemoryTagDeviceObject);
    ENGINE_REPORT(kReportMemoryError, "Direct3D 11: no memory for the skinning shaders");
    return nullptr;
  }
  const bool normal = (channels & kSkinChannelNormal) != 0;
  const bool tangent = (channels & kSkinChannelTangent) != 0;
  // The entries must name the same semantics and indices as the output signature
  // MakeSkinningProgram writes. The stride grows with them: position alone is 12 bytes, with
  // normal 24, with tangent 28, with both 40. The destination buffer has to be laid out that way.
  D3D11_SO_DECLARATION_ENTRY entries[3];
  uint32_t count = 0;
  uint32_t stride = 12;
  entries[count++] = {0, kSkinnedPositionSemantic, 0, 0, 3, 0};
  if (normal) {
    entries[count++] = {0, kSkinnedVectorSemantic, 0, 0, 3, 0};
    stride += 12;
  }
  if (tangent) {
    // Normal and tangent share one semantic name, so the tangent takes index 1 only when a normal
    // has index 0.
    entries[count++] = {0, kSkinnedVectorSemantic, normal ? 1u : 0u, 0, 4, 0};
    stride += 16;
  }
  HRESULT result = device->CreateVertexShader(program.data(), program.size(), nullptr, &set->vertex);
  if (Succeeded(result)) {
    // Switching off the rasterized stream needs feature level 11; lower levels must name stream 0.
    const uint32_t rasterized = device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0 ? D3D11_SO_NO_RASTERIZED_STREAM : 0;
    // Given vertex shader bytecode, this call makes a pass-through geometry shader that only
    // streams the vertex outputs.
    result = device->CreateGeometryShaderWithStreamOutput(program.data(), program.size(), entries, count, &stride, 1,
                                                          rasterized, nullptr, &set->geometry);
  }
  if (Succeeded(result)) {
    set->layout = GetInputLayoutForChannels(maps_, channels, program.data(), program.size(), true, bones);
  }
  if (!Succeeded(result) || set->layout == nullptr) {
    ENGINE_ERROR("Direct3D 11: the skinning shaders of channels 0x%x and %d bones cannot be made (0x%08x)", channels,
                 bones, static_cast<uint32_t>(result));
    ReleaseAndClear(set->geometry);
    ReleaseAndClear(set->vertex);
    DeleteTagged(set, kMemoryTagDeviceObject);
    set = nullptr;
  }
  // A failed set is stored as null too, so the creation and its error are not repeated for each
  // mesh.
  sets_.emplace(key, set);
  return set;
}

// The Get calls add a reference to each object they return, which RestoreState gives back. Saving
// twice without a restore between would overwrite and leak them, so SkinMesh saves only while
// bound_ is null.
void D3D11SkinningState::SaveState(ID3D11DeviceContext* context) {
  context->VSGetShader(&saved_.vertex, nullptr, nullptr);
  context->GSGetShader(&saved_.geometry, nullptr, nullptr);
  context->PSGetShader(&saved_.pixel, nullptr, nullptr);
  context->HSGetShader(&saved_.hull, nullptr, nullptr);
  context->DSGetShader(&saved_.domain, nullptr, nullptr);
  context->IAGetPrimitiveTopology(&saved_.topology);
  context->VSGetShaderResources(0, 1, &saved_.vertexView);
}

void D3D11SkinningState::RestoreState(ID3D11DeviceContext* context) {
  context->VSSetShader(saved_.vertex, nullptr, 0);
  context->GSSetShader(saved_.geometry, nullptr, 0);
  context->PSSetShader(saved_.pixel, nullptr, 0);
  context->HSSetShader(saved_.hull, nullptr, 0);
  context->DSSetShader(saved_.domain, nullptr, 0);
  context->IASetPrimitiveTopology(saved_.topology);
  context->VSSetShaderResources(0, 1, &saved_.vertexView);
  // Binding took the context's own references, so the ones from SaveState can go now.
  ReleaseAndClear(saved_.vertex);
  ReleaseAndClear(saved_.geometry);
  ReleaseAndClear(saved_.pixel);
  ReleaseAndClear(saved_.hull);
  ReleaseAndClear(saved_.domain);
  ReleaseAndClear(saved_.vertexView);
  // A null bound_ marks the saved state as used up and makes the next pass save anew.
  bound_ = nullptr;
}

// The bone count must be 1, 2 or 4 and the channels a supported set, otherwise nothing is drawn.
// The bone buffer must have been uploaded before. Without restore the skinning shaders stay bound
// for the next pass.
void D3D11SkinningState::SkinMesh(ID3D11Buffer* source, uint32_t sourceStride, ID3D11Buffer* weights,
                                  const D3D11SkinBoneBuffer& bones, ID3D11Buffer* destination, int32_t vertexCount,
                                  int32_t boneCount, uint32_t channels, bool restore) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (context == nullptr || source == nullptr || weights == nullptr || destination == nullptr || vertexCount <= 0) {
    return;
  }
  const D3D11SkinningShaderSet* set = GetShaderSet(channels, boneCount);
  if (set == nullptr) return;
  const uint32_t offset = 0;
  context->SOSetTargets(1, &destination, &offset);
  if (bound_ == nullptr) SaveState(context);
  // The shaders are skipped when the same set ran last, which relies on no other code changing
  // them between chained passes.
  if (set != bound_) {
    context->VSSetShader(set->vertex, nullptr, 0);
    context->GSSetShader(set->geometry, nullptr, 0);
    // No pixel shader and no depth or stencil test leave the rasterizer nothing to do, which
    // matters where stream 0 is still named as rasterized.
    context->PSSetShader(nullptr, nullptr, 0);
    context->HSSetShader(nullptr, nullptr, 0);
    context->DSSetShader(nullptr, nullptr, 0);
    bound_ = set;
  }
  context->VSSetShaderResources(0, 1, &bones.view);
  ID3D11Buffer* streams[2] = {source, weights};
  const uint32_t strides[2] = {sourceStride, WeightStride(boneCount)};
  const uint32_t offsets[2] = {0, 0};
  context->IASetVertexBuffers(0, 1, &streams[0], &strides[0], &offsets[0]);
  context->IASetVertexBuffers(kD3D11SkinStreamSlot, 1, &streams[1], &strides[1], &offsets[1]);
  context->IASetInputLayout(set->layout);
  // The state is made at the first pass and shared by later ones.
  if (disabledDepth_ == nullptr) {
    D3D11_DEPTH_STENCIL_DESC desc{};
    desc.DepthEnable = 0;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    desc.DepthFunc = D3D11_COMPARISON_LESS;
    desc.StencilEnable = 0;
    desc.StencilReadMask = 0xFF;
    desc.StencilWriteMask = 0xFF;
    desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    desc.BackFace = desc.FrontFace;
    const HRESULT result = GetD3D11Device()->CreateDepthStencilState(&desc, &disabledDepth_);
    if (!Succeeded(result)) {
      ENGINE_ERROR("Direct3D 11: the skinning pass's depth-stencil state cannot be made (0x%08x)",
                   static_cast<uint32_t>(result));
      disabledDepth_ = nullptr;
    }
  }
  // The depth-stencil state is saved and put back within each pass, whatever restore says. The Get
  // call adds a reference that is released after the reset.
  ID3D11DepthStencilState* savedDepth = nullptr;
  uint32_t savedReference = 0;
  context->OMGetDepthStencilState(&savedDepth, &savedReference);
  context->OMSetDepthStencilState(disabledDepth_, 0);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  // One point per vertex gives one output vertex each, in source order from offset 0. With normal
  // and tangent, 100 vertices fill 4000 bytes.
  context->Draw(static_cast<uint32_t>(vertexCount), 0);
  context->OMSetDepthStencilState(savedDepth, savedReference);
  ReleaseAndClear(savedDepth);
  if (restore) RestoreState(context);
  // The destination has to leave the stream-output stage before it can be bound as a vertex buffer
  // for drawing.
  ID3D11Buffer* none = nullptr;
  context->SOSetTargets(1, &none, &offset);
}
