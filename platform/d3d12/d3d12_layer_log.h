// How the layer's recording wrappers write a call into the log: "Name(arguments)", each argument
// by its kind (numbers, handles and resources as hexadecimal, other pointers as ptr or null).
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/d3d12/d3d12_layer_state.h"

inline bool D3D12LayerSameGuid(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

inline void AppendD3D12LayerArgument(std::string& out, const GUID&) { out += "iid"; }
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_COMMAND_QUEUE_DESC* desc) {
  if (desc == nullptr) {
    out += "null";
    return;
  }
  char text[96];
  snprintf(text, sizeof(text), "{Type %d, Priority %d, Flags %d, NodeMask %u}", static_cast<int>(desc->Type),
           desc->Priority, static_cast<int>(desc->Flags), desc->NodeMask);
  out += text;
}
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_CPU_DESCRIPTOR_HANDLE& handle) {
  char text[32];
  snprintf(text, sizeof(text), "cpu:0x%zx", static_cast<size_t>(handle.ptr));
  out += text;
}
// A resource is named by its address, so that a test can tell which one a barrier or copy names.
inline void AppendD3D12LayerArgument(std::string& out, ID3D12Resource* resource) {
  char text[32];
  snprintf(text, sizeof(text), "res:%p", static_cast<void*>(resource));
  out += text;
}
// A copy location: the resource and its subresource, or the placed footprint it reads or writes.
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_TEXTURE_COPY_LOCATION* location) {
  if (location == nullptr) {
    out += "null";
    return;
  }
  char text[192];
  if (location->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX) {
    snprintf(text, sizeof(text), "{res:%p sub %u}", static_cast<void*>(location->pResource), location->SubresourceIndex);
  } else {
    const D3D12_SUBRESOURCE_FOOTPRINT& footprint = location->PlacedFootprint.Footprint;
    snprintf(text, sizeof(text), "{res:%p at %" PRIu64 " format %d %ux%ux%u pitch %u}",
             static_cast<void*>(location->pResource), static_cast<uint64_t>(location->PlacedFootprint.Offset),
             static_cast<int>(footprint.Format), footprint.Width, footprint.Height, footprint.Depth, footprint.RowPitch);
  }
  out += text;
}
// A copy box by its six bounds, so that a test can tell which rows a copy reads.
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_BOX* box) {
  if (box == nullptr) {
    out += "null";
    return;
  }
  char text[96];
  snprintf(text, sizeof(text), "{%u, %u, %u, %u, %u, %u}", box->left, box->top, box->front, box->right, box->bottom,
           box->back);
  out += text;
}
// A view description by its format and dimension, and for buffers by their element range, stride
// and flags, so that a test can tell how a buffer is viewed.
template <typename Desc, int32_t kBufferDimension>
void AppendD3D12LayerViewDesc(std::string& out, const Desc* desc) {
  if (desc == nullptr) {
    out += "null";
    return;
  }
  char text[160];
  if (static_cast<int32_t>(desc->ViewDimension) == kBufferDimension) {
    snprintf(text, sizeof(text), "{format %d, buffer, first %" PRIu64 ", count %u, stride %u, flags %d}",
             static_cast<int>(desc->Format), static_cast<uint64_t>(desc->Buffer.FirstElement), desc->Buffer.NumElements,
             desc->Buffer.StructureByteStride, static_cast<int>(desc->Buffer.Flags));
  } else {
    snprintf(text, sizeof(text), "{format %d, dimension %d}", static_cast<int>(desc->Format),
             static_cast<int>(desc->ViewDimension));
  }
  out += text;
}
// A 2D texture's view also says its first mip, mip count and LOD clamp.
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
  AppendD3D12LayerViewDesc<D3D12_SHADER_RESOURCE_VIEW_DESC, D3D12_SRV_DIMENSION_BUFFER>(out, desc);
  if (desc == nullptr || desc->ViewDimension != D3D12_SRV_DIMENSION_TEXTURE2D) return;
  char text[96];
  snprintf(text, sizeof(text), "{most detailed %u, mips %d, clamp %g}", desc->Texture2D.MostDetailedMip,
           static_cast<int>(desc->Texture2D.MipLevels), static_cast<double>(desc->Texture2D.ResourceMinLODClamp));
  out += text;
}
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc) {
  AppendD3D12LayerViewDesc<D3D12_UNORDERED_ACCESS_VIEW_DESC, D3D12_UAV_DIMENSION_BUFFER>(out, desc);
}
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_GPU_DESCRIPTOR_HANDLE& handle) {
  char text[32];
  snprintf(text, sizeof(text), "gpu:0x%" PRIx64, static_cast<uint64_t>(handle.ptr));
  out += text;
}
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_HEAP_PROPERTIES* heap) {
  if (heap == nullptr) {
    out += "null";
    return;
  }
  char text[96];
  snprintf(text, sizeof(text), "{type %d, page %d, pool %d, nodes %u %u}", static_cast<int>(heap->Type),
           static_cast<int>(heap->CPUPageProperty), static_cast<int>(heap->MemoryPoolPreference),
           heap->CreationNodeMask, heap->VisibleNodeMask);
  out += text;
}
inline void AppendD3D12LayerArgument(std::string& out, const D3D12_HEAP_DESC* desc) {
  if (desc == nullptr) {
    out += "null";
    return;
  }
  char text[96];
  snprintf(text, sizeof(text), "{size %" PRIu64 ", alignment %" PRIu64 ", flags 0x%x, properties ",
           static_cast<uint64_t>(desc->SizeInBytes), static_cast<uint64_t>(desc->Alignment),
           static_cast<unsigned>(desc->Flags));
  out += text;
  AppendD3D12LayerArgument(out, &desc->Properties);
  out += '}';
}
inline void AppendD3D12LayerArgument(std::string& out, float value) {
  char text[32];
  snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  out += text;
}
template <typename T>
void AppendD3D12LayerArgument(std::string& out, const T& value) {
  if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
    out += std::to_string(static_cast<long long>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    out += value != nullptr ? "ptr" : "null";
  } else {
    out += "{}";
  }
}

template <typename... Arguments>
void LogD3D12LayerCall(const char* name, const Arguments&... arguments) {
  D3D12LayerState& state = GetD3D12LayerState();
  if (!state.IsRecording()) return;
  std::string entry = name;
  entry += '(';
  bool first = true;
  ((entry += first ? "" : ", ", first = false, AppendD3D12LayerArgument(entry, arguments)), ...);
  (void)first;
  entry += ')';
  state.Log(std::move(entry));
}


// An HRESULT method may be the injected failure; the others always pass on.
template <typename Result, typename Forward>
Result CallD3D12LayerThrough(const char* name, Forward forward) {
  if constexpr (std::is_same_v<Result, HRESULT>) {
    HRESULT injected = S_OK;
    if (GetD3D12LayerState().ShouldFail(name, &injected)) return injected;
  }
  return forward();
}


// The body of a wrapped method of class Class: logs the call, then fails it when it is the injected
// failure, else passes it on to inner_.
#define ENGINE_D3D12_DEFINE_PASS_THROUGH(Class, result, name, parameters, arguments)      \
  result Class::name parameters {                                                          \
    [&](const auto&... values) { LogD3D12LayerCall(#name, values...); } arguments;                   \
    return CallD3D12LayerThrough<result>(#name, [&]() -> result { return inner_->name arguments; }); \
  }
