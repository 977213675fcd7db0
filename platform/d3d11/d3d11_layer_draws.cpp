// The input-assembler and shader bindings of the context and its draws. Nothing is rasterised: a
// draw is checked against what is bound (a vertex shader and a topology, a layout feeding every
// input, a buffer in every slot the layout reads and the vertices, instances and indices inside
// those buffers, each index read from the index buffer's bytes, every constant buffer the shaders
// use bound) and counted, or refused with its reason; an empty view slot (read as zeros) and an empty
// sampler slot (the default sampler state), which the runtime allows, are logged and counted. A view
// read by a shader whose resource is also a bound target is unbound and counted as a hazard.
#include <strings.h>

#include <cstring>

#include "platform/d3d11/d3d11_layer_formats.h"
#include "platform/d3d11/d3d11_layer_shaders.h"

namespace {

// Indexed by stage number, the same 1 to 5 that the XXSetShader methods pass to SetShader and that
// index bound_.shaders. Entry 0 is empty because the loops in CheckDraw start at stage 1;
// reordering the names would make the refusal messages name the wrong stage.
constexpr const char* kStageNames[LayerContext::kStages] = {"", "vertex", "pixel", "geometry", "hull", "domain"};
// Indexed by a descriptor's type number: CheckDraw treats 0 as a shader resource, 2 as a constant
// buffer and 3 as a sampler, so the order here has to follow those numbers.
constexpr const char* kDescriptorNames[4] = {"shader resource", "unordered access view", "constant buffer",
                                             "sampler"};

// The patch-list topologies are consecutive enum values, 33 for one control point up to 64 for
// thirty-two, so a range test covers them all.
bool IsPatchList(uint32_t topology) {
  return topology >= D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST &&
         topology <= D3D11_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST;
}

// Yields 0 when there is no layer resource or it has no storage, so the size checks of the draws
// refuse such a buffer instead of reading it. A non-zero result therefore also tells the caller
// that subresources[0] exists.
uint64_t BufferBytes(ID3D11Buffer* buffer) {
  LayerResource* resource = AsLayerResource(buffer);
  return resource != nullptr && !resource->subresources.empty() ? resource->subresources[0].bytes.size() : 0;
}

// How many vertices (or instances) a slot's buffer holds for an element: the whole elements that
// fit after the binding's offset; unlimited for stride 0.
uint64_t ElementsInside(uint64_t bufferBytes, uint32_t bindingOffset, uint32_t stride, uint32_t elementOffset,
                        uint32_t elementBytes) {
  // The end of element 0, summed in 64 bits so that three large 32-bit values cannot wrap round to
  // a small need.
  const uint64_t need = static_cast<uint64_t>(bindingOffset) + elementOffset + elementBytes;
  if (bufferBytes < need) return 0;
  // With stride 0 every vertex reads the same bytes, so once the first element fits, any vertex
  // number does.
  if (stride == 0) return UINT64_MAX;
  // The last element needs only its own bytes, not a whole stride. With 100 bytes, binding offset
  // 4, stride 16, element offset 12 and 4 element bytes, need is 20 and the result is 80 / 16 + 1
  // = 6; the sixth element ends exactly at byte 100.
  return (bufferBytes - need) / stride + 1;
}

}  // namespace

// Passes null through RebindLayerObject for each object slot of the graphics and compute bindings
// before the structs are overwritten. The order matters: assigning a fresh struct first would lose
// the pointers before the helper had seen them. An object pointer added to either struct needs its
// own line here.
void LayerContext::ReleaseBindings() {
  for (int32_t stage = 0; stage < kStages; ++stage) {
    RebindLayerObject(bound_.shaders[stage], static_cast<ID3D11DeviceChild*>(nullptr));
    for (auto& view : bound_.views[stage]) RebindLayerObject(view, static_cast<ID3D11ShaderResourceView*>(nullptr));
    for (auto& sampler : bound_.samplers[stage]) RebindLayerObject(sampler, static_cast<ID3D11SamplerState*>(nullptr));
    for (auto& buffer : bound_.constants[stage]) RebindLayerObject(buffer, static_cast<ID3D11Buffer*>(nullptr));
  }
  RebindLayerObject(bound_.layout, static_cast<ID3D11InputLayout*>(nullptr));
  for (auto& buffer : bound_.vertexBuffers) RebindLayerObject(buffer, static_cast<ID3D11Buffer*>(nullptr));
  RebindLayerObject(bound_.indexBuffer, static_cast<ID3D11Buffer*>(nullptr));
  for (auto& target : bound_.targets) RebindLayerObject(target, static_cast<ID3D11RenderTargetView*>(nullptr));
  RebindLayerObject(bound_.depth, static_cast<ID3D11DepthStencilView*>(nullptr));
  RebindLayerObject(bound_.streamTarget, static_cast<ID3D11Buffer*>(nullptr));
  RebindLayerObject(bound_.depthStencil, static_cast<ID3D11DepthStencilState*>(nullptr));
  // By now the object slots are done with; this puts the plain values, such as strides, offsets,
  // index format and topology, back to their defaults.
  bound_ = Bindings{};
  RebindLayerObject(compute_.shader, static_cast<ID3D11ComputeShader*>(nullptr));
  for (auto& view : compute_.views) RebindLayerObject(view, static_cast<ID3D11ShaderResourceView*>(nullptr));
  for (auto& view : compute_.accessViews) RebindLayerObject(view, static_cast<ID3D11UnorderedAccessView*>(nullptr));
  for (auto& sampler : compute_.samplers) RebindLayerObject(sampler, static_cast<ID3D11SamplerState*>(nullptr));
  for (auto& buffer : compute_.constants) RebindLayerObject(buffer, static_cast<ID3D11Buffer*>(nullptr));
  compute_ = ComputeBindings{};
}

void LayerContext::IASetInputLayout(ID3D11InputLayout* layout) {
  LayerEntryGuard guard;
  GetLayerState().Log("IASetInputLayout", "%s", LayerLabel(layout).c_str());
  // CheckDraw turns the bound layout into a LayerInputLayout with an unchecked static_cast, so a
  // foreign object has to be turned away here. Null passes and clears the binding.
  if (layout != nullptr && dynamic_cast<LayerInputLayout*>(layout) == nullptr) {
    GetLayerState().Log("Refused", "IASetInputLayout: not a layout of this layer");
    return;
  }
  RebindLayerObject(bound_.layout, layout);
}

void LayerContext::IASetVertexBuffers(uint32_t slot, uint32_t count, ID3D11Buffer* const* buffers,
                                      const uint32_t* strides, const uint32_t* offsets) {
  LayerEntryGuard guard;
  std::string arguments = std::to_string(slot) + "," + std::to_string(count);
  for (uint32_t i = 0; i < count && buffers != nullptr && strides != nullptr && offsets != nullptr; ++i) {
    arguments += "," + LayerLabel(buffers[i]) + ":" + std::to_string(strides[i]) + ":" + std::to_string(offsets[i]);
  }
  GetLayerState().Log("IASetVertexBuffers", "%s", arguments.c_str());
  // Comparing slot first keeps the subtraction from wrapping, and subtracting avoids a slot +
  // count sum that could overflow. Slot 30 with count 2 passes, while count 3 is refused as only
  // two slots are left.
  if (slot > kVertexSlots || count > kVertexSlots - slot || buffers == nullptr || strides == nullptr ||
      offsets == nullptr) {
    GetLayerState().Log("Refused", "IASetVertexBuffers: slots outside 0 to 31 or no arrays");
    return;
  }
  // This pass only checks, so one bad buffer refuses the whole call and leaves all slots as they
  // were. Null entries are accepted and empty their slot in the second pass.
  for (uint32_t i = 0; i < count; ++i) {
    LayerResource* resource = AsLayerResource(buffers[i]);
    if (buffers[i] != nullptr && (resource == nullptr || (resource->bindFlags & D3D11_BIND_VERTEX_BUFFER) == 0)) {
      GetLayerState().Log("Refused", "IASetVertexBuffers: buffer without the vertex-buffer binding");
      return;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    RebindLayerObject(bound_.vertexBuffers[slot + i], buffers[i]);
    bound_.strides[slot + i] = strides[i];
    bound_.offsets[slot + i] = offsets[i];
  }
}

void LayerContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, uint32_t offset) {
  LayerEntryGuard guard;
  GetLayerState().Log("IASetIndexBuffer", "%s,%u,%u", LayerLabel(buffer).c_str(), format, offset);
  LayerResource* resource = AsLayerResource(buffer);
  // The format matters only when a buffer is given, so a null buffer unbinds with whatever format
  // comes along. CheckDraw reads any format other than R32_UINT as 16-bit indices and relies on
  // this test to have excluded the rest. The offset is stored unchecked and measured against the
  // buffer at each indexed draw.
  if (buffer != nullptr && (resource == nullptr || (resource->bindFlags & D3D11_BIND_INDEX_BUFFER) == 0 ||
                            (format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT))) {
    GetLayerState().Log("Refused", "IASetIndexBuffer: not an index buffer of 16- or 32-bit indices");
    return;
  }
  RebindLayerObject(bound_.indexBuffer, buffer);
  bound_.indexFormat = format;
  bound_.indexOffset = offset;
}

// Any value is stored; CheckDraw judges it, refusing the undefined topology and patch lists that
// do not go with the hull shader slot.
void LayerContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  LayerEntryGuard guard;
  GetLayerState().Log("IASetPrimitiveTopology", "%u", topology);
  bound_.topology = topology;
}

// Common path of the five graphics stages; name only labels the log lines. A refused call leaves
// the previously bound shader in place, and a null shader empties the stage.
void LayerContext::SetShader(const char* name, int32_t stage, ID3D11DeviceChild* shader, uint32_t instanceCount) {
  LayerEntryGuard guard;
  GetLayerState().Log(name, "%s,%u", LayerLabel(shader).c_str(), instanceCount);
  const LayerShaderCore* core = AsLayerShader(shader);
  // The stage comparison keeps, for instance, a pixel shader out of the vertex slot. CheckDraw
  // depends on it when it takes the inputs from slot 1 and the stream stride from slot 3.
  if (shader != nullptr && (core == nullptr || core->stage != stage)) {
    GetLayerState().Log("Refused", "%s: not a %s shader of this layer", name, kStageNames[stage]);
    return;
  }
  if (instanceCount != 0) {
    GetLayerState().Log("Refused", "%s: class instances are not supported", name);
    return;
  }
  RebindLayerObject(bound_.shaders[stage], shader);
}

// The class-instance array is never looked at, here or in the four methods below; its count alone
// decides whether SetShader refuses.
void LayerContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, uint32_t count) {
  SetShader("VSSetShader", 1, shader, count);
}
void LayerContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, uint32_t count) {
  SetShader("PSSetShader", 2, shader, count);
}
void LayerContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, uint32_t count) {
  SetShader("GSSetShader", 3, shader, count);
}
void LayerContext::HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const*, uint32_t count) {
  SetShader("HSSetShader", 4, shader, count);
}
void LayerContext::DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const*, uint32_t count) {
  SetShader("DSSetShader", 5, shader, count);
}

// Shared by every draw method; first is a vertex number for plain draws and a position in the
// index buffer for indexed ones. All refusals come before the hazard step and the draw totals, so
// a refused draw changes no binding and adds only to the rejected count and list. Keep new checks
// above the hazard loop to preserve that.
bool LayerContext::CheckDraw(const char* name, bool indexed, uint32_t count, uint32_t instanceCount, uint32_t first,
                             int32_t baseVertex, uint32_t firstInstance) {
  LayerState& state = GetLayerState();
  char reason[256];
  // Captures reason by reference, so each check must fill the text just before calling. The log
  // line carries the draw's name, the stored list only the reason. It returns false so that a
  // check can return its result directly.
  auto refuse = [&]() {
    state.Log("Refused", "%s: %s", name, reason);
    ++state.draws.rejectedDraws;
    state.rejectedDraws.emplace_back(reason);
    return false;
  };
  const LayerShaderCore* vertexShader = AsLayerShader(bound_.shaders[1]);
  if (vertexShader == nullptr) {
    snprintf(reason, sizeof(reason), "no vertex shader is set");
    return refuse();
  }
  if (bound_.topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED) {
    snprintf(reason, sizeof(reason), "no primitive topology is set");
    return refuse();
  }
  // Compares two truths: patch list and hull shader must both be there or both be missing. A
  // triangle list (4) with a hull shader is refused, and so is a one-point patch list (33) without
  // one.
  if (IsPatchList(bound_.topology) != (bound_.shaders[4] != nullptr)) {
    snprintf(reason, sizeof(reason), "topology %u %s a hull shader", bound_.topology,
             bound_.shaders[4] != nullptr ? "is not a patch list for" : "is a patch list without");
    return refuse();
  }

  // The layout feeds every input of the vertex shader.
  auto* layout = static_cast<LayerInputLayout*>(bound_.layout);
  bool hasInputs = false;
  for (const LayerSignatureElement& input : vertexShader->inputs) {
    // System values such as SV_VertexID are not fetched from vertex buffers. A shader with only
    // such inputs leaves hasInputs false, which skips the buffer checks below and lets it draw
    // without a layout.
    if (input.systemValue != 0) continue;
    hasInputs = true;
    bool fed = false;
    for (size_t i = 0; layout != nullptr && i < layout->elements.size() && !fed; ++i) {
      // HLSL semantic names ignore case, hence strcasecmp. The semantic index must match too: a
      // layout's texcoord0 feeds TEXCOORD0 but not TEXCOORD1.
      fed = layout->elements[i].index == input.index &&
            strcasecmp(layout->elements[i].semantic.c_str(), input.semantic.c_str()) == 0;
    }
    if (!fed) {
      snprintf(reason, sizeof(reason), "%s input %s%u", layout == nullptr ? "no input layout for" : "the layout lacks",
               input.semantic.c_str(), input.index);
      return refuse();
    }
  }

  // Buffers in every slot read, and the vertices and instances they hold.
  uint64_t vertexLimit = UINT64_MAX;
  // As with vertexLimit, the maximum value means that no element has set a limit, and the later
  // checks test for it.
  uint64_t instanceLimit = UINT64_MAX;
  uint32_t limitingSlot = 0;
  // Goes through the whole layout, including elements no shader input names, and keeps the
  // smallest capacity separately for per-vertex and per-instance data. If two slots hold 100 and
  // 80 vertices, the draw may use 80, and limitingSlot names the second one in the message.
  for (size_t i = 0; hasInputs && layout != nullptr && i < layout->elements.size(); ++i) {
    const LayerInputElement& element = layout->elements[i];
    // A slot number past the array counts as an empty slot, which refuses the draw instead of
    // indexing outside vertexBuffers.
    ID3D11Buffer* buffer = element.slot < kVertexSlots ? bound_.vertexBuffers[element.slot] : nullptr;
    if (buffer == nullptr) {
      snprintf(reason, sizeof(reason), "no vertex buffer in slot %u, which %s%u reads", element.slot,
               element.semantic.c_str(), element.index);
      return refuse();
    }
    const uint64_t inside = ElementsInside(BufferBytes(buffer), bound_.offsets[element.slot],
                                           bound_.strides[element.slot], element.offset,
                                           GetLayerFormatInfo(element.format).elementBytes);
    if (element.perInstance != 0) {
      if (inside < instanceLimit) instanceLimit = inside;
    } else if (inside < vertexLimit) {
      vertexLimit = inside;
      limitingSlot = element.slot;
    }
  }
  if (instanceLimit != UINT64_MAX) {
    uint32_t stepRate = 1;
    for (const LayerInputElement& element : layout->elements) {
      if (element.perInstance != 0 && element.stepRate > 1) stepRate = element.stepRate;
    }
    // Division rounded up, as one element serves stepRate instances. Ten instances from instance 0
    // at rate 4 need (0 + 10 + 3) / 4 = 3 elements.
    const uint64_t needed = (static_cast<uint64_t>(firstInstance) + instanceCount + stepRate - 1) / stepRate;
    if (instanceCount > 0 && needed > instanceLimit) {
      snprintf(reason, sizeof(reason), "instances %u to %u lie past the %llu the instance buffers hold", firstInstance,
               firstInstance + instanceCount - 1, static_cast<unsigned long long>(instanceLimit));
      return refuse();
    }
  }
  if (!indexed) {
    // The sum is made in 64 bits so a huge first cannot wrap past the test. With first 90, count
    // 20 and a limit of 100, 110 exceeds the limit and the message reports vertices 90 to 109. The
    // count test also keeps first + count - 1 meaningful.
    if (count > 0 && static_cast<uint64_t>(first) + count > vertexLimit) {
      snprintf(reason, sizeof(reason), "vertices %u to %u lie past the %llu vertices of slot %u", first,
               first + count - 1, static_cast<unsigned long long>(vertexLimit), limitingSlot);
      return refuse();
    }
  } else {
    if (bound_.indexBuffer == nullptr) {
      snprintf(reason, sizeof(reason), "no index buffer is set");
      return refuse();
    }
    const uint32_t indexBytes = bound_.indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
    LayerResource* indices = AsLayerResource(bound_.indexBuffer);
    const uint64_t size = BufferBytes(bound_.indexBuffer);
    // The byte just past the last index read. With offset 8, first 6 and count 3 at 16 bits, it is
    // 8 + 9 * 2 = 26, so the buffer must hold at least 26 bytes.
    const uint64_t end = bound_.indexOffset + (static_cast<uint64_t>(first) + count) * indexBytes;
    if (end > size) {
      snprintf(reason, sizeof(reason), "indices %u to %u lie past the %llu bytes of the index buffer", first,
               first + count - 1, static_cast<unsigned long long>(size));
      return refuse();
    }
    // With a count above zero, passing the end check means the buffer size is not zero, so
    // BufferBytes has already found the resource and its first subresource. A draw of no indices
    // forms no pointer.
    const uint8_t* bytes = count > 0 ? indices->subresources[0].bytes.data() + bound_.indexOffset : nullptr;
    // Reads every index of the draw, so the cost grows with count. The loop is skipped when no
    // per-vertex element limits the vertices, since no index could then be out of range.
    for (uint32_t i = 0; i < count && vertexLimit != UINT64_MAX; ++i) {
      uint32_t index = 0;
      if (indexBytes == 2) {
        uint16_t value;
        // Copied with memcpy because the index offset is not checked for alignment, so the address
        // may not suit a direct 16- or 32-bit read.
        memcpy(&value, bytes + (static_cast<size_t>(first) + i) * 2, 2);
        index = value;
      } else {
        memcpy(&index, bytes + (static_cast<size_t>(first) + i) * 4, 4);
      }
      // Signed 64-bit arithmetic holds every sum of a 32-bit index and a base vertex. Index 2 with
      // base -5 gives -3 and is refused instead of wrapping to a large number; index 10 with base
      // 90 gives 100, one past the end when the limit is 100.
      const int64_t vertex = static_cast<int64_t>(index) + baseVertex;
      if (vertex < 0 || static_cast<uint64_t>(vertex) >= vertexLimit) {
        snprintf(reason, sizeof(reason), "index %u at position %u with base vertex %d is outside the %llu vertices of slot %u",
                 index, first + i, baseVertex, static_cast<unsigned long long>(vertexLimit), limitingSlot);
        return refuse();
      }
    }
  }

  // Every constant buffer the shaders scanned is bound. The runtime lets a shader read an empty view
  // slot (it reads zeros) and sample through an empty sampler slot (the default sampler state), so
  // those are logged and counted, not refused.
  int32_t unboundViews = 0;
  // Both counts stay local until the draw is accepted. A draw refused later has already logged its
  // empty slots but adds nothing to the totals.
  int32_t unboundSamplers = 0;
  for (int32_t stage = 1; stage < kStages; ++stage) {
    const LayerShaderCore* shader = AsLayerShader(bound_.shaders[stage]);
    if (shader == nullptr) continue;
    for (const LayerDescriptor& descriptor : shader->descriptors) {
      // Unbounded ranges need their first register at least.
      const uint32_t span = descriptor.count == 0 || descriptor.count > 128 ? 1 : descriptor.count;
      // A range at register 3 with count 4 checks registers 3 to 6; with count 0 or above 128 it
      // checks register 3 alone.
      for (uint32_t r = descriptor.index; r < descriptor.index + span; ++r) {
        bool present = true;
        // The range test comes first so that a register beyond the slot array is treated as
        // unbound and never used as an index.
        if (descriptor.type == 0 && (r >= kViewSlots || bound_.views[stage][r] == nullptr)) {
          state.Log("UnboundView", "%s: the %s shader's shader resource %u is not bound; it reads as zeros", name,
                    kStageNames[stage], r);
          ++unboundViews;
          continue;
        }
        // Only a constant buffer can clear present, so a missing one is what leads to the refusal
        // below; views and samplers leave through continue.
        if (descriptor.type == 2) present = r < kConstantSlots && bound_.constants[stage][r] != nullptr;
        if (descriptor.type == 3 && (r >= kSamplerSlots || bound_.samplers[stage][r] == nullptr)) {
          state.Log("UnboundSampler", "%s: the %s shader's sampler %u is not bound; the default state serves", name,
                    kStageNames[stage], r);
          ++unboundSamplers;
          continue;
        }
        if (!present) {
          snprintf(reason, sizeof(reason), "the %s shader's %s %u is not bound", kStageNames[stage],
                   kDescriptorNames[descriptor.type & 3], r);
          return refuse();
        }
      }
    }
  }

  // Stream output stays inside its target.
  const LayerShaderCore* geometry = AsLayerShader(bound_.shaders[3]);
  if (geometry != nullptr && geometry->streamStride != 0 && bound_.streamTarget != nullptr) {
    const uint64_t written = static_cast<uint64_t>(count) * (instanceCount == 0 ? 1 : instanceCount) *
                             geometry->streamStride;
    const uint64_t room = BufferBytes(bound_.streamTarget);
    // Testing the offset first keeps room - streamOffset from going below zero. For 6 vertices, 2
    // instances and a stride of 16, written is 192; a 256-byte target bound at offset 128 has 128
    // bytes left, so the draw is refused.
    if (bound_.streamOffset > room || written > room - bound_.streamOffset) {
      snprintf(reason, sizeof(reason), "stream output of %llu bytes passes the %llu bytes of its target",
               static_cast<unsigned long long>(written), static_cast<unsigned long long>(room));
      return refuse();
    }
  }

  // A resource read and written at once: the read side is unbound.
  for (int32_t stage = 1; stage < kStages; ++stage) {
    // Looks at every view slot of the stage, whether or not a shader descriptor uses it.
    for (uint32_t slot = 0; slot < kViewSlots; ++slot) {
      auto* view = dynamic_cast<LayerViewCore*>(bound_.views[stage][slot]);
      if (view == nullptr) continue;
      // The match is by resource, so views of different mips or slices of one texture still count
      // as a conflict.
      bool target = bound_.depth != nullptr && dynamic_cast<LayerViewCore*>(bound_.depth)->resource == view->resource;
      for (ID3D11RenderTargetView* colour : bound_.targets) {
        if (colour != nullptr && dynamic_cast<LayerViewCore*>(colour)->resource == view->resource) target = true;
      }
      if (!target) continue;
      state.Log("Hazard", "%s: the %s shader's view %u is a bound target's resource; unbound", name,
                kStageNames[stage], slot);
      // The slot stays empty after this draw, so later draws log the view as unbound until it is
      // set again. Each cleared slot counts as one hazard: the same texture in two slots counts
      // twice.
      RebindLayerObject(bound_.views[stage][slot], static_cast<ID3D11ShaderResourceView*>(nullptr));
      ++state.draws.hazards;
    }
  }
  ++state.draws.draws;
  state.draws.unboundViews += unboundViews;
  state.draws.unboundSamplers += unboundSamplers;
  // For indexed draws count is the number of indices, so this totals the vertices asked for, not
  // distinct ones: 36 indices over 10 instances add 360.
  state.draws.vertices += static_cast<int64_t>(count) * (instanceCount == 0 ? 1 : instanceCount);
  return true;
}

// Draws without instancing run as one instance starting at instance 0, so per-instance elements in
// the layout are still checked, for a single instance.
void LayerContext::Draw(uint32_t vertexCount, uint32_t firstVertex) {
  LayerEntryGuard guard;
  GetLayerState().Log("Draw", "%u,%u", vertexCount, firstVertex);
  CheckDraw("Draw", false, vertexCount, 1, firstVertex, 0, 0);
}

void LayerContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
  LayerEntryGuard guard;
  GetLayerState().Log("DrawIndexed", "%u,%u,%d", indexCount, startIndex, baseVertex);
  CheckDraw("DrawIndexed", true, indexCount, 1, startIndex, baseVertex, 0);
}

void LayerContext::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                                 uint32_t firstInstance) {
  LayerEntryGuard guard;
  GetLayerState().Log("DrawInstanced", "%u,%u,%u,%u", vertexCount, instanceCount, firstVertex, firstInstance);
  CheckDraw("DrawInstanced", false, vertexCount, instanceCount, firstVertex, 0, firstInstance);
}

void LayerContext::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                        int32_t baseVertex, uint32_t firstInstance) {
  LayerEntryGuard guard;
  GetLayerState().Log("DrawIndexedInstanced", "%u,%u,%u,%d,%u", indexCount, instanceCount, startIndex, baseVertex,
                      firstInstance);
  CheckDraw("DrawIndexedInstanced", true, indexCount, instanceCount, startIndex, baseVertex, firstInstance);
}

namespace {

// The argument words of an indirect draw; false (refused, logged) when the buffer is not one for
// indirect arguments or the words leave it.
bool ReadIndirectArguments(const char* name, ID3D11Buffer* arguments, uint32_t offset, uint32_t count,
                           uint32_t* words) {
  LayerResource* resource = AsLayerResource(arguments);
  // The resource test must stay ahead of the copy below, which dereferences it. Arguments are
  // 32-bit words, so offset 6 is refused and offset 8 is accepted.
  if (resource == nullptr || (resource->miscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) == 0 || offset % 4 != 0) {
    GetLayerState().Log("Refused", "%s: not a buffer of indirect arguments, or an unaligned offset", name);
    return false;
  }
  // Computed in 64 bits so that an offset near the 32-bit limit cannot wrap. Five words at offset
  // 16 need 16 + 20 = 36 bytes. Passing this with a non-zero count also means subresources[0]
  // exists for the copy.
  if (static_cast<uint64_t>(offset) + 4ull * count > BufferBytes(arguments)) {
    GetLayerState().Log("Refused", "%s: the arguments leave the buffer", name);
    return false;
  }
  // Takes the words from the bytes the buffer holds at the time of the call, so the arguments have
  // to be written before the indirect draw is issued.
  memcpy(words, resource->subresources[0].bytes.data() + offset, 4ull * count);
  return true;
}

}  // namespace

void LayerContext::DrawInstancedIndirect(ID3D11Buffer* arguments, uint32_t offset) {
  LayerEntryGuard guard;
  GetLayerState().Log("DrawInstancedIndirect", "%s,%u", LayerLabel(arguments).c_str(), offset);
  uint32_t words[4];
  // A failure here is logged but never reaches CheckDraw, so it is not added to the rejected
  // draws.
  if (!ReadIndirectArguments("DrawInstancedIndirect", arguments, offset, 4, words)) return;
  // The words follow the Direct3D order: vertex count, instance count, first vertex, first
  // instance. There is no base vertex, hence the 0.
  CheckDraw("DrawInstancedIndirect", false, words[0], words[1], words[2], 0, words[3]);
}

void LayerContext::DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, uint32_t offset) {
  LayerEntryGuard guard;
  GetLayerState().Log("DrawIndexedInstancedIndirect", "%s,%u", LayerLabel(arguments).c_str(), offset);
  // One word more than the non-indexed form: index count, instance count, first index, base
  // vertex, first instance.
  uint32_t words[5];
  if (!ReadIndirectArguments("DrawIndexedInstancedIndirect", arguments, offset, 5, words)) return;
  int32_t baseVertex;
  // The base vertex is the one signed argument. Copying its bits keeps negative values: 0xFFFFFFFE
  // becomes -2.
  memcpy(&baseVertex, &words[3], 4);
  CheckDraw("DrawIndexedInstancedIndirect", true, words[0], words[1], words[2], baseVertex, words[4]);
}
