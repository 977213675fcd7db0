// The commands of script fields that wrap a native value, over a stand-in runtime whose objects are
// plain blocks: a null field written as a constructed value and left null, a null field read into a
// new wrapper, and arrays marshalled through native vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/math/small_value_types.h"
#include "serialization/archives/archives.h"
#include "serialization/script/script_value_commands.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/script/block_runtime.h"
#include "serialization/transfers/gradient_transfers.h"

namespace {

class WrappedCommands : public BlockRuntimeTest {
 protected:
  FakeClass int4Class{[](std::vector<std::shared_ptr<void>>& owned) {
    return MakeOwned(owned, Int4{1, 2, 3, 4});  // what the constructor makes
  }};
  FakeClass gradientClass{[](std::vector<std::shared_ptr<void>>& owned) { return MakeOwned(owned, Gradient()); }};
};

TEST_F(WrappedCommands, ANullFieldIsWrittenAsAConstructedValueAndReadIntoANewWrapper) {
  char* holder = runtime.Block(kHeader + 8);
  Write(Command(ArchiveKind::kBinaryWriter, ScriptValueKind::kInt4, int4Class, false), holder);
  ASSERT_EQ(bytes.size, 16u);
  int32_t words[4];
  std::memcpy(words, bytes.data, 16);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[3], 4);
  EXPECT_EQ(Held(holder), nullptr);

  // A stored gradient read into a null field.
  Gradient stored;
  stored.colorKeyCount = 3;
  stored.keys[1][1] = 200;
  stored.colorTimes[1] = 30000;
  stored.mode = 1;
  bytes.size = 0;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    TransferGradientMembers(stored, writer);
    ASSERT_TRUE(writer.writer.Finish());
  }
  Read(Command(ArchiveKind::kBinaryReader, ScriptValueKind::kGradient, gradientClass, false), holder);
  ManagedObject* wrapper = Held(holder);
  ASSERT_NE(wrapper, nullptr);
  const auto* native = static_cast<const Gradient*>(runtime.GetWrappedNativeValue(wrapper));
  EXPECT_EQ(std::memcmp(native->keys, stored.keys, sizeof stored.keys), 0);
  EXPECT_EQ(native->colorTimes[1], 30000);
  EXPECT_EQ(native->colorKeyCount, 3);
  EXPECT_EQ(native->mode, 1);
}

TEST_F(WrappedCommands, ArraysGoThroughNativeVectorsAndAReadOfAnotherCountReplacesTheArray) {
  char* holder = runtime.Block(kHeader + 8);
  ManagedObject* array = runtime.NewArray(nullptr, 3);
  ManagedObject* first = runtime.NewObjectConstructed(reinterpret_cast<ManagedClass*>(&int4Class));
  *static_cast<Int4*>(runtime.GetWrappedNativeValue(first)) = {9, 8, 7, 6};
  runtime.StoreArrayElement(array, 0, first);  // element 1 stays null, element 2 too
  std::memcpy(holder + kHeader, &array, 8);
  Write(Command(ArchiveKind::kBinaryWriter, ScriptValueKind::kInt4, int4Class, true), holder);
  ASSERT_EQ(bytes.size, 4u + 3 * 16);
  int32_t words[13];
  std::memcpy(words, bytes.data, sizeof words);
  EXPECT_EQ(words[0], 3);
  EXPECT_EQ(words[1], 9);
  EXPECT_EQ(words[5], 0);  // a null element is a zero record

  ManagedObject* five = nullptr;
  ManagedObject* read =
      ReadOverArray(Command(ArchiveKind::kBinaryReader, ScriptValueKind::kInt4, int4Class, true), 5, &five);
  ASSERT_NE(read, five);
  ASSERT_EQ(runtime.GetArrayLength(read), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ManagedObject* element = LoadFieldReference(reinterpret_cast<char*>(read) + kArrayData + i * 8);
    ASSERT_NE(element, nullptr);
    const Int4 value = *static_cast<const Int4*>(runtime.GetWrappedNativeValue(element));
    EXPECT_EQ(value.first, i == 0 ? 9 : 0);
  }
}

}  // namespace
