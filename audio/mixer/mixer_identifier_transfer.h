// The stored form of a mixer identifier in a mixer-part asset: four 32-bit words, named, swapped
// word by word by the swapping reader.
#pragma once

#include "audio/mixer/mixer_definition.h"
#include "serialization/archives/archives.h"

struct StoredMixerIdentifier {
  MixerIdentifier& id;
  static constexpr const char* kTransferTypeName = "MixerIdentifier";
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(id.first, "first");
    archive.Transfer(id.second, "second");
    archive.Transfer(id.third, "third");
    archive.Transfer(id.fourth, "fourth");
  }
};

template <class Archive>
void TransferMixerIdentifier(MixerIdentifier& id, const char* name, Archive& archive) {
  StoredMixerIdentifier stored{id};
  archive.Transfer(stored, name);
}

inline bool SameMixerIdentifier(const MixerIdentifier& a, const MixerIdentifier& b) {
  return a.first == b.first && a.second == b.second && a.third == b.third && a.fourth == b.fourth;
}
