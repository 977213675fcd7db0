#include <gtest/gtest.h>

#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/scripting/user_authorization.h"
#include "objects/tests/destruction/rules_test_support.h"

namespace {

class AuthorizationHelperEntityTest : public RulesTest {
 protected:
  UserAuthorizationState state;
};

}  // namespace

// Without installed stand-ins the prompt is shown through a real helper entity: made once for the
// pending request, holding the script component the GUI gives the prompt to, and gone after the answer.
TEST_F(AuthorizationHelperEntityTest, APendingRequestGetsOneHelperEntityUntilItIsAnswered) {
  AuthorizationRequest* request = state.Request(kAuthorizationAudioCapture);
  ASSERT_NE(request, nullptr);
  const AuthorizationPrompt prompt = state.Update();
  ASSERT_NE(prompt.component, nullptr);
  EXPECT_TRUE(IsA(prompt.component, &ScriptComponentStandIn::typeInfo));
  const GlobalObjectId helper = state.GetHelperEntity();
  ASSERT_NE(helper, 0);
  Object* entity = ResolveObjectReference(&helper);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(prompt.component->GetOwner(), entity);
  EXPECT_NE(GetEntityTransform(static_cast<Entity*>(entity)), nullptr);

  EXPECT_EQ(state.Update().component, prompt.component);  // not made again each frame
  EXPECT_EQ(state.GetHelperEntity(), helper);

  EXPECT_TRUE(state.Commit(prompt.answerToken, true));
  EXPECT_EQ(state.Update().component, nullptr);
  EXPECT_EQ(state.GetHelperEntity(), 0);
  EXPECT_EQ(FindRegisteredObjectById(helper), nullptr);
  request->Release();
}
