// The generation library through its C interface, with packages built by the package writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/texture_generation/generator_package_format.h"
#include "platform/texture_generation/texture_generation.h"

namespace {

// For kGenNodeInput and kGenNodeImage nodes, arg is the position of an input in the graph's own
// list, not its uid. The values serve constant nodes, as red, green, blue and alpha.
GenNode Node(uint32_t op, uint32_t arg = 0, float x = 0, float y = 0, float z = 0, float w = 0) {
  GenNode node;
  node.op = op;
  node.arg = arg;
  node.values[0] = x, node.values[1] = y, node.values[2] = z, node.values[3] = w;
  return node;
}

// Defaults are given as floats even for integer inputs, so an Int2 size input takes 6, 6 here.
// Just the first two components are set, and a test that needs a role or choices adds them to the
// returned declaration.
GenInputDecl Input(uint32_t uid, const char* identifier, int32_t type, float x = 0, float y = 0) {
  GenInputDecl input;
  input.uid = uid;
  input.identifier = identifier;
  input.label = std::string("label of ") + identifier;
  input.valueType = type;
  input.defaultValue[0] = x;
  input.defaultValue[1] = y;
  return input;
}

// Outputs are square. A mips of 0 asks for the whole chain down to 1 x 1, as in
// FullChainsAndImageInputs.
GenOutputDecl Output(uint32_t uid, uint32_t size, uint32_t format, std::vector<GenNode> nodes, uint32_t mips = 1) {
  GenOutputDecl output;
  output.uid = uid;
  output.width = output.height = size;
  output.formatCode = format;
  output.mipCount = mips;
  output.nodes = std::move(nodes);
  return output;
}

// One graph: a float input (uid 10) and an output (uid 20) that is the input's value.
GenGraphDecl ConstantGraph(const char* name, uint32_t size, uint32_t format, float value) {
  GenGraphDecl graph;
  graph.name = name;
  // This input must stay first, because the output node below reads index 0. Tests that add inputs
  // append them after it.
  graph.inputs.push_back(Input(10, "level", kGenInputFloat1, value));
  graph.outputs.push_back(Output(20, size, format, {Node(kGenNodeInput, 0)}));
  return graph;
}

std::vector<uint8_t> Write(const GenPackageDecl& package) {
  std::vector<uint8_t> bytes;
  WriteGeneratorPackage(package, bytes);
  return bytes;
}

struct Remap {
  int32_t category;
  uint32_t oldUid, newUid;
};
// Global because the remap callback gets no user data, just the linker. SetUp empties it so that
// one test's remaps don't reach the next.
std::vector<Remap> gRemaps;
void RecordRemap(uintptr_t, int32_t category, uint32_t oldUid, uint32_t newUid) {
  gRemaps.push_back({category, oldUid, newUid});
}

// Runtime callbacks recording what arrives.
struct Recorder {
  // Set by Instantiate and needed before a render, since the output and pass callbacks call back
  // into the instance through it.
  GenInstance* instance = nullptr;
  // The pixels belong to the test once OnOutputReady has taken them; TearDown frees them.
  std::vector<GeneratorImageDesc> images;
  std::vector<uint32_t> uids;
  int32_t allocations = 0;
  int32_t passEnds = 0;
  std::vector<uint32_t> passQualities;  // the quality to set at each pass end
  std::vector<uint8_t> imageInput;      // what the image-input callback answers
  int32_t imageRequests = 0;
  int32_t notifies = 0;
};
// The allocate and free callbacks carry no user data, so the callbacks find the running test's
// recorder here. It is valid from SetUp to the end of TearDown.
Recorder* gRecorder = nullptr;

void* OnAllocate(size_t size, size_t alignment) {
  ++gRecorder->allocations;
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 16 become (100 + 15) / 16 * 16 = 112.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void OnFree(void* pointer) { std::free(pointer); }
// The callback brings an output index, while images are fetched by uid, so the index is translated
// first. A failed ASSERT leaves just this callback; the render goes on, and the test then sees too
// few images.
void OnOutputReady(uintptr_t a, uintptr_t b, uintptr_t) {
  uint32_t uid = 0;
  ASSERT_EQ(OutputGetIdentifier(a, b, &uid), 0);
  GeneratorImageDesc desc{};
  // Mode 2 looks the output up by uid, and take 1 moves the pixels to the test, so they outlive
  // InstanceEndRender and can be examined after Render returns.
  ASSERT_EQ(InstanceGetOutputImage(gRecorder->instance, 2, uid, 1, &desc), 0);
  gRecorder->images.push_back(desc);
  gRecorder->uids.push_back(uid);
}
void OnPassEnd(uintptr_t, uintptr_t) {
  // The count before the increment is the zero-based number of the pass that just ended, which
  // picks the quality for the pass after it.
  const size_t pass = static_cast<size_t>(gRecorder->passEnds++);
  // Past the end of the list the options stay as they are; with an empty list this callback does
  // nothing but count.
  if (pass < gRecorder->passQualities.size()) {
    GeneratorRenderOptions options{};
    std::memcpy(options.bytes + kGenOptionsQualityOffset, &gRecorder->passQualities[pass], 4);
    InstanceSetRenderOptions(gRecorder->instance, 0, &options, 0, 0);
  }
}
void OnImageRequest(uintptr_t, uintptr_t, uint32_t, uintptr_t, GeneratorImageRequest* request) {
  ++gRecorder->imageRequests;
  // The request borrows the recorder's vector, so imageInput must hold 2 * 2 * 4 = 16 bytes before
  // the render and must not be resized during it.
  request->desc.pixels = gRecorder->imageInput.data();
  request->desc.width = 2;
  request->desc.height = 2;
  request->desc.format = kGenFormatRGBA8;
}
void OnNotify(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { ++gRecorder->notifies; }

class GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRemaps.clear();
    gRecorder = &recorder;
    // The literals equal kGenLinkerVersion and kGenLinkerFeatures; the runtime's 0x10004 below is
    // kGenRuntimeVersion.
    ASSERT_EQ(LinkerCreate(&linker, 0x10001, 0x13), 0);
    ASSERT_EQ(LinkerSetCallback(linker, 4, reinterpret_cast<void (*)()>(&RecordRemap)), 0);
    ASSERT_EQ(RuntimeCreate(&runtime, &recorder, 0x10004, 0), 0);
    // The kinds are the header's kGenCallback values. The casts hide the signatures from the
    // compiler, so each function has to match its typedef in the header by hand.
    RuntimeSetCallback(runtime, 2, reinterpret_cast<void (*)()>(&OnOutputReady));
    RuntimeSetCallback(runtime, 3, reinterpret_cast<void (*)()>(&OnPassEnd));
    RuntimeSetCallback(runtime, 5, reinterpret_cast<void (*)()>(&OnAllocate));
    RuntimeSetCallback(runtime, 6, reinterpret_cast<void (*)()>(&OnFree));
    RuntimeSetCallback(runtime, 9, reinterpret_cast<void (*)()>(&OnImageRequest));
    RuntimeSetCallback(runtime, 10, reinterpret_cast<void (*)()>(&OnNotify));
  }
  void TearDown() override {
    // These came from OnAllocate through aligned_alloc, so std::free is the matching release.
    for (const GeneratorImageDesc& image : recorder.images) std::free(image.pixels);
    // Released from the dependent objects to the ones they were made from: the instance before its
    // runtime, the session before its linker. Either may be null in a test that never made it.
    if (instance != nullptr) InstanceRelease(instance);
    if (session != nullptr) LinkSessionRelease(session);
    RuntimeRelease(runtime);
    LinkerRelease(linker);
    gRecorder = nullptr;
  }

  // Links the packages, optionally fixing inputs, and makes the instance.
  void Link(const std::vector<std::vector<uint8_t>>& packages) {
    // The session stays open afterwards, so a test can fix inputs, add outputs or select them
    // before Instantiate asks for the result.
    ASSERT_EQ(LinkSessionCreate(&session, linker), 0);
    for (const auto& bytes : packages) {
      ASSERT_EQ(LinkSessionAddPackage(session, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }
  }
  void Instantiate(bool passCount = true) {
    const void* blob = nullptr;
    uint32_t count = 0;
    // The session owns the blob. It is released in TearDown after the instance, so the bytes
    // outlast the instance made from them.
    ASSERT_EQ(LinkSessionGetResult(session, &blob, &count), 0);
    ASSERT_EQ(InstanceCreate(&instance, runtime, blob, passCount ? count : 0, 0), 0);
    recorder.instance = instance;
  }
  std::vector<uint32_t> InputUids() {
    std::vector<uint32_t> uids;
    // The loop has no bound of its own; it ends when the library refuses the first index past the
    // last input.
    for (uint32_t index = 0;; ++index) {
      uint32_t uid = 0;
      if (InstanceGetInputIdentifier(instance, index, &uid) != 0) break;
      uids.push_back(uid);
    }
    return uids;
  }
  // With quality 0 there is one pass at the whole size. Other flags set the first pass, and
  // OnPassEnd sets the later ones.
  void Render(uint32_t quality = 0) {
    GeneratorRenderOptions options{};
    for (size_t i = 0; i < kGenOptionsSlotCount; ++i) options.bytes[kGenOptionsSlotsOffset + i] = 9;
    // The options are a plain byte array, so the word is copied in with memcpy rather than written
    // through a cast pointer.
    std::memcpy(options.bytes + kGenOptionsQualityOffset, &quality, 4);
    ASSERT_EQ(InstanceSetRenderOptions(instance, 0, &options, 0, 0), 0);
    ASSERT_EQ(InstanceRender(instance, 0), 0);
    // Frees the images nobody took; those in recorder.images were taken and stay valid.
    ASSERT_EQ(InstanceEndRender(instance), 0);
  }

  Recorder recorder;
  GenLinker* linker = nullptr;
  GenRuntime* runtime = nullptr;
  GenLinkSession* session = nullptr;
  GenInstance* instance = nullptr;
};

// Decodes one DXT5 block's colour and alpha at texel 0 with a plain reading of the block layout.
void DecodeDXT5Texel0(const uint8_t* block, uint8_t rgba[4]) {
  // A block is 16 bytes: two alpha endpoints, six bytes of 3-bit alpha indices, two little-endian
  // 5:6:5 colours and four bytes of 2-bit colour indices. Texel 0 sits in the lowest bits of both
  // index fields.
  const uint8_t a0 = block[0], a1 = block[1];
  const uint32_t alphaIndex = block[2] & 7u;
  uint32_t alpha;
  // With a0 > a1, indices 2 to 7 are six blends in sevenths, so index 2 is (6 * a0 + a1) / 7.
  // Otherwise 2 to 5 are blends in fifths, and 6 and 7 stand for 0 and 255.
  if (alphaIndex == 0) alpha = a0;
  else if (alphaIndex == 1) alpha = a1;
  else if (a0 > a1) alpha = ((8 - alphaIndex) * a0 + (alphaIndex - 1) * a1) / 7;
  else alpha = alphaIndex == 6 ? 0 : alphaIndex == 7 ? 255 : ((6 - alphaIndex) * a0 + (alphaIndex - 1) * a1) / 5;
  const uint16_t c0 = static_cast<uint16_t>(block[8] | block[9] << 8), c1 = static_cast<uint16_t>(block[10] | block[11] << 8);
  // Scales the 5- and 6-bit fields so that full scale meets 255: 31 * 255 / 31 and 63 * 255 / 63.
  // A middle 5-bit value of 16 gives 131.
  auto expand = [](uint16_t c, int32_t* out) {
    out[0] = ((c >> 11) & 31) * 255 / 31;
    out[1] = ((c >> 5) & 63) * 255 / 63;
    out[2] = (c & 31) * 255 / 31;
  };
  int32_t e0[3], e1[3];
  expand(c0, e0);
  expand(c1, e1);
  const uint32_t index = block[12] & 3u;
  for (int i = 0; i < 3; ++i) {
    // DXT5 colour uses the four-colour reading whatever the order of the endpoints; the
    // three-colour mode belongs to DXT1.
    const int32_t value = index == 0 ? e0[i] : index == 1 ? e1[i] : index == 2 ? (2 * e0[i] + e1[i]) / 3 : (e0[i] + 2 * e1[i]) / 3;
    rgba[i] = static_cast<uint8_t>(value);
  }
  rgba[3] = static_cast<uint8_t>(alpha);
}

// A one-component input fills all four channels, alpha included: 0.25 * 255 = 63.75, rounded to
// 64.
TEST_F(GenerationTest, ConstantGraphDeliversItsValueThroughTheCallbacks) {
  GenPackageDecl package;
  package.graphs.push_back(ConstantGraph("flat", 64, kGenFormatRGBA8, 0.25f));
  Link({Write(package)});
  Instantiate();
  Render();
  ASSERT_EQ(recorder.images.size(), 1u);
  EXPECT_EQ(recorder.allocations, 1);
  EXPECT_EQ(recorder.uids[0], 20u);
  const GeneratorImageDesc& image = recorder.images[0];
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 64);
  EXPECT_EQ(image.format, kGenFormatRGBA8);
  EXPECT_EQ(image.mipCount, 1);
  const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
  // Counting matches gives one failure for a bad image instead of up to 4096.
  int32_t matching = 0;
  for (int32_t i = 0; i < 4096; ++i) {
    matching += pixels[i * 4] == 64 && pixels[i * 4 + 1] == 64 && pixels[i * 4 + 2] == 64 && pixels[i * 4 + 3] == 64;
  }
  EXPECT_EQ(matching, 4096);
}

TEST_F(GenerationTest, DxtOutputsDecodeToTheGraphColour) {
  GenPackageDecl package;
  GenGraphDecl graph;
  graph.name = "colour";
  graph.outputs.push_back(Output(5, 16, kGenFormatDXT5, {Node(kGenNodeConstant, 0, 1.0f, 0.0f, 1.0f, 0.5f)}));
  graph.outputs.push_back(Output(6, 16, kGenFormatDXT1, {Node(kGenNodeConstant, 0, 0.0f, 1.0f, 0.0f, 1.0f)}));
  package.graphs.push_back(graph);
  Link({Write(package)});
  Instantiate();
  Render();
  ASSERT_EQ(recorder.images.size(), 2u);
  const uint8_t* blocks = static_cast<const uint8_t*>(recorder.images[0].pixels);
  // 16 x 16 texels are 4 x 4 blocks of 16 bytes.
  for (int32_t block = 0; block < 16; ++block) {
    uint8_t rgba[4];
    DecodeDXT5Texel0(blocks + block * 16, rgba);
    // 0 and 1 are exact in 5:6:5, so colour is compared exactly. Alpha 0.5 is 127.5, which may
    // round either way, hence the tolerance of 1.
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(rgba[2], 255);
    EXPECT_NEAR(rgba[3], 128, 1);
  }
  // DXT1: 8-byte blocks whose first endpoint is pure green in 5:6:5.
  const uint8_t* dxt1 = static_cast<const uint8_t*>(recorder.images[1].pixels);
  const uint16_t c0 = static_cast<uint16_t>(dxt1[0] | dxt1[1] << 8), c1 = static_cast<uint16_t>(dxt1[2] | dxt1[3] << 8);
  const uint32_t index = dxt1[4] & 3u;
  // 0x07E0 is 63 << 5: all green bits set, no red or blue.
  EXPECT_EQ(index == 0 ? c0 : index == 1 ? c1 : 0x07E0, 0x07E0);
}

TEST_F(GenerationTest, TwoGraphsLinkInOneSessionAndASecondInstanceIsRenumbered) {
  GenPackageDecl first;
  first.graphs.push_back(ConstantGraph("a", 8, kGenFormatRGBA8, 0.5f));
  GenGraphDecl other;
  other.name = "b";
  other.inputs.push_back(Input(30, "tint", kGenInputFloat4));
  other.inputs.push_back(Input(31, "scale", kGenInputInt1, 2));
  // Argument 1 means "scale" within this graph. Once linked behind the one input of "a", it has to
  // become 2.
  other.outputs.push_back(Output(40, 8, kGenFormatGrey8, {Node(kGenNodeInput, 1)}));
  first.graphs.push_back(other);
  GenPackageDecl second;
  second.graphs.push_back(ConstantGraph("a", 8, kGenFormatRGBA8, 0.5f));
  Link({Write(first), Write(second)});
  // The second "a" takes new uids: its input reported with category 1, its output with 0.
  ASSERT_EQ(gRemaps.size(), 2u);
  EXPECT_EQ(gRemaps[0].category, 1);
  EXPECT_EQ(gRemaps[0].oldUid, 10u);
  EXPECT_EQ(gRemaps[1].category, 0);
  EXPECT_EQ(gRemaps[1].oldUid, 20u);
  EXPECT_NE(gRemaps[0].newUid, gRemaps[1].newUid);
  Instantiate(false);  // a count of 0: the blob's own length serves
  const std::vector<uint32_t> uids = InputUids();
  // Linked inputs keep the order of packages, then graphs, then declarations.
  EXPECT_EQ(uids, (std::vector<uint32_t>{10, 30, 31, gRemaps[0].newUid}));
  uint32_t outputs = 0;
  InstanceGetCounts(instance, nullptr, &outputs);
  EXPECT_EQ(outputs, 3u);
  // The graph-local input index of "b" was moved: its grey output reads "scale" (2 -> white).
  const uint32_t grey = 40;
  ASSERT_EQ(InstanceSelectOutputs(instance, 2, &grey, 1, 0), 0);
  Render();
  ASSERT_EQ(recorder.images.size(), 1u);
  // The value 2 is above the range and clamps to 1, hence 255.
  EXPECT_EQ(static_cast<const uint8_t*>(recorder.images[0].pixels)[0], 255);
}

TEST_F(GenerationTest, InputsChangeTheRenderAndNotifyCallsKeepTheValue) {
  GenPackageDecl package;
  GenGraphDecl graph = ConstantGraph("g", 4, kGenFormatRGBA16, 0.0f);
  graph.inputs.push_back(Input(11, "count", kGenInputInt2));
  package.graphs.push_back(graph);
  Link({Write(package)});
  Instantiate();
  const float value = 1.0f;
  EXPECT_EQ(InstanceSetInput(instance, 0, 0, kGenInputFloat1, &value, 0), 0);
  const float ignored = 0.0f;
  EXPECT_EQ(InstanceSetInput(instance, 0x800, 0, kGenInputFloat1, &ignored, 0), 0);
  // One notification after two successful calls: the plain set did not notify, the 0x800 one did.
  // Its 0.0 is not stored, as the white pixel at the end shows.
  EXPECT_EQ(recorder.notifies, 1);
  EXPECT_NE(InstanceSetInput(instance, 0, 0, kGenInputInt1, &value, 0), 0);  // wrong type
  // The graph has inputs 0 and 1, so 2 is the first index past the end.
  EXPECT_NE(InstanceSetInput(instance, 0, 2, kGenInputFloat1, &value, 0), 0);  // no such input
  const int32_t ints[2] = {3, 4};
  EXPECT_EQ(InstanceSetInput(instance, 0, 1, kGenInputInt2, ints, 0), 0);
  Render();
  ASSERT_EQ(recorder.images.size(), 1u);
  EXPECT_EQ(static_cast<const uint16_t*>(recorder.images[0].pixels)[0], 65535);
}

TEST_F(GenerationTest, LinkTimeIntegersFixTheSizeAndLeaveTheInputList) {
  GenPackageDecl package;
  GenGraphDecl graph = ConstantGraph("g", 64, kGenFormatRGB8, 1.0f);
  // Output sizes are powers of two: the default 6, 6 means 64 x 64, and the 3, 2 set below gives 8
  // x 4.
  GenInputDecl size = Input(12, "size", kGenInputInt2, 6, 6);
  size.role = kGenRoleOutputSize;
  graph.inputs.push_back(size);
  package.graphs.push_back(graph);
  Link({Write(package)});
  const int32_t values[4] = {3, 2, 0, 0};
  ASSERT_EQ(LinkSessionSetInputInts(session, 12, values), 0);
  EXPECT_NE(LinkSessionSetInputInts(session, 99, values), 0);
  Instantiate();
  // The fixed size input is now a constant of the blob, so just the float input is left to set.
  EXPECT_EQ(InputUids(), (std::vector<uint32_t>{10}));
  Render();
  ASSERT_EQ(recorder.images.size(), 1u);
  EXPECT_EQ(recorder.images[0].width, 8);
  EXPECT_EQ(recorder.images[0].height, 4);
}

TEST_F(GenerationTest, DerivedOutputsTakeMappedChannelsAndSelectionKeepsThemAlone) {
  GenPackageDecl package;
  GenGraphDecl graph;
  graph.name = "g";
  graph.outputs.push_back(Output(1, 4, kGenFormatRGBA8, {Node(kGenNodeConstant, 0, 0.2f, 0.4f, 0.6f, 0.8f)}));
  package.graphs.push_back(graph);
  Link({Write(package)});
  GenChannelTable table{};
  table.channels[0] = {1, 3, 0.0f, 1.0f};    // alpha into red
  table.channels[1] = {1, 0, 0.0f, 0.4f};    // red 0.2 of [0, 0.4] -> 0.5
  table.channels[2] = {1, 2, 0.6f, 1.0f};    // blue at the range start -> 0
  table.channels[3] = {1, 1, 0.0f, 0.8f};    // green 0.4 of [0, 0.8] -> 0.5
  table.useRanges = 1;
  uint32_t derived = 0;
  ASSERT_EQ(LinkSessionAddOutput(session, &derived, kGenFormatRGBA8, 77, 2, &table), 0);
  EXPECT_NE(derived, 1u);
  // The table is changed after the first call, yet p[0] is still expected to be 204 below, so the
  // derived output must not depend on the caller's table.
  table.channels[0].sourceUid = 999;
  uint32_t missing = 0;
  EXPECT_NE(LinkSessionAddOutput(session, &missing, kGenFormatRGBA8, 0, 2, &table), 0);
  // The order matters: mode 2 drops every output, then mode 1 adds the derived one back. Its
  // source, uid 1, still feeds it without being delivered.
  ASSERT_EQ(LinkSessionSelect(session, 2, 0), 0);
  ASSERT_EQ(LinkSessionSelect(session, 1, derived), 0);
  Instantiate();
  uint32_t outputs = 0;
  InstanceGetCounts(instance, nullptr, &outputs);
  EXPECT_EQ(outputs, 1u);
  Render();
  ASSERT_EQ(recorder.images.size(), 1u);
  const uint8_t* p = static_cast<const uint8_t*>(recorder.images[0].pixels);
  // Alpha 0.8 * 255 = 204. The two 0.5 channels are 127.5, rounded to 128.
  EXPECT_EQ(p[0], 204);
  EXPECT_EQ(p[1], 128);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 128);
}

TEST_F(GenerationTest, ProgressivePassesRunCoarseToFineWithPassEndsBetween) {
  GenPackageDecl package;
  package.graphs.push_back(ConstantGraph("g", 32, kGenFormatGrey16, 0.5f));
  Link({Write(package)});
  Instantiate();
  // Entry n is set when pass n ends: half after the quarter pass, full after the half pass. The
  // last entry repeats full after the full pass, and the count of 3 checks that this starts no
  // fourth pass.
  recorder.passQualities = {kGenQualityHalf, kGenQualityFull, kGenQualityFull};
  Render(kGenQualityQuarter);
  EXPECT_EQ(recorder.passEnds, 3);
  ASSERT_EQ(recorder.images.size(), 3u);
  EXPECT_EQ(recorder.images[0].width, 8);
  EXPECT_EQ(recorder.images[1].width, 16);
  EXPECT_EQ(recorder.images[2].width, 32);
}

TEST_F(GenerationTest, FullChainsAndImageInputs) {
  GenPackageDecl package;
  GenGraphDecl graph;
  graph.name = "g";
  graph.inputs.push_back(Input(7, "picture", kGenInputImage));
  graph.outputs.push_back(Output(8, 8, kGenFormatRGBA8, {Node(kGenNodeImage, 0)}, 0));
  package.graphs.push_back(graph);
  Link({Write(package)});
  Instantiate();
  // 2 x 2: red, green / blue, white.
  recorder.imageInput = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  Render();
  EXPECT_EQ(recorder.imageRequests, 1);
  ASSERT_EQ(recorder.images.size(), 1u);
  // 8, 4, 2 and 1 texels a side make four levels.
  EXPECT_EQ(recorder.images[0].mipCount, 4);
  const uint8_t* p = static_cast<const uint8_t*>(recorder.images[0].pixels);
  EXPECT_EQ(p[0], 255);                       // top left from red
  EXPECT_EQ(p[(7 * 8 + 7) * 4 + 1], 255);     // bottom right from white
  EXPECT_EQ(p[(7 * 8 + 0) * 4 + 2], 255);     // bottom left from blue
  // Blue alone at this corner shows that rows run top down, since a flipped image would put red
  // here, and that no white bleeds in from the right.
  EXPECT_EQ(p[(7 * 8 + 0) * 4 + 0], 0);
}

TEST_F(GenerationTest, DamagedPackagesAndBlobsAreRefused) {
  GenPackageDecl package;
  GenGraphDecl graph = ConstantGraph("g", 8, kGenFormatRGBA8, 0.5f);
  // The choice puts choice data in the package too, so the truncations below also cut through it.
  graph.inputs[0].choices.push_back({1, "one"});
  package.graphs.push_back(graph);
  const std::vector<uint8_t> bytes = Write(package);
  ASSERT_EQ(LinkSessionCreate(&session, linker), 0);
  // Each refused prefix goes to the same session, which must still accept the whole package
  // further down.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_NE(LinkSessionAddPackage(session, bytes.data(), static_cast<uint32_t>(length)), 0) << length;
  }
  // An input count that runs past the end.
  std::vector<uint8_t> counted = bytes;
  // Depends on the package layout and on the one-letter graph name; changing either moves the
  // count.
  const size_t inputCountAt = 12 + 4 + 1;
  counted[inputCountAt] = 0xFF;
  counted[inputCountAt + 1] = 0xFF;
  EXPECT_NE(LinkSessionAddPackage(session, counted.data(), static_cast<uint32_t>(counted.size())), 0);
  // A node that reads an input the graph does not have.
  GenPackageDecl wrong = package;
  // The graph has one input, so 0 is the sole valid index.
  wrong.graphs[0].outputs[0].nodes[0].arg = 5;
  const std::vector<uint8_t> wrongBytes = Write(wrong);
  EXPECT_NE(LinkSessionAddPackage(session, wrongBytes.data(), static_cast<uint32_t>(wrongBytes.size())), 0);
  ASSERT_EQ(LinkSessionAddPackage(session, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  const void* blob = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(LinkSessionGetResult(session, &blob, &count), 0);
  // The session owns the blob, so a copy is cut short and altered instead.
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(blob), static_cast<const uint8_t*>(blob) + count);
  // Starts at 1 because a count of 0 means the blob's own length and would succeed.
  for (uint32_t length = 1; length < count; ++length) {
    GenInstance* made = nullptr;
    EXPECT_NE(InstanceCreate(&made, runtime, copy.data(), length, 0), 0) << length;
    EXPECT_EQ(made, nullptr);
  }
  // A blob whose own length claims more than it holds.
  copy[4] = 0xFF;
  GenInstance* made = nullptr;
  EXPECT_NE(InstanceCreate(&made, runtime, copy.data(), count, 0), 0);
  GenLinker* wrongVersion = nullptr;
  // One above the linker's version here and one below the runtime's further down: both a newer and
  // an older number are refused.
  EXPECT_NE(LinkerCreate(&wrongVersion, 0x10002, 0x13), 0);
  GenRuntime* wrongRuntime = nullptr;
  EXPECT_NE(RuntimeCreate(&wrongRuntime, nullptr, 0x10003, 0), 0);
}

}  // namespace
