/*
 * Decides whether a GI data object or raw blob may be read, without changing it. Most validators
 * refuse a null pointer, then run a constant table of tests in order, stopping at the first
 * failure with one report and false. Order matters within a table: a blob's null test precedes the
 * tests that read its bytes. Where the caller's demands vary, a small struct carries them beside
 * the object into the tests, or a mask selects groups of tests. The irradiance-weight validator
 * can also compare the size its layout counts imply with the slot's size.
 */
#include "gi/data/gi_data_validation.h"

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Copies the bytes out, so the block needs no alignment; it must be non-null and reach offset + 4
// bytes.
uint32_t Word(const void* block, int offset) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(block) + offset, sizeof word);
  return word;
}
uint16_t Half(const void* block, int offset) {
  uint16_t half = 0;
  std::memcpy(&half, static_cast<const uint8_t*>(block) + offset, sizeof half);
  return half;
}
// Reads through the blob pointer, so a test using it must follow the slot's null test or carry its
// own.
uint32_t BlobWord(const GiDataSlot& slot, int offset) { return Word(slot.blob, offset); }

// Keeps a null name from reaching a %s in the reports.
const char* NameOr(const char* operationName) {
  return operationName != nullptr ? operationName : kGiDefaultOperationName;
}

// A test answers true when the data fail it; tests of a slot come after its emptiness test.
template <typename T>
struct Check {
  // A plain function pointer, so the lambdas in the tables cannot capture; whatever a test needs
  // beyond the data must travel inside T. This also lets the tables be constexpr.
  bool (*fails)(const T& object);
  const char* message;
};

// N comes from the array, so a table can grow without changes here. Stopping at the first failure
// is required, not only brief: later tests may read a blob that an earlier one found missing.
template <typename T, size_t N>
bool RunChecks(const Check<T> (&checks)[N], const T& object, const char* name) {
  for (const Check<T>& check : checks) {
    if (check.fails(object)) {
      GiReport(kGiSeverityError, "%s: %s", name, check.message);
      return false;
    }
  }
  return true;
}

// True means the pointer is usable, so callers chain it with && ahead of any dereference.
bool RefuseNull(const void* object, const char* what, const char* name) {
  if (object != nullptr) return true;
  GiReport(kGiSeverityError, "%s: the %s is null", name, what);
  return false;
}

// Covers the first slot only; a caller that uses the QXRD blob or the integer array must check
// those slots itself.
constexpr Check<GiSgObject> kSgChecks[] = {
    {[](const GiSgObject& o) { return o.slots[0].blob == nullptr; }, "the scene geometry blob is missing"},
    {[](const GiSgObject& o) { return o.slots[0].kind != kGiDataKindSg; }, "the scene geometry blob is not of kind 1"},
    {[](const GiSgObject& o) { return BlobWord(o.slots[0], 0) != kGiTagQxsg; },
     "the scene geometry blob does not carry the QXSG tag"},
    {[](const GiSgObject& o) { return BlobWord(o.slots[0], 4) != kGiDataVersionSg; },
     "the scene geometry blob is not of version 37"},
    {[](const GiSgObject& o) {
       // The blob holds width and height as 16-bit values and the object as 32-bit ones, so an
       // object size above 65535 can never match.
       return Half(o.slots[0].blob, 16) != o.width || Half(o.slots[0].blob, 18) != o.height ||
              BlobWord(o.slots[0], 24) != o.entryCount;
     },
     "the scene geometry blob's width, height or entry count differs from its object's"},
};

// Pairs the object with the caller's demand. It holds a reference, so it must not outlive the call
// that builds it.
struct ScTest {
  const GiScObject& object;
  bool companionRequired;
};
// Either blob may be absent, so each test of a single blob starts with its own null guard and
// passes when that blob is missing. The kind tests come before the pair test, so a wrong kind is
// reported ahead of a missing partner. The QXSI tag sits at byte 32, the QXSC tag at byte 0.
constexpr Check<ScTest> kScChecks[] = {
    {[](const ScTest& t) { return t.object.slots[0].blob == nullptr && t.object.slots[1].blob == nullptr; },
     "the cube data object holds neither its QXSC nor its QXSI blob"},
    {[](const ScTest& t) { return t.object.slots[0].blob != nullptr && t.object.slots[0].kind != kGiDataKindSc; },
     "the QXSC blob is not of kind 10"},
    {[](const ScTest& t) { return t.object.slots[1].blob != nullptr && t.object.slots[1].kind != kGiDataKindSi; },
     "the QXSI blob is not of kind 11"},
    // A required companion asks for the pair: a QXSI blob alone serves only callers that do not.
    {[](const ScTest& t) {
       return t.companionRequired && (t.object.slots[1].blob == nullptr || t.object.slots[0].blob == nullptr);
     },
     "the QXSC blob and its QXSI companion are not both present"},
    {[](const ScTest& t) { return t.object.slots[0].blob != nullptr && BlobWord(t.object.slots[0], 0) != kGiTagQxsc; },
     "the QXSC blob does not carry its tag"},
    {[](const ScTest& t) {
       return t.object.slots[0].blob != nullptr && BlobWord(t.object.slots[0], 4) != kGiDataVersionSc;
     },
     "the QXSC blob is not of version 10"},
    {[](const ScTest& t) { return t.object.slots[1].blob != nullptr && BlobWord(t.object.slots[1], 32) != kGiTagQxsi; },
     "the QXSI blob does not carry its tag"},
};

// A test applies only when its bit is in the caller's mask. Tests of one slot share a bit, so a
// slot's null test is never skipped while its tag test runs.
struct ShTest {
  uint32_t maskBit;
  Check<GiShObject> check;
};
// The fourth slot has no test, and the fifth is tested for presence alone.
constexpr ShTest kShChecks[] = {
    {kGiShFirstSlot, {[](const GiShObject& o) { return o.slots[0].blob == nullptr; }, "the probe blob is missing"}},
    {kGiShFirstSlot,
     {[](const GiShObject& o) { return o.slots[0].kind != kGiDataKindSh; }, "the probe blob is not of kind 5"}},
    {kGiShFirstSlot,
     {[](const GiShObject& o) { return BlobWord(o.slots[0], 0) != kGiTagQxsh; },
      "the probe blob does not carry the QXSH tag"}},
    {kGiShFirstSlot,
     {[](const GiShObject& o) { return BlobWord(o.slots[0], 4) != kGiDataVersionSh; },
      "the probe blob is not of version 30"}},
    {kGiShSecondSlot,
     {[](const GiShObject& o) { return o.slots[1].blob == nullptr; }, "the second probe blob is missing"}},
    {kGiShSecondSlot,
     {[](const GiShObject& o) { return o.slots[1].kind != kGiDataKindShSecond; },
      "the second probe blob is not of kind 24"}},
    {kGiShSecondSlot,
     {[](const GiShObject& o) { return BlobWord(o.slots[1], 0) != kGiTagQxsh; },
      "the second probe blob does not carry the QXSH tag"}},
    {kGiShSecondSlot,
     {[](const GiShObject& o) { return BlobWord(o.slots[1], 4) != kGiDataVersionSh; },
      "the second probe blob is not of version 30"}},
    {kGiShThirdSlot,
     {[](const GiShObject& o) { return o.slots[2].blob == nullptr; }, "the probe placement data are missing"}},
    {kGiShThirdSlot,
     {[](const GiShObject& o) {
        // Kind 17 must also hold version 30 at byte 4. Kind 18 passes on its kind alone, with no
        // version read, and any other kind fails.
        const uint32_t kind = o.slots[2].kind;
        if (kind == kGiDataKindProbeGrid) return BlobWord(o.slots[2], 4) != kGiDataVersionSh;
        return kind != kGiDataKindProbeMatrix;
      },
      "the probe placement data are of a wrong kind or version"}},
    {kGiShFifthSlot,
     {[](const GiShObject& o) { return o.slots[4].blob == nullptr; }, "the probe record's fifth block is missing"}},
};

// Built for one call like ScTest; the flag says whether the second slot matters to the caller.
struct GatherTest {
  const GiGatherObject& object;
  bool keyTablesRequired;
};
constexpr Check<GatherTest> kGatherChecks[] = {
    {[](const GatherTest& t) { return t.object.key == kGiInvalidKey; }, "the gather data carry the invalid key"},
    {[](const GatherTest& t) {
       // Missing and wrong kind share one test and one message; the || reads the kind only when
       // the blob is there.
       return t.object.slots[0].blob == nullptr || t.object.slots[0].kind != kGiDataKindGatherTable;
     },
     "the gather table is missing or not of kind 6"},
    {[](const GatherTest& t) {
       // Without the demand the slot is not looked at, so key tables of a wrong kind pass too.
       return t.keyTablesRequired &&
              (t.object.slots[1].blob == nullptr || t.object.slots[1].kind != kGiDataKindKeyTables);
     },
     "the key tables are missing or not of kind 8"},
};

// A QXVS blob arrives as a bare pointer without a slot, so there is no kind to test and its own
// words must identify it.
struct VsTest {
  const void* blob;
  bool typeEightRequired;
};
// Tag at byte 0, version at byte 4, type at byte 28. The null test is not in the table;
// ValidateBlobKindVS makes it first.
constexpr Check<VsTest> kVsChecks[] = {
    {[](const VsTest& t) { return Word(t.blob, 0) != kGiTagQxvs; }, "the blob does not carry the QXVS tag"},
    {[](const VsTest& t) { return Word(t.blob, 4) != kGiDataVersionVs; }, "the QXVS blob is not of version 4"},
    {[](const VsTest& t) { return t.typeEightRequired && Word(t.blob, 28) != kGiVsTypeEight; },
     "the QXVS blob is not of type 8"},
};

// The version before the tag: a blob of a wrong version is reported as such whatever its tag.
constexpr Check<const void*> kRdChecks[] = {
    {[](const void* const& b) { return Word(b, 4) != kGiDataVersionRd; }, "the QXRD blob is not of version 2"},
    {[](const void* const& b) { return Word(b, 0) != kGiTagQxrd; }, "the blob does not carry the QXRD tag"},
};

// The QXIW tag is at byte 32, and this table tests no version.
constexpr Check<GiIwObject> kIwChecks[] = {
    {[](const GiIwObject& o) { return o.slots[kGiIwBlobSlot].blob == nullptr; }, "the QXIW blob is missing"},
    {[](const GiIwObject& o) { return o.slots[kGiIwBlobSlot].kind != kGiDataKindIw; }, "the QXIW blob is not of kind 4"},
    {[](const GiIwObject& o) { return BlobWord(o.slots[kGiIwBlobSlot], 32) != kGiTagQxiw; },
     "the QXIW blob does not carry its tag"},
};
// Run only after kIwChecks has passed and only for callers that need the layout record.
constexpr Check<GiIwObject> kIwLayoutChecks[] = {
    {[](const GiIwObject& o) {
       // A size of 0 counts as missing even with a pointer set.
       return o.slots[kGiIwLayoutSlot].blob == nullptr || o.slots[kGiIwLayoutSlot].byteSize == 0;
     },
     "the QXIW layout record is missing"},
    {[](const GiIwObject& o) { return o.slots[kGiIwLayoutSlot].kind != kGiDataKindIwLayout; },
     "the QXIW layout record is not of kind 15"},
    {[](const GiIwObject& o) { return BlobWord(o.slots[kGiIwLayoutSlot], 0) != kGiIwLayoutMagic; },
     "the QXIW layout record does not carry its magic number"},
    {[](const GiIwObject& o) { return BlobWord(o.slots[kGiIwLayoutSlot], 4) != kGiDataVersionIwLayout; },
     "the QXIW layout record is not of version 1"},
};

}  // namespace

// Serves the query functions as well, for buffers and other arguments that have no content to
// test. A null argument name prints as empty text.
bool GiRequireArgument(const void* value, const char* argumentName, const char* operationName) {
  if (value != nullptr) return true;
  GiReport(kGiSeverityError, "%s: the argument %s is null", NameOr(operationName),
           argumentName != nullptr ? argumentName : "");
  return false;
}

bool ValidateBlobKindSG(const GiSgObject* object, const char* operationName) {
  const char* name = NameOr(operationName);
  // The && matters: *object is formed only once the pointer is known not to be null.
  return RefuseNull(object, "scene geometry object", name) && RunChecks(kSgChecks, *object, name);
}

// Without the demand an object holding only one of the two blobs passes, but a blob that is
// present must still have the right kind and tag. With it, both must be there.
bool ValidateBlobKindSC(const GiScObject* object, const char* operationName, bool companionRequired) {
  const char* name = NameOr(operationName);
  return RefuseNull(object, "cube data object", name) && RunChecks(kScChecks, ScTest{*object, companionRequired}, name);
}

// The mask names the slots the caller is going to read. A mask of 0 accepts any object that is not
// null.
bool ValidateBlobKindSH(const GiShObject* object, uint32_t mask, const char* operationName) {
  const char* name = NameOr(operationName);
  if (!RefuseNull(object, "probe data object", name)) return false;
  // Groups in the order first, second, third, fifth slot (the table's order).
  for (const ShTest& test : kShChecks) {
    // Skipping comes before the test is called, so a slot outside the mask may be null or hold
    // anything.
    if ((mask & test.maskBit) == 0) continue;
    if (test.check.fails(*object)) {
      GiReport(kGiSeverityError, "%s: %s", name, test.check.message);
      return false;
    }
  }
  return true;
}

// The gather table is always demanded; keyTablesRequired adds the second slot.
bool ValidateGatherObject(const GiGatherObject* object, const char* operationName, bool keyTablesRequired) {
  const char* name = NameOr(operationName);
  return RefuseNull(object, "gather data object", name) &&
         RunChecks(kGatherChecks, GatherTest{*object, keyTablesRequired}, name);
}

// Callers that depend on the type 8 layout pass true; with false the type word is not read.
bool ValidateBlobKindVS(const void* blob, const char* operationName, bool typeEightRequired) {
  const char* name = NameOr(operationName);
  return RefuseNull(blob, "QXVS blob", name) && RunChecks(kVsChecks, VsTest{blob, typeEightRequired}, name);
}

// For a record that keeps the tag at byte 40 instead of at its start. Only the tag is compared,
// not a version or type.
bool ValidateVsTaggedRecord(const void* record, const char* operationName) {
  const char* name = NameOr(operationName);
  if (!RefuseNull(record, "QXVS record", name)) return false;
  if (Word(record, 40) == kGiTagQxvs) return true;
  GiReport(kGiSeverityError, "%s: the record does not carry the QXVS tag", name);
  return false;
}

// A test of presence only: kinds, tags and versions are left to ValidateBlobKindSH.
bool ValidateShOwner(const GiShOwner* owner, const char* operationName) {
  const char* name = NameOr(operationName);
  if (!RefuseNull(owner, "probe owner", name)) return false;
  // Reported as a null probe data object, the message ValidateBlobKindSH gives.
  if (!RefuseNull(owner->object, "probe data object", name)) return false;
  // Either blob is enough, so a caller must still find out which of the two it has before reading.
  if (owner->object->slots[0].blob != nullptr || owner->object->slots[2].blob != nullptr) return true;
  GiReport(kGiSeverityError, "%s: the probe data hold neither their probe blob nor their placement data", name);
  return false;
}

// The pointer itself is the tested object here, so T is const void* and each test receives a
// reference to it.
bool ValidateBlobKindRD(const void* blob, const char* operationName) {
  const char* name = NameOr(operationName);
  return RefuseNull(blob, "QXRD blob", name) && RunChecks(kRdChecks, blob, name);
}

// Each parameter is named after the byte offset its count is read from. The sum is in 4-byte
// words: with c8 = 2, c12 = 3, c16 = 4 and c20 = 5 it is 15 + 20 + 4 + 3 + 6 = 48 words, or 192
// bytes. All zero counts give 24. The 64-bit casts come first in the sum, so even the largest
// counts do not overflow, and -1 stays free to mean a negative count.
int64_t GiIwLayoutRequiredBytes(int32_t c8, int32_t c12, int32_t c16, int32_t c20) {
  if (c8 < 0 || c12 < 0 || c16 < 0 || c20 < 0) return -1;
  return (3 * int64_t(c20) + 10 * int64_t(c8) + c16 + c12 + 6) * 4;
}

// Works in stages: the blob, then on demand the layout record's identity, then its size. The
// counts are read only after the magic number and version have matched.
bool ValidateBlobKindIW(const GiIwObject* object, const char* operationName, bool layoutRequired) {
  const char* name = NameOr(operationName);
  if (!RefuseNull(object, "irradiance weight object", name) || !RunChecks(kIwChecks, *object, name)) return false;
  // Callers that read only the QXIW blob stop here, so their object may lack a layout record.
  if (!layoutRequired) return true;
  if (!RunChecks(kIwLayoutChecks, *object, name)) return false;
  const GiDataSlot& layout = object->slots[kGiIwLayoutSlot];
  // Read as signed, so a stored word of 2^31 or more shows up as negative and is refused below.
  const auto count = [&](int offset) { return int32_t(BlobWord(layout, offset)); };
  const int64_t required = GiIwLayoutRequiredBytes(count(8), count(12), count(16), count(20));
  if (required < 0) {
    GiReport(kGiSeverityError, "%s: the QXIW layout record holds a negative count", name);
    return false;
  }
  // A slot larger than needed passes: for 192 required bytes, 192 or more is accepted and 191 is
  // refused.
  if (required > layout.byteSize) {
    // The cast matches %lld, because int64_t is long rather than long long on some platforms.
    GiReport(kGiSeverityError, "%s: the QXIW layout record needs %lld bytes but its slot holds %d", name,
             static_cast<long long>(required), layout.byteSize);
    return false;
  }
  return true;
}
