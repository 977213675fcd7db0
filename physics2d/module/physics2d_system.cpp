/*
 * Holds the 2D physics settings and carries them to where they take effect: gravity into the
 * scene's world, and the float limits into the engine's global tunables. Setters clamp a value,
 * store it and push it on at once. Loading instead fills a temporary copy, commits it only when
 * the whole record was read, clamps it, and leaves the pushing to CompleteSetup. The layer matrix
 * holds one word per layer and is brought to its full size before a write indexes it. Registering
 * the class also ties the life of the scene record to the class's own init and clean-up.
 */
#include "physics2d/module/physics2d_system.h"

#include <cmath>
#include <cstring>

#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "serialization/layouts/named_field_reader.h"
#include "objects/interfaces/global_slots.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_scene.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo Physics2DSystem::typeInfo;
const char* const kPhysics2DSystemTypeName = "Physics2DSystem";
const char* const kPhysics2DOldStopCallbacksField = "stopOnPairChange";
const char* const kPhysics2DOldQueriesTriggersField = "queriesSeeTriggers";
const char* const kPhysics2DOldStartOverlapsField = "queriesStartInColliders";

namespace {

// In a row of the layer matrix a set bit means that the two layers collide, so a word of all ones
// collides with every layer.
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// The layer masks live with the settings' own label.
constexpr MemoryTag kMemoryTagLayerMasks = 35;

// These strings are the keys of the stored fields. Changing one cuts off data saved under the old
// key unless the old key is still accepted, as is done for the three flags that were renamed.
constexpr char kGravityField[] = "gravity";
constexpr char kDefaultMaterialField[] = "defaultMaterial";
constexpr char kVelocityPassesField[] = "velocityPasses";
constexpr char kPositionPassesField[] = "positionPasses";
constexpr char kBounceField[] = "bounceSpeedThreshold";
constexpr char kMaxPositionCorrectionField[] = "maxPositionCorrection";
constexpr char kMaxAngleCorrectionField[] = "maxAngleCorrection";
constexpr char kMaxStepTranslationField[] = "maxStepTranslation";
constexpr char kMaxStepRotationField[] = "maxStepRotation";
constexpr char kShapeSkinRadiusField[] = "shapeSkinRadius";
constexpr char kPositionCorrectionRateField[] = "positionCorrectionRate";
constexpr char kImpactCorrectionRateField[] = "impactCorrectionRate";
constexpr char kSleepDelayField[] = "sleepDelay";
constexpr char kSleepSpeedLimitField[] = "sleepSpeedLimit";
constexpr char kSleepSpinLimitField[] = "sleepSpinLimit";
constexpr char kQueriesReportTriggersField[] = "queriesReportTriggers";
constexpr char kCastsReportStartOverlapsField[] = "castsReportStartOverlaps";
constexpr char kStopCallbacksField[] = "stopCallbacksOnContactChange";
constexpr char kLayerMasksField[] = "layerCollisionMasks";
constexpr char kMaterialReferenceType[] = "Ref<SurfaceMaterial2D>";

// Bound and replacement are equal here, so a value above the limit lands exactly on it.
constexpr ClampPair2D kUnitLimitPair = {UnitLimit, UnitLimit};

// Compared unsigned, so that a negative layer is out of range as well.
bool IsValidLayer(int32_t layer) { return static_cast<uint32_t>(layer) <= static_cast<uint32_t>(kHighestLayer2D); }

// Both layers go into the text even when only one is out of range; the callers that take a single
// layer pass it twice.
void ReportLayerRange(int32_t layerA, int32_t layerB) {
  const CoreString text = FormatString("2D physics layers run from 0 to %d (asked for %d and %d)", kHighestLayer2D,
                                       static_cast<int>(layerA), static_cast<int>(layerB));
  ReportMessage(text.CStr(), 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
}

// The serialised fields, one list for every archive kind.
struct StoredSettings2D {
  Float2 gravity;
  GlobalObjectId defaultMaterial;
  int32_t velocityPasses;
  int32_t positionPasses;
  // Kept as an array so that one loop can transfer them all. Position is the only link between a
  // value and its name.
  float floats[11];  // fields 5 to 15 in their order
  bool queriesReportTriggers;
  bool castsReportStartOverlaps;
  bool stopCallbacksOnContactChange;
};

// The order must match the float list that fills StoredSettings2D and the pointer list that writes
// it back, both in Transfer. Index 5, for example, is the shape skin radius in all three; moving
// an entry in one list alone would swap settings without any error.
constexpr const char* kFloatFields[11] = {
    kBounceField,          kMaxPositionCorrectionField, kMaxAngleCorrectionField,     kMaxStepTranslationField,
    kMaxStepRotationField, kShapeSkinRadiusField,       kPositionCorrectionRateField, kImpactCorrectionRateField,
    kSleepDelayField,      kSleepSpeedLimitField,       kSleepSpinLimitField};

// The sequence of calls is the stored layout for archives that go by position, so a field can't be
// moved without changing the format. Both the writing and the reading side run through here, which
// keeps them in step.
template <class Archive>
void TransferStored(Archive& archive, StoredSettings2D& s, DynamicArray<uint32_t>& masks) {
  TransferValueField(s.gravity, kGravityField, archive);
  archive.TransferReference(s.defaultMaterial, kDefaultMaterialField, 0, kMaterialReferenceType);
  archive.Transfer(s.velocityPasses, kVelocityPassesField);
  archive.Transfer(s.positionPasses, kPositionPassesField);
  for (int32_t i = 0; i < 11; ++i) archive.Transfer(s.floats[i], kFloatFields[i]);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Version 1 records carry the two query flags under their former names, and only a reader that
    // looks fields up by name has to care. The third flag's former name is handled by the rename
    // registered in StartPhysics2DScene.
    const bool old = archive.IsStoredVersion(1);
    archive.Transfer(s.queriesReportTriggers, old ? kPhysics2DOldQueriesTriggersField : kQueriesReportTriggersField,
                     kFieldBool);
    archive.Transfer(s.castsReportStartOverlaps, old ? kPhysics2DOldStartOverlapsField : kCastsReportStartOverlapsField,
                     kFieldBool);
  } else {
    archive.Transfer(s.queriesReportTriggers, kQueriesReportTriggersField, kFieldBool);
    archive.Transfer(s.castsReportStartOverlaps, kCastsReportStartOverlapsField, kFieldBool);
  }
  archive.Transfer(s.stopCallbacksOnContactChange, kStopCallbacksField, kFieldBool);
  // The three one-byte flags leave the position off a word boundary, so the stream is aligned
  // before the array of 32-bit words.
  archive.Align();
  TransferArrayField(masks, kLayerMasksField, archive);
}

// Runs as the class's init. The rename has to be registered before any settings are read by name,
// and the unload callback is what lets an emptied world start over.
void StartPhysics2DScene() {
  RegisterFieldRename(kPhysics2DSystemTypeName, kPhysics2DOldStopCallbacksField, kStopCallbacksField);
  AddCallbackOnce(GetEngineEventList(kEventListSceneObjectsUnloaded), &RecreateEmptySceneWorld2D);
  CreatePhysics2DSceneState();
}

void StopPhysics2DScene() {
  // The callback goes first, so that no unload event can ask for a new world once the record is
  // gone.
  GetEngineEventList(kEventListSceneObjectsUnloaded).Remove(&RecreateEmptySceneWorld2D);
  DestroyPhysics2DSceneState();
}

}  // namespace

// Returns a value inside the range unchanged, with both bounds included. Outside it, the result is
// the replacement of the pair that was crossed, which need not equal the bound; plus infinity
// gives the upper replacement and minus infinity the lower one. The comparison is made in double,
// so the bounds are not rounded to float first.
float ClampPhysics2DValue(float value, const ClampPair2D& lower, const ClampPair2D& upper) {
  const double v = static_cast<double>(value);
  // NaN counts as below the range: a stored NaN never reaches the engine.
  if (!(v >= lower.bound)) return lower.replacement;
  if (v > upper.bound) return upper.replacement;
  return value;
}

// Fills the members only. The engine's tunables and the world's gravity are untouched until
// CompleteSetup, ResetToDefaults or a setter runs.
Physics2DSystem::Physics2DSystem(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  layerCollisionMasks.tag = kMemoryTagLayerMasks;
  SetDefaults();
  MakeFullLayerMatrix();
}

Physics2DSystem::~Physics2DSystem() { layerCollisionMasks.FreeStorage(); }

// Leaves the layer matrix and the engine alone; callers deal with both themselves.
void Physics2DSystem::SetDefaults() {
  defaultMaterial = 0;
  gravity = Float2{0.0f, DefaultGravityY};
  velocityPasses = kDefaultVelocityPasses;
  positionPasses = kDefaultPositionPasses;
  bounceSpeedThreshold = kDefaultBounceSpeedThreshold;
  maxPositionCorrection = kDefaultMaxPositionCorrection;
  maxAngleCorrection = kDefaultMaxAngleCorrection;
  maxStepTranslation = kDefaultMaxStepTranslation;
  maxStepRotation = kDefaultMaxStepRotation;
  shapeSkinRadius = kDefaultShapeSkinRadius;
  positionCorrectionRate = kDefaultPositionCorrectionRate;
  impactCorrectionRate = kDefaultImpactCorrectionRate;
  sleepDelay = kDefaultSleepDelay;
  sleepSpeedLimit = kDefaultSleepSpeedLimit;
  sleepSpinLimit = kDefaultSleepSpinLimit;
  queriesReportTriggers = true;
  castsReportStartOverlaps = true;
  stopCallbacksOnContactChange = false;
  displaySwitches[0] = false;
  displaySwitches[1] = true;
  displaySwitches[2] = false;
  displaySwitches[3] = false;
  displayScale = kDefaultDisplayScale;
  const float* c = kDefaultDisplayColour1;
  displayColours[0] = FloatColor{c[0], c[1], c[2], c[3]};
  // The second colour: the first at 8 bits per channel, packed red first, its alpha byte replaced.
  const uint32_t packed = (static_cast<uint32_t>(QuantizeUnitFloat(c[0])) << 24) |
                          (static_cast<uint32_t>(QuantizeUnitFloat(c[1])) << 16) |
                          (static_cast<uint32_t>(QuantizeUnitFloat(c[2])) << 8) | kDerivedDisplayAlphaByte;
  // Dividing by 255 turns a byte back into a channel: 255 gives 1.0 and 51 gives 0.2. The colour
  // therefore sits on 8-bit steps, and its alpha comes from the constant byte and not from c[3].
  displayColours[1] = FloatColor{static_cast<float>((packed >> 24) & 0xFF) / 255.0f,
                                 static_cast<float>((packed >> 16) & 0xFF) / 255.0f,
                                 static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                                 static_cast<float>(packed & 0xFF) / 255.0f};
  displayColours[2] = FloatColor{UnitLimit, 0.0f, UnitLimit, kDefaultDisplayAlpha3};
  displayColours[3] = FloatColor{UnitLimit, UnitLimit, 0.0f, kDefaultDisplayAlpha4};
}

// Brings the matrix to 32 words without losing rows that exist. With 10 words, rows 0 to 9 stay
// and 10 to 31 become all ones; with 40, the size drops to 32 and the first 32 rows stay. On
// failure the size is unchanged, which is why the readers compare the layer with the size.
bool Physics2DSystem::MakeFullLayerMatrix() {
  const size_t old = layerCollisionMasks.size;
  if (old >= static_cast<size_t>(kLayerCount2D)) {
    layerCollisionMasks.size = kLayerCount2D;
    return true;
  }
  if (!layerCollisionMasks.ReserveElements(kLayerCount2D)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the 2D physics layer collision matrix");
    return false;
  }
  for (size_t i = old; i < static_cast<size_t>(kLayerCount2D); ++i) layerCollisionMasks.data[i] = kAllLayers;
  // The size grows only after the new words are written, so it never covers unset memory.
  layerCollisionMasks.size = kLayerCount2D;
  return true;
}

void Physics2DSystem::ResetToDefaults() {
  GlobalManager::ResetToDefaults();
  SetDefaults();
  // With a size of zero every row counts as missing, so old masks are not kept. Should the
  // reservation fail, the matrix stays empty and IsLayerCollisionIgnored answers false for all
  // pairs.
  layerCollisionMasks.size = 0;
  if (MakeFullLayerMatrix()) {
    for (uint32_t& word : layerCollisionMasks) word = kAllLayers;
  }
  RecomputeEngineTunables();
}

// Changes members only and pushes nothing to the engine. It runs both at the end of a successful
// read and from CheckConsistency, so it must give the same result when repeated.
void Physics2DSystem::ClampSettings() {
  if (velocityPasses < 1) velocityPasses = 1;
  if (positionPasses < 1) positionPasses = 1;
  // Tested before the counts are lowered, so that the warning shows the numbers that were asked
  // for. Counts below 1 were already raised without a report.
  if (velocityPasses > kMaximumSolverPasses || positionPasses > kMaximumSolverPasses) {
    ENGINE_REPORT(kReportWarning,
                  "The 2D physics settings ask for %d velocity and %d position passes; at most %d are run",
                  static_cast<int>(velocityPasses), static_cast<int>(positionPasses),
                  static_cast<int>(kMaximumSolverPasses));
    velocityPasses = BoundedPassCount(velocityPasses);
    positionPasses = BoundedPassCount(positionPasses);
  }
  for (float* field : {&bounceSpeedThreshold, &maxPositionCorrection, &maxAngleCorrection, &maxStepTranslation,
                       &maxStepRotation, &positionCorrectionRate, &impactCorrectionRate, &sleepDelay,
                       &sleepSpeedLimit, &sleepSpinLimit}) {
    *field = ClampPhysics2DValue(*field, MinimumShapeSize, MaximumPhysicsValue);
  }
  // Kept out of the loop above because its upper limit is the unit limit and not
  // MaximumPhysicsValue.
  shapeSkinRadius = ClampPhysics2DValue(shapeSkinRadius, MinimumShapeSize, kUnitLimitPair);
  displayScale = ClampPhysics2DValue(displayScale, DisplayScaleMinimum, kUnitLimitPair);
  // Gravity is written into the world as it is: a non-finite component becomes 0.
  if (!std::isfinite(gravity.x)) gravity.x = 0.0f;
  // Each component is judged alone: (NaN, -5) becomes (0, -5).
  if (!std::isfinite(gravity.y)) gravity.y = 0.0f;
  // A stored matrix may have any number of rows; from here on it has 32 unless memory ran out.
  MakeFullLayerMatrix();
}

void Physics2DSystem::CompleteSetup(int32_t mode) {
  GlobalManager::CompleteSetup(mode);
  ApplyAfterLoad();
}

void Physics2DSystem::ApplyAfterLoad() {
  ApplyGravity();
  RecomputeEngineTunables();
}

void Physics2DSystem::CleanupBeforeDestroy() {
  // Done before the base clean-up, so that GetPhysics2DSystem stops handing out this object while
  // it is being torn down.
  ClearGlobalSlotsHolding(this);
  GlobalManager::CleanupBeforeDestroy();
}

void Physics2DSystem::ApplyGravity() {
  PhysicsWorld2D* world = GetSceneWorld2D();
  // Without a world the value simply stays in the member.
  if (world == nullptr) return;
  world->gravity = gravity;
  // Zero gravity is still written to the world, but it starts no motion, so sleeping bodies may
  // stay asleep.
  if (gravity.x == 0.0f && gravity.y == 0.0f) return;
  for (Body2DCore* body = world->bodyList; body != nullptr; body = body->nextBody) {
    // Static and kinematic bodies, bodies with a gravity factor of zero and bodies already awake
    // gain nothing from being woken.
    if (body->bodyType != kBodyDynamic || body->gravityFactor == 0.0f || body->IsAwake()) continue;
    body->flags |= kBodyAwake;
    // The timer is cleared along with setting the flag, so the body has to be at rest for a whole
    // sleep delay again and does not drop off on time gathered earlier.
    body->sleepTimer = 0.0f;
  }
}

// Rewrites all thirteen globals from the members, so no caller has to know which of them depend on
// a changed field. Angles are kept in degrees here and in radians in the engine.
void Physics2DSystem::RecomputeEngineTunables() const {
  const double toRadians = DegreesToRadians;
  const double stepRotation = static_cast<double>(maxStepRotation) * toRadians;
  const double stepTranslation = static_cast<double>(maxStepTranslation);
  ShapeSkinRadius = shapeSkinRadius;
  BounceSpeedThreshold = bounceSpeedThreshold;
  MaxPositionCorrection = maxPositionCorrection;
  MaxAngleCorrection = static_cast<float>(static_cast<double>(maxAngleCorrection) * toRadians);
  MaxStepTranslation = maxStepTranslation;
  MaxStepTranslationSquared = static_cast<float>(stepTranslation * stepTranslation);
  MaxStepRotation = static_cast<float>(stepRotation);
  // Squared from the double and not from the rounded float above. A limit of 90 degrees gives
  // about 1.5708 radians and a square of about 2.4674. Limit and square must change together, or
  // tests using one would disagree with tests using the other.
  MaxStepRotationSquared = static_cast<float>(stepRotation * stepRotation);
  PositionCorrectionRate = positionCorrectionRate;
  ImpactCorrectionRate = impactCorrectionRate;
  SleepDelay = sleepDelay;
  SleepSpeedLimit = sleepSpeedLimit;
  SleepSpinLimit = static_cast<float>(static_cast<double>(sleepSpinLimit) * toRadians);
}

void Physics2DSystem::SetGravity(const Float2& value) {
  gravity = value;
  ApplyGravity();
}

// The reference must be to one of this object's own float settings, since the recompute reads the
// members and not the argument.
void Physics2DSystem::StoreTunable(float& field, float value) {
  field = ClampPhysics2DValue(value, MinimumShapeSize, MaximumPhysicsValue);
  RecomputeEngineTunables();
}

void Physics2DSystem::SetShapeSkinRadius(float value) {
  shapeSkinRadius = ClampPhysics2DValue(value, MinimumShapeSize, kUnitLimitPair);
  RecomputeEngineTunables();
}

// No recompute follows, because no engine tunable depends on the display scale.
void Physics2DSystem::SetDisplayScale(float value) {
  displayScale = ClampPhysics2DValue(value, DisplayScaleMinimum, kUnitLimitPair);
}

void Physics2DSystem::SetDisplaySwitch(int32_t index, bool value) {
  // An index outside 0 to 3 is ignored without a report, unlike a bad layer.
  if (index >= 0 && index < 4) displaySwitches[index] = value;
}

void Physics2DSystem::SetDisplayColour(int32_t index, const FloatColor& colour) {
  if (index >= 0 && index < 4) displayColours[index] = colour;
}

// Writes both halves of the pair so that the answer does not depend on the order of the layers.
// Ignoring 3 and 5 clears bit 5 of row 3 and bit 3 of row 5. For a layer paired with itself both
// lines touch the same bit, which does no harm.
void Physics2DSystem::SetLayerCollisionIgnored(int32_t layerA, int32_t layerB, bool ignore) {
  if (!IsValidLayer(layerA) || !IsValidLayer(layerB)) {
    ReportLayerRange(layerA, layerB);
    return;
  }
  if (!MakeFullLayerMatrix()) return;
  if (ignore) {
    // The shifted one is unsigned because layer 31 reaches the top bit.
    layerCollisionMasks.data[layerA] &= ~(1u << layerB);
    layerCollisionMasks.data[layerB] &= ~(1u << layerA);
  } else {
    layerCollisionMasks.data[layerA] |= 1u << layerB;
    layerCollisionMasks.data[layerB] |= 1u << layerA;
  }
}

// Looks only at layerA's row. A bad layer or a missing row answers false, which means that the
// pair collides.
bool Physics2DSystem::IsLayerCollisionIgnored(int32_t layerA, int32_t layerB) const {
  if (!IsValidLayer(layerA) || !IsValidLayer(layerB)) {
    ReportLayerRange(layerA, layerB);
    return false;
  }
  if (static_cast<size_t>(layerA) >= layerCollisionMasks.size) return false;
  return (layerCollisionMasks.data[layerA] & (1u << layerB)) == 0;
}

// Replaces a single row; the mirrored bits in the other rows stay as they are, so a caller who
// wants a symmetric matrix has to set those too.
void Physics2DSystem::AssignLayerRowMask(int32_t layer, uint32_t mask) {
  if (!IsValidLayer(layer)) {
    ReportLayerRange(layer, layer);
    return;
  }
  if (MakeFullLayerMatrix()) layerCollisionMasks.data[layer] = mask;
}

// The mask comes back as a signed number, so a row of all ones reads as -1, the same as the answer
// for a bad layer or a missing row.
int32_t Physics2DSystem::ReadLayerRowMask(int32_t layer) const {
  if (!IsValidLayer(layer)) {
    ReportLayerRange(layer, layer);
    return -1;
  }
  if (static_cast<size_t>(layer) >= layerCollisionMasks.size) return -1;
  return static_cast<int32_t>(layerCollisionMasks.data[layer]);
}

template <class Archive>
void Physics2DSystem::Transfer(Archive& archive) {
  // Starts from the current values, in the exact member order of StoredSettings2D, since the
  // braces fill it by position.
  StoredSettings2D s{gravity,
                     defaultMaterial,
                     velocityPasses,
                     positionPasses,
                     {bounceSpeedThreshold, maxPositionCorrection, maxAngleCorrection, maxStepTranslation,
                      maxStepRotation, shapeSkinRadius, positionCorrectionRate, impactCorrectionRate, sleepDelay,
                      sleepSpeedLimit, sleepSpinLimit},
                     queriesReportTriggers,
                     castsReportStartOverlaps,
                     stopCallbacksOnContactChange};
  if constexpr (!IsReadingArchiveKind(Archive::kKind)) {
    TransferStored(archive, s, layerCollisionMasks);
  } else {
    // Read into a copy, so that a record cut short changes nothing.
    DynamicArray<uint32_t> masks;
    masks.tag = kMemoryTagLayerMasks;
    // Asks for at least one element, so that an empty matrix does not turn into a request for
    // zero.
    if (!masks.ReserveElements(layerCollisionMasks.size > 0 ? layerCollisionMasks.size : 1)) {
      ENGINE_REPORT(kReportMemoryError, "No memory to read the 2D physics settings");
      return;
    }
    if (layerCollisionMasks.size > 0) {
      // The copy begins with the current rows, just as the other fields begin with their current
      // values.
      std::memcpy(masks.data, layerCollisionMasks.data, layerCollisionMasks.size * sizeof(uint32_t));
    }
    masks.size = layerCollisionMasks.size;
    TransferStored(archive, s, masks);
    // One check after the last field is enough, because no member has been written yet.
    if (archive.reader.HasFailed()) {
      ENGINE_REPORT(kReportError, "The stored 2D physics settings are cut short or damaged; they stay as they were");
      masks.FreeStorage();
      return;
    }
    gravity = s.gravity;
    defaultMaterial = s.defaultMaterial;
    velocityPasses = s.velocityPasses;
    positionPasses = s.positionPasses;
    float* fields[11] = {&bounceSpeedThreshold, &maxPositionCorrection, &maxAngleCorrection, &maxStepTranslation,
                         &maxStepRotation, &shapeSkinRadius, &positionCorrectionRate, &impactCorrectionRate,
                         &sleepDelay, &sleepSpeedLimit, &sleepSpinLimit};
    for (int32_t i = 0; i < 11; ++i) *fields[i] = s.floats[i];
    queriesReportTriggers = s.queriesReportTriggers;
    castsReportStartOverlaps = s.castsReportStartOverlaps;
    stopCallbacksOnContactChange = s.stopCallbacksOnContactChange;
    // The old rows are released before the member takes over the array just read.
    layerCollisionMasks.FreeStorage();
    layerCollisionMasks = masks;
    // Whatever was stored, the values in use stay in range.
    ClampSettings();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(Physics2DSystem, kPhysics2DSystemTypeName)
ENGINE_INSTANTIATE_TRANSFERS(Physics2DSystem);

// The slot's object is checked against the class before the cast, so an empty slot or an object of
// another type gives null.
Physics2DSystem* GetPhysics2DSystem() {
  Object* object = GetGlobalSlot(kSlotPhysics2DSystem);
  return object != nullptr && IsA(object, &Physics2DSystem::typeInfo) ? static_cast<Physics2DSystem*>(object) : nullptr;
}

void RegisterPhysics2DSystemClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Does nothing without a registry, after it was finalized, or when the class id is already
  // taken, so a second call has no effect.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdPhysics2DSystem) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<Physics2DSystem>(
      kClassIdPhysics2DSystem, kPhysics2DSystemTypeName, &GlobalManager::typeInfo, &Physics2DSystem::typeInfo);
  // These two hooks make the scene record exist for as long as the class does, independent of
  // whether a settings object has been created.
  registration.initializeClass = &StartPhysics2DScene;
  registration.cleanupClass = &StopPhysics2DScene;
  RegisterType(registration);
}
