// The user's consent to video capture, given the way the authorisation flow gives it (kept for the
// rest of the process once given).
#pragma once

#include <gtest/gtest.h>

#include "objects/scripting/user_authorization.h"

inline void GrantCamera() {
  UserAuthorizationState* state = GetUserAuthorizationState();
  if (state->IsAuthorized(kAuthorizationVideoCapture)) return;  // granted earlier in this process
  AuthorizationRequest* request = state->Request(kAuthorizationVideoCapture);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(state->Commit(state->Update().answerToken, true));
  request->Release();
  state->Update();
  ASSERT_TRUE(state->IsAuthorized(kAuthorizationVideoCapture));
}
