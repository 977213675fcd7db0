#include "foundation/math/shared_random_state.h"

SharedRandomState& GetSharedRandomState() {
  // A fixed seed until someone seeds it: xorshift must not start at all zeros.
  static constinit SharedRandomState state = {123456789u, 362436069u, 521288629u, 88675123u};
  return state;
}
