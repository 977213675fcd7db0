/*
 * Transfers, resets and corrects the core settings of a particle system, advances its clock, and
 * prepares small conversions between value ranges and between spaces. Transfer keeps one field
 * order for all archive kinds and translates older named data while reading; ValidateAfterLoad
 * then brings the values into range. AdvanceSystemTime relies on the resulting duration and
 * looping flag, and the space functions report whether a conversion is needed at all.
 */
#include "particles/modules/core_settings_module.h"

#include "foundation/math/matrix44.h"
#include "particles/particle_constants.h"
#include "serialization/archives/archives.h"

const char* const CoreSettingsModule::kTransferTypeName = "CoreSettingsModule";

// Being constinit, it is ready before any dynamic initialisation runs, so other static objects may
// use it.
constinit const SpaceConversionRows kIdentityRows = {
    {__m128{1.0f, 0.0f, 0.0f, 0.0f}, __m128{0.0f, 1.0f, 0.0f, 0.0f}, __m128{0.0f, 0.0f, 1.0f, 0.0f}}};

// The spaceTransform reference is not part of the reset and keeps its value.
void CoreSettingsModule::Reset() {
  initialDelay.SetConstant(0.0f);
  duration = kDefaultDuration;
  timeScale = kUnitFloat;
  randomSeed = 0;
  reseedOnPlay = true;
  looping = true;
  warmStart = false;
  autoPlay = true;
  particleSpace = kLocalSpace;
  scaleSource = kOwnScale;
}

// The order of the calls is the field order of unnamed binary data, and each Align follows fields
// that may end off a boundary, so both belong to the format.
template <class Archive>
void CoreSettingsModule::Transfer(Archive& archive) {
  constexpr bool kNamed = Archive::kKind == ArchiveKind::kNamedFieldReader;
  archive.Transfer(duration, "duration");
  archive.Transfer(timeScale, "timeScale");
  archive.Transfer(looping, "looping");
  archive.Transfer(warmStart, "warmStart");
  archive.Transfer(autoPlay, "autoPlay");
  archive.Transfer(reseedOnPlay, "reseedOnPlay");
  archive.Align();

  if constexpr (kNamed) {
    // Version 1 stored the delay as a plain float, and some later writers still do: a float of any
    // version becomes the constant delay.
    ReadCurveOrPlainFloat(archive, initialDelay, "initialDelay");
  } else {
    archive.Transfer(initialDelay, "initialDelay");
  }
  archive.Align();

  bool spaceDone = false;
  if constexpr (kNamed) {
    // Up to version 4 a bool: true for local space.
    if (archive.IsStoredVersionAtMost(4)) {
      bool local = true;
      archive.Transfer(local, "particleSpace");
      // When the field is missing the current space stays, rather than the true that local started
      // with.
      if (archive.WasLastFieldFound()) particleSpace = local ? kLocalSpace : kWorldSpace;
      // Set whether or not the field was found, so that an old bool is not read again as the newer
      // field type.
      spaceDone = true;
    }
  }
  if (!spaceDone) archive.Transfer(particleSpace, "particleSpace");
  archive.Align();

  archive.TransferReference(spaceTransform, "spaceTransform");

  bool scaleDone = false;
  if constexpr (kNamed) {
    // Version 1 had no scale source: such systems scaled only their shape.
    if (archive.IsStoredVersionAtMost(1)) {
      // Nothing is read here; the value overrides the default of kOwnScale so that old systems
      // keep their look.
      scaleSource = kShapeScale;
      scaleDone = true;
    }
  }
  if (!scaleDone) archive.Transfer(scaleSource, "scaleSource");

  archive.Transfer(randomSeed, "randomSeed");
  // The test below asks about the randomSeed transfer directly above, so no other transfer may
  // come between them. It replaces the reseedOnPlay value from earlier: seed 0 gives true, seed 42
  // gives false.
  if constexpr (kNamed) {
    // Up to version 3 only the seed was stored: 0 asked for a new seed at every play.
    if (archive.IsStoredVersionAtMost(3) && archive.WasLastFieldFound()) reseedOnPlay = randomSeed == 0;
  }
}
ENGINE_INSTANTIATE_TRANSFERS(CoreSettingsModule);

// These forwards only pick the instance of Transfer by the archive's type; the remapper is handed
// its one reference directly.
void CoreSettingsModule::TransferLayout(LayoutTreeBuilder& builder) { Transfer(builder); }
void CoreSettingsModule::ReadBinary(BinaryReader& reader) { Transfer(reader); }
void CoreSettingsModule::ReadSwapped(SwappedBinaryReader& reader) { Transfer(reader); }
void CoreSettingsModule::WriteBinary(BinaryWriter& writer) { Transfer(writer); }
void CoreSettingsModule::ReadNamed(NamedFieldReader& reader) { Transfer(reader); }
void CoreSettingsModule::RemapReferences(ReferenceRemapper& remapper) { remapper.RemapReference(spaceTransform); }

void CoreSettingsModule::ValidateAfterLoad() {
  // Written so that NaN durations and scales take the replacements too.
  if (!(static_cast<double>(duration) >= kMinDuration)) {
    duration = kMinDurationReplacement;
  } else if (duration > kMaxDuration) {
    duration = kMaxDuration;
  }
  if (initialDelay.scalar < 0.0f) initialDelay.scalar = 0.0f;
  // Has to follow the change of the scalar, so that what the curve derives from it matches the
  // corrected delay.
  initialDelay.RefreshSegments();
  if (timeScale < 0.0f) {
    timeScale = 0.0f;
  } else if (static_cast<double>(timeScale) > kMaxTimeScale) {
    timeScale = kMaxTimeScaleReplacement;
  }
  if (!looping) {
    // Warm start is kept for looping systems only, and where it is kept it wins over the delay,
    // which is set to 0.
    warmStart = false;
  } else if (warmStart) {
    initialDelay.SetConstant(0.0f);
  }
}

void AdvanceSystemTime(ParticleEffectState& state, const CoreSettingsModule& settings, float dt) {
  state.systemTime = static_cast<float>(static_cast<double>(state.systemTime) + static_cast<double>(dt));
  ParticleUpdateLists& lists = state.updateLists;
  // Events age by the full step even when the clock below is held or wrapped. The null test covers
  // a count without a list.
  for (int32_t i = 0; i < lists.spawnEventCount && lists.spawnEvents != nullptr; ++i) lists.spawnEvents[i].age += dt;
  if (!settings.looping) {
    // The clock stops at the end: with a duration of 5, a time of 4.9 and a step of 0.2 it stays
    // at 5.
    if (state.systemTime > settings.duration) state.systemTime = settings.duration;
  } else if (state.systemTime > settings.duration) {
    ++state.cycleCount;
    // The overshoot carries into the next cycle, so no time is lost: 5.1 with a duration of 5
    // becomes 0.1. A time exactly equal to the duration does not wrap yet.
    state.systemTime -= settings.duration;
  }
}

RangeToUnit RemapRangeToUnit(float lo, float hi) {
  const double scale = kUnitDouble / (static_cast<double>(hi) - static_cast<double>(lo));
  // Gives value * scale + offset: for the range 2 to 6 the scale is 0.25 and the offset -0.5, so 4
  // maps to 0.5. The bounds must differ for the result to be finite.
  return RangeToUnit{static_cast<float>(scale), static_cast<float>(-static_cast<double>(lo) * scale)};
}

namespace {

void ColumnsOf(SpaceConversionRows& out, const Matrix44& m) {
  // Takes elements 0 to 2, 4 to 6 and 8 to 10. Elements 12 to 14 are left out, so the rows turn
  // and scale a vector but do not move it.
  for (int c = 0; c < 3; ++c) out.rows[c] = _mm_setr_ps(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2], 0.0f);
}

}  // namespace

bool SelectSpaceConversion(SpaceConversionRows& out, bool firstFlag, bool secondFlag, const Matrix44& firstMatrix,
                           const Matrix44& secondMatrix) {
  // Equal flags mean both sides share a space. The output is still filled with the identity, so a
  // caller may apply it without looking at the result.
  if (firstFlag == secondFlag) {
    out = kIdentityRows;
    return false;
  }
  // The flags differ here, so firstFlag alone decides which direction is meant.
  ColumnsOf(out, firstFlag ? firstMatrix : secondMatrix);
  return true;
}

bool SelectSpaceConversionPair(SpaceConversionRows& forward, SpaceConversionRows& backward, bool firstFlag,
                               bool secondFlag, const Matrix44& firstMatrix, const Matrix44& secondMatrix) {
  if (firstFlag == secondFlag) {
    forward = kIdentityRows;
    backward = kIdentityRows;
    return false;
  }
  ColumnsOf(forward, firstFlag ? firstMatrix : secondMatrix);
  // Takes the matrix that forward did not, so it undoes forward only if the two given matrices are
  // inverses of each other.
  ColumnsOf(backward, firstFlag ? secondMatrix : firstMatrix);
  return true;
}
