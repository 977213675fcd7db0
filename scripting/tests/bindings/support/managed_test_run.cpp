/*
 * Looks up a managed test method by its text name, invokes it and reports the outcome as a gtest
 * assertion result. A malformed name, an unknown method and a thrown exception each give a failure
 * with its own message.
 */
#include "scripting/tests/bindings/support/managed_test_run.h"

#include <string>

#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/exceptions/script_exception_info.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

testing::AssertionResult RunManaged(const char* classAndMethod, std::initializer_list<ManagedObject*> arguments) {
  const std::string text(classAndMethod);
  // The first colon splits the text: "SceneTests:EntitiesMoveToAScene" gives class SceneTests and
  // method EntitiesMoveToAScene.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return testing::AssertionFailure() << "'" << text << "' is not Class:Method";
  const std::string className = text.substr(0, colon);
  const std::string methodName = text.substr(colon + 1);
  ManagedClass* klass = FindManagedClass(kManagerScriptsAssembly, "ManagerScripts", className.c_str());
  // A missing class gives an empty method reference, so the one check below covers an unknown
  // class and an unknown method.
  ManagedMethodRef method = klass != nullptr ? FindMethodByName(klass, methodName.c_str()) : ManagedMethodRef{};
  if (method.IsEmpty()) return testing::AssertionFailure() << "no managed method " << text;
  ManagedMethodCall call;
  call.Construct(method.method, false);
  // Arguments are added in list order, which must match the method's parameters.
  for (ManagedObject* argument : arguments) call.AddManagedObject(argument);
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
  // The exception pointer stays null unless the method threw, so it alone decides success.
  if (exception == nullptr) return testing::AssertionSuccess();
  ManagedClass* thrown = gScriptRuntimeApi.RuntimeObjectGetClass(exception);
  ScriptExceptionInfo info;
  ExtractScriptExceptionInfo(exception, info);
  return testing::AssertionFailure() << text << " threw " << gScriptRuntimeApi.RuntimeClassGetNamespace(thrown) << "."
                                     << gScriptRuntimeApi.RuntimeClassGetName(thrown) << ": " << info.message.CStr()
                                     << "\n" << info.rawStackTrace.CStr();
}
