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

void RegisterBindings() {
  RegisterWebRequestScriptClassCache();
  RegisterWebRequestBindings();
  RegisterWebDownloadBindings();
}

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

ManagedObject* Ask(ManagedObject* object, const char* method, int32_t argument = -1) {
  ManagedMethodCall call;
  call.ConstructForObjectByName(object, method);
  if (argument >= 0) call.AddInt(argument);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr) << method;
  return result;
}
int32_t AskInt(ManagedObject* object, const char* method) {
  ManagedObject* result = Ask(object, method);
  int32_t value = 0;
  if (result != nullptr) std::memcpy(&value, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, 4);
  return value;
}
int64_t AskLong(ManagedObject* object, const char* method) {
  ManagedObject* result = Ask(object, method);
  int64_t value = 0;
  if (result != nullptr) std::memcpy(&value, reinterpret_cast<char*>(result) + kManagedBoxedValueOffset, 8);
  return value;
}
bool AskBool(ManagedObject* object, const char* method, int32_t argument = -1) {
  ManagedObject* result = Ask(object, method, argument);
  return result != nullptr && reinterpret_cast<uint8_t*>(result)[kManagedBoxedValueOffset] != 0;
}

class WebManagedHandlerTest : public WebRequestTest {
 protected:
  // The request, its handler bound to a receiver over the object.
  WebRequest* Bound(const std::string& path, ManagedObject* object, ScriptDownloadHandler** handler,
                    ManagedDownloadReceiver** receiver) {
    WebRequest* request = NewRequest(path);
    *handler = ScriptDownloadHandler::Create();
    *receiver = ManagedDownloadReceiver::Create(object);
    (*handler)->Bind(*receiver);
    EXPECT_EQ(request->SetDownloadHandler(*handler), 0);
    return request;
  }
  static void Unbound(WebRequest* request, ScriptDownloadHandler* handler, ManagedDownloadReceiver* receiver) {
    handler->Unbind();
    handler->Release();
    request->Release();
    ManagedDownloadReceiver::Destroy(receiver);
  }
};

TEST_F(WebManagedHandlerTest, ChunksArriveInThePreallocatedArray) {
  ManagedObject* object = NewRecorder(0, 1000);
  uint32_t keep = GetScriptRuntimeInterface().CreateScriptObjectHandle(object);
  ScriptDownloadHandler* handler = nullptr;
  ManagedDownloadReceiver* receiver = nullptr;
  WebRequest* request = Bound("/body?n=2500", object, &handler, &receiver);
  receiver->SetPreallocatedArray(handler, Ask(object, "Preallocated"));
  EXPECT_EQ(SendAndWait(request), 0);
  EXPECT_EQ(request->GetState(), kWebRequestStateDone);
  EXPECT_TRUE(AskBool(object, "MatchesPattern", 2500));
  EXPECT_GE(AskInt(object, "ChunkCount"), 3);
  EXPECT_LE(AskInt(object, "LargestChunk"), 1000);
  EXPECT_FALSE(AskBool(object, "OtherArraySeen"));
  EXPECT_EQ(AskLong(object, "ContentLength"), 2500);
  EXPECT_EQ(AskInt(object, "Completions"), 1);  // called on a job worker
  EXPECT_FLOAT_EQ(handler->GetProgress(), 1.0f);  // the object's 2.5, clamped
  Unbound(request, handler, receiver);
  GetScriptRuntimeInterface().ReleaseScriptObjectHandle(keep);
}

TEST_F(WebManagedHandlerTest, ABodyLargerThanTheRingArrivesInOrderOverFrames) {
  ManagedObject* object = NewRecorder(0, 0);
  uint32_t keep = GetScriptRuntimeInterface().CreateScriptObjectHandle(object);
  ScriptDownloadHandler* handler = nullptr;
  ManagedDownloadReceiver* receiver = nullptr;
  WebRequest* request = Bound("/body?n=307200", object, &handler, &receiver);
  EXPECT_EQ(SendAndWait(request), 0);
  EXPECT_TRUE(AskBool(object, "MatchesPattern", 307200));
  EXPECT_GT(AskInt(object, "ChunkCount"), 4);
  Unbound(request, handler, receiver);
  GetScriptRuntimeInterface().ReleaseScriptObjectHandle(keep);
}

TEST_F(WebManagedHandlerTest, AReceiveCallbackReturningFalseEndsWithWriteError) {
  ManagedObject* object = NewRecorder(1, 0);
  uint32_t keep = GetScriptRuntimeInterface().CreateScriptObjectHandle(object);
  ScriptDownloadHandler* handler = nullptr;
  ManagedDownloadReceiver* receiver = nullptr;
  WebRequest* request = Bound("/body?n=307200", object, &handler, &receiver);
  EXPECT_EQ(SendAndWait(request), 11);
  EXPECT_EQ(request->GetState(), kWebRequestStateFailed);
  EXPECT_EQ(AskInt(object, "ChunkCount"), 1);
  EXPECT_EQ(AskInt(object, "Completions"), 0);
  Unbound(request, handler, receiver);
  GetScriptRuntimeInterface().ReleaseScriptObjectHandle(keep);
}

}  // namespace

int main(int argc, char** argv) {
  return RunTestsOverManagedRuntime(argc, argv, ENGINE_MANAGED_FOLDER, WEB_MANAGED_FOLDER, &RegisterBindings);
}
