// Arbitrary bytes read as a stored mixer definition by the binary, the byte-swapped and the named
// reader; every block the checks accept is built into a mixer on the recording engine and torn down.
#include <cstddef>
#include <cstdint>

#include "audio/mixer/mixer_instance.h"
#include "audio/tests/mixer/mixer_test_support.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// Transfer is handed nothing but the archive, so the allocator that the named read needs travels
// beside the definition. Archives of other kinds compile to an empty body.
struct DefinitionObject {
  MixerDefinition* definition;
  BlobAllocator* allocator;
  template <class Archive>
  void Transfer(Archive& archive) {
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      definition->ReadNamed(archive, *allocator);
    } else if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      definition->Describe(archive);
    }
  }
};

constexpr char kClass[] = "MixerDefinition";

LayoutTree& DefinitionLayout(BlobAllocator& allocator) {
  // The tree is built on the first call and shared by later inputs. The lambda uses that first
  // call's allocator while it runs, and the model is freed before it returns, because the
  // allocator belongs to one input and the tree outlives it.
  static LayoutTree* tree = [&allocator] {
    auto* built = new LayoutTree();
    MixerDefinition* model = MixerDefinition::AllocateEmpty(allocator);
    DefinitionObject object{model, &allocator};
    LayoutTreeBuilder builder;
    builder.Init(built, 0, &object, sizeof object);
    DescribeObjectLayout(object, builder, kClass);
    model->Free(allocator);
    return built;
  }();
  return *tree;
}

void BuildAndTearDown(MixerDefinition* definition, BlobAllocator& allocator) {
  // A reader may hand back no block, which ends this input's turn for that reader.
  if (definition == nullptr) return;
  RecordingAudioEngine engine;
  engine.trackGroupChains = true;
  engine.blockLength = 64;
  AudioEngine* audio = nullptr;
  AudioApi::AudioEngineCreate(&audio);
  MixerInstance* instance = MixerInstance::Create(definition, audio, allocator, 0, true);
  // The mixer goes first and the definition after it, since the instance was created from that
  // block. A refused definition gives a null instance but still has to be freed.
  if (instance != nullptr) instance->Destroy(allocator);
  definition->Free(allocator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartQuietObjectSystemOnce();
  (void)started;
  RegionBlobAllocator allocator(kMemoryTagDefault);
  BuildAndTearDown(ReadMixerDefinition<BinaryReader>(data, size, allocator), allocator);
  BuildAndTearDown(ReadMixerDefinition<SwappedBinaryReader>(data, size, allocator), allocator);
  LayoutTree& tree = DefinitionLayout(allocator);
  MixerDefinition* named = MixerDefinition::AllocateEmpty(allocator);
  if (named != nullptr) {
    DynamicArray<uint8_t> bytes;
    bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
    MemoryBlockSource source(bytes);
    NamedFieldReader reader;
    reader.Setup(tree.Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault)
        .Attach(&source, 0, static_cast<uint32_t>(size));
    DefinitionObject object{named, &allocator};
    // The result of the named read is dropped, so a half-filled definition also goes on to Create,
    // which has to refuse it.
    ReadObjectNamed(object, reader, kClass);
    reader.reader.Detach();
    BuildAndTearDown(named, allocator);
  }
  return 0;
}
