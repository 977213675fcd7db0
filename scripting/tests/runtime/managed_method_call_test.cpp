// Managed method calls on the real runtime: arguments of each kind, results, the signature check,
// and exceptions reported once through the report path.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// Pushes arguments onto managed calls one at a time, invokes them on the live runtime and checks
// the result, the exception handed back and the number of reports. NewCalls makes an instance with
// its "value" field set, and Unbox copies a returned value out of its box. A ReportCounter is
// created ahead of the calls whose reports it counts. The later tests cover the opposite
// direction, managed code entering native functions, through a binding table and a log hook that
// has to be taken out again.
ManagedObject* NewCalls(int32_t value) {
  ManagedClass* klass = TestClass("Calls");
  ManagedObject* object = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), klass);
  // The offset is added to the object's own address, so it already counts the object header.
  uint32_t offset = gScriptRuntimeApi.RuntimeFieldGetOffset(gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, "value"));
  std::memcpy(reinterpret_cast<char*>(object) + offset, &value, sizeof value);
  return object;
}

// Copies sizeof(T) bytes from behind the box header. Nothing here compares T with the boxed type,
// so the caller must name the exact value type, and the box must not be null.
template <typename T>
T Unbox(ManagedObject* boxed) {
  T value;
  std::memcpy(&value, reinterpret_cast<char*>(boxed) + kManagedBoxedValueOffset, sizeof value);
  return value;
}

TEST(ManagedMethodCall, PassesArgumentsAndReturnsResults) {
  ManagedObject* exception = nullptr;
  ManagedMethodCall addOne = StaticCall("Calls", "AddOne");
  addOne.AddInt(41);
  ManagedObject* result = addOne.InvokeDefault(&exception);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(exception, nullptr);
  EXPECT_EQ(Unbox<int32_t>(result), 42);

  ManagedMethodCall half = StaticCall("Calls", "Half");
  // 3.0 halves to 1.5, which a float holds exactly, so comparing with EXPECT_EQ is sound.
  half.AddValueKind2(3.0f);
  EXPECT_EQ(Unbox<float>(half.InvokeDefault(&exception)), 1.5f);

  ManagedMethodCall widen = StaticCall("Calls", "Widen");
  // 2^40 needs more than 32 bits. An argument or result cut to its low 32 bits would be 0, not the
  // expected 2^41.
  widen.AddInlineValue64(uint64_t{1} << 40);
  EXPECT_EQ(Unbox<int64_t>(widen.InvokeDefault(&exception)), int64_t{1} << 41);

  ManagedMethodCall concat = StaticCall("Calls", "Concat");
  concat.AddString("gr\xC3\xBC");
  // The literal is split before "e" because a hex escape takes every hex digit that follows it,
  // and "e" is one. The first argument is native UTF-8 text, the second an existing managed
  // string.
  concat.AddManagedString(NewManagedStringFromCString("\xC3\x9F" "e"));
  EXPECT_STREQ(ManagedStringToUtf8(concat.InvokeDefault(&exception)).CStr(), "gr\xC3\xBC\xC3\x9F" "e");
}

TEST(ManagedMethodCall, AnExceptionIsReportedOnceUnlessLoggingIsOff) {
  for (bool logging : {true, false}) {
    SCOPED_TRACE(logging);
    ReportCounter reports;
    ManagedMethodCall call = StaticCall("Calls", "Throws");
    call.AddInt(7);
    // A recognisable id, negative on purpose for the check below, that the report has to carry
    // unchanged.
    call.contextObjectId = -12;
    call.logExceptions = logging ? 1 : 0;
    ManagedObject* exception = nullptr;
    EXPECT_EQ(call.InvokeDefault(&exception), nullptr);
    ASSERT_NE(exception, nullptr);
    // The runtime gives the class name without its namespace, while the report text below has the
    // full "System." form.
    EXPECT_STREQ(gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeObjectGetClass(exception)),
                 "InvalidOperationException");
    // Has to be an ASSERT: the lines below index reports[0], which does not exist if nothing was
    // reported.
    ASSERT_EQ(reports.Total(), logging ? 1 : 0);
    if (logging) {
      EXPECT_EQ(reports.reports[0].flags, kReportManagedException);
      EXPECT_EQ(reports.reports[0].contextObjectId, -12);
      EXPECT_NE(reports.reports[0].text.find("System.InvalidOperationException: bad value 7"), std::string::npos);
    }
  }
}

TEST(ManagedMethodCall, BooleanResultsAreFalseAfterAnException) {
  ManagedObject* exception = nullptr;
  ManagedMethodCall positive = StaticCall("Calls", "IsPositive");
  positive.AddInt(5);
  EXPECT_TRUE(positive.InvokeReturningBool(&exception, 0));
  ReportCounter reports;
  // IsPositive throws for 0. The false that comes back is therefore not an answer, and only the
  // exception tells it apart from a genuine false.
  ManagedMethodCall zero = StaticCall("Calls", "IsPositive");
  zero.AddInt(0);
  EXPECT_FALSE(zero.InvokeReturningBool(&exception, 0));
  EXPECT_NE(exception, nullptr);
  EXPECT_EQ(reports.Count(kReportManagedException), 1);
}

TEST(ManagedMethodCall, SignatureChecksAndTruncation) {
  ReportCounter reports;
  ManagedMethodCall tooFew = StaticCall("Calls", "TwoParameters");
  tooFew.AddInt(1);
  // One argument stands against two parameters. The checked call then returns null without running
  // the method, and the total below shows that it reports nothing either.
  EXPECT_FALSE(tooFew.ArgumentsMatchSignature());
  EXPECT_EQ(tooFew.InvokeChecked(nullptr), nullptr);
  // The refused call keeps its argument, so adding the second one completes it: 1 + 2 gives 3.
  tooFew.AddInt(2);
  ManagedObject* sum = tooFew.InvokeChecked(nullptr);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(Unbox<int32_t>(sum), 3);
  EXPECT_EQ(reports.Total(), 0);

  ManagedMethodCall tooMany = StaticCall("Calls", "OneParameter");
  tooMany.AddInt(9);
  tooMany.AddInt(8);
  tooMany.AddInt(7);
  // Drops arguments from the end until the count fits the signature: 9, 8, 7 becomes 9, which the
  // method then returns.
  tooMany.TruncateArguments();
  EXPECT_EQ(tooMany.GetArgumentCount(), 1);
  ManagedObject* exception = nullptr;
  EXPECT_EQ(Unbox<int32_t>(tooMany.InvokeDefault(&exception)), 9);

  // Reference arguments must be of the parameter's class or derive from it; null fits.
  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  struct Case {
    const char* className;
    int32_t expected;  // INT32_MIN: rejected
  };
  // TakeBase answers 2 for a Derived, 1 for a Base and -1 for null. An Unrelated object must be
  // stopped by the signature check before the method sees it.
  const Case cases[] = {{"Derived", 2}, {"Base", 1}, {"Unrelated", INT32_MIN}, {nullptr, -1}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.className != nullptr ? item.className : "null");
    ManagedMethodCall call = StaticCall("Calls", "TakeBase");
    call.AddPointerKind5(item.className != nullptr ? gScriptRuntimeApi.RuntimeObjectNew(domain, TestClass(item.className))
                                                   : nullptr);
    ManagedObject* result = call.InvokeChecked(nullptr);
    if (item.expected == INT32_MIN) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Unbox<int32_t>(result), item.expected);
    }
  }
  EXPECT_EQ(reports.Total(), 0);
}

TEST(ManagedMethodCall, ValidateRejectsAMissingOrSurplusTarget) {
  ManagedMethodRef addValue = TestMethod("Calls", "AddValue");
  // The missing-target case below only means something for an instance method, so a static
  // AddValue ends the test here.
  ASSERT_TRUE(addValue.IsInstance());
  ManagedObject* object = NewCalls(40);
  {
    ReportCounter reports;
    ManagedMethodCall call;
    call.Construct(addValue.method, true);
    // Only the fallback is set and target stays empty. Validate counts that as a missing target
    // and reports it with the method's name and the context id.
    call.fallbackTarget = object;
    call.contextObjectId = 5;
    call.AddInt(2);
    EXPECT_FALSE(call.Validate());
    ASSERT_EQ(reports.Total(), 1);
    EXPECT_NE(reports.reports[0].text.find("AddValue"), std::string::npos);
    EXPECT_EQ(reports.reports[0].contextObjectId, 5);
    // Without the check the fallback target is called.
    ManagedObject* exception = nullptr;
    // The object holds 40 and the argument is 2, so 42 proves that the method ran on the fallback
    // object.
    EXPECT_EQ(call.InvokeReturningWord(&exception, 0), 42u);
  }
  {
    ReportCounter reports;
    ManagedMethodCall call = StaticCall("Calls", "AddOne");
    // AddOne is static, so a target is one too many and Validate refuses the call although its
    // argument is right.
    call.target = object;
    call.AddInt(1);
    EXPECT_FALSE(call.Validate());
    EXPECT_EQ(reports.Total(), 1);
  }
  {
    ReportCounter reports;
    // A call that was never constructed has no method. Validate reports that as well and returns
    // false.
    ManagedMethodCall none;
    EXPECT_FALSE(none.Validate());
    EXPECT_EQ(reports.Total(), 1);
  }
}

TEST(ManagedMethodCall, MethodsAreFoundByName) {
  ManagedObject* exception = nullptr;
  ManagedMethodCall onObject;
  // The method is looked up from the object given, which also becomes the target: 10 + 5 gives 15.
  onObject.ConstructForObjectByName(NewCalls(10), "AddValue");
  onObject.AddInt(5);
  EXPECT_EQ(onObject.InvokeReturningWord(&exception, 0), 15u);

  ManagedMethodCall byName;
  byName.ConstructByName("TestScripts", "TestScripts", "Calls", "AddOne");
  byName.AddInt(1);
  EXPECT_EQ(byName.InvokeReturningWord(&exception, 0), 2u);

  ManagedMethodCall missing;
  // An unknown name leaves the method empty, so a caller has to test IsEmpty before invoking.
  missing.ConstructByName("TestScripts", "TestScripts", "Calls", "NoSuchMethod");
  EXPECT_TRUE(missing.method.IsEmpty());

  // The object model's form: by name on the target, the caller reports exceptions itself.
  ManagedMethodCall legacy(NewCalls(1), "AddValue");
  legacy.AddInt(1);
  EXPECT_TRUE(legacy.Invoke(&exception));
  EXPECT_EQ(exception, nullptr);
}

// A binding that meets a bad argument raises a managed exception in its managed caller; nothing
// native is held when it does, since the raise does not return.
void RaiseNative(ManagedStringRef message) {
  char text[128];
  std::snprintf(text, sizeof text, "native %d", message.GetLength());
  ManagedObject* exception = gScriptRuntimeApi.RuntimeExceptionFromName(gScriptRuntimeApi.RuntimeGetCoreImage(),
                                                                        "System", "InvalidOperationException", text);
  gScriptRuntimeApi.RuntimeRaiseException(exception);
}

TEST(ManagedMethodCall, ABindingRaisesIntoItsManagedCaller) {
  // Both arrays run in parallel, a name and its function at the same index, and both end with a
  // null entry.
  const char* names[] = {"TestScripts.Calls::RaiseNative", nullptr};
  const void* functions[] = {reinterpret_cast<const void*>(&RaiseNative), nullptr};
  RegisterBindingTable(names, functions);
  ManagedMethodCall call = StaticCall("Calls", "CatchNative");
  call.AddString("four");
  ManagedObject* exception = nullptr;
  // "four" has four characters, so the native text is "native 4". The managed method catches the
  // exception and returns its message with "caught " in front, which is why no exception reaches
  // the caller here.
  EXPECT_STREQ(ManagedStringToUtf8(call.InvokeDefault(&exception)).CStr(), "caught native 4");
  EXPECT_EQ(exception, nullptr);

  ReportCounter reports;
  // Reports an exception object that no call has thrown; the id passed with it must arrive in the
  // report.
  GetScriptRuntimeInterface().ReportScriptException(
      gScriptRuntimeApi.RuntimeExceptionArgumentNull("target"), 9);
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_NE(reports.reports[0].text.find("System.ArgumentNullException"), std::string::npos);
  EXPECT_EQ(reports.reports[0].contextObjectId, 9);
}

std::string gLogged;
// Appends each formatted piece, so text that arrives over several calls can still be found. A
// piece longer than 255 characters is cut to fit the buffer.
bool CaptureLog(int, const char* format, va_list arguments) {
  char line[256];
  std::vsnprintf(line, sizeof line, format, arguments);
  gLogged += line;
  return false;
}

TEST(ManagedMethodCall, ManagedCodeReachesTheRegisteredBindings) {
  gLogged.clear();
  SetLogFilterHook(CaptureLog);
  ManagedMethodCall call = StaticCall("Calls", "Log");
  call.AddString("from managed code");
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
  // The hook is global. Left in place, it would go on collecting the log output of later tests.
  SetLogFilterHook(nullptr);
  EXPECT_EQ(exception, nullptr);
  // Searches instead of comparing the whole text, since other lines may be logged too. The line
  // break is not in the argument; it is added on the way to the log.
  EXPECT_NE(gLogged.find("from managed code\n"), std::string::npos);
}

}  // namespace
