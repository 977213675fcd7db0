// The stored forms: a root's exact bytes (version 2, the sorting fields with meta flag 1), every
// reader giving back the same root, the remapped camera, and stores cut at every byte; a geometry
// renderer stores its component part only.
#include <cstring>
#include <string>
#include <vector>

#include "objects/core/object_table.h"
#include "serialization/tests/stored_object.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_alpha_group.h"

namespace {

// Makes stand-alone objects and holds one set of root values that every reader is checked against.
// Fill does not set all that ExpectFilled wants: sorting order -3 and target display 2 come from
// the hand-built bytes, so those have to be read first.
class UiTreeTransferTest : public UiTreeTest {
 protected:
  // The object starts from its defaults, so a differing value found after a read into it came from
  // the bytes. It is also put in loose, which the base fixture keeps; the caller gets a plain
  // pointer.
  template <class T>
  T* NewLoose() {
    auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
    object->ResetToDefaults();
    loose.push_back(object);
    return object;
  }
  static void Fill(UiRoot& root) {
    root.SetRenderMode(kUiRenderModeCamera);
    root.SetCamera(0x31);
    root.SetPlaneDistance(12.5f);
    root.SetPixelPerfect(true);
    root.SetStoredOptionFlag(false);
    root.SetOverridePixelPerfect(true);
    root.SetDepthGridFraction(0.25f);
    root.SetTargetDisplay(3);  // refused: a camera root
  }
  static void ExpectFilled(const UiRoot& root) {
    EXPECT_EQ(root.GetCamera(), 0x31);
    EXPECT_EQ(root.GetPlaneDistance(), 12.5f);
    EXPECT_TRUE(root.IsPixelPerfect());
    EXPECT_FALSE(root.GetStoredOptionFlag());
    EXPECT_TRUE(root.GetOverridePixelPerfect());
    EXPECT_FALSE(root.GetOverrideSorting());
    EXPECT_EQ(root.GetDepthGridFraction(), 0.25f);
    EXPECT_EQ(root.GetSortingOrder(), -3);
    EXPECT_EQ(root.GetSortingLayerId(), 0);
    EXPECT_EQ(root.GetTargetDisplay(), 2);
  }
};

void Put(std::vector<uint8_t>& bytes, const void* value, size_t n) {
  const auto* p = static_cast<const uint8_t*>(value);
  bytes.insert(bytes.end(), p, p + n);
}
// Words go in with the host's byte order, which BinaryReader takes as it is; SwappedBinaryReader
// needs them reversed first.
void PutWord(std::vector<uint8_t>& bytes, uint32_t word) { Put(bytes, &word, 4); }

TEST_F(UiTreeTransferTest, RootStoredFormIsExactAndEveryReaderGivesItBack) {
  UiRoot* root = NewLoose<UiRoot>();
  Fill(*root);
  std::vector<uint8_t> expected;
  PutWord(expected, 0);  // owner
  PutWord(expected, 0);
  PutWord(expected, 0);
  // On a little-endian host the word 1 is the bytes 01 00 00 00: the one-byte flag, then three
  // bytes of padding.
  PutWord(expected, 1);  // enabled, padded
  PutWord(expected, kUiRenderModeCamera);
  PutWord(expected, 0x31);  // camera
  PutWord(expected, 0);
  PutWord(expected, 0);
  // Both numbers are exact in binary, so the float comparisons need no tolerance.
  const float distance = 12.5f, fraction = 0.25f;
  Put(expected, &distance, 4);
  const uint8_t flags[4] = {1, 0, 0, 1};  // pixel snapping, stored option, override sorting, override snapping
  Put(expected, flags, 4);
  Put(expected, &fraction, 4);
  PutWord(expected, 0);  // sorting layer id
  // The last two fields follow without padding, 2 bytes at offset 48 and 1 at offset 50, which
  // makes 51 bytes in all.
  const int16_t order = -3;
  const int8_t display = 2;
  Put(expected, &order, 2);
  Put(expected, &display, 1);

  // The hand-built bytes read into the root (the sorting fields are refused by the setters of a
  // camera root), then the root stored again gives the same bytes.
  StoredObject stored;
  // Store runs first for the layout tree it leaves in stored, which the field walk below goes
  // through; SetBytes then puts the hand-built bytes in place of the stored ones.
  stored.Store(*root, "UiRoot");
  stored.SetBytes(expected);
  stored.ReadBinary<BinaryReader>(*root);
  EXPECT_FALSE(stored.failed);
  ExpectFilled(*root);
  // A second StoredObject takes this copy, so that stored keeps the hand-built bytes for the
  // readers that follow.
  StoredObject again;
  again.Store(*root, "UiRoot");
  EXPECT_EQ(again.Bytes(), expected);

  LayoutTreeIterator top = stored.tree.Root();
  EXPECT_EQ(top.Node().version, 2);
  std::vector<std::string> names;
  std::vector<uint32_t> meta;
  for (LayoutTreeIterator child = top.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
    names.push_back(child.FieldName());
    meta.push_back(child.Node().metaFlags);
  }
  // This has to stop the test: with fewer than three fields, names.size() - 3 would wrap round to
  // a huge index.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[names.size() - 3], "sortingLayerId");
  EXPECT_EQ(names.back(), "targetDisplay");
  for (size_t i = names.size() - 3; i < names.size(); ++i) EXPECT_EQ(meta[i] & 1u, 1u) << names[i];

  UiRoot* binary = NewLoose<UiRoot>();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  ExpectFilled(*binary);
  UiRoot* named = NewLoose<UiRoot>();
  stored.ReadNamed(*named, "UiRoot");
  EXPECT_FALSE(stored.failed);
  ExpectFilled(*named);

  // The other byte order: every 4- and 2-byte value reversed, the flag bytes as they are.
  std::vector<uint8_t> swapped = expected;
  // The offsets are the owner at 0 to 11, render mode 16, camera 20 to 31, plane distance 32, grid
  // fraction 40 and layer id 44. Offsets 12 and 36 are left out because they hold single-byte
  // flags; reversing the word at 12 would move the enabled flag to byte 15.
  for (size_t at : {0u, 4u, 8u, 16u, 20u, 24u, 28u, 32u, 40u, 44u}) ReverseRange(swapped, at, 4);
  ReverseRange(swapped, 48, 2);
  stored.SetBytes(swapped);
  UiRoot* fromSwapped = NewLoose<UiRoot>();
  stored.ReadBinary<SwappedBinaryReader>(*fromSwapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  ExpectFilled(*fromSwapped);

  // Cut at every byte: every reader fails cleanly.
  for (size_t length = 0; length < expected.size(); ++length) {
    stored.SetBytes(std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(length)));
    UiRoot* cut = NewLoose<UiRoot>();
    stored.ReadBinary<BinaryReader>(*cut);
    EXPECT_TRUE(stored.failed) << length;
    // The bytes are not reversed for this reader. Its values would be wrong, but only the missing
    // end matters here.
    stored.ReadBinary<SwappedBinaryReader>(*cut, kArchiveSwapBytes);
    EXPECT_TRUE(stored.failed) << length;
    stored.ReadNamed(*cut, "UiRoot");
    EXPECT_TRUE(stored.failed) << length;
  }
}

// Records the ids in the order they are visited and answers each with the id plus 100, so a
// changed reference shows that the answer was written back.
class CameraRemap : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override {
    seen.push_back(id);
    return id + 100;
  }
  std::vector<GlobalObjectId> seen;
};

TEST_F(UiTreeTransferTest, TheRemapperVisitsTheOwnerThenTheCamera) {
  UiRoot* root = NewLoose<UiRoot>();
  root->SetCamera(0x31);
  CameraRemap functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  root->Transfer(remapper);
  // The owner reference is visited even on a root that was given no owner, which puts the camera
  // at index 1. The assertion guards that index.
  ASSERT_EQ(functor.seen.size(), 2u);
  EXPECT_EQ(functor.seen[1], 0x31);
  EXPECT_EQ(root->GetCamera(), 0x31 + 100);
}

TEST_F(UiTreeTransferTest, ARendererStoresItsComponentPartOnly) {
  UiGeometryRenderer* renderer = NewLoose<UiGeometryRenderer>();
  // Differs from the default red of 1, so the read below would show it if the color were stored.
  renderer->SetColor({0.5f, 0.5f, 0.5f, 1});
  StoredObject stored;
  stored.Store(*renderer, "UiGeometryRenderer");
  const std::vector<uint8_t> whole = stored.Bytes();
  EXPECT_EQ(whole, std::vector<uint8_t>(12, 0));  // the owner reference
  UiGeometryRenderer* read = NewLoose<UiGeometryRenderer>();
  stored.ReadNamed(*read, "UiGeometryRenderer");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read->GetColor().r, 1.0f);
  for (size_t length = 0; length < whole.size(); ++length) {
    stored.SetBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_TRUE(stored.failed) << length;
    stored.ReadNamed(*read, "UiGeometryRenderer");
    EXPECT_TRUE(stored.failed) << length;
  }
}

TEST_F(UiTreeTransferTest, AnAlphaGroupStoresItsAlphaAndFlagsAndItsCheckClampsTheAlpha) {
  UiAlphaGroup* group = NewLoose<UiAlphaGroup>();
  group->SetAlpha(0.25f);
  group->SetSecondFlag(false);
  group->SetStopsInheritance(true);
  std::vector<uint8_t> expected;
  PutWord(expected, 0);  // owner
  PutWord(expected, 0);
  PutWord(expected, 0);
  PutWord(expected, 1);  // enabled, padded
  const float alpha = 0.25f;
  Put(expected, &alpha, 4);
  // The first flag is not set above: its 1 is the default. The fourth byte is padding that brings
  // the form to 24 bytes.
  const uint8_t flags[4] = {1, 0, 1, 0};  // the three flags, aligned
  Put(expected, flags, 4);
  StoredObject stored;
  stored.Store(*group, "UiAlphaGroup");
  EXPECT_EQ(stored.Bytes(), expected);
  for (bool named : {false, true}) {
    UiAlphaGroup* read = NewLoose<UiAlphaGroup>();
    if (named) {
      stored.ReadNamed(*read, "UiAlphaGroup");
    } else {
      stored.ReadBinary<BinaryReader>(*read);
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(read->GetAlpha(), 0.25f);
    EXPECT_TRUE(read->GetFirstFlag());
    EXPECT_FALSE(read->GetSecondFlag());
    EXPECT_TRUE(read->GetStopsInheritance());
  }
  // A stored alpha of 7 reads as stored, and the check makes it 1.
  std::vector<uint8_t> seven = expected;
  const float big = 7.0f;
  // The alpha starts at byte 16, after the 12-byte owner reference and the 4-byte enabled word.
  std::memcpy(seven.data() + 16, &big, 4);
  stored.SetBytes(seven);
  UiAlphaGroup* clamped = NewLoose<UiAlphaGroup>();
  stored.ReadBinary<BinaryReader>(*clamped);
  EXPECT_FALSE(stored.failed);
  clamped->CheckConsistency();
  EXPECT_EQ(clamped->GetAlpha(), 1.0f);
  // Cut at every byte of its values: every reader fails cleanly (the last byte is padding only).
  for (size_t length = 0; length + 1 < expected.size(); ++length) {
    stored.SetBytes(std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(length)));
    UiAlphaGroup* cut = NewLoose<UiAlphaGroup>();
    stored.ReadBinary<BinaryReader>(*cut);
    EXPECT_TRUE(stored.failed) << length;
    stored.ReadBinary<SwappedBinaryReader>(*cut, kArchiveSwapBytes);
    EXPECT_TRUE(stored.failed) << length;
    stored.ReadNamed(*cut, "UiAlphaGroup");
    EXPECT_TRUE(stored.failed) << length;
  }
}

}  // namespace
