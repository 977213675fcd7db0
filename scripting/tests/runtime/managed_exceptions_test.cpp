// Managed exceptions in both directions: binding functions that raise into their managed callers,
// exceptions that come back reported with their script file and line, and compiled managed code
// described for call stacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "app/diagnostics/call_stack_writer.h"
#include "foundation/files/file_system.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/exceptions/managed_code_address.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/exceptions/script_exception_info.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// The binding frees nothing because it holds nothing but its stack buffer when it raises.
void RaiseLong() {
  // Room for 6000 characters and the terminator, more than the raising function's message can
  // hold.
  char text[6001];
  std::memset(text, 'x', 6000);
  text[6000] = 0;
  RaiseExceptionClassB("%s", text);
}

void RaiseKind(int32_t kind) {
  int32_t present = 1;
  // The first eight cases have no break because control leaves through the raised exception and
  // does not come back here.
  switch (kind) {
    case 0:
      RaiseNullObjectException();
    case 1:
      RaiseNullObjectExceptionFormatted("missing %d", 3);
    case 2:
      RaiseExceptionClassB("bad %s", "value");
    case 3:
      RaiseExceptionClassC("index %d", -1);
    case 4:
      RaiseExceptionClassD("%s", "100%s done %n");  // managed text is never the format
    case 5:
      RaiseExceptionClassE("no %s", "object");
    case 6:
      RaiseArgumentNullException("target");
    case 7:
      RaiseExceptionFromScriptImage("failed %d", 9);
    case 8:
      CheckArgumentNotNull(nullptr);
      break;
    default:
      // The argument is present, so the check returns and the managed caller sees that nothing was
      // raised.
      CheckArgumentNotNull(&present);
      break;
  }
}

void RegisterRaisingBindings() {
  // The fixture calls this before each of its tests, but the table is registered once per process.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Two parallel tables: a name and its function share an index, and a null ends both.
  const char* names[] = {"TestScripts.Raising::RaiseLong", "TestScripts.Raising::RaiseKind", nullptr};
  const void* functions[] = {reinterpret_cast<const void*>(&RaiseLong), reinterpret_cast<const void*>(&RaiseKind),
                             nullptr};
  RegisterBindingTable(names, functions);
}

// A script manager whose first image is the engine assembly, with the engine's helpers looked up.
class ManagerFixture : public testing::Test {
 protected:
  void SetUp() override {
    // Created before the first step that can fail. TearDown runs even when SetUp stops early, and
    // it deletes this pointer.
    manager = new ScriptManager(kMemoryTagScriptManagerTables, 0);
    // The class is looked up for the sake of its image, which then becomes the manager's first
    // one.
    ManagedClass* engineObject = FindManagedClass(kEngineAssemblyName, kEngineNamespaces[0], kEngineObjectClassName);
    ASSERT_NE(engineObject, nullptr);
    manager->images.PushBack(gScriptRuntimeApi.RuntimeClassGetImage(engineObject));
    manager->assemblyNames.PushBack(CoreString(kEngineAssemblyName));
    // Comes after the engine image is in place, since the helpers are looked up with the manager
    // filled.
    BuildCommonManagedTypes();
    ASSERT_FALSE(GetCommonManagedTypes().exceptionTextMethod.IsEmpty());
    RegisterRaisingBindings();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the helpers are let go while the manager still exists.
    ReleaseCommonManagedTypes();
    delete manager;
    // The file system is created by one of the tests and not by SetUp, so it may be absent here.
    if (GetFileSystem() != nullptr) DestroyFileSystem();
  }
  ScriptManager* manager = nullptr;
};

TEST_F(ManagerFixture, RaisedMessagesAreCutToTheBuffer) {
  ManagedObject* exception = nullptr;
  ManagedMethodCall call = StaticCall("Raising", "CatchLong");
  // The managed side returns the length of the message it caught. Of the 6000 characters 5119
  // arrive, which with a terminator makes 5120 bytes.
  EXPECT_EQ(call.InvokeReturningWord(&exception, 0), 5119u);
  EXPECT_EQ(exception, nullptr);
}

TEST_F(ManagerFixture, EachRaiseGivesItsClass) {
  struct Case {
    int32_t kind;
    const char* expected;  // class|message start
  };
  // Kinds 0 and 6 leave the message open, because its wording comes from the class library. Kind 4
  // has to arrive with its percent signs untouched, and kind 9 is the case that does not raise.
  const Case cases[] = {
      {0, "System.NullReferenceException|"},
      {1, "System.NullReferenceException|missing 3"},
      {2, "System.ArgumentException|bad value"},
      {3, "System.IndexOutOfRangeException|index -1"},
      {4, "System.InvalidOperationException|100%s done %n"},
      {5, "System.InvalidCastException|no object"},
      {6, "System.ArgumentNullException|"},
      {7, "GameEngine.EngineException|failed 9"},
      {8, "System.NullReferenceException|A required argument is null"},
      {9, "not raised"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.kind);
    // A new call for each round, because AddInt adds an argument to the call it is used on.
    ManagedMethodCall call = StaticCall("Raising", "CatchKind");
    call.AddInt(item.kind);
    ManagedObject* exception = nullptr;
    std::string result = ManagedStringToUtf8(call.InvokeDefault(&exception)).CStr();
    // The managed method catches the exception itself and returns it as text, so none reaches this
    // caller.
    EXPECT_EQ(exception, nullptr);
    // Compares the start of the result, so whatever follows the expected text is allowed.
    EXPECT_EQ(result.compare(0, std::strlen(item.expected), item.expected), 0) << result;
    // The library words this message, so the test looks for the parameter's name anywhere in it.
    if (item.kind == 6) {
      EXPECT_NE(result.find("target"), std::string::npos);
    }
  }
}

// Finds the throwing line by a marker in the source, so edits above it do not break the test.
// Lines count from 1, and -1 stands for a missing file or marker.
int32_t LineOfThrow() {
  std::ifstream source(TEST_MANAGED_SOURCE_FOLDER "/Throw.cs");
  std::string text;
  for (int32_t line = 1; std::getline(source, text); ++line) {
    if (text.find("// the thrown line") != std::string::npos) return line;
  }
  return -1;
}

ManagedObject* CatchThrown(const char* method) {
  ManagedMethodCall call = StaticCall("Thrower", method);
  // Keeps this call from making a report of its own, so callers that count reports see just those
  // they cause.
  call.logExceptions = 0;
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
  return exception;
}

TEST_F(ManagerFixture, AReportNamesTheScriptFileAndLine) {
  int32_t line = LineOfThrow();
  ASSERT_GT(line, 0);
  // Needed before the call, because the report places the script file against the file system.
  // Without one the file stays empty and the line is -1.
  CreateFileSystem();
  ReportCounter reports;
  ManagedMethodCall call = StaticCall("Thrower", "ThrowFromHere");
  // An arbitrary id that has to turn up again in the report.
  call.contextObjectId = 33;
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
  ASSERT_NE(exception, nullptr);
  ASSERT_EQ(reports.Total(), 1);
  const ReportCounter::Report& report = reports.reports[0];
  EXPECT_EQ(report.flags, 0x20104u);
  EXPECT_EQ(report.contextObjectId, 33);
  EXPECT_EQ(report.line, line);
  EXPECT_EQ(report.file, TEST_MANAGED_SOURCE_FOLDER "/Throw.cs");
  // The path has to use forward slashes.
  EXPECT_EQ(report.file.find('\\'), std::string::npos);
  EXPECT_NE(report.text.find("System.InvalidOperationException: thrown at the marked line"), std::string::npos);

  ScriptExceptionInfo info;
  ExtractScriptExceptionInfo(exception, info);
  EXPECT_STREQ(info.message.CStr(), "System.InvalidOperationException: thrown at the marked line");
  EXPECT_NE(std::string(info.rawStackTrace.CStr()).find("ThrowFromHere"), std::string::npos);
  // The raw trace is kept as it came, while the processed one has lost its bracketed code offsets.
  EXPECT_EQ(std::string(info.stackTrace.CStr()).find("[0x"), std::string::npos);  // processed
  EXPECT_EQ(info.line, line);

  LogScriptException(exception, 0, "In Update: ");
  ASSERT_EQ(reports.Total(), 2);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // prefix opens the text.
  EXPECT_EQ(reports.reports[1].text.rfind("In Update: System.InvalidOperationException", 0), 0u);
}

TEST_F(ManagerFixture, WithoutStackTraceOrFileSystemThereIsNoLocation) {
  // Never thrown: no stack trace.
  ManagedObject* fresh = gScriptRuntimeApi.RuntimeExceptionFromName(gScriptRuntimeApi.RuntimeGetCoreImage(), "System",
                                                                    "ArgumentException", "not thrown");
  ScriptExceptionInfo info;
  ExtractScriptExceptionInfo(fresh, info);
  EXPECT_STREQ(info.message.CStr(), "System.ArgumentException: not thrown");
  EXPECT_EQ(info.rawStackTrace.Size(), 0u);
  EXPECT_EQ(info.file.Size(), 0u);
  EXPECT_EQ(info.line, -1);
  // Thrown, but no file system to place it against.
  ExtractScriptExceptionInfo(CatchThrown("Throw"), info);
  // The record from the first extraction is used again. The trace is now filled in, which shows
  // that it does not depend on the file system; the location does.
  EXPECT_GT(info.rawStackTrace.Size(), 0u);
  EXPECT_EQ(info.file.Size(), 0u);
  EXPECT_EQ(info.line, -1);
}

// A plain test without the fixture, so no script manager exists while the exception is examined.
TEST(ManagedExceptionReports, WithoutAScriptManagerTheRecordStaysEmptyAndTheReportIsMade) {
  ManagedObject* exception = CatchThrown("Throw");
  ASSERT_NE(exception, nullptr);
  ScriptExceptionInfo info;
  ExtractScriptExceptionInfo(exception, info);
  EXPECT_EQ(info.message.Size(), 0u);
  EXPECT_EQ(info.line, -1);
  ReportCounter reports;
  // A null prefix is accepted, and the context id 4 has to reach the report.
  LogScriptException(exception, 4, nullptr);
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_EQ(reports.reports[0].flags, kReportManagedException);
  EXPECT_EQ(reports.reports[0].contextObjectId, 4);
}

// Compiles AddOne without running it and returns the start of its code, or null when the runtime
// library is not loaded or lacks the function. Callers check for null before they use the address.
void* CompiledAddOne() {
  void* mono = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (mono == nullptr) return nullptr;
  auto compile = reinterpret_cast<void* (*)(void*)>(dlsym(mono, "mono_compile_method"));
  void* code = compile != nullptr ? compile(TestMethod("Calls", "AddOne").method) : nullptr;
  dlclose(mono);
  return code;
}

TEST_F(ManagerFixture, CompiledCodeIsDescribedForCallStacks) {
  char* code = static_cast<char*>(CompiledAddOne());
  ASSERT_NE(code, nullptr);
  ManagedCodeInfo* info = gScriptRuntimeApi.RuntimeFindCodeInfo(gScriptRuntimeApi.RuntimeDomainGetCurrent(), code);
  ASSERT_NE(info, nullptr);
  ManagedCodeLocation location;
  bool placed = false;
  // The first instructions belong to the prologue and have no source line, so the scan moves on
  // until one appears. Each offset on the way must still be described, and location keeps the last
  // result for the checks below.
  for (int32_t offset = 0; offset < info->codeSize && !placed; ++offset) {
    ASSERT_TRUE(DescribeManagedCodeAddress(code + offset, location));
    placed = location.line > 0;
  }
  EXPECT_TRUE(placed);
  EXPECT_STREQ(location.methodName.CStr(), "AddOne");
  // The full name has the form namespace, dot, class, colon, method.
  EXPECT_NE(std::string(location.fullName.CStr()).find("TestScripts.Calls:AddOne"), std::string::npos);
  EXPECT_STREQ(location.assemblyName.CStr(), "TestScripts");
  EXPECT_NE(std::string(location.file.CStr()).find("TestScripts.cs"), std::string::npos);

  // Outside managed code nothing is touched.
  ManagedCodeLocation untouched;
  // A recognizable value: if the refused call wrote to the record, it would no longer be 77.
  untouched.line = 77;
  EXPECT_FALSE(DescribeManagedCodeAddress(reinterpret_cast<const void*>(&CompiledAddOne), untouched));
  EXPECT_EQ(untouched.line, 77);

  // The call-stack texts name the managed frame through the installed describer.
  CoreString text;
  StringCallStackWriter writer(text);
  uintptr_t addresses[2] = {reinterpret_cast<uintptr_t>(code + 1), 0};
  // The count is 1, so the zero after the address is not passed as a frame.
  writer.SymbolizeFrames(addresses, 1);
  EXPECT_NE(std::string(text.CStr()).find("AddOne"), std::string::npos) << text.CStr();
}

TEST(ManagedCodeAddress, NothingWithoutAScriptManager) {
  char* code = static_cast<char*>(CompiledAddOne());
  ASSERT_NE(code, nullptr);
  ManagedCodeLocation location;
  // The address lies in real compiled code, the same method that is described when a manager
  // exists. Its absence is what makes the call refuse and leave the record empty.
  EXPECT_FALSE(DescribeManagedCodeAddress(code + 1, location));
  EXPECT_EQ(location.methodName.Size(), 0u);
}

}  // namespace
