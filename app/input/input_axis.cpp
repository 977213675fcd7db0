/*
 * Turns one bound input into an axis value per Update and transfers the axis's settings. Key axes
 * go through UpdateKey, which moves value on from the last frame; mouse and joystick axes compute
 * it afresh from the configuration's current numbers, so those must be filled in before Update
 * runs. Transfer covers settings only, not value or rawValue.
 */
#include "app/input/input_axis.h"

#include <cmath>

#include "app/input/input_config.h"
#include "foundation/hashes/string_hash.h"
#include "serialization/archives/archives.h"

const char* const InputAxis::kTransferTypeName = "InputAxis";

InputAxis::InputAxis() : nameHash(HashStringFnv1a("")), deadZone(kDefaultAxisDeadZone), sensitivity(kDefaultAxisSensitivity) {}

InputAxis::InputAxis(const char* axisName) : InputAxis() { SetName(axisName); }

// Writing name directly would leave nameHash stale, and Matches, which compares the hash first,
// would then miss the axis.
void InputAxis::SetName(const char* text) {
  name = text;
  nameHash = HashStringFnv1a(name.CStr());
}

CoreString InputAxis::GetDisplayName(bool negativeSide) const {
  const CoreString& shown = descriptiveName.Empty() ? name : descriptiveName;
  CoreString result;
  if (negativeSide) {
    if (!descriptiveNegativeName.Empty()) return descriptiveNegativeName;
    result = shown;
    result.Append(kAxisNegativeSuffix);
    return result;
  }
  result = shown;
  // With a negative key and no negative description, "Steer" becomes "Steer (positive)"; without a
  // negative key it keeps the bare name.
  if (negativeKey != 0 && descriptiveNegativeName.Empty()) result.Append(kAxisPositiveSuffix);
  return result;
}

void InputAxis::UpdateKey(const InputConfig& input, float deltaTime) {
  const bool positive = input.GetKey(positiveKey) || input.GetKey(alternativePositiveKey);
  const bool negative = input.GetKey(negativeKey) || input.GetKey(alternativeNegativeKey);
  rawValue = 0.0f;
  // Opposite keys cancel: rawValue is 0, while value stays where it was, without gravity.
  if (positive && negative) return;
  if (positive) {
    if (snap && value < 0.0f) {
      value = 0.0f;
    } else {
      value += sensitivity * deltaTime;
    }
    // Still on the far side, so gravity helps the return: from -0.5 with sensitivity and gravity 3
    // over 0.1 s, value goes to -0.2 and then 0.1.
    if (value < 0.0f) value += gravity * deltaTime;
    rawValue = 1.0f;
    if (value > 1.0f) value = 1.0f;
  } else if (negative) {
    if (snap && value > 0.0f) {
      value = 0.0f;
    } else {
      value -= sensitivity * deltaTime;
    }
    if (value > 0.0f) value -= gravity * deltaTime;
    rawValue = -1.0f;
    if (value < -1.0f) value = -1.0f;
  } else if (gravity != 0.0f) {
    // The step stops at zero instead of overshooting: 0.2 with a step of 0.3 becomes 0.
    const float step = gravity * deltaTime;
    if (value > 0.0f) {
      value = value > step ? value - step : 0.0f;
    } else if (value < 0.0f) {
      value = -value > step ? value + step : 0.0f;
    }
  }
}

void InputAxis::Update(const InputConfig& input, float deltaTime) {
  // Undoes the inversion applied at the end of the previous frame, so UpdateKey continues in
  // uninverted terms; without it a resting value would flip sign each frame.
  if (invert) value = -value;
  switch (kind) {
    case kInputAxisKey:
      UpdateKey(input, deltaTime);
      break;
    case kInputAxisMouse:
      if (axisIndex == kMouseAxisMotionX) {
        rawValue = input.mouseMotion.x;
      } else if (axisIndex == kMouseAxisMotionY) {
        rawValue = input.mouseMotion.y;
      } else if (axisIndex == kMouseAxisScrollX) {
        rawValue = input.scrollDelta.x;
      } else {
        rawValue = input.scrollDelta.y;
      }
      // No clamp and no deltaTime here: the input is the motion or scroll held for this frame, so
      // value can exceed 1.
      value = sensitivity * rawValue;
      break;
    case kInputAxisJoystick: {
      rawValue = input.GetJoystickAxis(joystickNumber, axisIndex);
      const float v = sensitivity * rawValue;
      if (v > 1.0f) {
        value = 1.0f;
      } else if (v < -1.0f) {
        value = -1.0f;
      } else if (-deadZone < v && v < deadZone) {
        value = 0.0f;
      } else {
        // Rescales the rest of the range so value leaves the dead zone from 0 instead of jumping:
        // with deadZone 0.2, 0.6 gives 0.4 / 0.8 = 0.5, and 1 stays 1.
        const float magnitude = (std::fabs(v) - deadZone) / (1.0f - deadZone);
        value = v < 0.0f ? -magnitude : magnitude;
      }
      break;
    }
    default:
      break;
  }
  if (invert) {
    value = -value;
    rawValue = -rawValue;
  }
}

namespace {

// A key is stored as its name; an empty or unknown name reads as no key. A named read leaves the
// key as it is when the field is absent, since the name then stays the current one.
template <class Archive>
void TransferKey(uint32_t& key, const char* fieldName, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;
  } else {
    CoreString keyName(KeyCodeToName(key));
    archive.Transfer(keyName, fieldName);
    archive.Align();
    if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                  kKind == ArchiveKind::kNamedFieldReader) {
      key = KeyNameToCode(keyName.CStr());
    }
  }
}

}  // namespace

template <class Archive>
void InputAxis::Transfer(Archive& archive) {
  archive.Transfer(name, "name");
  archive.Align();
  // The hash is not stored, so it is rebuilt from whatever name was just read.
  nameHash = HashStringFnv1a(name.CStr());
  archive.Transfer(descriptiveName, "descriptiveName");
  archive.Align();
  archive.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
  archive.Align();
  // Negative before positive: the order configurations have always been stored in.
  TransferKey(negativeKey, "negativeKey", archive);
  TransferKey(positiveKey, "positiveKey", archive);
  TransferKey(alternativeNegativeKey, "alternativeNegativeKey", archive);
  TransferKey(alternativePositiveKey, "alternativePositiveKey", archive);
  archive.Transfer(gravity, "gravity");
  archive.Transfer(deadZone, "deadZone");
  archive.Transfer(sensitivity, "sensitivity");
  archive.Transfer(snap, "snap");
  archive.Transfer(invert, "invert");
  archive.Align();
  archive.Transfer(kind, "kind");
  archive.Transfer(axisIndex, "axisIndex");
  archive.Transfer(joystickNumber, "joystickNumber");
}

ENGINE_INSTANTIATE_TRANSFERS(InputAxis);
