#include "objects/scripting/user_authorization.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Stand-in helper entities: ids in a set, a fake component per id.
std::set<GlobalObjectId> gHelpers;
int gCreated = 0;
GlobalObjectId gNextId = 100;
alignas(8) char gComponentStorage[8];
const AuthorizationHelperServices kServices = {
    [] {
      ++gCreated;
      gHelpers.insert(gNextId);
      return gNextId++;
    },
    [](GlobalObjectId id) { gHelpers.erase(id); },
    [](GlobalObjectId) { return reinterpret_cast<Component*>(gComponentStorage); },
    [](GlobalObjectId id) { return gHelpers.count(id) != 0; },
};

int gCompletions = 0;

class UserAuthorizationTest : public testing::Test {
 protected:
  void SetUp() override {
    gHelpers.clear();
    gCreated = 0;
    gCompletions = 0;
    SetAuthorizationHelperServices(&kServices);
  }
  void TearDown() override { SetAuthorizationHelperServices(nullptr); }
  UserAuthorizationState state;
};

}  // namespace

TEST_F(UserAuthorizationTest, OnlyThePromptsAnswerGrants) {
  AuthorizationRequest* request = state.Request(kAuthorizationVideoCapture);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->GetKind(), AuthorizationRequest::kPending);
  EXPECT_EQ(request->GetReferenceCount(), 2);
  EXPECT_FALSE(state.IsIdle());

  // Game code calling the answer path on its own gets nothing.
  EXPECT_FALSE(state.Commit(0, true));
  EXPECT_FALSE(state.Commit(12345, true));
  EXPECT_FALSE(state.IsAuthorized(kAuthorizationVideoCapture));
  EXPECT_FALSE(request->IsDone());

  AuthorizationPrompt prompt = state.Update();
  ASSERT_NE(prompt.answerToken, 0u);
  EXPECT_NE(prompt.component, nullptr);
  // No target object here: the callback is skipped, but its free function shows the record ran.
  request->GetCompletionCallback().Set([](void*, void*) {}, 0, nullptr, [](void*) { ++gCompletions; });
  EXPECT_TRUE(state.Commit(prompt.answerToken, true));
  EXPECT_TRUE(state.IsAuthorized(kAuthorizationVideoCapture));
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(gCompletions, 1);
  EXPECT_EQ(request->GetReferenceCount(), 1);  // the state let go of its own
  EXPECT_FALSE(state.Commit(prompt.answerToken, true));  // a token answers once
  request->Release();
}

TEST_F(UserAuthorizationTest, GrantedBitsDeniedAnswersAndSecondRequests) {
  AuthorizationRequest* request = state.Request(kAuthorizationVideoCapture);
  EXPECT_TRUE(state.Commit(state.Update().answerToken, true));
  request->Release();

  AuthorizationRequest* done = state.Request(kAuthorizationVideoCapture);  // all granted already
  EXPECT_EQ(done->GetKind(), AuthorizationRequest::kComplete);
  EXPECT_EQ(state.GetPendingBits(), 0u);
  done->Release();

  AuthorizationRequest* both = state.Request(kAuthorizationVideoCapture | kAuthorizationAudioCapture);
  EXPECT_EQ(state.GetPendingBits(), 3u);
  AuthorizationRequest* second = state.Request(kAuthorizationAudioCapture);  // reported, complete at once
  EXPECT_TRUE(second->IsDone());
  EXPECT_EQ(state.GetPendingBits(), 3u);
  second->Release();

  EXPECT_TRUE(state.Commit(state.Update().answerToken, false));  // denied
  EXPECT_EQ(state.GetPendingBits(), 0u);
  EXPECT_FALSE(state.IsAuthorized(kAuthorizationAudioCapture));
  EXPECT_TRUE(both->IsDone());
  both->Release();

  both = state.Request(kAuthorizationVideoCapture | kAuthorizationAudioCapture);
  EXPECT_TRUE(state.Commit(state.Update().answerToken, true));
  EXPECT_TRUE(state.IsAuthorized(3));
  both->Release();
}

TEST_F(UserAuthorizationTest, OneHelperEntityPerPendingRequest) {
  AuthorizationRequest* request = state.Request(kAuthorizationAudioCapture);
  uint64_t token = state.Update().answerToken;
  state.Update();
  state.Update();
  EXPECT_EQ(gCreated, 1);
  GlobalObjectId helper = state.GetHelperEntity();
  EXPECT_EQ(gHelpers.count(helper), 1u);
  EXPECT_TRUE(state.Commit(token, true));
  EXPECT_EQ(gHelpers.count(helper), 1u);  // gone at the next update, not before
  AuthorizationPrompt idle = state.Update();
  EXPECT_EQ(idle.component, nullptr);
  EXPECT_EQ(idle.answerToken, 0u);
  EXPECT_TRUE(gHelpers.empty());
  request->Release();

  SetAuthorizationHelperServices(nullptr);  // no entity layer: no helper, still a token
  request = state.Request(kAuthorizationVideoCapture);
  AuthorizationPrompt prompt = state.Update();
  EXPECT_EQ(prompt.component, nullptr);
  EXPECT_NE(prompt.answerToken, 0u);
  EXPECT_TRUE(state.Commit(prompt.answerToken, false));
  request->Release();
}
