// The session manager's persisted settings through every archive kind, against stored bytes built by
// hand, and its class registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/session/network_manager.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// Five int32 fields make 20 bytes with no padding, so two pairs can be compared bytewise. Adding a
// field of another width could bring in padding and make that comparison unreliable.
struct Pair {
  int32_t words[4];
  int32_t reference;
};

// int32 log level, float32 send rate, int32 count, then per pair four int32 words and the 12-byte
// reference (4-byte value, 8 zero bytes); every scalar reversed when asked.
std::vector<uint8_t> StoredSettings(int32_t logLevel, float sendRate, const std::vector<Pair>& pairs, bool reversed) {
  std::vector<uint8_t> out;
  // The width written is the size of the argument's own type, so callers must pass exactly the
  // stored type. Reversal works within one scalar: a count of 2 held as 02 00 00 00 goes out as 00
  // 00 00 02, while the order of the fields stays the same.
  auto put = [&](auto value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    if (reversed) std::reverse(bytes, bytes + sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
  };
  put(logLevel);
  put(sendRate);
  // size() is a size_t; without the cast a 64-bit build would write 8 bytes here and shift all
  // that follows.
  put(static_cast<int32_t>(pairs.size()));
  for (const Pair& pair : pairs) {
    for (int32_t word : pair.words) put(word);
    put(pair.reference);
    // The upper 8 bytes of the reference. With them a pair takes 16 + 4 + 8 = 28 bytes.
    put(uint64_t{0});
  }
  return out;
}

class NetworkSettingsTest : public ::testing::Test {
 protected:
  // The class is defined before the object system starts, and TearDown goes the other way round:
  // the system stops first, then the class is undefined.
  void SetUp() override {
    ASSERT_TRUE(DefineNetworkManagerClass());
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    StopObjectSystem();
    UndefineCoreClass(kClassIdNetworkManager);
  }
  // A manager whose settings differ from every value the tests store.
  static void Scramble(NetworkManager& manager) {
    // A reader that skips a field is caught by what stays behind: level 5, rate 42, or the pair
    // with asset words 9, 9, 9, 9.
    manager.SetLogLevel(5);
    manager.SetSendRate(42.0f);
    manager.AddPrefab(NetworkAssetId{{9, 9, 9, 9}}, 99);
  }
  // Keeps the registry's order, so comparing the result also checks the order in which pairs were
  // read.
  static std::vector<Pair> Registry(const NetworkManager& manager) {
    std::vector<Pair> out;
    for (const NetworkPrefabEntry& entry : manager.GetPrefabRegistry()) {
      out.push_back({{entry.assetId.words[0], entry.assetId.words[1], entry.assetId.words[2], entry.assetId.words[3]},
                     entry.prefab});
    }
    return out;
  }
};

bool SamePairs(const std::vector<Pair>& a, const std::vector<Pair>& b) {
  // The sizes are compared first because std::equal with three iterators walks b for as long as a
  // lasts and would run past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Pair& x, const Pair& y) {
           return std::memcmp(&x, &y, sizeof x) == 0;
         });
}

TEST_F(NetworkSettingsTest, TheClassIsCoreClass149AndResetGivesTheDefaults) {
  EXPECT_EQ(GetCoreClassTypeInfo(kClassIdNetworkManager), &NetworkManager::typeInfo);
  EXPECT_FALSE(IsCoreClassPlaceholder(kClassIdNetworkManager));
  Object* object = CreateObjectOfType(&NetworkManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(object, nullptr);
  auto* manager = static_cast<NetworkManager*>(object);
  // Changing the settings first proves that ResetToDefaults sets the values and clears the
  // registry, rather than the defaults being left over from construction.
  Scramble(*manager);
  manager->ResetToDefaults();
  EXPECT_EQ(manager->GetLogLevel(), 0);
  EXPECT_EQ(manager->GetSendRate(), kDefaultNetworkSendRate);
  EXPECT_EQ(manager->GetPrefabRegistry().size, 0u);
  DestroyObjectNow(object);
}

TEST_F(NetworkSettingsTest, TheSixEventMessagesAreNumbered) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < kNetworkEventCount; ++i) {
    const MessageDescriptor& message = GetNetworkEventMessage(static_cast<NetworkEvent>(i));
    SCOPED_TRACE(message.name);
    EXPECT_NE(message.messageId, kMessageIdNone);
    EXPECT_EQ(GetMessageRegistry().FindMessageId(message.name), message.messageId);
    // The connected-to-server event carries no parameter; the others carry an int.
    EXPECT_EQ(message.parameterType,
              i == kNetworkEventConnectedToServer ? nullptr : GetBuiltinValueType(kValueTypeInt));
    ids.push_back(message.messageId);
  }
  // std::unique finds only neighbouring duplicates, so the ids are sorted before the check that no
  // two events share one.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST_F(NetworkSettingsTest, EveryReaderGetsBackTheWrittenSettings) {
  NetworkManager written(kMemoryTagDefault, 0);
  written.SetLogLevel(2);
  written.SetSendRate(15.0f);
  // The words -5 and 0x7FFFFFFF have bytes that differ within the word, so a wrong byte order or a
  // lost sign shows up.
  const std::vector<Pair> pairs = {{{1, 2, 3, 4}, 71}, {{-5, 6, 0x7FFFFFFF, 8}, 72}};
  for (const Pair& pair : pairs) {
    ASSERT_TRUE(written.AddPrefab(NetworkAssetId{{pair.words[0], pair.words[1], pair.words[2], pair.words[3]}},
                                  pair.reference));
  }
  // The writer is held to the hand-built layout first; otherwise a writer and reader sharing the
  // same mistake would still agree with each other.
  EXPECT_EQ(WriteStoredBytes(written), StoredSettings(2, 15.0f, pairs, false));

  auto expectSame = [&](const NetworkManager& read, const char* kind) {
    EXPECT_EQ(read.GetLogLevel(), 2) << kind;
    EXPECT_EQ(read.GetSendRate(), 15.0f) << kind;
    EXPECT_TRUE(SamePairs(Registry(read), pairs)) << kind;
  };
  NetworkManager binary(kMemoryTagDefault, 0);
  Scramble(binary);
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(binary, StoredSettings(2, 15.0f, pairs, false)));
  expectSame(binary, "binary");
  NetworkManager swapped(kMemoryTagDefault, 0);
  Scramble(swapped);
  // The same settings with each scalar reversed must come out equal to those of the plain binary
  // read.
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(swapped, StoredSettings(2, 15.0f, pairs, true)));
  expectSame(swapped, "swapped");
  StoredObject stored;
  stored.Store(written, "NetworkManager");
  NetworkManager named(kMemoryTagDefault, 0);
  Scramble(named);
  stored.ReadNamed(named, "NetworkManager");
  EXPECT_FALSE(stored.failed);
  expectSame(named, "named");
}

TEST_F(NetworkSettingsTest, TheFirstOfTwoPairsWithOneAssetIdIsKept) {
  const std::vector<Pair> pairs = {{{1, 1, 1, 1}, 10}, {{2, 2, 2, 2}, 20}, {{1, 1, 1, 1}, 30}};
  // The third pair repeats the asset id of the first, so reference 10 stays, 30 is dropped, and
  // the remaining pairs keep their stored order.
  const std::vector<Pair> kept = {pairs[0], pairs[1]};
  NetworkManager binary(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(binary, StoredSettings(0, 1.0f, pairs, false)));
  EXPECT_TRUE(SamePairs(Registry(binary), kept));
  NetworkManager swapped(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(swapped, StoredSettings(0, 1.0f, pairs, true)));
  EXPECT_TRUE(SamePairs(Registry(swapped), kept));
  // AddPrefab follows the same rule as reading: an asset id already in the registry is refused.
  EXPECT_FALSE(binary.AddPrefab(NetworkAssetId{{2, 2, 2, 2}}, 40));
}

TEST_F(NetworkSettingsTest, APairCountTheDataCannotHoldReadsNoPairs) {
  std::vector<uint8_t> bytes = StoredSettings(1, 2.0f, {}, false);
  const int32_t huge = 0x7FFFFFFF;
  // Offset 8 is the pair count, after the 4-byte log level and the 4-byte send rate.
  std::memcpy(bytes.data() + 8, &huge, 4);
  // One whole pair of zeros follows the count, 12 + 28 = 40 bytes in all. The read must still fail
  // and leave the registry empty, not keep the one pair that would fit.
  bytes.resize(bytes.size() + 28, 0);
  NetworkManager read(kMemoryTagDefault, 0);
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(read, bytes));
  EXPECT_EQ(read.GetPrefabRegistry().size, 0u);
}

// The stored settings of a build that had no send rate.
struct SettingsWithoutRate {
  int32_t logLevel = 3;
  DynamicArray<NetworkPrefabEntry> prefabs{nullptr, kMemoryTagDefault, 0, 0};
  // Stored under the manager's type name, with the field names below, so that a named read into a
  // NetworkManager finds these fields.
  static constexpr const char* kTransferTypeName = "NetworkManager";
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(logLevel, "diagnosticLevel");
    TransferArrayField(prefabs, "prefabTable", archive);
  }
};

TEST_F(NetworkSettingsTest, ANamedReadWithoutTheSendRateKeepsTheCurrentRate) {
  SettingsWithoutRate old;
  StoredObject stored;
  stored.Store(old, "NetworkManager");
  NetworkManager named(kMemoryTagDefault, 0);
  Scramble(named);
  stored.ReadNamed(named, "NetworkManager");
  EXPECT_FALSE(stored.failed);
  // Level 3 replacing the scrambled 5 shows that the read took place, so the rate of 42 was kept
  // because its field was absent.
  EXPECT_EQ(named.GetLogLevel(), 3);
  EXPECT_EQ(named.GetSendRate(), 42.0f);
}

class OffsetReferences final : public RemapperFunctor {
 public:
  // Shifting each reference by 100 makes a remapped value easy to tell from an untouched one, and
  // the flags are recorded in call order.
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t flags) override {
    seenFlags.push_back(flags);
    return reference + 100;
  }
  std::vector<uint32_t> seenFlags;
};

TEST_F(NetworkSettingsTest, TheRemapperSeesEveryPrefabUnderFlag1) {
  NetworkManager manager(kMemoryTagDefault, 0);
  manager.AddPrefab(NetworkAssetId{{1, 0, 0, 0}}, 5);
  manager.AddPrefab(NetworkAssetId{{2, 0, 0, 0}}, 6);
  OffsetReferences functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  manager.RemapReferences(remapper);
  // Two entries mean exactly one call per prefab. The returned values must also be written back
  // into the registry: 5 becomes 105 and 6 becomes 106.
  EXPECT_EQ(functor.seenFlags, (std::vector<uint32_t>{1, 1}));
  ASSERT_EQ(manager.GetPrefabRegistry().size, 2u);
  EXPECT_EQ(manager.GetPrefabRegistry().data[0].prefab, 105);
  EXPECT_EQ(manager.GetPrefabRegistry().data[1].prefab, 106);
}

}  // namespace
