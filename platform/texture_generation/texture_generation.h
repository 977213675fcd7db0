// The procedural texture generation library: a linker that joins the graphs of generator packages
// into one linked blob, and a CPU runtime that renders instances of linked blobs to images. Plain C
// calls; each returns 0 or a non-zero error code (kGen...). Packages and blobs come from asset files,
// so every count, length and offset in them is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct GenLinker;
struct GenLinkSession;
struct GenRuntime;
struct GenInstance;

// Error codes.
enum : int32_t {
  kGenOk = 0,
  kGenErrorArgument = 1,
  kGenErrorBadPackage = 2,
  kGenErrorBadBlob = 3,
  kGenErrorOutOfMemory = 4,
  kGenErrorNotFound = 5,
  kGenErrorState = 6,
  kGenErrorUnsupported = 7,
  kGenErrorVersion = 8,
};

constexpr uint32_t kGenLinkerVersion = 0x10001;
constexpr uint32_t kGenLinkerFeatures = 0x13;
constexpr uint32_t kGenRuntimeVersion = 0x10004;

// Callback kinds.
enum : int32_t {
  kGenCallbackOutputReady = 2,
  kGenCallbackRenderPassEnd = 3,
  kGenCallbackLinkUidRemap = 4,
  kGenCallbackAllocate = 5,
  kGenCallbackFree = 6,
  kGenCallbackInputImageRequest = 9,
  kGenCallbackNotify = 10,
};

// Format codes: bits 2-3 the channels (0 four, 8 three, 12 one grey), bit 4 16-bit channels; codes 1
// and 17 are DXT1 and DXT5 blocks of four channels.
enum : uint32_t {
  kGenFormatRGBA8 = 0,
  kGenFormatDXT1 = 1,
  kGenFormatRGB8 = 8,
  kGenFormatGrey8 = 12,
  kGenFormatRGBA16 = 16,
  kGenFormatDXT5 = 17,
  kGenFormatRGB16 = 24,
  kGenFormatGrey16 = 28,
};

// An image: pixels (owned as the call says), size, format code, a spare byte, mip count (0: the
// whole chain down to 1 x 1).
struct GeneratorImageDesc {
  void* pixels;
  uint16_t width, height;
  uint8_t format;
  uint8_t extra;
  uint8_t mipCount;
  uint8_t pad;
};

// What the runtime asks of an image input: the program fills desc; wanted size and format are the
// runtime's preference.
struct GeneratorImageRequest {
  GeneratorImageDesc desc;
  uint32_t wantedWidth, wantedHeight;
  uint8_t format;
  uint8_t extra;
  uint8_t pad[2];
};

// 88 bytes, zero but for the worker-slot codes (bytes 4-35) and the quality flags word (byte 68).
struct GeneratorRenderOptions {
  uint8_t bytes[88];
};
constexpr size_t kGenOptionsSlotsOffset = 4;
constexpr size_t kGenOptionsSlotCount = 32;
constexpr size_t kGenOptionsQualityOffset = 68;

// Quality flags: coarse to fine passes (a quarter, a half, the whole size); 0 is the whole size.
constexpr uint32_t kGenQualityQuarter = 0x08000000;
constexpr uint32_t kGenQualityHalf = 0x10000000;
constexpr uint32_t kGenQualityFull = 0x20000000;

// Input value types.
enum : int32_t {
  kGenInputFloat1 = 0,
  kGenInputFloat2 = 1,
  kGenInputFloat3 = 2,
  kGenInputFloat4 = 3,
  kGenInputInt1 = 4,
  kGenInputImage = 5,
  kGenInputInt2 = 8,
  kGenInputInt3 = 9,
  kGenInputInt4 = 10,
};

// One channel of a derived output: channel `channel` (0-3) of the output sourceUid, mapped from
// [rangeStart, rangeEnd] to [0, 1] when the table's useRanges is set.
struct GenChannelSource {
  uint32_t sourceUid;
  int32_t channel;
  float rangeStart, rangeEnd;
};
struct GenChannelTable {
  GenChannelSource channels[4];
  int32_t useRanges;
};

// Callback shapes. Pointer-sized arguments: the first is the instance (or linker), the last of the
// output and pass callbacks the runtime's user data.
typedef void (*GenOutputReadyFn)(uintptr_t instance, uintptr_t outputIndex, uintptr_t userData);
typedef void (*GenRenderPassEndFn)(uintptr_t instance, uintptr_t userData);
typedef void (*GenLinkUidRemapFn)(uintptr_t linker, int32_t category, uint32_t oldUid, uint32_t newUid);
typedef void* (*GenAllocateFn)(size_t size, size_t alignment);
typedef void (*GenFreeFn)(void* pointer);
typedef void (*GenInputImageRequestFn)(uintptr_t instance, uintptr_t userData, uint32_t inputIndex, uintptr_t unused,
                                       GeneratorImageRequest* request);
typedef void (*GenNotifyFn)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);

// Linker.
int32_t LinkerCreate(GenLinker** out, uint32_t version, uint32_t features);
int32_t LinkerSetCallback(GenLinker* linker, int32_t kind, void (*function)());
int32_t LinkerRelease(GenLinker* linker);
int32_t LinkSessionCreate(GenLinkSession** out, GenLinker* linker);
int32_t LinkSessionAddPackage(GenLinkSession* session, const void* bytes, uint32_t count);
// Makes the input (by its uid) a link-time constant of four integers.
int32_t LinkSessionSetInputInts(GenLinkSession* session, uint32_t inputUid, const int32_t values[4]);
// A derived output built from the channel table; its new uid is written to outUid. mode must be 2.
int32_t LinkSessionAddOutput(GenLinkSession* session, uint32_t* outUid, uint32_t formatCode, uint32_t libraryParam,
                             int32_t mode, const GenChannelTable* table);
// mode 2 keeps no output (id ignored), mode 1 keeps one more output by uid. Without a call every
// output is kept.
int32_t LinkSessionSelect(GenLinkSession* session, int32_t mode, uint32_t uid);
// The linked blob; the session owns the bytes until it is released.
int32_t LinkSessionGetResult(GenLinkSession* session, const void** bytes, uint32_t* count);
int32_t LinkSessionRelease(GenLinkSession* session);

// Runtime.
int32_t RuntimeCreate(GenRuntime** out, void* userData, uint32_t version, uint32_t flags);
int32_t RuntimeSetCallback(GenRuntime* runtime, int32_t kind, void (*function)());
int32_t RuntimeRelease(GenRuntime* runtime);
// count 0 takes the blob's own length.
int32_t InstanceCreate(GenInstance** out, GenRuntime* runtime, const void* bytes, uint32_t count, uint32_t flags);
int32_t InstanceGetInputIdentifier(GenInstance* instance, uint32_t index, uint32_t* outUid);
// flags 0x800: only the change notification, the value is kept. A null value changes nothing.
int32_t InstanceSetInput(GenInstance* instance, uint32_t flags, uint32_t index, int32_t valueType, const void* value,
                         uint32_t reserved);
// mode 2 selects exactly ids, 0x802 adds them to the selection.
int32_t InstanceSelectOutputs(GenInstance* instance, uint32_t mode, const uint32_t* ids, uint32_t count,
                              uint32_t reserved);
int32_t InstanceSetRenderOptions(GenInstance* instance, uint32_t reserved, const GeneratorRenderOptions* options,
                                 uint32_t reserved2, uint32_t reserved3);
int32_t InstanceRender(GenInstance* instance, uint32_t flags);
// Frees every rendered image that the program did not take.
int32_t InstanceEndRender(GenInstance* instance);
int32_t InstanceRelease(GenInstance* instance);
int32_t OutputGetIdentifier(uintptr_t instance, uintptr_t outputIndex, uint32_t* outUid);
// mode 2: by uid. take 1: the program takes the pixels (it frees them through its free callback).
int32_t InstanceGetOutputImage(GenInstance* instance, int32_t mode, uint32_t uid, int32_t take,
                               GeneratorImageDesc* desc);
// The number of inputs and outputs of an instance (tests and tools).
int32_t InstanceGetCounts(GenInstance* instance, uint32_t* inputs, uint32_t* outputs);
}
