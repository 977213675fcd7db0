/*
 * Gives the response asset its stored form and ties its lifetime to the response manager. The
 * Transfer templates hand the settings to an archive value by value, taking the numbered names
 * from one table that is built on first use. CompleteSetup registers the record, and both
 * CleanupBeforeDestroy and the destructor unregister it, because the manager keeps a plain pointer
 * to the record inside the asset. The simulated state of the record is not stored.
 */
#include "terrain/vegetation/vegetation_response.h"

#include <cstdio>
#include <new>

#include "objects/core/core_classes.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "terrain/vegetation/vegetation_response_manager.h"

TypeInfo VegetationResponse::typeInfo;

namespace {

// The stored names of the curves, in the order of the parameter block; each point is stored as
// "<curve>Point<i>".
enum CurveSlot {
  // The ten phase rate curves take slots 0 to 9. Slots 10 and 11 follow, then the group curves at
  // 12 to 16 and slot 17, which makes 18 in all.
  kCurvePhaseRate0 = 0,  // .. 9
  kCurveLane5 = 10,
  kCurveLane24,
  kCurveGroup0,  // .. group curve 4
  kCurveLane57 = kCurveGroup0 + 5,
  kCurveSlotCount
};

// Room for the longest generated name and its terminator; "phaseRateCurve9Point9" takes 22 bytes.
// A longer one would be cut by snprintf.
constexpr int kNameLength = 48;

struct StoredNames {
  char points[kCurveSlotCount][kResponseCurvePoints][kNameLength];
  char carried[17][kNameLength];
  char flags[kResponseFlagCount][kNameLength];
  char groupValues[6][kNameLength];

  StoredNames() {
    char base[32];
    for (int slot = 0; slot < kCurveSlotCount; ++slot) {
      if (slot < kCurveLane5) {
        std::snprintf(base, sizeof base, "phaseRateCurve%d", slot);
      } else if (slot >= kCurveGroup0 && slot < kCurveLane57) {
        // Slot 14 becomes "curve2". Triples and quintuples use the same names, which is possible
        // because each group is transferred under a name of its own, such as "tripleA".
        std::snprintf(base, sizeof base, "curve%d", slot - kCurveGroup0);
      } else {
        std::snprintf(base, sizeof base, "%s",
                      slot == kCurveLane5 ? "lane5Curve" : slot == kCurveLane24 ? "lane24Curve" : "lane57Curve");
      }
      for (int i = 0; i < kResponseCurvePoints; ++i) std::snprintf(points[slot][i], kNameLength, "%sPoint%d", base, i);
    }
    // The 17 must agree with the size of the array above and with the carriedValues loop in
    // ResponseParameterBlock::Transfer.
    for (int k = 0; k < 17; ++k) std::snprintf(carried[k], kNameLength, "carriedValue%d", k);
    for (int k = 0; k < kResponseFlagCount; ++k) std::snprintf(flags[k], kNameLength, "flag%d", k);
    for (int k = 0; k < 6; ++k) std::snprintf(groupValues[k], kNameLength, "value%d", k);
  }
};

// Built on the first call and kept for the rest of the run, so the name pointers given to an
// archive stay valid.
const StoredNames& Names() {
  static const StoredNames names;
  return names;
}

template <class Archive>
void TransferCurve(Archive& archive, ResponseCurve& curve, int slot) {
  for (int i = 0; i < kResponseCurvePoints; ++i) archive.Transfer(curve.points[i], Names().points[slot][i]);
}

}  // namespace

template <class Archive>
void ResponseCurveTriple::Transfer(Archive& archive) {
  TransferCurve(archive, curve0, kCurveGroup0);
  TransferCurve(archive, curve1, kCurveGroup0 + 1);
  TransferCurve(archive, curve2, kCurveGroup0 + 2);
  archive.Transfer(value0, Names().groupValues[0]);
  archive.Transfer(value1, Names().groupValues[1]);
  archive.Transfer(value2, Names().groupValues[2]);
}

template <class Archive>
void ResponseCurveQuintuple::Transfer(Archive& archive) {
  // Slots kCurveGroup0 to kCurveGroup0 + 4 give "curve0" to "curve4"; a triple uses only the first
  // three of them.
  for (int c = 0; c < 5; ++c) TransferCurve(archive, curves[c], kCurveGroup0 + c);
  for (int v = 0; v < 6; ++v) archive.Transfer(values[v], Names().groupValues[v]);
}

template <class Archive>
void ResponseParameterBlock::Transfer(Archive& archive) {
  // The strings are the names in the stored form. They are independent of the member names, so
  // renaming a member must leave them as they are.
  archive.Transfer(strengthChangeTime, "strengthChangeTime");
  archive.Transfer(directionChangeTime, "directionChangeTime");
  archive.Transfer(tiltBias, "tiltBias");
  archive.Transfer(tiltScale, "tiltScale");
  for (int k = 0; k < 10; ++k) TransferCurve(archive, phaseRateCurves[k], kCurvePhaseRate0 + k);
  archive.Transfer(lane6Divisor, "lane6Divisor");
  archive.Transfer(lane7Value, "lane7Value");
  TransferCurve(archive, lane5Curve, kCurveLane5);
  TransferCurve(archive, lane24Curve, kCurveLane24);
  archive.Transfer(tripleA, "tripleA");
  archive.Transfer(tripleB, "tripleB");
  archive.Transfer(quintupleA, "quintupleA");
  archive.Transfer(quintupleB, "quintupleB");
  TransferCurve(archive, lane57Curve, kCurveLane57);
  archive.Transfer(lane58Value, "lane58Value");
  archive.Transfer(lane59Value, "lane59Value");
  for (int k = 0; k < 17; ++k) archive.Transfer(carriedValues[k], Names().carried[k]);
}

template <class Archive>
void VegetationResponseSettings::Transfer(Archive& archive) {
  archive.Transfer(parameters, "parameters");
  // The offset is stored as three separate floats, not as one vector value.
  archive.Transfer(tiltOffset[0], "tiltOffsetX");
  archive.Transfer(tiltOffset[1], "tiltOffsetY");
  archive.Transfer(tiltOffset[2], "tiltOffsetZ");
  archive.Transfer(responseScale, "responseScale");
  for (int k = 0; k < kResponseFlagCount; ++k) archive.Transfer(flags[k], Names().flags[k]);
}

// Constructs the whole record, easing state included. ResetToDefaults later rebuilds only the
// settings inside it.
VegetationResponse::VegetationResponse(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode) {
  record.Construct();
}

// Destruction without the pre-destroy notification must not leave the manager pointing here.
VegetationResponse::~VegetationResponse() {
  // Finds nothing to remove when CleanupBeforeDestroy has already run. The manager is null before
  // start-up and after tear-down, and then there is no list to leave.
  if (VegetationResponseManager* manager = GetVegetationResponseManager()) manager->Unregister(record);
}

Object* VegetationResponse::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(VegetationResponse), memoryTag, 16, __FILE__, __LINE__);
  // Failed allocation gives null, and the constructor does not run.
  return memory != nullptr ? new (memory) VegetationResponse(memoryTag, creationMode) : nullptr;
}

void VegetationResponse::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  // Touches the settings alone, so a record that is already registered keeps its targets and
  // update time.
  record.settings.Construct();
}

void VegetationResponse::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  // Comes after the base class has finished its setup. Register ignores a record it already lists,
  // so a repeated call adds no second entry.
  if (VegetationResponseManager* manager = GetVegetationResponseManager()) manager->Register(record);
}

void VegetationResponse::CleanupBeforeDestroy() {
  // Done before the base cleanup, so the manager stops updating the record while the asset is
  // still whole.
  if (VegetationResponseManager* manager = GetVegetationResponseManager()) manager->Unregister(record);
  AssetObject::CleanupBeforeDestroy();
}

template <class Archive>
void VegetationResponse::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  // Settings are nested under one name; targets, phases and outputs are left out because they are
  // simulated again at run time.
  archive.Transfer(record.settings, "settings");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(VegetationResponse)
ENGINE_INSTANTIATE_TRANSFERS(VegetationResponse);

bool DefineVegetationResponseClass() {
  return DefineCoreClass(kClassIdVegetationResponse,
                         {&VegetationResponse::typeInfo, &VegetationResponse::Create,
                          static_cast<int32_t>(sizeof(VegetationResponse)), nullptr, nullptr, nullptr});
}

void UndefineVegetationResponseClass() { UndefineCoreClass(kClassIdVegetationResponse); }
