/*
 * Maps the result code of input matching to true, or to false with exactly one error report that
 * names the operation.
 */
#include "gi/data/solve/gi_input_match_report.h"

#include "gi/data/binding/gi_input_buffers.h"
#include "gi/runtime/platform/gi_report.h"

bool GiInputMatchPassed(int32_t result, const char* operation, const char* owner) {
  switch (result) {
    case kGiInputMatched: return true;
    case kGiInputKeyMismatch:
      GiReport(kGiSeverityError, "%s: an input buffer carries another key than the %s names", operation, owner);
      return false;
    case kGiInputCubeOutputSize:
      GiReport(kGiSeverityError, "%s: the cube output input has the wrong texel count", operation);
      return false;
    // A code without a case of its own lands here, so an unknown result fails instead of passing.
    default: GiReport(kGiSeverityError, "%s: the %s's inputs could not be matched", operation, owner); return false;
  }
}
