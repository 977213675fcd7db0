/*
 * Runs the loader against a real shared library and checks what each load leaves behind. The
 * fixture points the data folder at a new temporary directory, and tests copy the compiled plug-in
 * into it under names of their own. One load is then seen from several sides: the returned path
 * and module, the loader's plug-in count, and the call log read out of the plug-in. The fixture
 * does not empty the loader's plug-in list, so counts are compared with one taken beforehand. The
 * architecture tests write bare headers instead, which are enough to be classified but not to
 * load.
 */
#include "app/plugins/native_plugin_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/plugins/alternate_plugin_path.h"
#include "app/plugins/library_architecture.h"
#include "app/plugins/plugin_event_queue.h"
#include "app/plugins/plugin_interface_table.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

// The record the test plug-in keeps of the calls it received.
struct PluginCallLog {
  // LogOf reads the plug-in's own memory through this declaration, so the fields must match
  // logging_plugin.cpp in order and type. A field added or moved on one side only would make the
  // ones after it read the wrong bytes.
  int onLoadCalls;
  int setEventQueueCalls;
  int deviceEvents;
  int lastRendererKind;
  int lastDeviceEvent;
  int renderEvents;
  int lastRenderEvent;
  void* eventQueue;
  bool sawEventQueueInTable;
};
using CallLogFunction = PluginCallLog* (*)();

// A file that cannot be opened gives an empty string and no error. A wrong TEST_PLUGIN_PATH
// therefore shows up only later, as a copy that does not load.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream closes on return, so the bytes are in the file before the
// caller asks the loader to open it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first 64 bytes of an ELF file of the given class and machine (enough for the header check).
std::string ElfHeader(uint8_t elfClass, uint16_t machine) {
  std::string header(64, '\0');
  header[0] = 0x7F;
  header[1] = 'E';
  header[2] = 'L';
  header[3] = 'F';
  // In ELF, class 1 is 32-bit and class 2 is 64-bit.
  header[4] = static_cast<char>(elfClass);
  header[5] = 1;  // little-endian
  header[6] = 1;
  header[16] = 3;  // shared object
  // The low byte goes first, to agree with the little-endian mark above: 183 is stored as B7 00,
  // and 0x1234 as 34 12.
  header[18] = static_cast<char>(machine & 0xFF);
  header[19] = static_cast<char>(machine >> 8);
  return header;
}

// Replaces the folder the loader searches and counts the opens per path, while the base class
// still does the opening. A test can thus tell a remembered module from one opened again.
class DataFolderServices : public NativePluginServices {
 public:
  CoreString GetDataFolder() override { return CoreString(folder.c_str()); }
  OsLibraryHandle OpenLibrary(const char* path) override {
    ++opened[path];
    return NativePluginServices::OpenLibrary(path);
  }
  std::string folder;
  std::map<std::string, int> opened;
};

class NativePluginLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/plugin_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    services.folder = pattern;
    pluginFolder = services.folder + "/" + kPluginFolderName;
    ASSERT_EQ(mkdir(pluginFolder.c_str(), 0700), 0);
    // The loader now holds a pointer into this fixture object, which is why TearDown has to take
    // it back before the fixture is destroyed.
    SetNativePluginServices(&services);
    ASSERT_NE(CreateFileSystem(), nullptr);
  }
  void TearDown() override {
    DestroyFileSystem();
    SetNativePluginServices(nullptr);
    DestroyPluginEventQueue();
    // The devices that tests register are locals of the test body and no longer exist here, so
    // both pointers are cleared before another test can reach them.
    SetMainRenderDevice(nullptr);
    SetBackendRenderDevice(nullptr);
    std::string command = "rm -rf '" + services.folder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  // A copy of the test plug-in under a name of its own: each copy is a library of its own, so each
  // test sees a fresh registration.
  void InstallPlugin(const std::string& name) {
    WriteFile(pluginFolder + "/" + name + "." + kLibraryExtension, ReadFile(TEST_PLUGIN_PATH));
  }
  // The pointer leads to the plug-in's live record, so a test fetches it once and sees later calls
  // through it. Null means the module lacks the export.
  static PluginCallLog* LogOf(OsLibraryHandle module) {
    auto function = reinterpret_cast<CallLogFunction>(OsFindLibrarySymbol(module, "TestPluginCallLog"));
    return function != nullptr ? function() : nullptr;
  }

  DataFolderServices services;
  std::string pluginFolder;
};

TEST_F(NativePluginLoaderTest, NameFoundNowhereReturnsItselfAndLoadsNothing) {
  ReportCapture reports;
  uint32_t count = GetNativePluginCount();
  // Starts as a non-null value that is never dereferenced, so the null expected below proves that
  // the loader wrote to it.
  OsLibraryHandle module = reinterpret_cast<OsLibraryHandle>(1);
  EXPECT_STREQ(FindOrLoadNativePlugin("nowhere", &module), "nowhere");
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetNativePluginCount(), count);
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(NativePluginLoaderTest, LoadsFromThePluginFolderAndRegistersOnce) {
  InstallPlugin("logger");
  uint32_t count = GetNativePluginCount();
  OsLibraryHandle module = nullptr;
  std::string expected = pluginFolder + "/logger.so";
  EXPECT_EQ(std::string(FindOrLoadNativePlugin("logger", &module)), expected);
  ASSERT_NE(module, nullptr);
  PluginCallLog* log = LogOf(module);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->onLoadCalls, 1);
  EXPECT_EQ(log->setEventQueueCalls, 1);
  // The log keeps a bare void*, and a base class part may lie at another address than the whole
  // queue. The cast picks the interface address before the comparison.
  EXPECT_EQ(log->eventQueue, static_cast<PluginEventQueueInterface*>(GetPluginEventQueue()));
  EXPECT_NE(log->eventQueue, nullptr);
  // The plug-in registered its log under this id, so finding it here shows that it was given the
  // engine's own table. Each copy uses the same id and the first registration stays, so a copy
  // loaded earlier in the process could make this return another log.
  EXPECT_EQ(GetPluginInterface(PluginGuid{{1, 2, 3, 4}}), log);
  EXPECT_EQ(GetNativePluginCount(), count + 1);

  // Later lookups find the stored path (even with the file gone) and answer the module opened the
  // first time, without opening the library again or registering anything new.
  ASSERT_EQ(unlink(expected.c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    OsLibraryHandle again = nullptr;
    EXPECT_EQ(std::string(FindOrLoadNativePlugin("logger", &again)), expected);
    EXPECT_EQ(again, module);
  }
  // Four lookups, one open: the three in the loop were answered from the stored entry.
  EXPECT_EQ(services.opened[expected], 1);
  EXPECT_EQ(log->onLoadCalls, 1);
  EXPECT_EQ(GetNativePluginCount(), count + 1);

  // Its other exports are reached through the loader.
  NotifyGraphicsDeviceEvent(nullptr, 17, kGraphicsDeviceCreated);
  EXPECT_EQ(log->lastRendererKind, 17);
  EXPECT_EQ(log->lastDeviceEvent, 0);
  EXPECT_EQ(GetRememberedRendererKind(), 17);
  // The first 2 is a renderer kind, while the 2 expected in the log is the event's value. The
  // remembered kind stays 17 because a reset does not replace what the creation event set.
  NotifyGraphicsDeviceEvent(nullptr, 2, kGraphicsDeviceBeforeReset);
  EXPECT_EQ(log->lastDeviceEvent, 2);
  EXPECT_EQ(GetRememberedRendererKind(), 17);
  void* descriptions = nullptr;
  // New plug-ins go to the end of the list, so the count taken before the load is the index of
  // this one. An index equal to the current count is past the end and gives 0.
  EXPECT_EQ(GetPluginAudioEffects(count, &descriptions), 3);
  EXPECT_EQ(descriptions, log);
  EXPECT_EQ(GetPluginAudioEffects(GetNativePluginCount(), &descriptions), 0);

  RunPluginRenderEvent(5);  // no device: nothing is called
  EXPECT_EQ(log->renderEvents, 0);
  // The event sent without a device was dropped, not held back: once devices are set, one more
  // call brings the count to 1, not 2.
  NullRenderDevice device;
  SetMainRenderDevice(&device);
  SetBackendRenderDevice(&device);
  RunPluginRenderEvent(5);
  EXPECT_EQ(log->renderEvents, 1);
  EXPECT_EQ(log->lastRenderEvent, 5);
}

TEST_F(NativePluginLoaderTest, RegisteringUnderAnOpenGlDeviceDeliversCreationAndDropsCachedState) {
  InstallPlugin("logger_gl");
  NullRenderDevice device;
  device.rendererKind = 17;
  // Both fields start away from the values expected at the end (-1 and false), so the checks can
  // pass only if loading the plug-in changed them.
  device.forcedCullMode = 2;
  device.invertCulling = true;
  // Has to come before the load: the test sends no device event itself, so the one in the log
  // comes from registering while a device is present.
  SetMainRenderDevice(&device);
  OsLibraryHandle module = nullptr;
  FindOrLoadNativePlugin("logger_gl", &module);
  ASSERT_NE(module, nullptr);
  PluginCallLog* log = LogOf(module);
  EXPECT_EQ(log->onLoadCalls, 1);
  EXPECT_EQ(log->deviceEvents, 1);
  EXPECT_EQ(log->lastRendererKind, 17);
  EXPECT_EQ(log->lastDeviceEvent, 0);
  EXPECT_EQ(device.forcedCullMode, -1);
  EXPECT_FALSE(device.invertCulling);
}

TEST_F(NativePluginLoaderTest, TheAlternateFolderOrItsSuffixedSiblingIsSearchedSecond) {
  const std::string plain = services.folder + "/" + kAlternatePluginFolderName;
  const std::string suffixed = plain + kAlternatePluginFolderSuffix;
  ASSERT_EQ(mkdir(plain.c_str(), 0700), 0);
  WriteFile(plain + "/helper.so", "x");
  WriteFile(plain + "/helper.so.so", "x");
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("helper").CStr()), plain + "/helper.so");
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("absent").CStr()), "absent");
  ASSERT_EQ(mkdir((plain + "/folder.so").c_str(), 0700), 0);
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("folder").CStr()), "folder");  // not a file
  // A name with the extension gets it a second time.
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("helper.so").CStr()), plain + "/helper.so.so");
  // From here the suffixed folder replaces the plain one, even while empty. The lookup of "helper"
  // fails although plain/helper.so still exists, and an unresolved name comes back unchanged.
  ASSERT_EQ(mkdir(suffixed.c_str(), 0700), 0);
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("helper").CStr()), "helper");  // only the suffixed one
  WriteFile(suffixed + "/helper.so", "x");
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("helper").CStr()), suffixed + "/helper.so");
  EXPECT_EQ(std::string(ResolveAlternateNativePluginPath("name.so").CStr()), "name.so");
}

TEST_F(NativePluginLoaderTest, APluginOnlyInTheAlternateFolderIsLoadedFromThere) {
  const std::string alternate = services.folder + "/" + kAlternatePluginFolderName;
  ASSERT_EQ(mkdir(alternate.c_str(), 0700), 0);
  WriteFile(alternate + "/elsewhere.so", ReadFile(TEST_PLUGIN_PATH));
  uint32_t count = GetNativePluginCount();
  OsLibraryHandle module = nullptr;
  EXPECT_EQ(std::string(FindOrLoadNativePlugin("elsewhere", &module)), alternate + "/elsewhere.so");
  ASSERT_NE(module, nullptr);
  ASSERT_NE(LogOf(module), nullptr);
  EXPECT_EQ(LogOf(module)->onLoadCalls, 1);
  EXPECT_EQ(GetNativePluginCount(), count + 1);
}

TEST_F(NativePluginLoaderTest, ForeignLibrariesGiveTheArchitectureErrorOnly) {
  // A 32-bit x86 header and nothing more. The file is found, so its path is returned, but the
  // module stays null.
  WriteFile(pluginFolder + "/old32.so", ElfHeader(1, 3));
  ReportCapture reports;
  OsLibraryHandle module = nullptr;
  EXPECT_EQ(std::string(FindOrLoadNativePlugin("old32", &module)), pluginFolder + "/old32.so");
  EXPECT_EQ(module, nullptr);
  // Exactly one report: the architecture error stands in for a general load failure and is not
  // added to it.
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("x86 architecture"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("old32.so"), std::string::npos);
}

TEST_F(NativePluginLoaderTest, NamesWithFolderPartsAreRefused) {
  InstallPlugin("inside");
  // A plug-in named "inside" is installed, so these names are not refused merely for lack of a
  // file. Each refusal gives one report, unlike a plain name that is not found, which gives none.
  for (const char* name : {"../Plug/inside", "Plug/inside", "/tmp/inside", "..", ""}) {
    ReportCapture reports;
    OsLibraryHandle module = nullptr;
    FindOrLoadNativePlugin(name, &module);
    EXPECT_EQ(module, nullptr) << name;
    EXPECT_EQ(reports.Count(), 1u) << name;
  }
}

TEST_F(NativePluginLoaderTest, ArchitectureFromTheElfHeader) {
  struct Case {
    const char* file;
    std::string bytes;
    LibraryArchitecture expected;
    size_t reports;
  };
  // Only odd.so is reported: its header is well formed but its machine number is not known. x32.so
  // pairs the 32-bit class with machine 62 and is unknown without a report. The extension is
  // matched in either case, and .dll is not accepted even with a valid header. The literal for
  // short.so is split because E is a hex digit and would otherwise join the \x7F escape.
  const Case cases[] = {
      {"x64.so", ElfHeader(2, 62), kLibraryArchitectureX64, 0},
      {"x64.SO", ElfHeader(2, 62), kLibraryArchitectureX64, 0},
      {"x86.so", ElfHeader(1, 3), kLibraryArchitectureX86, 0},
      {"arm.so", ElfHeader(1, 40), kLibraryArchitectureArm, 0},
      {"arm64.so", ElfHeader(2, 183), kLibraryArchitectureArm64, 0},
      {"x32.so", ElfHeader(1, 62), kLibraryArchitectureUnknown, 0},
      {"odd.so", ElfHeader(2, 0x1234), kLibraryArchitectureUnknown, 1},
      {"text.so", std::string(64, 'a'), kLibraryArchitectureUnknown, 0},
      {"short.so", std::string("\x7F" "ELF", 4), kLibraryArchitectureUnknown, 0},
      {"x64.dll", ElfHeader(2, 62), kLibraryArchitectureUnknown, 0},
  };
  for (const Case& c : cases) {
    std::string path = pluginFolder + "/" + c.file;
    WriteFile(path, c.bytes);
    ReportCapture reports;
    EXPECT_EQ(GetLibraryArchitecture(CoreString(path.c_str())), c.expected) << c.file;
    EXPECT_EQ(reports.Count(), c.reports) << c.file;
  }
  EXPECT_EQ(GetLibraryArchitecture(CoreString("/nonexistent/lib.so")), kLibraryArchitectureUnknown);
  ReportCapture reports;
  // Holds only when the tests are built for x64. A library of unknown architecture counts as
  // foreign too, as text.so shows.
  EXPECT_FALSE(IsForeignArchitectureLibrary((pluginFolder + "/x64.so").c_str()));
  EXPECT_TRUE(IsForeignArchitectureLibrary((pluginFolder + "/text.so").c_str()));
  EXPECT_NE(reports.Last().find("unknown"), std::string::npos);
}

}  // namespace
