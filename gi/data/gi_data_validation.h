// Checks of the precomputed GI data handed to the runtime's public operations. Each validator runs
// an ordered table of (test, message); the first failing test gives one severity-16 report naming
// the calling operation ("GI operation" when none is given) and the validator answers false. A pass
// has no effect. The validators read tags, versions and header counts only: GiCheckSlotFits is
// what keeps a blob's offsets inside its slot.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"
#include "gi/data/probes/gi_sh_owner.h"

// Slot mask bits of ValidateBlobKindSH.
constexpr uint32_t kGiShFirstSlot = 1;
constexpr uint32_t kGiShThirdSlot = 2;
constexpr uint32_t kGiShSecondSlot = 8;
constexpr uint32_t kGiShFifthSlot = 16;

// The name reports use when the caller gives none.
constexpr const char* kGiDefaultOperationName = "GI operation";

// True when value is non-null; otherwise one report naming the operation and the argument.
bool GiRequireArgument(const void* value, const char* argumentName, const char* operationName);

bool ValidateBlobKindSG(const GiSgObject* object, const char* operationName);
bool ValidateBlobKindSC(const GiScObject* object, const char* operationName, bool companionRequired);
bool ValidateBlobKindSH(const GiShObject* object, uint32_t mask, const char* operationName);
bool ValidateGatherObject(const GiGatherObject* object, const char* operationName, bool keyTablesRequired);
bool ValidateBlobKindVS(const void* blob, const char* operationName, bool typeEightRequired);
bool ValidateVsTaggedRecord(const void* record, const char* operationName);
bool ValidateShOwner(const GiShOwner* owner, const char* operationName);
bool ValidateBlobKindRD(const void* blob, const char* operationName);
bool ValidateBlobKindIW(const GiIwObject* object, const char* operationName, bool layoutRequired);

// The byte size a QXIW layout record with these counts needs, (6 + 10 c8 + c12 + c16 + 3 c20) x 4,
// in 64 bits; -1 when a count is negative.
int64_t GiIwLayoutRequiredBytes(int32_t c8, int32_t c12, int32_t c16, int32_t c20);
