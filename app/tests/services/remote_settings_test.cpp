// Message routing and remote settings: typed look-ups of a received set, values without a kind,
// replacement by the next set, answers that change nothing, listeners in the order added on the
// delivering thread, and the managed notification on the main thread only.
#include "app/services/remote_settings_store.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/services/remote_settings_manager.h"
#include "app/tests/services/managed_runtime_stand_in.h"
#include "foundation/jobs/background_job_queue.h"

namespace {

class RemoteSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    router = ServiceMessageRouter::Create();
    ASSERT_NE(router, nullptr);
    store.Subscribe(router);
  }
  void TearDown() override {
    store.Unsubscribe(router);
    router->Release();
    DestroyBackgroundJobQueue();  // the notifications posted by the test go with it
  }
  void Deliver(const std::string& text) { router->Dispatch(text.data(), text.size()); }

  ServiceMessageRouter* router = nullptr;
  RemoteSettingsStore store;
};

TEST_F(RemoteSettingsTest, TypedLookUpsOfTheReceivedSet) {
  Deliver(R"({"settings":{"a":1,"b":2.5,"c":true,"d":"x","big":3000000000,"n":null,"l":[1],"a":9}})");
  EXPECT_EQ(store.GetInt("a", -1), 1);  // the first of two equal names wins
  EXPECT_FLOAT_EQ(store.GetFloat("b", -1.0f), 2.5f);
  EXPECT_TRUE(store.GetBool("c", false));
  EXPECT_STREQ(store.GetText("d", "default").CStr(), "x");
  // A kind other than the getter's gives the caller's default.
  EXPECT_EQ(store.GetInt("b", 42), 42);
  EXPECT_FLOAT_EQ(store.GetFloat("a", 0.5f), 0.5f);
  EXPECT_STREQ(store.GetText("a", "default").CStr(), "default");
  EXPECT_FALSE(store.GetBool("d", false));
  // Beyond 32 bits is no integer setting; nulls and arrays have no kind either.
  EXPECT_EQ(store.GetInt("big", 7), 7);
  EXPECT_FALSE(store.HasKey("big"));
  EXPECT_FALSE(store.HasKey("n"));
  EXPECT_FALSE(store.HasKey("l"));
  EXPECT_TRUE(store.HasKey("d"));
  EXPECT_EQ(store.GetInt("missing", 3), 3);
}

TEST_F(RemoteSettingsTest, TheNextSetReplacesTheLastAndOtherAnswersChangeNothing) {
  Deliver(R"({"settings":{"a":1,"d":"x"}})");
  Deliver(R"({"settings":{"e":5}})");
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_FALSE(store.HasKey("d"));
  EXPECT_EQ(store.GetInt("e", 0), 5);
  for (const char* ignored : {R"({"settings":[1,2]})", R"({"other":{"a":1}})", "{not json", "", R"({"settings":3})"}) {
    Deliver(ignored);
    EXPECT_EQ(store.GetInt("e", 0), 5) << ignored;
  }
  Deliver(R"({"settings":{}})");
  EXPECT_FALSE(store.HasKey("e"));
}

// Unsubscribing takes out the store's own entry, not the first one of the same function.
// Answers from outside: truncated, nested far too deep, huge, cut by a zero byte.
TEST_F(RemoteSettingsTest, MalformedAnswersChangeNothingAndDoNotCrash) {
  Deliver(R"({"settings":{"a":1}})");
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string text = std::string(R"({"settings":{"a":2,"b)") + '\0' + R"(":3}})";
  const std::string answers[] = {R"({"settings":{"a":2,)", R"({"settings":{"a":2})", deep,
                                 R"({"settings":)" + deep + "}", std::string(1 << 20, ' ')};
  for (const std::string& answer : answers) {
    Deliver(answer);
    EXPECT_EQ(store.GetInt("a", 0), 1) << answer.substr(0, 40);
  }
  router->Dispatch(text.data(), text.size());
  EXPECT_EQ(store.GetInt("a", 0), 1);
  Deliver(R"({"settings":{"a":2}})");
  EXPECT_EQ(store.GetInt("a", 0), 2);
}

TEST_F(RemoteSettingsTest, SubscribingIsIdempotentAndUnsubscribingStopsDelivery) {
  RemoteSettingsStore other;
  other.Unsubscribe(router);  // before subscribing: nothing happens
  EXPECT_FALSE(other.IsSubscribed());
  other.Subscribe(router);
  other.Subscribe(router);
  EXPECT_EQ(router->GetListeners(kRemoteSettingsRouterKey)->count, 2u);
  other.Unsubscribe(router);
  EXPECT_EQ(router->GetListeners(kRemoteSettingsRouterKey)->count, 1u);
  Deliver(R"({"settings":{"a":1}})");
  EXPECT_FALSE(other.HasKey("a"));
  EXPECT_TRUE(store.HasKey("a"));
}

struct Heard {
  std::vector<std::pair<int, std::thread::id>> calls;
};
void FirstListener(void* heard, const char*, const JsonValue*) {
  static_cast<Heard*>(heard)->calls.push_back({1, std::this_thread::get_id()});
}
void SecondListener(void* heard, const char*, const JsonValue* document) {
  EXPECT_TRUE(document->HasMember("settings"));  // the whole document
  static_cast<Heard*>(heard)->calls.push_back({2, std::this_thread::get_id()});
}
void AbsentKeyListener(void* heard, const char*, const JsonValue*) {
  static_cast<Heard*>(heard)->calls.push_back({3, std::this_thread::get_id()});
}

TEST_F(RemoteSettingsTest, ListenersRunInOrderOnTheDeliveringThreadAndOnlyTheNotificationOnTheMain) {
  BackgroundJobQueue* queue = GetBackgroundJobQueue();
  ASSERT_NE(queue, nullptr);
  queue->RunMainThreadCallbacks();  // whatever an earlier test left
  RecordingScriptRuntime runtime;
  SetScriptRuntimeInterface(&runtime);
  Heard heard;
  router->GetListeners("probe")->Add(nullptr, ToCallbackFunction(&FirstListener), &heard);
  router->GetListeners("probe")->Add(nullptr, ToCallbackFunction(&SecondListener), &heard);
  router->GetListeners("zabsent")->Add(nullptr, ToCallbackFunction(&AbsentKeyListener), &heard);
  std::thread::id deliverer;
  std::thread worker([&] {
    deliverer = std::this_thread::get_id();
    Deliver(R"({"probe":0,"settings":{"a":1}})");
  });
  worker.join();
  ASSERT_EQ(heard.calls.size(), 2u);
  EXPECT_EQ(heard.calls[0].first, 1);
  EXPECT_EQ(heard.calls[1].first, 2);
  EXPECT_EQ(heard.calls[0].second, deliverer);
  EXPECT_EQ(heard.calls[1].second, deliverer);
  EXPECT_EQ(store.GetInt("a", 0), 1);  // the store heard it on that thread too
  EXPECT_TRUE(runtime.Calls().empty());
  queue->RunMainThreadCallbacks();
  const std::vector<RecordingScriptRuntime::Call> calls = runtime.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_NE(calls[0].method.find(kRemoteSettingsNotifyMethod), std::string::npos);
  SetScriptRuntimeInterface(nullptr);
}

TEST_F(RemoteSettingsTest, AFullListenerListRefusesTheAdd) {
  CallbackList* list = router->GetListeners("full");
  Heard heard;
  for (uint32_t i = 0; i < CallbackList::kMaxEntries; ++i) {
    ASSERT_TRUE(list->Add(nullptr, ToCallbackFunction(&FirstListener), &heard));
  }
  EXPECT_FALSE(list->Add(nullptr, ToCallbackFunction(&SecondListener), &heard));
  EXPECT_EQ(list->count, CallbackList::kMaxEntries);
}

TEST(RemoteSettingsBindingsTest, ManagedLookUpsReachTheManagersStore) {
  RecordingScriptRuntime runtime;
  SetScriptRuntimeInterface(&runtime);
  ManagedStringPool strings;
  RemoteSettingsManager& manager = GetRemoteSettingsManager();
  ASSERT_NE(manager.router, nullptr);
  const std::string answer = R"({"settings":{"level":3,"speed":1.5,"on":true,"name":"blue"}})";
  manager.router->Dispatch(answer.data(), answer.size());
  EXPECT_EQ(ScriptGetRemoteSettingInt(strings.Make("level"), 0), 3);
  EXPECT_FLOAT_EQ(ScriptGetRemoteSettingFloat(strings.Make("speed"), 0.0f), 1.5f);
  EXPECT_EQ(ScriptGetRemoteSettingBool(strings.Make("on"), 0), 1);
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetRemoteSettingText(strings.Make("name"), strings.Make("x"))), "blue");
  EXPECT_EQ(ManagedStringPool::Read(ScriptGetRemoteSettingText(strings.Make("none"), strings.Make("x"))), "x");
  EXPECT_EQ(ScriptHasRemoteSetting(strings.Make("level")), 1);
  EXPECT_EQ(ScriptHasRemoteSetting(strings.Make("none")), 0);
  // The same answers reach the manager's usage configuration.
  const std::string usage = R"({"usage":{"session":{"timeout":90}}})";
  manager.router->Dispatch(usage.data(), usage.size());
  EXPECT_EQ(manager.usageConfig.config.sessionTimeout, 90);
  SetScriptRuntimeInterface(nullptr);
  DestroyBackgroundJobQueue();
}

}  // namespace
