/*
 * Holds the current input and answers queries on it by key, button name or axis name. Input
 * arrives through SetKeyState, SetJoystickAxis and the mouse fields; UpdateAxes then merges the
 * joystick rows and advances the axes, the queries read the result, and ResetFrameInput clears the
 * per-frame parts before the next input. Of the key arrays, held is the current state, while
 * pressed and released are the changes since that reset. Transfer stores the axis list alone; a
 * snapshot carries the live key, joystick and mouse state too.
 */
#include "app/input/input_config.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/frame_clock.h"
#include "foundation/hashes/string_hash.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo InputConfig::typeInfo;

const char* const kAxisNameMoveX = "MoveX";
const char* const kAxisNameMoveY = "MoveY";
const char* const kAxisNameAction1 = "Action1";
const char* const kAxisNameAction2 = "Action2";
const char* const kAxisNameAction3 = "Action3";
const char* const kAxisNameLeap = "Leap";
const char* const kAxisNamePointerX = "PointerX";
const char* const kAxisNamePointerY = "PointerY";
const char* const kAxisNamePointerWheel = "PointerWheel";
const char* const kAxisNameConfirm = "Confirm";
const char* const kAxisNameBack = "Back";
const char* const kAxisPositiveSuffix = " (positive)";
const char* const kAxisNegativeSuffix = " (negative)";

namespace {

uint32_t AnyJoystickButton(int32_t button) { return kFirstAnyJoystickButtonKey + static_cast<uint32_t>(button); }

InputAxis FourKeyAxis(const char* name, uint32_t positive, uint32_t negative, uint32_t alternativePositive,
                      uint32_t alternativeNegative) {
  InputAxis axis(name);
  axis.positiveKey = positive;
  axis.negativeKey = negative;
  axis.alternativePositiveKey = alternativePositive;
  axis.alternativeNegativeKey = alternativeNegative;
  axis.gravity = kFourKeyAxisGravity;
  axis.sensitivity = kFourKeyAxisSensitivity;
  axis.snap = true;
  return axis;
}

InputAxis TwoKeyAxis(const char* name, uint32_t positive, uint32_t alternativePositive) {
  InputAxis axis(name);
  axis.positiveKey = positive;
  axis.alternativePositiveKey = alternativePositive;
  axis.gravity = kTwoKeyAxisGravity;
  axis.sensitivity = kTwoKeyAxisSensitivity;
  return axis;
}

InputAxis MouseAxis(const char* name, int32_t index) {
  InputAxis axis(name);
  axis.kind = kInputAxisMouse;
  axis.axisIndex = index;
  axis.deadZone = 0.0f;
  return axis;
}

InputAxis JoystickAxis(const char* name, int32_t index, bool inverted) {
  InputAxis axis(name);
  axis.kind = kInputAxisJoystick;
  axis.axisIndex = index;
  axis.sensitivity = 1.0f;
  axis.gravity = 0.0f;
  axis.deadZone = kJoystickAxisDeadZone;
  axis.invert = inverted;
  return axis;
}

bool AnyBitSet(const BitArray& bits) {
  for (uint32_t i = 0; i < bits.wordCount; ++i) {
    if (bits.words[i] != 0) return true;
  }
  return false;
}

void ClearBits(BitArray& bits) {
  if (bits.words != nullptr) std::memset(bits.words, 0, bits.wordCount * sizeof(uint32_t));
}

bool SizeKeyBits(BitArray& bits) {
  if (bits.Resize(kKeyCodeCount, false)) return true;
  ENGINE_REPORT(kReportMemoryError, "Could not make room for the key states");
  return false;
}

// The lowest set bit of both arrays in [first, last).
bool FindFirstSet(const BitArray& bits, uint32_t first, uint32_t last, uint32_t& code) {
  for (uint32_t i = first; i < last && i < bits.bitCount; ++i) {
    if (bits.Test(i)) {
      code = i;
      return true;
    }
  }
  return false;
}

// memcpy lets a value land at an address not aligned for its type. Nothing is checked here: the
// caller must have reserved the room.
template <class T>
void Put(uint8_t*& cursor, const T& value) {
  std::memcpy(cursor, &value, sizeof value);
  cursor += sizeof value;
}

// Reads over a byte range with bounds checks.
struct SnapshotReader {
  const uint8_t* data;
  size_t size;
  size_t offset;
  bool Take(void* out, size_t n) {
    // Compares with what is left instead of adding offset + n, which could wrap; this relies on
    // offset never exceeding size. A failed Take leaves offset and out unchanged.
    if (size - offset < n) return false;
    std::memcpy(out, data + offset, n);
    offset += n;
    return true;
  }
  bool Skip(size_t n) {
    if (size - offset < n) return false;
    offset += n;
    return true;
  }
};

constexpr size_t PaddedTo4(size_t n) { return (n + 3) & ~size_t{3}; }

// The 8 bytes are the bit count and byte count that PutBitArray writes first; the two functions
// must agree, or the snapshot reserves the wrong size.
size_t BitArraySnapshotSize(const BitArray& bits) { return 8 + PaddedTo4(bits.wordCount * sizeof(uint32_t)); }

void PutBitArray(uint8_t*& cursor, const BitArray& bits) {
  const uint32_t byteCount = bits.wordCount * static_cast<uint32_t>(sizeof(uint32_t));
  Put(cursor, bits.bitCount);
  Put(cursor, byteCount);
  if (byteCount != 0) std::memcpy(cursor, bits.words, byteCount);
  cursor += PaddedTo4(byteCount);
}

// Adopts the stored bit count, even when it differs from the current size, and moves the reader
// past the padded words. Returns false only when the data is short or malformed; a failed
// allocation is reported and its words skipped, so that later fields are still read at the right
// place.
bool TakeBitArray(SnapshotReader& reader, BitArray& bits) {
  uint32_t bitCount = 0;
  uint32_t byteCount = 0;
  if (!reader.Take(&bitCount, 4) || !reader.Take(&byteCount, 4)) return false;
  const size_t padded = PaddedTo4(byteCount);
  if (reader.size - reader.offset < padded) return false;
  // The writer stores every word of the array, so a count beyond the stored words is malformed;
  // refusing it keeps a few bytes of input from asking for gigabytes.
  if (bitCount > uint64_t{byteCount} * 8) {
    ENGINE_ERROR("The stored key states claim %u keys in %u bytes", bitCount, byteCount);
    return false;
  }
  if (!bits.Resize(bitCount, false)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %u stored key states", bitCount);
    return reader.Skip(padded);
  }
  const size_t wordBytes = bits.wordCount * sizeof(uint32_t);
  const size_t copied = byteCount < wordBytes ? byteCount : wordBytes;
  if (bits.words != nullptr) {
    std::memset(bits.words, 0, wordBytes);
    std::memcpy(bits.words, reader.data + reader.offset, copied);
    // Drops bits past bitCount in the last word, which AnyBitSet would otherwise see: a bitCount
    // of 40 gives 40 & 31 = 8 and the mask 0xFF.
    if ((bitCount & 31) != 0) bits.words[bits.wordCount - 1] &= (1u << (bitCount & 31)) - 1u;
  }
  return reader.Skip(padded);
}

}  // namespace

InputConfig::InputConfig(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode),
      held(kKeyStateMemoryTag),
      pressed(kKeyStateMemoryTag),
      released(kKeyStateMemoryTag) {
  ZeroFourWords(&axes);
  axes.tag = memoryTag;
  AddDefaultAxes();
  // A failure here is only reported; SetKeyState checks each array's size, so codes beyond a short
  // one are ignored.
  SizeKeyBits(held);
  SizeKeyBits(pressed);
  SizeKeyBits(released);
  std::memset(joystickAxes, 0, sizeof joystickAxes);
}

InputConfig::~InputConfig() { DestroyArrayElements(axes); }

Object* InputConfig::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(InputConfig), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) InputConfig(memoryTag, creationMode) : nullptr;
}

bool InputConfig::AddAxis(const InputAxis& axis) {
  if (axes.PushBack(axis) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "Could not add the input axis %s", axis.name.CStr());
  return false;
}

// The first failure skips the remaining additions and gives false. The movement, action and leap
// names are each added twice, once for keys and once for the joystick; queries by name combine the
// entries.
bool InputConfig::AddDefaultAxes() {
  bool added = AddAxis(FourKeyAxis(kAxisNameMoveX, kKeyRight, kKeyLeft, kKeyD, kKeyA));
  added = added && AddAxis(FourKeyAxis(kAxisNameMoveY, kKeyUp, kKeyDown, kKeyW, kKeyS));
  added = added && AddAxis(TwoKeyAxis(kAxisNameAction1, kKeyLeftControl, MouseButtonKey(0)));
  added = added && AddAxis(TwoKeyAxis(kAxisNameAction2, kKeyLeftAlt, MouseButtonKey(1)));
  added = added && AddAxis(TwoKeyAxis(kAxisNameAction3, kKeyLeftShift, MouseButtonKey(2)));
  added = added && AddAxis(TwoKeyAxis(kAxisNameLeap, kKeySpace, 0));
  added = added && AddAxis(MouseAxis(kAxisNamePointerX, kMouseAxisMotionX));
  added = added && AddAxis(MouseAxis(kAxisNamePointerY, kMouseAxisMotionY));
  added = added && AddAxis(MouseAxis(kAxisNamePointerWheel, kMouseAxisScrollY));
  added = added && AddAxis(JoystickAxis(kAxisNameMoveX, 0, false));
  added = added && AddAxis(JoystickAxis(kAxisNameMoveY, 1, true));
  const char* const buttonAxes[] = {kAxisNameAction1, kAxisNameAction2, kAxisNameAction3, kAxisNameLeap};
  for (int32_t button = 0; button < 4; ++button) {
    added = added && AddAxis(TwoKeyAxis(buttonAxes[button], AnyJoystickButton(button), 0));
  }
  return added && AddLaterDefaultAxes();
}

// Separate from AddDefaultAxes because Transfer also appends these three to old configurations.
// TwoKeyAxis binds at most two keys, hence two Confirm entries for four keys.
bool InputConfig::AddLaterDefaultAxes() {
  return AddAxis(TwoKeyAxis(kAxisNameConfirm, kKeyReturn, AnyJoystickButton(0))) &&
         AddAxis(TwoKeyAxis(kAxisNameConfirm, kKeyKeypadEnter, kKeySpace)) &&
         AddAxis(TwoKeyAxis(kAxisNameBack, kKeyEscape, AnyJoystickButton(1)));
}

void InputConfig::ResetToDefaults() {
  // The defaults are built apart, so a configuration is never left half made.
  DynamicArray<InputAxis> previous = axes;
  ZeroFourWords(&axes);
  axes.tag = previous.tag;
  // A failed build is destroyed and the previous list put back; compositionString is cleared only
  // when the new list is in place.
  if (!AddDefaultAxes()) {
    DestroyArrayElements(axes);
    axes = previous;
    return;
  }
  DestroyArrayElements(previous);
  compositionString = "";
}

// pressed and released record changes, not states: a repeated down while held sets nothing new,
// and an up for a key not held records no release. A key that goes down and up within one frame
// ends with both bits set and held clear.
void InputConfig::SetKeyState(uint32_t code, bool down) {
  // All three sizes count, because a snapshot can give each array its own bit count.
  if (code >= held.bitCount || code >= pressed.bitCount || code >= released.bitCount) return;
  if (down) {
    if (!held.Test(code)) BitArray::AssignBit(pressed[code], true);
    BitArray::AssignBit(held[code], true);
  } else {
    if (held.Test(code)) BitArray::AssignBit(released[code], true);
    BitArray::AssignBit(held[code], false);
  }
}

// pressed is included for keys that went down and up again within the frame and so are no longer
// held.
bool InputConfig::AnyKey() const { return AnyBitSet(held) || AnyBitSet(pressed); }

bool InputConfig::AnyKeyDown() const { return AnyBitSet(pressed); }

// Skips the codes from kFirstAnyJoystickButtonKey up to kFirstJoystickButtonKey, so a joystick
// button is never reported by its shared any-joystick code.
bool InputConfig::FindFirstKeyDown(uint32_t& code) const {
  return FindFirstSet(pressed, 0, kFirstAnyJoystickButtonKey, code) ||
         FindFirstSet(pressed, kFirstJoystickButtonKey, kKeyCodeCount, code);
}

// Visits same-named axes in list order until visit returns true. Hash and length are computed once
// here; Matches then compares bytes only where both agree. A null name matches nothing.
template <class Visit>
void InputConfig::ForMatchingAxes(const char* axisName, Visit visit) const {
  if (axisName == nullptr) return;
  const uint32_t hash = HashStringFnv1a(axisName);
  const size_t length = std::strlen(axisName);
  for (const InputAxis& axis : axes) {
    if (axis.Matches(hash, axisName, length) && visit(axis)) return;
  }
}

float InputConfig::StrongestAxis(const char* axisName, bool raw) const {
  float best = 0.0f;
  ForMatchingAxes(axisName, [&](const InputAxis& axis) {
    const float v = raw ? axis.GetRawValue() : axis.value;
    // Compares magnitudes but keeps the sign: 0.3 and -0.8 give -0.8. On a tie the earlier axis
    // wins, and no matching axis gives 0.
    if (std::fabs(v) > std::fabs(best)) best = v;
    return false;
  });
  return best;
}

float InputConfig::GetAxis(const char* axisName) const { return StrongestAxis(axisName, false); }

float InputConfig::GetAxisRaw(const char* axisName) const { return StrongestAxis(axisName, true); }

bool InputConfig::GetButton(const char* axisName) const {
  bool found = false;
  ForMatchingAxes(axisName, [&](const InputAxis& axis) {
    found = GetKey(axis.positiveKey) || GetKey(axis.negativeKey) || GetKey(axis.alternativePositiveKey) ||
            GetKey(axis.alternativeNegativeKey);
    return found;
  });
  return found;
}

bool InputConfig::GetButtonDown(const char* axisName) const {
  bool found = false;
  ForMatchingAxes(axisName, [&](const InputAxis& axis) {
    found = axis.kind == kInputAxisKey &&
            (GetKeyDown(axis.positiveKey) || GetKeyDown(axis.negativeKey) ||
             GetKeyDown(axis.alternativePositiveKey) || GetKeyDown(axis.alternativeNegativeKey));
    return found;
  });
  return found;
}

bool InputConfig::GetButtonUp(const char* axisName) const {
  bool found = false;
  ForMatchingAxes(axisName, [&](const InputAxis& axis) {
    found = axis.kind == kInputAxisKey &&
            (GetKeyUp(axis.positiveKey) || GetKeyUp(axis.negativeKey) || GetKeyUp(axis.alternativePositiveKey) ||
             GetKeyUp(axis.alternativeNegativeKey));
    return found;
  });
  return found;
}

// Row 0 is the merge of the other rows made by UpdateAxes. Out-of-range indexes read as 0, so an
// axis with such a joystickNumber or axisIndex rests at 0.
float InputConfig::GetJoystickAxis(int32_t row, int32_t axis) const {
  if (row < 0 || row >= kJoystickTableRows || axis < 0 || axis >= kJoystickTableColumns) return 0.0f;
  return joystickAxes[row][axis];
}

void InputConfig::SetJoystickAxis(int32_t row, int32_t axis, float value) {
  if (row < 0 || row >= kJoystickTableRows || axis < 0 || axis >= kJoystickTableColumns) return;
  joystickAxes[row][axis] = value;
}

void InputConfig::UpdateAxes() {
  const FrameClock* clock = GetFrameClock();
  UpdateAxes(clock != nullptr ? clock->current.delta : 0.0f);
}

// Row 0 is rebuilt first, since axes with joystickNumber 0 read it in the last loop. In each
// column the largest magnitude wins with its sign: 0.2 in row 1 and -0.6 in row 2 give -0.6.
// Anything stored in row 0 beforehand is lost.
void InputConfig::UpdateAxes(float deltaTime) {
  float* any = joystickAxes[0];
  std::memset(any, 0, sizeof joystickAxes[0]);
  for (int32_t row = 1; row < kJoystickTableRows; ++row) {
    for (int32_t i = 0; i < kJoystickTableColumns; ++i) {
      if (std::fabs(joystickAxes[row][i]) > std::fabs(any[i])) any[i] = joystickAxes[row][i];
    }
  }
  for (InputAxis& axis : axes) axis.Update(*this, deltaTime);
}

// Belongs after the frame's queries and before the next input arrives, or changes are lost. held
// and mousePosition stay, since a key remains down and the pointer in place across frames.
void InputConfig::ResetFrameInput() {
  ClearBits(pressed);
  ClearBits(released);
  mouseMotion = {};
  scrollDelta = {};
  inputString = "";
}

// Clearing held directly records no release, so GetButtonUp does not fire for keys that were down;
// a later up event for them sets nothing either.
void InputConfig::ResetAllInput() {
  for (InputAxis& axis : axes) axis.value = axis.rawValue = 0.0f;
  ClearBits(held);
  ClearBits(pressed);
  ClearBits(released);
  std::memset(joystickAxes, 0, sizeof joystickAxes);
  mouseMotion = {};
  scrollDelta = {};
}

// Appends to out, whose size grows only once everything is written. The order is axes, joystick
// table, held, pressed, released, six mouse floats and the reserved words; ReadStateSnapshot
// depends on exactly this order.
bool InputConfig::WriteStateSnapshot(DynamicArray<uint8_t>& out) const {
  // The axes in their binary stored form, written apart first so the whole size is known.
  DynamicArray<uint8_t> axisBytes;
  axisBytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(axisBytes);
    BinaryWriter writer;
    writer.Init(0, kRunningPlatform, 0).Attach(&sink);
    TransferArray(const_cast<DynamicArray<InputAxis>&>(axes), writer);
    if (!writer.writer.Finish()) {
      axisBytes.FreeStorage();
      ENGINE_REPORT(kReportMemoryError, "Could not write the input state");
      return false;
    }
  }
  // A row count, then for each row its column count and floats: 2 rows of 3 columns would take 4 +
  // 2 * (4 + 12) = 36 bytes.
  const size_t tableSize = 4 + kJoystickTableRows * (4 + kJoystickTableColumns * sizeof(float));
  const size_t total = axisBytes.size + tableSize + BitArraySnapshotSize(held) + BitArraySnapshotSize(pressed) +
                       BitArraySnapshotSize(released) + 6 * sizeof(float) + sizeof reservedWords;
  if (!out.ReserveElements(out.size + total)) {
    axisBytes.FreeStorage();
    ENGINE_REPORT(kReportMemoryError, "Could not write the input state");
    return false;
  }
  uint8_t* cursor = out.data + out.size;
  std::memset(cursor, 0, total);
  if (axisBytes.size != 0) std::memcpy(cursor, axisBytes.data, axisBytes.size);
  cursor += axisBytes.size;
  axisBytes.FreeStorage();
  Put(cursor, static_cast<uint32_t>(kJoystickTableRows));
  for (const auto& row : joystickAxes) {
    Put(cursor, static_cast<uint32_t>(kJoystickTableColumns));
    std::memcpy(cursor, row, sizeof row);
    cursor += sizeof row;
  }
  PutBitArray(cursor, held);
  PutBitArray(cursor, pressed);
  PutBitArray(cursor, released);
  for (float v : {mouseMotion.x, mouseMotion.y, scrollDelta.x, scrollDelta.y, mousePosition.x, mousePosition.y}) {
    Put(cursor, v);
  }
  Put(cursor, reservedWords[0]);
  Put(cursor, reservedWords[1]);
  out.size += total;
  return true;
}

// Advances offset only on success. The axes, joystick table and key arrays are filled as they are
// read, so after a failure they may already hold snapshot values, while the mouse fields keep
// theirs.
bool InputConfig::ReadStateSnapshot(const uint8_t* data, size_t size, size_t& offset) {
  if (data == nullptr || offset > size) {
    ENGINE_ERROR("The input state is cut short");
    return false;
  }
  // The axes: a view of the remaining bytes, read by the binary reader.
  DynamicArray<uint8_t> view;
  ZeroFourWords(&view);
  view.BorrowBuffer(const_cast<uint8_t*>(data + offset), size - offset);
  uint32_t axisBytes = 0;
  bool failed = false;
  {
    MemoryBlockSource source(view);
    BinaryReader reader;
    const size_t remaining = size - offset;
    reader.Init(0, axes.tag).Attach(&source, 0, remaining > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(remaining));
    TransferArray(axes, reader);
    failed = reader.reader.HasFailed();
    // Detach gives the number of bytes the axes used, which is where the joystick table starts.
    axisBytes = reader.reader.Detach();
  }
  SnapshotReader in{data, size, offset + axisBytes};
  bool complete = !failed;
  uint32_t rows = 0;
  complete = complete && in.Take(&rows, 4);
  for (uint32_t row = 0; complete && row < rows; ++row) {
    uint32_t count = 0;
    complete = in.Take(&count, 4);
    for (uint32_t i = 0; complete && i < count; ++i) {
      float v = 0.0f;
      complete = in.Take(&v, 4);
      // The stored counts drive the loops, so a table of another size is still read through;
      // SetJoystickAxis drops the cells that do not fit.
      if (complete) SetJoystickAxis(static_cast<int32_t>(row), static_cast<int32_t>(i), v);
    }
  }
  complete = complete && TakeBitArray(in, held) && TakeBitArray(in, pressed) && TakeBitArray(in, released);
  float mouse[6] = {};
  complete = complete && in.Take(mouse, sizeof mouse) && in.Take(reservedWords, sizeof reservedWords);
  if (!complete) {
    ENGINE_ERROR("The input state is cut short");
    return false;
  }
  mouseMotion = {mouse[0], mouse[1]};
  scrollDelta = {mouse[2], mouse[3]};
  mousePosition = {mouse[4], mouse[5]};
  offset = in.offset;
  return true;
}

template <class Archive>
void InputConfig::Transfer(Archive& archive) {
  TransferArrayField(axes, "axes", archive);
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Has to follow the read above so the added axes join the stored list: configurations of
    // version 1 or earlier gain the Confirm and Back axes here.
    if (archive.IsStoredVersionAtMost(1)) AddLaterDefaultAxes();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(InputConfig, "InputConfig")
ENGINE_INSTANTIATE_TRANSFERS(InputConfig);

InputConfig* GetInputConfig() { return static_cast<InputConfig*>(GetGlobalSlot(kSlotInputConfig)); }

bool DefineInputConfigClass() {
  return DefineCoreClass(kClassIdInputConfig, {&InputConfig::typeInfo, &InputConfig::Create,
                                               static_cast<int32_t>(sizeof(InputConfig)), &BuildKeyNameMap, nullptr,
                                               &DestroyKeyNameMap});
}
