// Arbitrary bytes read as a stored SoundEmitter (class 82) by the binary, the byte-swapping and the
// named reader, and by the named reader as the old versions 1 (three rolloff floats) and 2 (curves
// over distance): nothing crashes, every curve key read is a finite number, a consistency check
// leaves the fields in range, and the written form of what was read reads back to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/components/sound_emitter.h"
#include "audio/tests/support/old_sound_emitter_record.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The stored fields of version 2, under their names of the time.
struct VersionTwoEmitter {
  static constexpr int16_t kTransferVersion = 2;
  float minDistance = 1.0f, maxDistance = 20.0f;
  AnimationCurve customRolloffCurve, spatialBlendCurve, spreadCurve;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(minDistance, "minDistance");
    archive.Transfer(maxDistance, "maxDistance");
    archive.Transfer(customRolloffCurve, "customRolloffCurve");
    archive.Transfer(spatialBlendCurve, "spatialBlendCurve");
    archive.Transfer(spreadCurve, "spreadCurve");
  }
};

template <class Record>
LayoutTree& OldLayoutOnce() {
  static LayoutTree* tree = [] {
    auto* built = new LayoutTree();
    Record model;
    LayoutTreeBuilder builder;
    builder.Init(built, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, "SoundEmitter");
    return built;
  }();
  return *tree;
}

void ReadNamedOver(SoundEmitter& emitter, LayoutTree& tree, const uint8_t* data, size_t size) {
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree.Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(size));
  ReadObjectNamed(emitter, reader, "SoundEmitter");
  reader.reader.Detach();
}

DynamicArray<uint8_t> Write(SoundEmitter& emitter) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  emitter.Transfer(writer);
  writer.writer.Finish();
  return bytes;
}

void Check(SoundEmitter& emitter) {
  for (const AnimationCurve* curve : {&emitter.customRolloffCurve, &emitter.spatialBlendCurve, &emitter.spreadCurve,
                                      &emitter.reverbZoneMixCurve}) {
    for (size_t i = 0; i < curve->keys.size; ++i) {
      const CurveKey& key = curve->keys.data[i];
      Require(std::isfinite(key.time) && std::isfinite(key.value) && std::isfinite(key.inSlope) &&
              std::isfinite(key.outSlope));
    }
  }
  DynamicArray<uint8_t> written = Write(emitter);
  SoundEmitter copy(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(copy, written.data, written.size);
  DynamicArray<uint8_t> again = Write(copy);
  Require(again.size == written.size && (written.size == 0 || std::memcmp(again.data, written.data, written.size) == 0));
  again.FreeStorage();
  written.FreeStorage();
  emitter.CheckConsistency();
  Require(emitter.volume >= 0.0f && emitter.volume <= 1.0f);
  Require(emitter.priority >= 0 && emitter.priority <= 256);
  Require(emitter.minDistance >= 0.0f && !(emitter.maxDistance < emitter.minDistance));
  Require(emitter.customRolloffCurve.keys.size > 0 && emitter.reverbZoneMixCurve.keys.size > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] { RegisterSoundEmitterClass(); })) std::abort();
  ReadInEveryForm<SoundEmitter>(data, size, "SoundEmitter", Check);
  {
    SoundEmitter emitter(kMemoryTagDefault, 0);
    ReadNamedOver(emitter, OldLayoutOnce<VersionOneEmitter>(), data, size);
    Check(emitter);
  }
  SoundEmitter emitter(kMemoryTagDefault, 0);
  ReadNamedOver(emitter, OldLayoutOnce<VersionTwoEmitter>(), data, size);
  Check(emitter);
  return 0;
}
