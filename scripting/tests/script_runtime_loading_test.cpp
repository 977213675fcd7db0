// Loading and binding the runtime library, start-up and shutdown order and the foreign-thread table,
// against runtime libraries built for the tests.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/diagnostics/error_detail.h"
#include "app/modules/module_registry.h"
#include "app/services/service_settings.h"
#include "scripting/game_script_runtime.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"

namespace {

// Loads small runtime libraries and checks what the loader leaves behind: the error detail text,
// the entry table gScriptRuntimeApi and the libraries resident in the process. A refused library
// must leave the table empty and not stay loaded. RecordingRuntimeTest goes further and starts a
// library that logs the calls it receives, then compares the log with the expected start-up,
// shutdown or thread calls. This state belongs to the whole process, so the fixtures clear the
// detail and unload the runtime after each test.
std::string FakePath(const char* name) { return std::string(FAKE_RUNTIME_FOLDER) + "/lib" + name + ".so"; }

// With RTLD_NOLOAD, dlopen gives a handle only if the library is already resident, so asking does
// not load it.
bool IsLoaded(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr; }

std::vector<std::string> DetailLines() {
  std::vector<std::string> lines;
  std::string text = GetErrorDetailText().CStr();
  size_t start = 0;
  // Lines are parted by a carriage return and line feed, and the last may lack them. Text of a,
  // the pair, then b gives two lines: the first ends at 1, the next starts at 3 and runs to the
  // end. A closing pair adds no empty line, and empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool TableIsEmpty() {
  // The table is read as a plain array of pointers, which holds while all its members are
  // pointer-sized. The module handle is among them, so it must be null too.
  const void* const* words = reinterpret_cast<const void* const*>(&gScriptRuntimeApi);
  for (size_t i = 0; i < sizeof gScriptRuntimeApi / sizeof(void*); ++i) {
    if (words[i] != nullptr) return false;
  }
  return true;
}

class ScriptRuntimeLoadingTest : public testing::Test {
 protected:
  void SetUp() override { ClearErrorDetail(); }
  void TearDown() override {
    ClearErrorDetail();
    UnloadScriptRuntime();
  }
};

TEST_F(ScriptRuntimeLoadingTest, MissingEntriesAreNamedInSlotOrderAndTheLibraryIsUnloaded) {
  struct Case {
    const char* library;
    std::vector<std::string> expected;
  };
  // The first library lacks three entries and must give three lines from a single load, so binding
  // has to go on past the first gap instead of stopping there.
  const Case cases[] = {
      {"fake_runtime_missing_7_100_213",
       {"The script runtime library has no entry 7 (RuntimeObjectGetVirtualMethod)",
        "The script runtime library has no entry 100 (RuntimeSetNativeModuleLookup)",
        "The script runtime library has no entry 213 (RuntimeFree)"}},
      {"fake_runtime_missing_215", {"The script runtime library has no entry 215 (RuntimeEntry215)"}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.library);
    // The cases share one fixture run, so without this the second would also see the lines of the
    // first.
    ClearErrorDetail();
    const char* folders[] = {"/data/managed"};
    std::string path = FakePath(item.library);
    EXPECT_FALSE(LoadScriptRuntimeWithFolders(folders, 1, "/data/config", path.c_str()));
    EXPECT_EQ(DetailLines(), item.expected);
    EXPECT_FALSE(IsLoaded(path));
    EXPECT_FALSE(IsScriptRuntimeLoaded());
    EXPECT_TRUE(TableIsEmpty());
    EXPECT_FALSE(IsScriptRuntimeStarted());
  }
}

TEST_F(ScriptRuntimeLoadingTest, AMissingLibraryIsReportedWithItsPath) {
  const char* folders[] = {"/data/managed"};
  EXPECT_FALSE(LoadScriptRuntimeWithFolders(folders, 1, "/data/config", "/no/such/runtime.so"));
  std::vector<std::string> lines = DetailLines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the path is looked for; the rest of the message may be worded freely.
  EXPECT_NE(lines[0].find("/no/such/runtime.so"), std::string::npos);
  EXPECT_TRUE(TableIsEmpty());
}

// A library cut short makes the loader map pages past the file's end and die of a bus error inside
// it: each damaged copy must be refused, with its reason, before the loader sees it.
TEST_F(ScriptRuntimeLoadingTest, ADamagedLibraryIsRefusedBeforeItIsMapped) {
  std::ifstream source(FakePath("fake_runtime_recording"), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  // A file that could not be opened gives an empty string and stops here, before the edits below
  // index into it.
  ASSERT_GT(whole.size(), 4096u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::string notElf = whole;
  // An ELF file begins with the byte 0x7f and the letters ELF; this spoils the E.
  notElf[1] = 'X';
  std::string movedSections = whole;
  // In a 64-bit ELF header the section header offset takes the eight bytes from 0x28 to 0x2f,
  // lowest first. Setting 0x2e to 0x7f alone puts the offset at about 3.6e16, far beyond any file
  // used here, while the top byte is left as it was.
  movedSections[0x28] = static_cast<char>(0xff);  // the section header offset's low byte
  movedSections[0x2e] = static_cast<char>(0x7f);  // and its high bytes, far past the end
  const Case cases[] = {
      // Cut in half, a build's segments or (with its debug sections at the end) its section headers
      // pass the end, whichever the build's layout puts there first.
      {"half", whole.substr(0, whole.size() / 2), "the file is cut short"},
      {"ten bytes", whole.substr(0, 10), "too short for an ELF header"},
      {"not ELF", notElf, "not an ELF file"},
      {"sections past the end", movedSections, "section headers"},
  };
  // This is an array and not a pointer to a literal because mkdtemp writes the unique name over
  // the six X characters.
  char folder[] = "/tmp/runtime_library_check.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/libdamaged.so";
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    ClearErrorDetail();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file. Truncation matters because each case reuses the path, and a
    // shorter one would otherwise keep the tail of the one before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << item.bytes;
    const char* folders[] = {"/data/managed"};
    EXPECT_FALSE(LoadScriptRuntimeWithFolders(folders, 1, "/data/config", path.c_str()));
    const std::string detail = GetErrorDetailText().CStr();
    EXPECT_EQ(DetailLines().size(), 1u) << detail;
    EXPECT_NE(detail.find("'" + path + "' is refused"), std::string::npos) << detail;
    EXPECT_NE(detail.find(item.reason), std::string::npos) << detail;
    EXPECT_FALSE(IsLoaded(path));
    EXPECT_TRUE(TableIsEmpty());
  }
  // The file has to go first, as rmdir removes only an empty folder.
  std::remove(path.c_str());
  rmdir(folder);
}

TEST_F(ScriptRuntimeLoadingTest, TheGameRunsWithoutScriptsWhenTheLibraryIsAbsent) {
  // Here an absent library is a result of its own and leaves the error detail empty, unlike the
  // load by explicit path above, which reports one line.
  EXPECT_EQ(StartGameScriptRuntime(CoreString("/no/such/data")), ScriptRuntimeStartResult::kLibraryAbsent);
  EXPECT_EQ(GetErrorDetailText().Size(), 0u);
  EXPECT_FALSE(IsScriptRuntimeLoaded());
}

// Two modules in the places of the UI and the physics modules, each binding one probe name from its
// binding callback: their names follow the core rows in the registry's order.
int32_t BindUiProbe(void*) {
  // The function passes its own address as the bound one, since the log is compared by name alone.
  RegisterModuleBinding("Probe.UiModule::Bound", reinterpret_cast<const void*>(&BindUiProbe));
  return 0;
}
int32_t BindPhysicsProbe(void*) {
  RegisterModuleBinding("Probe.PhysicsModule::Bound", reinterpret_cast<const void*>(&BindPhysicsProbe));
  return 0;
}
// Registering only adds the callback to the registry's binding list; the name itself is bound when
// that list is run.
void RegisterUiProbeModule() { GetModuleRegistry()->scriptBinding.Add(&BindUiProbe, nullptr); }
void RegisterPhysicsProbeModule() { GetModuleRegistry()->scriptBinding.Add(&BindPhysicsProbe, nullptr); }

class RecordingRuntimeTest : public ScriptRuntimeLoadingTest {
 protected:
  void SetUp() override {
    ScriptRuntimeLoadingTest::SetUp();
    // Physics is set before UI on purpose of no order: the log is expected to show UI first, so
    // the positions decide and not the sequence of these two calls.
    SetModuleRegistration(kPhysicsModulePosition, &RegisterPhysicsProbeModule);
    SetModuleRegistration(kUiModulePosition, &RegisterUiProbeModule);
    // The second folder contains a parent step, so the start-up test can tell the path as given
    // from the path made absolute.
    const char* folders[] = {"/data/managed", "/data/extra/../plugins"};
    std::string path = FakePath("fake_runtime_recording");
    ASSERT_TRUE(LoadScriptRuntimeWithFolders(folders, 2, "/data/config", path.c_str()));
    // The log functions are not entries of the runtime table, so they are looked up by name in the
    // loaded module. Both pointers are usable only until the library is unloaded.
    readLog = reinterpret_cast<const char* (*)()>(dlsym(gScriptRuntimeApi.moduleHandle, "FakeRuntimeLog"));
    clearLog = reinterpret_cast<void (*)()>(dlsym(gScriptRuntimeApi.moduleHandle, "FakeRuntimeClearLog"));
    ASSERT_NE(readLog, nullptr);
  }
  void TearDown() override {
    // Shutdown calls into the library, so it must come before the base TearDown unloads it. The
    // test is needed because a test may already have shut the runtime down itself.
    if (IsScriptRuntimeStarted()) ShutdownScriptRuntime();
    ScriptRuntimeLoadingTest::TearDown();
  }

  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text = readLog();
    // Only text closed by a line feed counts as a line; an unfinished tail is left out.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  const char* (*readLog)() = nullptr;
  void (*clearLog)() = nullptr;
};

// Builds the log line expected for this process's own arguments. Each argument in the file ends
// with a zero byte, so a program run as a with one argument b gives SetCommandLine 2 [a] [b] 0.
std::string ProcessArguments() {
  FILE* file = std::fopen("/proc/self/cmdline", "rb");
  std::string line;
  int count = 0;
  std::string current;
  // The character is held in an int so that EOF stays distinct from a byte of 0xff.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == 0) {
      line += " [" + current + "]";
      current.clear();
      ++count;
    } else {
      current += static_cast<char>(c);
    }
  }
  std::fclose(file);
  return "SetCommandLine " + std::to_string(count) + line + " 0";
}

TEST_F(RecordingRuntimeTest, StartUpAndShutdownCallTheRuntimeInOrder) {
  std::vector<std::string> startup = Lines();
  std::vector<std::string> expected = {
      "SetDirectories /data/managed /data/config",
      "SetAssemblySearchPath /data/managed:/data/extra/../plugins",
      "Option184 0",
      "Option42 1",
      "Value182 0",
      "Option183 0 77",
      ProcessArguments(),
      "InitRootDomain game v4.0.30319",
      "SetMainThread current",
      "Option133 warning",
      "Option103 0",
  };
  // Every core row in the order of the core table, then the module callbacks in registry order.
  const std::vector<std::string>& core = GetCoreBindingRegistrationOrder();
  ASSERT_GT(core.size(), 60u);
  // A set drops repeats, so equal sizes mean that no name occurs twice.
  EXPECT_EQ(std::set<std::string>(core.begin(), core.end()).size(), core.size()) << "a name registered twice";
  for (const std::string& name : core) expected.push_back("AddInternalCall " + name);
  expected.push_back("AddInternalCall Probe.UiModule::Bound");
  expected.push_back("AddInternalCall Probe.PhysicsModule::Bound");
  // The whole lists are compared, so an extra call fails the test just as a missing or misplaced
  // one does.
  EXPECT_EQ(startup, expected);
  ASSERT_NE(GetScriptRuntimeFolders(), nullptr);
  ASSERT_EQ(GetScriptRuntimeFolders()->fullAssemblyFolders.size, 2u);
  // The stored folder has its parent step resolved, while the search path in the log above keeps
  // /data/extra/../plugins as it was given.
  EXPECT_STREQ(GetScriptRuntimeFolders()->fullAssemblyFolders.data[1].CStr(), "/data/plugins");

  // The start-up lines are dropped so that the shutdown lines can be compared on their own.
  clearLog();
  ShutdownScriptRuntime();
  // The log can still be read because shutdown leaves the library loaded; after
  // UnloadScriptRuntime it could not.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ShutdownStep1", "ShutdownStep2", "ShutdownStep3", "ShutdownStep4",
                                                "Cleanup root"}));
  EXPECT_EQ(GetScriptRuntimeFolders(), nullptr);
  UnloadScriptRuntime();
  EXPECT_TRUE(TableIsEmpty());
}

TEST_F(RecordingRuntimeTest, AnAbortWritesOneLineBeforeTheProcessEnds) {
  // GoogleTest runs the abort in a child process and looks for the text in what the child writes
  // to standard error, so the test process itself survives.
  EXPECT_DEATH(std::abort(), "The program was aborted");
}

TEST_F(RecordingRuntimeTest, AThreadIsDetachedOnlyAfterItsLastDetach) {
  clearLog();
  std::thread worker([&] {
    ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
    uint32_t token = AttachForeignThread(domain);
    EXPECT_NE(token, 0u);
    // Repeated attaches on one thread give the same token and only raise a count. Three attaches
    // therefore need three detaches: the first two succeed without a runtime call, the third makes
    // the one ThreadDetach, and a fourth is refused.
    EXPECT_EQ(AttachForeignThread(domain), token);
    EXPECT_EQ(AttachForeignThread(domain), token);
    EXPECT_TRUE(DetachForeignThread());
    EXPECT_TRUE(DetachForeignThread());
    // Reading the log from the worker does not race with the main thread, which is waiting in
    // join.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ThreadAttach 0"}));
    EXPECT_TRUE(DetachForeignThread());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ThreadAttach 0", "ThreadDetach 0"}));
    EXPECT_FALSE(DetachForeignThread());
  });
  worker.join();
}

TEST_F(RecordingRuntimeTest, AFifthThreadGetsNoAttachmentUntilAnEntryIsFree) {
  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  std::atomic<int> attached{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> holders;
  // These threads take every entry and keep it until release is set, so the table is known to be
  // full when the next thread tries.
  for (int i = 0; i < kForeignThreadAttachCount; ++i) {
    holders.emplace_back([&] {
      EXPECT_NE(AttachForeignThread(domain), 0u);
      // Counted even if the expectation above failed, so the main thread's wait for all holders
      // still ends.
      ++attached;
      while (!release) std::this_thread::yield();
      EXPECT_TRUE(DetachForeignThread());
    });
  }
  while (attached < kForeignThreadAttachCount) std::this_thread::yield();
  std::thread fifth([&] {
    // A refused thread gets token 0 and holds nothing, so its detach has nothing to give back and
    // returns false.
    EXPECT_EQ(AttachForeignThread(domain), 0u);
    EXPECT_FALSE(DetachForeignThread());
  });
  fifth.join();
  release = true;
  // Joining all holders first makes sure their entries are free before the last thread asks for
  // one.
  for (std::thread& holder : holders) holder.join();
  std::thread later([&] {
    EXPECT_NE(AttachForeignThread(domain), 0u);
    EXPECT_TRUE(DetachForeignThread());
  });
  later.join();
}

TEST(LexicalAbsolutePath, ResolvesDotsWithoutTouchingTheDisk) {
  // The single dot is dropped, the parent step takes b away again and the closing slash goes,
  // which leaves /a/c.
  EXPECT_STREQ(MakeAbsolutePathLexically("/a/./b/../c/").CStr(), "/a/c");
  // The root has no parent, so the step up stays at the root.
  EXPECT_STREQ(MakeAbsolutePathLexically("/..").CStr(), "/");
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  // A relative path gets the current folder in front of it; neither x nor y has to exist.
  EXPECT_EQ(std::string(MakeAbsolutePathLexically("x/y").CStr()), std::string(folder) + "/x/y");
}

}  // namespace
