/*
 * Moves response values between records and shader property sheets as flat arrays of float words.
 * Reads and writes go through ForEachLayoutValue, which ties each property to a word index: the
 * switch is word 0 and slot s starts at word 1 + 4s. A property the sheet lacks is skipped, so
 * DefineResponseSheetLayout has to run before a fill can have effect.
 * ComputeEmptyResponseSheetHashes stores the hashes that FillResponseSheet later compares with to
 * avoid rewriting an empty sheet.
 */
#include "terrain/vegetation/response_sheets.h"

#include <cstdio>
#include <cstring>

#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/vegetation/vegetation_constants.h"
#include "terrain/vegetation/vegetation_response_manager.h"
#include "terrain/vegetation/vegetation_response_record.h"

namespace {

// The vectors of the compact layout.
constexpr int32_t kCompactVectors[] = {0, 1, 6};
// Must match the length of kCompactVectors. The compact word count follows from it: 1 + 4 * 3 =
// 13.
constexpr int32_t kCompactVectorCount = 3;

// Indexed 0 for the full layout and 1 for the compact one; both stay 0 until
// ComputeEmptyResponseSheetHashes has run.
uint32_t gEmptyHash[2] = {0, 0};

// The sheets are renderer property sheets: their values go by shader property name.
int32_t EnabledId() { return ShaderPropertyName::IdFromString(kResponseEnabledProperty); }

int32_t VectorId(int32_t vector) {
  char name[40];
  std::snprintf(name, sizeof name, "%s%d", kResponseVectorPropertyPrefix, static_cast<int>(vector));
  return ShaderPropertyName::IdFromString(name);
}

// Slots are consecutive while vector numbers need not be: compact slot 2 is vector 6, so its
// values come from the property ending in 6.
int32_t VectorOfSlot(uint8_t compact, int32_t slot) { return compact != 0 ? kCompactVectors[slot] : slot; }
int32_t VectorSlots(uint8_t compact) { return compact != 0 ? kCompactVectorCount : kResponseVectorCount; }

// Visits the value bytes of every property of the layout: (word index, float count, bytes).
template <class Sheet, class Visit>
void ForEachLayoutValue(Sheet& sheet, uint8_t compact, Visit visit) {
  const int32_t enabled = sheet.Find(kSheetFloat, EnabledId());
  if (enabled >= 0) visit(0, 1, sheet.ValueAt(enabled));
  for (int32_t slot = 0; slot < VectorSlots(compact); ++slot) {
    const int32_t index = sheet.Find(kSheetVector, VectorId(VectorOfSlot(compact, slot)));
    // In the full layout slot 14 covers words 57 to 60, the last of the 61.
    if (index >= 0) visit(1 + 4 * slot, 4, sheet.ValueAt(index));
  }
}

void WriteWords(ShaderValueSheet& sheet, uint8_t compact, const float* words) {
  ForEachLayoutValue(sheet, compact, [&](int32_t word, int32_t count, uint8_t* bytes) {
    std::memcpy(bytes, words + word, sizeof(float) * count);
  });
}

}  // namespace

void ReadResponseSheetWords(const ShaderValueSheet& sheet, uint8_t compact, float* words) {
  // Cleared first, so that words whose property is missing from the sheet read as 0.
  std::memset(words, 0, sizeof(float) * (compact != 0 ? kResponseCompactWordCount : kResponseFullWordCount));
  ForEachLayoutValue(sheet, compact, [&](int32_t word, int32_t count, const uint8_t* bytes) {
    std::memcpy(words + word, bytes, sizeof(float) * count);
  });
}

void DefineResponseSheetLayout(ShaderValueSheet& sheet, uint8_t compact) {
  sheet.Clear(true);
  sheet.Reserve(compact != 0 ? 1 + kCompactVectorCount : 1 + kResponseVectorCount);
  sheet.SetFloat(EnabledId(), 0.0f);
  for (int32_t slot = 0; slot < VectorSlots(compact); ++slot) {
    sheet.SetVector(VectorId(VectorOfSlot(compact, slot)), ShaderVector{0.0f, 0.0f, 0.0f, 0.0f});
  }
}

void FillResponseSheet(ShaderValueSheet& sheet, uint8_t compact, const VegetationResponseRecord* record,
                       const RendererResponseRecord& renderer) {
  float words[kResponseFullWordCount] = {};
  if (record == nullptr) {
    // Without a record the words stay zero. A sheet that already hashes as empty needs no write;
    // one that still holds old values falls through and is zeroed below.
    if (sheet.fullHash == GetEmptyResponseSheetHash(compact)) return;
  } else {
    const float* lanes = record->outputs.lanes;
    words[0] = kResponseUnit;
    if (compact != 0) {
      std::memcpy(words + 1, lanes, sizeof(float) * 8);
      // Vector 6 is lanes 24 to 27; in the compact layout it fills slot 2, which is words 9 to 12.
      std::memcpy(words + 9, lanes + 24, sizeof(float) * 4);
      // Word 5 is lane 4, the first component of vector 1. The compact form carries 0 there, and
      // FillCompactResponseSheetFrom does the same, so both ways of filling a compact sheet agree.
      words[1 + 4] = 0.0f;
    } else {
      std::memcpy(words + 1, lanes, sizeof(float) * kResponseLaneCount);
      // Phases belong to the renderer, not to the record it may share with others, so they replace
      // the copied lanes. Lane L sits at word 1 + L, after the switch.
      for (int k = 0; k < kResponsePhaseCount; ++k) words[1 + kResponsePhaseLanes[k]] = renderer.phases[k];
    }
  }
  WriteWords(sheet, compact, words);
  sheet.ComputeHash();
}

void FillCompactResponseSheetFrom(ShaderValueSheet& compact, const ShaderValueSheet& full) {
  float from[kResponseFullWordCount];
  ReadResponseSheetWords(full, 0, from);
  float words[kResponseCompactWordCount];
  words[0] = from[0];
  std::memcpy(words + 1, from + 1, sizeof(float) * 8);
  // Vector 6 starts at word 1 + 24 = 25 of the full layout and at word 9 of the compact one.
  std::memcpy(words + 9, from + 25, sizeof(float) * 4);
  words[5] = 0.0f;
  DefineResponseSheetLayout(compact, 1);
  WriteWords(compact, 1, words);
}

bool ComputeEmptyResponseSheetHashes() {
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagVegetationResponses);
  DefineResponseSheetLayout(sheet, 0);
  gEmptyHash[0] = sheet.ComputeHash();
  DefineResponseSheetLayout(sheet, 1);
  gEmptyHash[1] = sheet.ComputeHash();
  // The sheet holds the compact layout by now, so a complete one counts 1 + 3 = 4 properties.
  const bool complete = sheet.Count() == 1 + kCompactVectorCount;
  sheet.DestroyStorage();
  return complete;
}

uint32_t GetEmptyResponseSheetHash(uint8_t compact) { return gEmptyHash[compact != 0 ? 1 : 0]; }
