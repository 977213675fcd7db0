/*
 * Turns a key of resource counts into a root signature. One pass over the stages lays out the
 * descriptor tables and notes in the record which parameter number each table got, so the indices
 * and the serialised description agree. The serialised blob then goes to the device and is
 * dropped. When serialisation or creation fails, the caller still gets a record with its indices
 * filled but a null root signature; a null record means only that memory ran out.
 */
#include "graphics/d3d12/d3d12_root_signatures.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"

namespace {

// Indexed by stage in the order of the key's count arrays, so the two orders must change together.
constexpr D3D12_SHADER_VISIBILITY kStageVisibility[kD3D12StageCount] = {
    D3D12_SHADER_VISIBILITY_VERTEX, D3D12_SHADER_VISIBILITY_PIXEL, D3D12_SHADER_VISIBILITY_GEOMETRY,
    D3D12_SHADER_VISIBILITY_HULL, D3D12_SHADER_VISIBILITY_DOMAIN};
// Two tables per stage and the UAV table; two ranges per table at most. A 16-byte key never needs
// more, so the arrays always fit on the stack.
constexpr int32_t kMaxParameters = 2 * kD3D12StageCount + 1;
// That makes 11 parameters and room for 22 ranges. A key with every count set uses 5 x 3 + 1 = 16,
// since a sampler table and the UAV table have one range each.
constexpr int32_t kMaxRanges = 2 * kMaxParameters;

// The two zeros are the base register and the register space: registers of each type count from 0
// in every table. The offset is the range's place in its table, in descriptors.
D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t count, uint32_t offset) {
  return D3D12_DESCRIPTOR_RANGE{type, count, 0, 0, offset};
}

// Keeps the pointer to the ranges, not a copy, so the range array must stay in place until
// serialisation has returned.
D3D12_ROOT_PARAMETER Table(const D3D12_DESCRIPTOR_RANGE* ranges, uint32_t count, D3D12_SHADER_VISIBILITY visibility) {
  D3D12_ROOT_PARAMETER parameter;
  memset(&parameter, 0, sizeof(parameter));
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable.NumDescriptorRanges = count;
  parameter.DescriptorTable.pDescriptorRanges = ranges;
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// The error blob's text, which need not end in a 0.
void ReportSerializationFailure(HRESULT result, ID3DBlob* errors) {
  const char* text = "";
  int length = 0;
  if (errors != nullptr && errors->GetBufferPointer() != nullptr) {
    text = static_cast<const char*>(errors->GetBufferPointer());
    length = static_cast<int>(errors->GetBufferSize());
    while (length > 0 && (text[length - 1] == 0 || text[length - 1] == '\n')) --length;
  }
  // The length goes in as the precision, so the print stops at the end of the blob even without a
  // closing 0.
  ENGINE_ERROR("Direct3D 12: a root signature could not be serialised (0x%08X): %.*s", static_cast<uint32_t>(result),
               length, text);
}

}  // namespace

// Parameters are numbered in the order they are added, and absent tables take no number. With 2
// SRVs, 1 CBV and 1 sampler for the vertex stage, 1 sampler for the pixel stage and 1 UAV, the
// vertex table is parameter 0, its samplers 1, the pixel samplers 2 and the UAVs 3; every other
// index stays 255.
ID3DBlob* SerializeD3D12RootSignature(D3D12RootSignatureRecord* record) {
  const RootSignatureKey& key = record->key;
  memset(record->tableIndices, kD3D12NoRootParameter, sizeof(record->tableIndices));
  memset(record->samplerIndices, kD3D12NoRootParameter, sizeof(record->samplerIndices));
  record->uavIndex = kD3D12NoRootParameter;
  D3D12_DESCRIPTOR_RANGE ranges[kMaxRanges];
  D3D12_ROOT_PARAMETER parameters[kMaxParameters];
  uint32_t rangeCount = 0;
  uint32_t parameterCount = 0;
  // The flag shares its byte with the UAV count: 0x83 means three UAVs and every table visible to
  // all stages.
  const bool visibleToAll = (key.uavCountAndFlags & kD3D12RootKeyVisibleToAll) != 0;
  for (int32_t stage = 0; stage < kD3D12StageCount; ++stage) {
    const D3D12_SHADER_VISIBILITY visibility = visibleToAll ? D3D12_SHADER_VISIBILITY_ALL : kStageVisibility[stage];
    const uint32_t srvs = key.srvCounts[stage];
    const uint32_t cbvs = key.cbvCounts[stage];
    const uint32_t samplers = key.samplerCounts[stage];
    if (srvs != 0 || cbvs != 0) {
      D3D12_DESCRIPTOR_RANGE* first = &ranges[rangeCount];
      if (srvs != 0) ranges[rangeCount++] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, srvs, 0);
      // Constant buffers follow the shader resources in the same table: with 2 SRVs the first CBV
      // is descriptor 2. Code that fills the table must keep this order.
      if (cbvs != 0) ranges[rangeCount++] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, cbvs, srvs);
      record->tableIndices[stage] = static_cast<uint8_t>(parameterCount);
      parameters[parameterCount++] =
          Table(first, static_cast<uint32_t>(&ranges[rangeCount] - first), visibility);
    }
    // Samplers need a table of their own because Direct3D 12 keeps them in a different heap type
    // from the views.
    if (samplers != 0) {
      ranges[rangeCount] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, samplers, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND);
      record->samplerIndices[stage] = static_cast<uint8_t>(parameterCount);
      parameters[parameterCount++] = Table(&ranges[rangeCount++], 1, visibility);
    }
  }
  const uint32_t uavs = key.uavCountAndFlags & kD3D12RootKeyUavMask;
  if (uavs != 0) {
    ranges[rangeCount] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, uavs, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND);
    record->uavIndex = static_cast<uint8_t>(parameterCount);
    parameters[parameterCount++] = Table(&ranges[rangeCount++], 1, D3D12_SHADER_VISIBILITY_ALL);
  }
  D3D12_ROOT_SIGNATURE_DESC desc{};
  desc.NumParameters = parameterCount;
  desc.pParameters = parameterCount != 0 ? parameters : nullptr;
  desc.NumStaticSamplers = 0;
  desc.pStaticSamplers = nullptr;
  // Without this flag a pipeline with a vertex input layout could not use the root signature.
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  D3D12SerializeRootSignatureFunction serialize = GetD3D12Api().serializeRootSignature;
  if (serialize == nullptr) {
    ENGINE_ERROR("Direct3D 12: root signatures cannot be serialised without the library");
    return nullptr;
  }
  ID3DBlob* blob = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT result = serialize(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors);
  if (!D3D12Succeeded(result) || blob == nullptr) {
    ReportSerializationFailure(result, errors);
    // Released here so that a null return is the single sign of failure and the caller never owns
    // a blob from a failed call.
    if (blob != nullptr) blob->Release();
    blob = nullptr;
  }
  if (errors != nullptr) errors->Release();
  return blob;
}

D3D12RootSignatureRecord* CreateD3D12RootSignature(const RootSignatureKey& key) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(D3D12RootSignatureRecord), 16, kMemoryTagDeviceObject);
  if (memory == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a root signature record");
    return nullptr;
  }
  auto* record = new (memory) D3D12RootSignatureRecord{};
  record->key = key;
  record->rootSignature = nullptr;
  ID3DBlob* blob = SerializeD3D12RootSignature(record);
  // The record goes back even so, with its key and indices valid and no root signature.
  if (blob == nullptr) return record;
  ID3D12Device* device = GetD3D12Device();
  if (device != nullptr) {
    const HRESULT result =
        device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_ID3D12RootSignature,
                                    reinterpret_cast<void**>(&record->rootSignature));
    if (!D3D12Succeeded(result)) {
      ENGINE_ERROR("Direct3D 12: a root signature could not be created (0x%08X)", static_cast<uint32_t>(result));
      record->rootSignature = nullptr;
    }
  }
  // The device has read the blob by now and the root signature does not refer to it, so it goes
  // whether or not creation worked.
  blob->Release();
  return record;
}

void DestroyD3D12RootSignature(D3D12RootSignatureRecord* record) {
  if (record == nullptr) return;
  if (record->rootSignature != nullptr) record->rootSignature->Release();
  // No destructor runs; the record holds only plain data besides the reference released above. The
  // tag matches the one it was allocated with.
  ENGINE_FREE(record, kMemoryTagDeviceObject);
}
