// The holder's stored form in every archive kind. Binary: the table's renderer entries (48 bytes),
// systems (52), keys (16), lightmap entries (24) and links (12), the probe set reference, the
// lightmap pairs (24), the lightmap mode, the settings block (24) and the share setting. The
// readers give the holder a shared state of its own first, so a frame being drawn keeps its copy.
#include <cstdint>
#include <cstring>

#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"

namespace {

constexpr const char* kTypeName = "LightingDataHolder";
constexpr const char* kProbeSetReferenceType = "Ref<ProbeSetData>";

// A stored record viewed over an in-memory one: View{value}.Transfer(archive) in every kind.
template <class T, class View>
struct ViewElement {
  // Each element goes through its View's Transfer one field at a time, so the in-memory layout of
  // T need not match the stored record. The View holds a reference to the value, which is why a
  // temporary one is enough: whatever is read lands in the value itself.
  static const char* TypeName() { return View::kTransferTypeName; }
  static constexpr uint32_t kMinimumStoredSize = View::kStoredSize;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(T& value, Archive& archive) {
    View{value}.Transfer(archive);
  }
  static void DescribeContents(T& value, LayoutTreeBuilder& builder) { View{value}.Transfer(builder); }
  static void ReadNamedContents(T& value, NamedFieldReader& reader) { View{value}.Transfer(reader); }
  static void Remap(T& value, ReferenceRemapper& remapper) { View{value}.Transfer(remapper); }
};

// The key sits in four consecutive 32-bit words that the block declares as plain integers. It
// passes through a local Hash128 by memcpy, which avoids a cast between unrelated types, and the
// copy back at the end is what stores a key that was read.
template <class Archive>
void TransferKeyBytes(int32_t* words, const char* fieldName, Archive& archive) {
  Hash128 key;
  std::memcpy(key.bytes, words, 16);
  TransferHash128Field(key, fieldName, archive);
  std::memcpy(words, key.bytes, 16);
}

// The order of the calls is the binary layout, so fields must not be swapped. The 48 bytes are a
// 12-byte reference, four scale-offset floats (16), the system index (4) and the key (16).
struct RendererEntryView {
  static constexpr const char* kTransferTypeName = "LightmapRendererEntry";
  static constexpr uint32_t kStoredSize = 48;
  LightingEntry& e;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(e.objectId, "renderer");
    archive.Transfer(e.scaleOffset[0], "scaleX");
    archive.Transfer(e.scaleOffset[1], "scaleY");
    archive.Transfer(e.scaleOffset[2], "offsetX");
    archive.Transfer(e.scaleOffset[3], "offsetY");
    archive.Transfer(e.systemIndex, "system");
    TransferHash128Field(e.hash, "key", archive);
  }
};

// Five 4-byte words and two 16-byte keys make the 52 bytes. The names belong to the stored form
// and differ from the members: blockIndex, for one, is stored as lightmapEntry.
struct SystemView {
  static constexpr const char* kTransferTypeName = "LightmapSystem";
  static constexpr uint32_t kStoredSize = 52;
  LightingSystem& s;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(s.firstEntry, "firstEntry");
    archive.Transfer(s.entryCount, "entryCount");
    archive.Transfer(s.blockIndex, "lightmapEntry");
    archive.Transfer(s.carried[0], "valueA");
    archive.Transfer(s.carried[1], "valueB");
    TransferHash128Field(s.hash, "keyA", archive);
    TransferHash128Field(s.secondaryHash, "keyB", archive);
  }
};

struct KeyView {
  static constexpr const char* kTransferTypeName = "LightmapKey";
  static constexpr uint32_t kStoredSize = 16;
  Hash128& k;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferHash128Field(k, "key", archive);
  }
};

struct LightmapEntryView {
  static constexpr const char* kTransferTypeName = "RealtimeLightmapEntry";
  static constexpr uint32_t kStoredSize = 24;
  LightingBlock& b;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(b.carried[0], "value");
    // Adding 1 skips the word stored just above; the key fills carried[1] to carried[4], which
    // gives 4 + 16 + 4 = 24 bytes for the record.
    TransferKeyBytes(b.carried + 1, "key", archive);
    archive.Transfer(b.systemIndex, "system");
  }
};

struct LinkView {
  static constexpr const char* kTransferTypeName = "LightmapSystemLink";
  static constexpr uint32_t kStoredSize = 12;
  TiledSystemRef& l;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(l.firstSystem, "system");
    archive.Transfer(l.columns, "columns");
    archive.Transfer(l.rows, "rows");
  }
};

struct PairView {
  static constexpr const char* kTransferTypeName = "LightmapPair";
  static constexpr uint32_t kStoredSize = 24;
  LightmapPair& p;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(p.color, "color");
    archive.TransferReference(p.direction, "direction");
  }
};

// Two arrays of the table are left out. entryIndex follows from the entries and is rebuilt after
// reading, and groups names scenes of the running session, so it is set through ResetGroups once a
// scene has been loaded.
struct TableView {
  static constexpr const char* kTransferTypeName = "LightmapSceneData";
  LightingDataTable& t;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField<LightingEntry, ViewElement<LightingEntry, RendererEntryView>>(t.entries, "renderers", archive);
    TransferArrayField<LightingSystem, ViewElement<LightingSystem, SystemView>>(t.systems, "systems", archive);
    TransferArrayField<Hash128, ViewElement<Hash128, KeyView>>(t.hashes, "keys", archive);
    TransferArrayField<LightingBlock, ViewElement<LightingBlock, LightmapEntryView>>(t.blocks, "lightmaps", archive);
    TransferArrayField<TiledSystemRef, ViewElement<TiledSystemRef, LinkView>>(t.tiledRefs, "links", archive);
  }
};

struct SettingsView {
  static constexpr const char* kTransferTypeName = "LightingSettingsBlock";
  static constexpr int16_t kTransferVersion = 2;
  LightingDataSettings& s;
  template <class Archive>
  void Transfer(Archive& archive) {
    static const char* const kValueNames[4] = {"valueA", "valueB", "valueC", "valueD"};
    for (int i = 0; i < 4; ++i) archive.Transfer(s.values[i], kValueNames[i]);
    // The mode travels in a local, so the adjustment for writing leaves the settings in memory as
    // they are.
    uint32_t mode = static_cast<uint32_t>(s.mode);
    // Mode 1 is stored as 0 while the first flag is off.
    if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      // Mode 1 with flagA 0 is written as 0; mode 1 with flagA 1 stays 1, and other modes go out
      // unchanged.
      if (mode == 1 && s.flagA == 0) mode = 0;
    }
    archive.Transfer(mode, "mode");
    if constexpr (IsReadingArchiveKind(Archive::kKind)) s.mode = static_cast<int32_t>(mode);
    archive.Transfer(s.flagA, "flagA", kFieldBool);
    archive.Transfer(s.flagB, "flagB", kFieldBool);
    // Four values (16 bytes), the mode (4) and two one-byte flags make 22 bytes; the padding
    // brings the block to its 24.
    archive.Align();
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      // Settings of version 1 hold a flag with the opposite sense: a stored 0 becomes mode 1 and a
      // stored 1 becomes mode 0. This runs after the mode field was handled, so the old flag
      // decides.
      if (archive.IsStoredVersionAtMost(1)) {
        uint8_t old = 1;
        archive.Transfer(old, "oldMode", kFieldBool);
        s.mode = old == 0 ? 1 : 0;
      }
    }
  }
};

// A record field (describer and named reader open its node; the binary kinds run it in place).
template <class View, class Archive>
void TransferViewField(View view, const char* fieldName, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, View::kTransferTypeName, &view, 0);
    if constexpr (RecordVersion<View>() != 1) archive.SetVersion(RecordVersion<View>());
    view.Transfer(archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    // Without a usable field the view is skipped before EndField, because no node was opened, and
    // the record keeps the values it had.
    if (archive.BeginField(fieldName, View::kTransferTypeName, nullptr, false) <= 0) return;
    // The version is set inside the opened node, so the check in SettingsView is about the version
    // of the settings block and not that of the holder.
    if constexpr (RecordVersion<View>() != 1) archive.SetExpectedVersion(RecordVersion<View>());
    view.Transfer(archive);
    archive.EndField();
  } else {
    view.Transfer(archive);
  }
}

}  // namespace

template <class Archive>
void LightingDataHolder::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  // The mode read further down is written into the shared state, so the state has to belong to
  // this holder before that point.
  if constexpr (IsReadingArchiveKind(kKind) || kKind == ArchiveKind::kReferenceRemapper) UnshareSharedState();
  TransferViewField(TableView{table_}, "sceneData", archive);
  archive.TransferReference(probeData_, "probes", 0, kProbeSetReferenceType);
  TransferArrayField<LightmapPair, ViewElement<LightmapPair, PairView>>(pairs_, "lightmaps", archive);
  // The mode lives in the shared state and not in the holder, hence the local: writers store what
  // GetLightmapMode returns (1 without a state), and readers hand the result to SetLightmapMode at
  // the end.
  int32_t mode = GetLightmapMode();
  archive.Transfer(mode, "lightmapMode");
  archive.Align();
  TransferViewField(SettingsView{settings_}, "settings", archive);
  archive.Transfer(share_, "share");
  if constexpr (IsReadingArchiveKind(kKind)) {
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      // Up to stored version 3 the mode just read is dropped in favour of 1. These corrections
      // must follow the field transfers, which would otherwise overwrite them.
      if (archive.IsStoredVersionAtMost(3)) mode = 1;
      if (archive.IsStoredVersionAtMost(1)) {
        settings_.flagA = 1;
        settings_.flagB = 0;
      }
    }
    // The check comes after the version correction and covers every reading kind. A stored 7, for
    // example, is reported and replaced by 1, and the load goes on.
    if (mode < 0 || mode > 2) {
      ENGINE_ERROR("The stored lightmap mode %d is not 0, 1 or 2; it becomes 1", mode);
      mode = 1;
    }
    SetLightmapMode(mode);
    // FindEntry searches the derived index, which still describes the entries from before the read
    // until it is rebuilt here.
    table_.RebuildEntryIndex();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(LightingDataHolder, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(LightingDataHolder);
