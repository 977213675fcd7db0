// What the mixer tests share: a recipe of a mixer definition that writes its binary stored form in
// either byte order with a plain word writer of its own (so the readers are checked against data the
// engine's writer did not make), and the reading of stored bytes into a definition.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer/mixer_definition.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"

struct MixerRecipe {
  struct Group {
    int32_t parent = -1;
    uint32_t volume = 0;
    uint32_t pitch = 0;
    bool mute = false;
    bool solo = false;
    bool bypass = false;
    Int4 id{0, 0, 0, 0};
    std::string name = "Group";
  };
  struct Effect {
    int32_t kind = -2;
    uint32_t group = 0;
    uint32_t send = kMixerNoIndex;
    uint32_t wet = kMixerNoIndex;
    uint32_t dry = kMixerNoIndex;
    bool bypass = false;
    std::vector<uint32_t> parameters{};
    Int4 id{0, 0, 0, 0};
  };
  struct Snapshot {
    uint32_t hash = 0;
    std::vector<float> values;
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> indices;
    Int4 id{0, 0, 0, 0};
  };
  std::vector<Group> groups;
  std::vector<Effect> effects;
  uint32_t busBuffers = 0;
  std::vector<Snapshot> snapshots;
  std::string secondNames;
  std::vector<std::string> plugins;
  std::vector<uint32_t> exposedHashes;
  std::vector<uint32_t> exposedIndices;
  // When set, the group name table as stored (else the names joined with terminators).
  bool rawGroupNames = false;
  std::string groupNames;

  // A mixer of `groups` groups in a chain (group g under g - 1), each with its own volume and pitch
  // parameter, and one snapshot of all the parameters.
  static MixerRecipe Chain(uint32_t groupCount) {
    MixerRecipe recipe;
    for (uint32_t g = 0; g < groupCount; ++g) {
      Group group;
      group.parent = static_cast<int32_t>(g) - 1;
      group.volume = 2 * g;
      group.pitch = 2 * g + 1;
      group.id = {static_cast<int32_t>(g + 1), 0x01020304, -1, 7};
      group.name = "G" + std::to_string(g);
      recipe.groups.push_back(group);
    }
    Snapshot snapshot;
    for (uint32_t p = 0; p < 2 * groupCount; ++p) snapshot.values.push_back(0.5f * static_cast<float>(p));
    recipe.snapshots.push_back(snapshot);
    return recipe;
  }

  std::vector<uint8_t> Stream(bool otherOrder = false) const {
    Writer w{otherOrder, {}};
    w.Word(static_cast<uint32_t>(groups.size()));
    for (const Group& g : groups) {
      w.Word(static_cast<uint32_t>(g.parent));
      w.Word(g.volume);
      w.Word(g.pitch);
      w.Byte(g.mute);
      w.Byte(g.solo);
      w.Byte(g.bypass);
      w.Align();
    }
    w.Word(static_cast<uint32_t>(groups.size()));
    for (const Group& g : groups) w.Id(g.id);
    w.Word(static_cast<uint32_t>(effects.size()));
    for (const Effect& e : effects) {
      w.Word(static_cast<uint32_t>(e.kind));
      w.Word(e.group);
      w.Word(e.send);
      w.Word(e.wet);
      w.Word(e.dry);
      w.Byte(e.bypass);
      w.Align();
      w.Words(e.parameters);
    }
    w.Word(static_cast<uint32_t>(effects.size()));
    for (const Effect& e : effects) w.Id(e.id);
    w.Word(busBuffers);
    w.Word(static_cast<uint32_t>(snapshots.size()));
    for (const Snapshot& s : snapshots) {
      w.Word(s.hash);
      w.Word(static_cast<uint32_t>(s.values.size()));
      for (float value : s.values) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        w.Word(bits);
      }
      w.Words(s.kinds);
      w.Words(s.indices);
    }
    w.Word(static_cast<uint32_t>(snapshots.size()));
    for (const Snapshot& s : snapshots) w.Id(s.id);
    std::string names = groupNames;
    if (!rawGroupNames) {
      names.clear();
      for (const Group& g : groups) names += g.name + '\0';
    }
    w.Text(names);
    w.Text(secondNames);
    std::string pluginTable;
    for (const std::string& name : plugins) pluginTable += name + '\0';
    w.Text(pluginTable);
    w.Words(exposedHashes);
    w.Words(exposedIndices);
    return w.bytes;
  }

  struct Writer {
    bool swap;
    std::vector<uint8_t> bytes;
    void Word(uint32_t value) {
      if (swap) value = __builtin_bswap32(value);
      const auto* b = reinterpret_cast<const uint8_t*>(&value);
      bytes.insert(bytes.end(), b, b + 4);
    }
    void Byte(bool value) { bytes.push_back(value ? 1 : 0); }
    void Align() {
      while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    void Id(const Int4& id) {
      Word(static_cast<uint32_t>(id.first));
      Word(static_cast<uint32_t>(id.second));
      Word(static_cast<uint32_t>(id.third));
      Word(static_cast<uint32_t>(id.fourth));
    }
    void Words(const std::vector<uint32_t>& words) {
      Word(static_cast<uint32_t>(words.size()));
      for (uint32_t word : words) Word(word);
    }
    void Text(const std::string& text) {
      Word(static_cast<uint32_t>(text.size()));
      bytes.insert(bytes.end(), text.begin(), text.end());
      Align();
    }
  };
};

// Reads stored bytes into a new definition from the allocator; *complete tells whether the reader
// kept up (no array refused, no parallel count mismatch, the stream not failed).
template <class Reader>
MixerDefinition* ReadMixerDefinition(const uint8_t* data, size_t size, BlobAllocator& allocator,
                                     bool* complete = nullptr) {
  MixerDefinition* definition = MixerDefinition::AllocateEmpty(allocator);
  if (definition == nullptr) return nullptr;
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  Reader reader;
  reader.Init(Reader::kSwapBytes ? kArchiveSwapBytes : 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  bool ok;
  if constexpr (Reader::kSwapBytes) {
    ok = definition->ReadBinarySwapped(reader, allocator);
  } else {
    ok = definition->ReadBinary(reader, allocator);
  }
  ok = ok && !reader.reader.HasFailed();
  reader.reader.Detach();
  if (complete != nullptr) *complete = ok;
  return definition;
}

inline std::vector<uint8_t> WriteMixerDefinition(MixerDefinition& definition) {
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    definition.WriteBinary(writer);
    writer.writer.Finish();
  }
  std::vector<uint8_t> out(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return out;
}
