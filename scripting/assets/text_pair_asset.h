// TextPairAsset (class 109): a text pair asset with two more texts, stored after the pair's own.
#pragma once

#include "foundation/text/core_string.h"
#include "scripting/assets/script_asset.h"

constexpr ClassId kClassIdTextPairAsset = 109;
constexpr const char* kTextPairThirdField = "thirdText";
constexpr const char* kTextPairFourthField = "fourthText";

class TextPairAsset : public StringPairAsset {
 public:
  TextPairAsset(MemoryTag memoryTag, int32_t creationMode) : StringPairAsset(memoryTag, creationMode) {}
  // Null when the memory cannot be had.
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // After the pair's texts and in this order, so that destruction frees the fourth, then the third,
  // then the pair's second and first.
  CoreString thirdText;
  CoreString fourthText;

  static TypeInfo typeInfo;
};

// Registers class 109 under StringPairAsset (which must be defined first).
bool DefineTextPairAssetClass();
