// Script download handlers whose object is a managed class of the tests' own assembly, over the real
// runtime: chunks into the object's preallocated array, a body larger than the ring over several
// frames, and a refusing callback.
#include <gtest/gtest.h>

#include <string>

#include "network/tests/managed_runtime_tests.h"
#include "network/tests/web/web_test_support.h"
#include "network/web/web_download_bindings.h"
#include "network/web/web_request_bindings.h"
#include "network/web/web_request_managed_receiver.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

// Handed to RunTestsOverManagedRuntime by address in main, so the runner decides when the
// registrations run, not a fixture.
void RegisterBindings() {
  RegisterWebRequestScriptClassCache();
  RegisterWebRequestBindings();
  RegisterWebDownloadBindings();
}

// The returned pointer is held by nothing yet, so the caller has to take a script handle on it at
// once, as Bound does. Prepare gets both numbers in the order refuseAfter, preallocated. A missing
// class fails the test and gives null.
ManagedObject* NewRecorder(int32_t refuseAfter, int32_t preallocated) {
  ManagedClass* klass = FindClassInAssemblyByText("WebHandlerScripts", "WebTests", "ChunkRecorder");
  EXPECT_NE(klass, nullptr);
  if (klass == nullptr) return nullptr;
  ManagedObject* object = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), klass);
  ManagedMethodCall prepare;
  prepare.ConstructForObjectByName(object, "Prepare");
  prepare.AddInt(refuseAfter);
  prepare.AddInt(preallocated);
  ManagedObject* exception = nullptr;
  prepare.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr);
  return object;
}

// An argument below zero means the method takes none, so a negative number cannot be passed
// through here. An exception fails the test with the method's name, but whatever Invoke returned
// is still handed back.
ManagedObject* Ask(ManagedObject* object, const char* method, int32_t argument = -1) {
  ManagedMethodCall call;
  call.ConstructForObjectByName(object, method);
  if (argument >= 0) call.AddInt(argument);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr) << method;
  return result;
}
// The answer is a boxed value, so the number starts kManagedBoxedValueOffset bytes into the
// object. Four bytes are copied, which means the managed method must return a 32-bit integer. A
// null answer reads as 0.
int32_t AskInt(ManagedObject* object, const char* method) {
  ManagedObject* result = Ask(object, method);
  int32_t value = 0;
  if (result != nullptr) std::memcpy(&value, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, 4);
  return value;
}
// Copies eight bytes, so it fits only methods returning a 64-bit integer; AskInt would read half
// of such a value.
int64_t AskLong(ManagedObject* object, const char* method) {
  ManagedObject* result = Ask(object, method);
  int64_t value = 0;
  if (result != nullptr) std::memcpy(&value, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, 8);
  return value;
}
// Reads the single byte of a boxed bool. A null answer counts as false.
bool AskBool(ManagedObject* object, const char* method, int32_t argument = -1) {
  ManagedObject* result = Ask(object, method, argument);
  return result != nullptr && reinterpret_cast<uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
}

class WebManagedHandlerTest : public WebRequestTest {
 protected:
  // A recorder held by a script handle, and a request whose handler is bound to a receiver over it.
  struct Binding {
    // A bare pointer that stays usable only while keep is held.
    ManagedObject* object = nullptr;
    uint32_t keep = 0;
    ScriptDownloadHandler* handler = nullptr;
    ManagedDownloadReceiver* receiver = nullptr;
    WebRequest* request = nullptr;
  };
  // Builds everything but does not send, so a test can still set the preallocated array. Pair each
  // call with Unbound.
  Binding Bound(const std::string& path, int32_t refuseAfter, int32_t preallocated) {
    Binding b;
    b.object = NewRecorder(refuseAfter, preallocated);
    // Taken before the request and receiver are made, so the object is already held when they
    // start to depend on it.
    b.keep = GetScriptRuntimeInterface().CreateScriptObjectHandle(b.object);
    b.request = NewRequest(path);
    b.handler = ScriptDownloadHandler::Create();
    b.receiver = ManagedDownloadReceiver::Create(b.object);
    b.handler->Bind(b.receiver);
    EXPECT_EQ(b.request->SetDownloadHandler(b.handler), 0);
    return b;
  }
  // Takes apart in dependency order: the handler forgets the receiver first, then handler and
  // request are released, then the receiver goes, and last the handle that kept its object.
  // Destroying the receiver earlier would leave the handler pointing at it. The pointers in b are
  // dead afterwards.
  static void Unbound(const Binding& b) {
    b.handler->Unbind();
    b.handler->Release();
    b.request->Release();
    ManagedDownloadReceiver::Destroy(b.receiver);
    GetScriptRuntimeInterface().ReleaseScriptObjectHandle(b.keep);
  }
};

TEST_F(WebManagedHandlerTest, ChunksArriveInThePreallocatedArray) {
  Binding b = Bound("/body?n=2500", 0, 1000);
  // The array comes from the object itself, which made it in Prepare with 1000 elements. It has to
  // be set before the send.
  b.receiver->SetPreallocatedArray(b.handler, Ask(b.object, "Preallocated"));
  EXPECT_EQ(SendAndWait(b.request), 0);
  EXPECT_EQ(b.request->GetState(), kWebRequestStateDone);
  EXPECT_TRUE(AskBool(b.object, "MatchesPattern", 2500));
  // 2500 bytes through a 1000-byte array need at least three chunks, such as 1000, 1000 and 500.
  // Timing may split them further, so only a lower bound is checked.
  EXPECT_GE(AskInt(b.object, "ChunkCount"), 3);
  EXPECT_LE(AskInt(b.object, "LargestChunk"), 1000);
  EXPECT_FALSE(AskBool(b.object, "OtherArraySeen"));
  EXPECT_EQ(AskLong(b.object, "ContentLength"), 2500);
  EXPECT_EQ(AskInt(b.object, "Completions"), 1);  // called on a job worker
  EXPECT_FLOAT_EQ(b.handler->GetProgress(), 1.0f);  // the object's 2.5, clamped
  Unbound(b);
}

TEST_F(WebManagedHandlerTest, ABodyLargerThanTheRingArrivesInOrderOverFrames) {
  Binding b = Bound("/body?n=307200", 0, 0);
  EXPECT_EQ(SendAndWait(b.request), 0);
  EXPECT_TRUE(AskBool(b.object, "MatchesPattern", 307200));
  EXPECT_GT(AskInt(b.object, "ChunkCount"), 4);
  Unbound(b);
}

TEST_F(WebManagedHandlerTest, AReceiveCallbackReturningFalseEndsWithWriteError) {
  // With refuseAfter 1 the very first chunk is refused, which is why exactly one chunk and no
  // completion are expected below.
  Binding b = Bound("/body?n=307200", 1, 0);
  EXPECT_EQ(SendAndWait(b.request), 11);
  EXPECT_EQ(b.request->GetState(), kWebRequestStateFailed);
  EXPECT_EQ(AskInt(b.object, "ChunkCount"), 1);
  EXPECT_EQ(AskInt(b.object, "Completions"), 0);
  Unbound(b);
}

}  // namespace

int main(int argc, char** argv) {
  return RunTestsOverManagedRuntime(argc, argv, ENGINE_MANAGED_FOLDER, WEB_MANAGED_FOLDER, &RegisterBindings);
}
