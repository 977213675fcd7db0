/*
 * Makes the asset in engine memory, registers its class and carries its two added texts through
 * the archives. The order of calls in Transfer is the stored order.
 */
#include "scripting/assets/text_pair_asset.h"

#include <new>

#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"

TypeInfo TextPairAsset::typeInfo;

Object* TextPairAsset::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(TextPairAsset), memoryTag, 16, __FILE__, __LINE__);
  // Placement new must not be given a null address, so the failed allocation is caught first.
  return memory != nullptr ? new (memory) TextPairAsset(memoryTag, creationMode) : nullptr;
}

template <class Archive>
void TextPairAsset::Transfer(Archive& archive) {
  // The base goes first because the pair's texts precede these two; moving it would shift the
  // stored fields.
  StringPairAsset::Transfer(archive);
  archive.Transfer(thirdText, kTextPairThirdField, kFieldCarried);
  archive.Align();
  archive.Transfer(fourthText, kTextPairFourthField, kFieldCarried);
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(TextPairAsset, "TextPairAsset")
ENGINE_INSTANTIATE_TRANSFERS(TextPairAsset);

bool DefineTextPairAssetClass() {
  return DefineCoreClass(kClassIdTextPairAsset, {&TextPairAsset::typeInfo, &TextPairAsset::Create,
                                                 static_cast<int32_t>(sizeof(TextPairAsset)), nullptr, nullptr,
                                                 nullptr});
}
