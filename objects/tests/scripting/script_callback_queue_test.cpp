#include "objects/scripting/script_callback_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/system/application_info.h"
#include "foundation/system/platform_services.h"
#include "objects/interfaces/managed_method_call.h"

namespace {

// Records the calls a runtime would run: handles are indexes into the delegates it saw.
class RecordingRuntime : public ScriptRuntimeInterface {
 public:
  uint32_t CreateScriptObjectHandle(ManagedObject* wrapper) override {
    objects[++lastHandle] = wrapper;
    return lastHandle;
  }
  void ReleaseScriptObjectHandle(uint32_t handle) override { objects.erase(handle); }
  ManagedObject* GetScriptObjectFromHandle(uint32_t handle) override {
    auto found = objects.find(handle);
    return found != objects.end() ? found->second : nullptr;
  }
  bool InvokeManagedMethod(const ManagedMethodCall& call, ManagedObject** exception) override {
    std::string text = call.GetMethodName();
    for (int i = 0; i < call.GetArgumentCount(); ++i) {
      const ManagedCallArgument& argument = call.GetArgument(i);
      text += " " + (argument.kind == ManagedCallArgument::kText ? std::string(argument.text)
                                                                  : std::string(argument.value ? "true" : "false"));
    }
    calls.push_back({call.GetTarget(), text});
    *exception = call.GetTarget() == throwing ? throwing : nullptr;
    return true;
  }
  void LogScriptException(ManagedObject* exception) override { exceptions.push_back(exception); }

  std::map<uint32_t, ManagedObject*> objects;
  uint32_t lastHandle = 0;
  std::vector<std::pair<ManagedObject*, std::string>> calls;
  std::vector<ManagedObject*> exceptions;
  ManagedObject* throwing = nullptr;
};

ManagedObject* Delegate(uintptr_t n) { return reinterpret_cast<ManagedObject*>(n * 16); }

class ScriptCallbackQueueTest : public testing::Test {
 protected:
  void SetUp() override { SetScriptRuntimeInterface(&runtime); }
  void TearDown() override { SetScriptRuntimeInterface(nullptr); }
  RecordingRuntime runtime;
};

std::vector<std::string> gNativeCalls;
void NativeListener(ScriptCallbackQueue*, uint8_t flag, const CoreString& second) {
  gNativeCalls.push_back(std::to_string(flag) + " " + second.CStr());
}

}  // namespace

TEST_F(ScriptCallbackQueueTest, ListenersWaitThenAllGetTheResult) {
  ScriptCallbackQueue queue;
  EXPECT_FALSE(queue.AddManagedListener(Delegate(1)));  // nothing held: waits
  EXPECT_EQ(queue.GetState(), 1);
  EXPECT_EQ(queue.GetManagedListenerCount(), 1);
  EXPECT_TRUE(runtime.calls.empty());

  queue.StoreResult("token", 1, "user");
  runtime.throwing = Delegate(2);
  EXPECT_FALSE(queue.AddManagedListener(Delegate(2)));  // a listener had waited before
  ASSERT_EQ(runtime.calls.size(), 2u);
  EXPECT_EQ(runtime.calls[0].first, Delegate(1));
  EXPECT_EQ(runtime.calls[0].second, "Invoke token true user");
  EXPECT_EQ(runtime.calls[1].first, Delegate(2));
  EXPECT_EQ(runtime.exceptions, std::vector<ManagedObject*>{Delegate(2)});
  EXPECT_EQ(queue.GetManagedListenerCount(), 0);
  EXPECT_TRUE(runtime.objects.empty());  // every handle released
}

TEST_F(ScriptCallbackQueueTest, AResultBeforeAnyWaitIsDeliveredAtOnce) {
  ScriptCallbackQueue queue;
  queue.StoreResult("a", 0, "b");
  EXPECT_TRUE(queue.AddManagedListener(Delegate(3)));
  ASSERT_EQ(runtime.calls.size(), 1u);
  EXPECT_EQ(runtime.calls[0].second, "Invoke a false b");

  gNativeCalls.clear();
  EXPECT_TRUE(queue.AddNativeListener(&NativeListener));
  EXPECT_EQ(gNativeCalls, std::vector<std::string>{"0 b"});
  EXPECT_EQ(queue.GetNativeListenerCount(), 0);
}

TEST_F(ScriptCallbackQueueTest, AStaleResultIsDroppedWhenTheNextListenerArrives) {
  ScriptCallbackQueue queue;
  queue.StoreResultAt("old", 1, "x", GetElapsedRealTime() - kScriptCallbackResultLifetimeSeconds - 5.0);
  EXPECT_FALSE(queue.AddManagedListener(Delegate(4)));
  EXPECT_FALSE(queue.HasResult());
  EXPECT_TRUE(runtime.calls.empty());
  EXPECT_EQ(queue.GetManagedListenerCount(), 1);
}

TEST_F(ScriptCallbackQueueTest, NativeListenersWaitInOrderAndTheHolderCreatesOnce) {
  ScriptCallbackQueue queue;
  gNativeCalls.clear();
  EXPECT_FALSE(queue.AddNativeListener(&NativeListener));
  EXPECT_FALSE(queue.AddNativeListener(&NativeListener));
  EXPECT_EQ(queue.GetNativeListenerCount(), 2);
  queue.StoreResult("x", 2, "second");
  queue.FlushNativeListeners();
  EXPECT_EQ(gNativeCalls, (std::vector<std::string>{"2 second", "2 second"}));

  ScriptCallbackQueue* global = GetScriptCallbackQueue();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(GetScriptCallbackQueue(), global);
  DestroyScriptCallbackQueue();
  DestroyScriptCallbackQueue();  // an empty holder frees nothing
}

TEST(ApplicationInfoTest, TextsComeFromTheInstalledSettings) {
  ApplicationInfoProvider& info = GetApplicationInfoProvider();
  EXPECT_EQ(info.GetKind(), 0);
  EXPECT_TRUE(info.GetSettingsFirstText().Empty());
  SetApplicationSettingsTextSource([](ApplicationSettingsText which) -> const char* {
    return which == kApplicationIdentifier ? "com.studio.product" : which == kApplicationVersionText ? "1.0" : "other";
  });
  EXPECT_STREQ(info.GetSettingsFirstText().CStr(), "com.studio.product");
  EXPECT_STREQ(info.GetSettingsSecondText().CStr(), "1.0");
  EXPECT_TRUE(info.GetThirdText().Empty());
  SetApplicationSettingsTextSource(nullptr);
}
