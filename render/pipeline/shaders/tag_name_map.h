// NameToIdMap: the process-wide numbering of shader tag names and values, case-insensitive (ASCII
// letters folded). Ids are dense: a new name gets the number of names already known. The first 13
// names are registered at creation in a fixed order, so their ids are constants.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/text/core_string.h"
#include "foundation/threads/spin_read_write_word.h"
#include "serialization/shader/keyword_names.h"

enum BuiltinTagName : int32_t {
  kTagLightMode = 0,
  kTagRenderFamily = 1,
  kTagPreviewKind = 2,
  kTagValueOutline = 3,
  kTagValueOverlay = 4,
  kTagValueSceneCapture = 5,
  kTagValueTrue = 6,
  kTagQueue = 7,
  kTagDisableBatch = 8,
  kTagSubShaderEnabled = 9,
  kTagIgnoreLight = 10,
  kTagBatchedLights = 11,
  kTagShadowOff = 12,
  kBuiltinTagNameCount = 13,
};

// The text GetName answers for an id no name has (13 characters).
constexpr const char* kUnknownTagNameText = "<unknown tag>";

class NameToIdMap {
 public:
  // Makes the global map with the built-in names (ids 0 to 12); false when it exists or memory runs
  // out (then the map stays absent).
  static bool Create();
  static void Destroy();
  static NameToIdMap* Get();

  // Never fails: an unknown name is added. Without a map, -1 after a report.
  static int32_t Lookup(const CoreString& name);
  static int32_t Lookup(const char* name);
  static CoreString GetName(int32_t id);
  int32_t Count();

 private:
  struct NameLess {
    bool operator()(const char* a, const char* b) const;
  };
  int32_t Find(const char* name);
  int32_t Insert(const char* name);

  std::map<const char*, int32_t, NameLess> ids_;
  SpinReadWriteWord lock_;
};
