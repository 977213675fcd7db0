// The runtime: instances of linked blobs rendered on the CPU. Each selected output is evaluated per
// pixel (once when its program reads no position), converted to its format code (8 or 16 bits,
// four, three or one channel, or DXT1/DXT5 blocks), every mip level evaluated at its own size. The
// pixels come from the program's allocate callback and are handed over through the output-ready
// callback; progressive rendering runs coarse-to-fine passes with the pass-end callback between.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/texture_generation/linked_blob_format.h"
#include "platform/texture_generation/texture_generation.h"

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

// Renders an instance's selected outputs by running small stack programs per pixel. InstanceCreate
// parses a blob into an instance, inputs and options are set on it, and InstanceRender runs
// RenderPass one or more times. A pass frees the images of the pass before, requests input images,
// renders the mip levels into one allocation and announces each output, which the caller can then
// borrow or take. Instances point to their runtime without owning it, so it must be released after
// them; allocate and free must be set before rendering.
struct GenRuntime {
  void* userData = nullptr;
  GenOutputReadyFn outputReady = nullptr;
  GenRenderPassEndFn passEnd = nullptr;
  GenAllocateFn allocate = nullptr;
  GenFreeFn free = nullptr;
  GenInputImageRequestFn imageRequest = nullptr;
  GenNotifyFn notify = nullptr;
};

namespace {

// One finished output of the current pass. The instance owns the pixels until taken is set; from
// then on they are the caller's to free.
struct Rendered {
  uint32_t uid = 0;
  GeneratorImageDesc desc{};
  bool taken = false;
};

struct Color {
  float v[4];
};

}  // namespace

// Two index spaces meet here: callers number inputs by their place in listed, while programs,
// images and asked use the place in blob.inputs.
struct GenInstance {
  GenRuntime* runtime = nullptr;
  GenLinkedBlob blob;
  std::vector<uint32_t> listed;  // instance input index -> blob input index
  // Parallel to blob.outputs.
  std::vector<bool> selected;
  GeneratorRenderOptions options{};
  std::vector<Rendered> rendered;
  // Image inputs answered for the current pass, by blob input index.
  std::vector<GeneratorImageRequest> images;
  // Cleared at the start of a pass, so an image used by several outputs is requested once per
  // pass.
  std::vector<bool> asked;
};

namespace {

// Values come from packages and callers: NaN and out-of-range floats map to the range's ends.
int64_t ToIntInRange(float value, int64_t lowest, int64_t highest) {
  // The comparison is negated so that NaN, for which it is false, also returns here.
  if (!(value > static_cast<float>(lowest))) return lowest;
  // UINT32_MAX becomes 4294967296.0 as a float, so values from there on return highest and the
  // cast below stays within range.
  if (!(value < static_cast<float>(highest))) return highest;
  return static_cast<int64_t>(value);
}

// Mixes in unsigned arithmetic, where overflow wraps by definition. The result depends on nothing
// but cell and seed, so repeated renders give the same noise.
uint32_t HashCell(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

// Wraps the cell into 0..cells-1 so that the noise tiles: with 8 cells, x = -1 gives 7 and x = 8
// gives 0. The second modulo is needed because % keeps the sign of a negative x. cells must be
// above 0.
float CellValue(int32_t x, int32_t y, int32_t cells, uint32_t seed) {
  x = ((x % cells) + cells) % cells;
  y = ((y % cells) + cells) % cells;
  // The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
  return static_cast<float>(HashCell(x, y, seed) >> 8) / 16777216.0f;
}

// Blends the values of the four surrounding grid corners. With 4 cells, u = 0.375 gives x = 1.5,
// halfway between corners 1 and 2; the last cell blends with corner 0 through the wrap in
// CellValue.
float Noise(float u, float v, int32_t cells, uint32_t seed) {
  const float x = u * static_cast<float>(cells), y = v * static_cast<float>(cells);
  const float fx = std::floor(x), fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  float tx = x - fx, ty = y - fy;
  // Smooths the weight so that the slope is 0 at the cell borders, which hides the grid: 0.25
  // becomes 0.15625, while 0, 0.5 and 1 stay.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const float a = CellValue(ix, iy, cells, seed), b = CellValue(ix + 1, iy, cells, seed);
  const float c = CellValue(ix, iy + 1, cells, seed), d = CellValue(ix + 1, iy + 1, cells, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Widens an input to four channels: a single number fills all of them, two or three numbers get 0
// for a missing third and 1 for the fourth.
Color InputColor(const GenLinkedInput& input) {
  switch (input.valueType) {
    case kGenInputFloat1:
    case kGenInputInt1:
      return {{input.value[0], input.value[0], input.value[0], input.value[0]}};
    case kGenInputFloat2:
    case kGenInputInt2:
      return {{input.value[0], input.value[1], 0, 1}};
    case kGenInputFloat3:
    case kGenInputInt3:
      return {{input.value[0], input.value[1], input.value[2], 1}};
    default:
      return {{input.value[0], input.value[1], input.value[2], input.value[3]}};
  }
}

// Reads the nearest pixel of the top level, with no filtering, and takes rows to be tightly
// packed. A missing image or a layout it can't read gives zero in all four channels, alpha
// included.
Color SampleImage(const GeneratorImageRequest& request, float u, float v) {
  const GeneratorImageDesc& d = request.desc;
  if (d.pixels == nullptr || d.width == 0 || d.height == 0) return {{0, 0, 0, 0}};
  const uint32_t code = d.format;
  int32_t channels = 0;
  switch (code & 12u) {
    case 0: channels = 4; break;
    case 8: channels = 3; break;
    case 12: channels = 1; break;
    default: return {{0, 0, 0, 0}};
  }
  // Codes with either low bit set, which FormatChannels treats apart from the plain layouts, are
  // not decoded here.
  if ((code & 3u) != 0) return {{0, 0, 0, 0}};
  const bool wide = (code & 16u) != 0;
  // The minimum matters at the right edge: for width 4, u = 0.875 gives 3, and u = 1 would give 4.
  const int32_t x = std::min(static_cast<int32_t>(u * d.width), d.width - 1);
  const int32_t y = std::min(static_cast<int32_t>(v * d.height), d.height - 1);
  const size_t index = (static_cast<size_t>(y) * d.width + x) * channels;
  float c[4] = {0, 0, 0, 1};
  for (int32_t i = 0; i < channels; ++i) {
    c[i] = wide ? static_cast<const uint16_t*>(d.pixels)[index + i] / 65535.0f
                : static_cast<const uint8_t*>(d.pixels)[index + i] / 255.0f;
  }
  // A one-channel image reads as grey with alpha 1, the preset that three-channel images keep as
  // well.
  if (channels == 1) c[1] = c[2] = c[0];
  return {{c[0], c[1], c[2], c[3]}};
}

// Decides whether RenderLevel may evaluate a program once for the whole image. An op that uses u
// or v must be listed here, or its output would be rendered as one flat colour.
bool ReadsPosition(const std::vector<GenNode>& program) {
  for (const GenNode& node : program) {
    if (node.op == kGenNodeCoords || node.op == kGenNodeImage || node.op == kGenNodeNoise) return true;
  }
  return false;
}

// Runs the program as a stack machine: constant 0.5, input 0.8, multiply leaves 0.4. Stack depth,
// operand counts and node.arg are not checked here, so they must already hold when a program
// arrives.
Color Evaluate(const GenInstance& instance, const std::vector<GenNode>& program, float u, float v) {
  Color stack[kGenMaxStackDepth];
  int32_t top = 0;
  for (const GenNode& node : program) {
    switch (node.op) {
      case kGenNodeConstant:
        stack[top++] = {{node.values[0], node.values[1], node.values[2], node.values[3]}};
        break;
      case kGenNodeInput:
        stack[top++] = InputColor(instance.blob.inputs[node.arg]);
        break;
      case kGenNodeImage:
        stack[top++] = SampleImage(instance.images[node.arg], u, v);
        break;
      case kGenNodeCoords:
        stack[top++] = {{u, v, 0, 1}};
        break;
      case kGenNodeNoise: {
        // Without a seed input the seed is 0. The range spans both signed and unsigned 32-bit
        // numbers, so -1 wraps to 0xFFFFFFFF instead of being clamped to 0.
        const uint32_t seed = node.arg == kGenNoInput ? 0u
                                                      : static_cast<uint32_t>(ToIntInRange(
                                                            instance.blob.inputs[node.arg].value[0], INT32_MIN, UINT32_MAX));
        // The first constant is the cell count, which CellValue uses as a divisor.
        const float n = Noise(u, v, static_cast<int32_t>(node.values[0]), seed);
        stack[top++] = {{n, n, n, 1}};
        break;
      }
      case kGenNodeMultiply:
      case kGenNodeAdd: {
        // The right operand is popped and the left one overwritten in place, so the stack shrinks
        // by one.
        const Color b = stack[--top];
        Color& a = stack[top - 1];
        for (int i = 0; i < 4; ++i) a.v[i] = node.op == kGenNodeAdd ? a.v[i] + b.v[i] : a.v[i] * b.v[i];
        break;
      }
      default:
        break;
    }
  }
  // A program that leaves a single value leaves it at the bottom of the stack.
  return stack[0];
}

// Written so that NaN fails the first comparison and becomes 0, which keeps the integer casts in
// StorePixel defined.
float Clamp01(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

int32_t FormatChannels(uint32_t code) {
  if ((code & 3u) != 0) return 4;
  return (code & 12u) == 8 ? 3 : (code & 12u) == 12 ? 1 : 4;
}
bool IsDXT(uint32_t code) { return code == kGenFormatDXT1 || code == kGenFormatDXT5; }

// Block formats round both sides up to whole 4x4 blocks: 5x5 in DXT1 is 2 * 2 * 8 = 32 bytes.
// RenderPass uses this both for the allocation and to advance its cursor, so it must match what
// RenderLevel writes.
size_t LevelBytes(uint32_t code, uint32_t width, uint32_t height) {
  if (IsDXT(code)) return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * (code == kGenFormatDXT1 ? 8 : 16);
  return static_cast<size_t>(width) * height * FormatChannels(code) * ((code & 16u) != 0 ? 2 : 1);
}

// Counts levels until the longer side reaches 1: 256x64 has 9. The shorter side is held at 1 by
// the callers.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t count = 1;
  for (uint32_t size = std::max(width, height); size > 1; size >>= 1) ++count;
  return count;
}

// The output's colour at a pixel, from its four channel sources.
void OutputPixel(const GenInstance& instance, const GenLinkedOutput& output, const Color* programColors,
                 float u, float v, bool constant, float out[4]) {
  for (int i = 0; i < 4; ++i) {
    const GenLinkedChannel& channel = output.channels[i];
    // In the varying case the program runs once per channel, so four channels of one program cost
    // four evaluations per pixel.
    const float value = constant ? programColors[channel.program].v[channel.channel]
                                 : Evaluate(instance, instance.blob.programs[channel.program], u, v).v[channel.channel];
    if (output.useRanges != 0) {
      // Maps rangeStart to 0 and rangeEnd to 1: with 0.25 to 0.75, the value 0.5 stays 0.5 and
      // 0.75 becomes 1. A start above the end inverts the channel. Results may leave 0..1 here, as
      // StorePixel clamps them.
      const float span = channel.rangeEnd - channel.rangeStart;
      out[i] = span != 0.0f ? (value - channel.rangeStart) / span : 0.0f;
    } else {
      out[i] = value;
    }
  }
}

// Adding 0.5 before the cast rounds to the nearest step, so 0.5 is stored as 128 in 8 bits.
// Formats with fewer channels drop the later components.
void StorePixel(uint8_t* row, int32_t x, uint32_t code, const float c[4]) {
  const int32_t channels = FormatChannels(code);
  if ((code & 16u) != 0) {
    uint16_t* p = reinterpret_cast<uint16_t*>(row) + static_cast<size_t>(x) * channels;
    for (int32_t i = 0; i < channels; ++i) p[i] = static_cast<uint16_t>(Clamp01(c[i]) * 65535.0f + 0.5f);
  } else {
    uint8_t* p = row + static_cast<size_t>(x) * channels;
    for (int32_t i = 0; i < channels; ++i) p[i] = static_cast<uint8_t>(Clamp01(c[i]) * 255.0f + 0.5f);
  }
}

// One level into destination. Returns false when the scratch rows cannot be had.
bool RenderLevel(const GenInstance& instance, const GenLinkedOutput& output, uint32_t width, uint32_t height,
                 uint8_t* destination) {
  std::vector<Color> programColors;
  bool constant = true;
  // One channel that reads the position is enough to make the whole output vary.
  for (const GenLinkedChannel& channel : output.channels) {
    if (ReadsPosition(instance.blob.programs[channel.program])) constant = false;
  }
  if (constant) {
    // Indexed by program number like blob.programs; the entries no channel refers to are left
    // unused.
    programColors.resize(instance.blob.programs.size());
    for (const GenLinkedChannel& channel : output.channels) {
      programColors[channel.program] = Evaluate(instance, instance.blob.programs[channel.program], 0, 0);
    }
  }
  // Sampling at pixel centres of this level's own size keeps mip levels aligned: at width 4 the
  // first pixel has u = 0.125, at width 2 it has 0.25.
  const float du = 1.0f / static_cast<float>(width), dv = 1.0f / static_cast<float>(height);
  if (!IsDXT(output.formatCode)) {
    const size_t rowBytes = LevelBytes(output.formatCode, width, 1);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = destination + rowBytes * y;
      // The first row is already complete and all rows are equal, so it is copied instead of
      // computed again.
      if (constant && y > 0) {
        std::memcpy(row, destination, rowBytes);
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        float c[4];
        OutputPixel(instance, output, programColors.data(), (x + 0.5f) * du, (y + 0.5f) * dv, constant, c);
        StorePixel(row, static_cast<int32_t>(x), output.formatCode, c);
      }
    }
    return true;
  }
  const bool alpha = output.formatCode == kGenFormatDXT5;
  const size_t blockBytes = alpha ? 16 : 8;
  // A constant output has one block of pixels; each block is still encoded, as the encoder's output
  // for a block is not assumed to be the same everywhere.
  uint8_t constantBlock[64];
  if (constant) {
    float c[4];
    OutputPixel(instance, output, programColors.data(), 0, 0, true, c);
    // The encoder takes 16 RGBA pixels of 4 bytes, which fill the 64-byte block exactly.
    for (int32_t k = 0; k < 16; ++k) StorePixel(constantBlock, k, kGenFormatRGBA8, c);
  }
  for (uint32_t by = 0; by < height; by += 4) {
    for (uint32_t bx = 0; bx < width; bx += 4) {
      if (constant) {
        stb_compress_dxt_block(destination, constantBlock, alpha ? 1 : 0, STB_DXT_NORMAL);
        destination += blockBytes;
        continue;
      }
      uint8_t block[64];
      for (uint32_t r = 0; r < 4; ++r) {
        // Pixels past the edge repeat the last row and column.
        const uint32_t y = std::min(by + r, height - 1);
        for (uint32_t k = 0; k < 4; ++k) {
          // For width 6 the second block reads columns 4, 5, 5, 5.
          const uint32_t x = std::min(bx + k, width - 1);
          float c[4];
          OutputPixel(instance, output, programColors.data(), (x + 0.5f) * du, (y + 0.5f) * dv, constant, c);
          // A block row is 4 pixels of 4 bytes, hence the step of 16.
          StorePixel(block + r * 16, static_cast<int32_t>(k), kGenFormatRGBA8, c);
        }
      }
      stb_compress_dxt_block(destination, block, alpha ? 1 : 0, STB_DXT_NORMAL);
      destination += blockBytes;
    }
  }
  return true;
}

// Gives back the pixels the caller has not taken. Taken ones are merely forgotten, since freeing
// them here would pull them from under their new owner.
void FreeRendered(GenInstance& instance, bool all) {
  for (Rendered& item : instance.rendered) {
    if (!item.taken && item.desc.pixels != nullptr && instance.runtime->free != nullptr) {
      instance.runtime->free(item.desc.pixels);
    }
    // A null pointer makes InstanceGetOutputImage skip the entry and prevents a second free.
    item.desc.pixels = nullptr;
  }
  if (all) instance.rendered.clear();
}

// Returns how many times the sides are halved: 2 for quarter, 1 for half, 0 for full size. Quarter
// wins if both flags are set.
uint32_t QualityShift(const GeneratorRenderOptions& options) {
  uint32_t flags;
  // The options are raw bytes, so the flags are copied out rather than read through a cast
  // pointer.
  std::memcpy(&flags, options.bytes + kGenOptionsQualityOffset, 4);
  if ((flags & kGenQualityQuarter) != 0) return 2;
  if ((flags & kGenQualityHalf) != 0) return 1;
  return 0;
}

// The outputs' size: an output-size input sets every output's size (log2 values), else the declared.
void OutputSize(const GenInstance& instance, const GenLinkedOutput& output, uint32_t& width, uint32_t& height) {
  width = output.width;
  height = output.height;
  for (const GenLinkedInput& input : instance.blob.inputs) {
    // Looks through all blob inputs, so a size fixed at link time counts as well. The first one
    // with this role decides.
    if (input.role != kGenRoleOutputSize) continue;
    // Clamping keeps the shifts below within range, and fractions are cut off: 10 and 9.7 give
    // 1024x512, NaN gives 1.
    const auto log2 = [](float value) { return static_cast<uint32_t>(ToIntInRange(value, 0, kGenMaxSizeLog2)); };
    width = 1u << log2(input.value[0]);
    height = 1u << log2(input.value[1]);
    break;
  }
}

// Requests the images an output's programs read, before any pixel is evaluated. An image shared by
// outputs is requested with the size of the first selected output that uses it.
void AskImages(GenInstance& instance, const GenLinkedOutput& output, uint32_t width, uint32_t height) {
  for (const GenLinkedChannel& channel : output.channels) {
    for (const GenNode& node : instance.blob.programs[channel.program]) {
      // The op is tested first because arg is an image input's index just for image nodes.
      if (node.op != kGenNodeImage || instance.asked[node.arg]) continue;
      instance.asked[node.arg] = true;
      GeneratorImageRequest& request = instance.images[node.arg];
      // Drops the answer of the pass before, so an input left unanswered reads as zeros instead of
      // old pixels.
      request = GeneratorImageRequest{};
      request.wantedWidth = width;
      request.wantedHeight = height;
      request.format = kGenFormatRGBA8;
      if (instance.runtime->imageRequest == nullptr) continue;
      // The instance's input index of this blob input.
      uint32_t index = 0;
      for (uint32_t i = 0; i < instance.listed.size(); ++i) {
        if (instance.listed[i] == node.arg) index = i;
      }
      // The callback fills in the request kept by the instance. Its pixels are read while outputs
      // render and are not freed here, so they must stay valid through the pass.
      instance.runtime->imageRequest(reinterpret_cast<uintptr_t>(&instance),
                                     reinterpret_cast<uintptr_t>(instance.runtime->userData), index, 0, &request);
    }
  }
}

int32_t RenderPass(GenInstance& instance, uint32_t shift) {
  // Pixels borrowed from the previous pass and not taken become invalid here.
  FreeRendered(instance, true);
  std::fill(instance.asked.begin(), instance.asked.end(), false);
  for (size_t o = 0; o < instance.blob.outputs.size(); ++o) {
    if (!instance.selected[o]) continue;
    const GenLinkedOutput& output = instance.blob.outputs[o];
    uint32_t width, height;
    OutputSize(instance, output, width, height);
    // Called before the quality shift, so input images are requested at full size even for a
    // reduced pass.
    AskImages(instance, output, width, height);
    width = std::max(width >> shift, 1u);
    height = std::max(height >> shift, 1u);
    // A mip count of 0 means a full chain. Others are capped to what the reduced size allows:
    // 256x256 with 9 levels at half quality becomes 128x128 with 8.
    const uint32_t levels = output.mipCount == 0 ? FullMipCount(width, height)
                                                 : std::min(output.mipCount, FullMipCount(width, height));
    // All levels share one allocation, packed without gaps from the largest down.
    size_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
      total += LevelBytes(output.formatCode, std::max(width >> level, 1u), std::max(height >> level, 1u));
    }
    void* pixels = instance.runtime->allocate(total, 16);
    // Outputs finished earlier in this pass stay in rendered and can still be fetched until they
    // are freed.
    if (pixels == nullptr) return kGenErrorOutOfMemory;
    uint8_t* cursor = static_cast<uint8_t*>(pixels);
    for (uint32_t level = 0; level < levels; ++level) {
      const uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
      RenderLevel(instance, output, w, h, cursor);
      cursor += LevelBytes(output.formatCode, w, h);
    }
    Rendered item;
    item.uid = output.uid;
    item.desc.pixels = pixels;
    item.desc.width = static_cast<uint16_t>(width);
    item.desc.height = static_cast<uint16_t>(height);
    item.desc.format = static_cast<uint8_t>(output.formatCode);
    item.desc.mipCount = static_cast<uint8_t>(levels);
    // Must come before the callback, so that the image can already be fetched from within it.
    instance.rendered.push_back(item);
    if (instance.runtime->outputReady != nullptr) {
      // Passes the output's index in the blob, not its uid; OutputGetIdentifier translates it.
      instance.runtime->outputReady(reinterpret_cast<uintptr_t>(&instance), o,
                                    reinterpret_cast<uintptr_t>(instance.runtime->userData));
    }
  }
  return kGenOk;
}

}  // namespace

extern "C" {

int32_t RuntimeCreate(GenRuntime** out, void* userData, uint32_t version, uint32_t flags) {
  if (out == nullptr) return kGenErrorArgument;
  *out = nullptr;
  if (version != kGenRuntimeVersion || flags != 0) return kGenErrorVersion;
  *out = new (std::nothrow) GenRuntime();
  if (*out == nullptr) return kGenErrorOutOfMemory;
  (*out)->userData = userData;
  return kGenOk;
}

// The function is called later through the type that belongs to its kind, so the signature must
// match. Null clears a callback, but InstanceRender refuses to run without allocate and free.
int32_t RuntimeSetCallback(GenRuntime* runtime, int32_t kind, void (*function)()) {
  if (runtime == nullptr) return kGenErrorArgument;
  switch (kind) {
    case kGenCallbackOutputReady: runtime->outputReady = reinterpret_cast<GenOutputReadyFn>(function); break;
    case kGenCallbackRenderPassEnd: runtime->passEnd = reinterpret_cast<GenRenderPassEndFn>(function); break;
    case kGenCallbackAllocate: runtime->allocate = reinterpret_cast<GenAllocateFn>(function); break;
    case kGenCallbackFree: runtime->free = reinterpret_cast<GenFreeFn>(function); break;
    case kGenCallbackInputImageRequest:
      runtime->imageRequest = reinterpret_cast<GenInputImageRequestFn>(function);
      break;
    case kGenCallbackNotify: runtime->notify = reinterpret_cast<GenNotifyFn>(function); break;
    default: return kGenErrorArgument;
  }
  return kGenOk;
}

// Instances still read this object, even while being released, so release them first.
int32_t RuntimeRelease(GenRuntime* runtime) {
  if (runtime == nullptr) return kGenErrorArgument;
  delete runtime;
  return kGenOk;
}

int32_t InstanceCreate(GenInstance** out, GenRuntime* runtime, const void* bytes, uint32_t count, uint32_t flags) {
  if (out == nullptr) return kGenErrorArgument;
  *out = nullptr;
  if (runtime == nullptr || bytes == nullptr || flags != 0) return kGenErrorArgument;
  GenLinkedBlob blob;
  // A count of 0 is passed on, which makes the parser use the length stored in the blob.
  const int32_t code = ParseLinkedBlob(static_cast<const uint8_t*>(bytes), count, blob);
  if (code != kGenOk) return code;
  GenInstance* instance = new (std::nothrow) GenInstance();
  if (instance == nullptr) return kGenErrorOutOfMemory;
  instance->runtime = runtime;
  instance->blob = std::move(blob);
  for (uint32_t i = 0; i < instance->blob.inputs.size(); ++i) {
    // Fixed inputs get no instance index: if the second of three is constant, listed is {0, 2} and
    // index 1 means the third.
    if (instance->blob.inputs[i].constant == 0) instance->listed.push_back(i);
  }
  // All outputs are rendered until InstanceSelectOutputs says otherwise.
  instance->selected.assign(instance->blob.outputs.size(), true);
  // Sized by blob inputs, not listed ones, because image nodes index it directly with arg.
  instance->images.resize(instance->blob.inputs.size());
  instance->asked.assign(instance->blob.inputs.size(), false);
  *out = instance;
  return kGenOk;
}

int32_t InstanceGetInputIdentifier(GenInstance* instance, uint32_t index, uint32_t* outUid) {
  if (instance == nullptr || outUid == nullptr) return kGenErrorArgument;
  if (index >= instance->listed.size()) return kGenErrorNotFound;
  *outUid = instance->blob.inputs[instance->listed[index]].uid;
  return kGenOk;
}

int32_t InstanceSetInput(GenInstance* instance, uint32_t flags, uint32_t index, int32_t valueType, const void* value,
                         uint32_t reserved) {
  if (instance == nullptr || reserved != 0 || (flags & ~0x800u) != 0) return kGenErrorArgument;
  if (index >= instance->listed.size()) return kGenErrorNotFound;
  GenLinkedInput& input = instance->blob.inputs[instance->listed[index]];
  if (valueType != input.valueType) return kGenErrorArgument;
  // With this flag the call just reports the input through notify; value is ignored and nothing is
  // stored.
  if ((flags & 0x800u) != 0) {
    if (instance->runtime->notify != nullptr) {
      instance->runtime->notify(reinterpret_cast<uintptr_t>(instance), index, input.uid, 0);
    }
    return kGenOk;
  }
  // Image inputs hold no value, as their pixels come through the request callback. A null value is
  // accepted and leaves the old one in place.
  if (value == nullptr || valueType == kGenInputImage) return kGenOk;
  // The arithmetic needs the float types to count up from 0 and the types from kGenInputInt2 on to
  // be consecutive, so kGenInputInt2 gives 2. Renumbering them would break it.
  const int32_t components = valueType <= kGenInputFloat4 ? valueType + 1
                             : valueType == kGenInputInt1 ? 1
                                                          : valueType - kGenInputInt2 + 2;
  for (int32_t i = 0; i < components; ++i) {
    input.value[i] = valueType <= kGenInputFloat4 ? static_cast<const float*>(value)[i]
                                                  : static_cast<float>(static_cast<const int32_t*>(value)[i]);
  }
  return kGenOk;
}

int32_t InstanceSelectOutputs(GenInstance* instance, uint32_t mode, const uint32_t* ids, uint32_t count,
                              uint32_t reserved) {
  if (instance == nullptr || reserved != 0 || (mode != 2 && mode != 0x802) || (ids == nullptr && count != 0)) {
    return kGenErrorArgument;
  }
  // Works on a separate vector and stores it at the end, so an unknown uid leaves the selection
  // unchanged. Mode 2 replaces the selection, and with count 0 selects nothing; 0x802 adds to it.
  std::vector<bool> selected(instance->blob.outputs.size(), false);
  if (mode == 0x802) selected = instance->selected;
  for (uint32_t i = 0; i < count; ++i) {
    bool found = false;
    for (size_t o = 0; o < instance->blob.outputs.size(); ++o) {
      if (instance->blob.outputs[o].uid == ids[i]) selected[o] = found = true;
    }
    if (!found) return kGenErrorNotFound;
  }
  instance->selected = selected;
  return kGenOk;
}

int32_t InstanceSetRenderOptions(GenInstance* instance, uint32_t reserved, const GeneratorRenderOptions* options,
                                 uint32_t reserved2, uint32_t reserved3) {
  if (instance == nullptr || options == nullptr || reserved != 0 || reserved2 != 0 || reserved3 != 0) {
    return kGenErrorArgument;
  }
  // Takes a copy. InstanceRender reads it again after a pass, which is how the pass-end callback
  // asks for a finer one.
  instance->options = *options;
  return kGenOk;
}

int32_t InstanceRender(GenInstance* instance, uint32_t flags) {
  if (instance == nullptr || flags != 0) return kGenErrorArgument;
  if (instance->runtime->allocate == nullptr || instance->runtime->free == nullptr) return kGenErrorState;
  uint32_t shift = QualityShift(instance->options);
  for (;;) {
    const int32_t code = RenderPass(*instance, shift);
    // After a failed pass the pass-end callback is not called.
    if (code != kGenOk) return code;
    if (instance->runtime->passEnd != nullptr) {
      instance->runtime->passEnd(reinterpret_cast<uintptr_t>(instance),
                                 reinterpret_cast<uintptr_t>(instance->runtime->userData));
    }
    // Options set in the pass-end callback that ask for a finer pass run it; otherwise done.
    const uint32_t next = QualityShift(instance->options);
    // The shift must shrink for another pass, so the loop ends after three at most. Starting at
    // quarter, a callback that asks for half and then for full size gives shifts 2, 1, 0.
    if (next >= shift) return kGenOk;
    shift = next;
  }
}

// Frees what was not taken; taken pixels stay with the caller.
int32_t InstanceEndRender(GenInstance* instance) {
  if (instance == nullptr) return kGenErrorArgument;
  FreeRendered(*instance, true);
  return kGenOk;
}

int32_t InstanceRelease(GenInstance* instance) {
  if (instance == nullptr) return kGenErrorArgument;
  // Needs the runtime's free callback, so the runtime must still exist.
  FreeRendered(*instance, true);
  delete instance;
  return kGenOk;
}

// Takes the two integers that the output-ready callback receives first, the instance handle and
// the output index.
int32_t OutputGetIdentifier(uintptr_t instanceHandle, uintptr_t outputIndex, uint32_t* outUid) {
  GenInstance* instance = reinterpret_cast<GenInstance*>(instanceHandle);
  if (instance == nullptr || outUid == nullptr) return kGenErrorArgument;
  if (outputIndex >= instance->blob.outputs.size()) return kGenErrorNotFound;
  *outUid = instance->blob.outputs[outputIndex].uid;
  return kGenOk;
}

int32_t InstanceGetOutputImage(GenInstance* instance, int32_t mode, uint32_t uid, int32_t take,
                               GeneratorImageDesc* desc) {
  if (instance == nullptr || desc == nullptr || mode != 2) return kGenErrorArgument;
  for (Rendered& item : instance->rendered) {
    if (item.uid != uid || item.desc.pixels == nullptr || item.taken) continue;
    *desc = item.desc;
    // With take 1 the caller owns the pixels, and a second request for the uid no longer finds
    // this image. Otherwise they are borrowed and last until the next pass, InstanceEndRender or
    // InstanceRelease.
    if (take == 1) item.taken = true;
    return kGenOk;
  }
  return kGenErrorNotFound;
}

// entry point for tests' and tools' checks: an instance's input and output counts; game has no reader.
int32_t InstanceGetCounts(GenInstance* instance, uint32_t* inputs, uint32_t* outputs) {
  if (instance == nullptr) return kGenErrorArgument;
  // Inputs fixed at link time are not counted, while outputs count whether selected or not. Either
  // pointer may be null.
  if (inputs != nullptr) *inputs = static_cast<uint32_t>(instance->listed.size());
  if (outputs != nullptr) *outputs = static_cast<uint32_t>(instance->blob.outputs.size());
  return kGenOk;
}

}  // extern "C"
