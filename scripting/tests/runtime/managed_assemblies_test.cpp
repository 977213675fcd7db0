// Assemblies from memory, and compiled code back to its method and source line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scripting/managed_class_helpers.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// Exercises three paths through the runtime's function table: opening an assembly from bytes,
// mapping a machine-code address back to its method and source line, and resolving a native call
// from managed code through engine hooks. ReadFile supplies the bytes for the first path, and its
// own address serves the second as code that belongs to no managed method. The third path shares a
// plug-in handle and a look-up counter between the test and its hooks, so the plug-in has to be
// opened before managed code asks for it.
std::vector<char> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ManagedAssemblies, AnImageFromMemoryLoadsAndGarbageIsRefused) {
  std::string path = std::string(TEST_MANAGED_FOLDER) + "/TestScripts.dll";
  std::vector<char> bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty());
  // Starts at a value other than success, so the 0 checked later must have been written by the
  // call.
  int32_t status = -1;
  ManagedImage* image = gScriptRuntimeApi.RuntimeImageOpenFromData(bytes.data(), static_cast<uint32_t>(bytes.size()), 1,
                                                                   &status, 0, path.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, 0);
  ManagedAssembly* assembly = gScriptRuntimeApi.RuntimeAssemblyLoadFromImage(image, path.c_str(), &status, 0);
  ASSERT_NE(assembly, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeImageGetName(gScriptRuntimeApi.RuntimeAssemblyGetImage(assembly)), "TestScripts");
  gScriptRuntimeApi.RuntimeImageClose(image);

  // Truncated, corrupt and empty images.
  std::vector<std::vector<char>> broken = {
      std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3)),
      std::vector<char>(512, 'x'),
      std::vector<char>(1, 0),
  };
  // MZ is the signature that opens a PE file. With it in place, a check of the first two bytes
  // alone would accept this buffer.
  broken[1][0] = 'M';
  broken[1][1] = 'Z';
  for (std::vector<char>& data : broken) {
    SCOPED_TRACE(data.size());
    // Reset on each round, otherwise an error left by the previous image could satisfy the check
    // below.
    status = 0;
    ManagedImage* refused =
        gScriptRuntimeApi.RuntimeImageOpenFromData(data.data(), static_cast<uint32_t>(data.size()), 1, &status, 0, "broken");
    // A refusal may show as a null image or as a non-zero status. An image handed back together
    // with an error still has to be closed.
    EXPECT_TRUE(refused == nullptr || status != 0);
    if (refused != nullptr) gScriptRuntimeApi.RuntimeImageClose(refused);
  }

  ManagedAssemblyNameRecord record;
  EXPECT_EQ(gScriptRuntimeApi.RuntimeAssemblyNameParse(std::string(600, 'a').c_str(), &record), 0);
  // This parse fills the record that the load by name reads, hence the fatal check.
  ASSERT_NE(gScriptRuntimeApi.RuntimeAssemblyNameParse("TestScripts, Version=0.0.0.0", &record), 0);
  EXPECT_NE(gScriptRuntimeApi.RuntimeAssemblyLoadByName(&record), nullptr);
}

TEST(ManagedAssemblies, CompiledCodeLeadsBackToItsMethodAndLine) {
  // RTLD_NOLOAD yields a handle only when the library is already in the process, so the test talks
  // to the running runtime and never starts a second copy.
  void* mono = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(mono, nullptr);
  auto compile = reinterpret_cast<void* (*)(void*)>(dlsym(mono, "mono_compile_method"));
  ASSERT_NE(compile, nullptr);
  ManagedMethodRef addOne = TestMethod("Calls", "AddOne");
  void* code = compile(addOne.method);
  // Gives back the reference taken by dlopen above. The runtime still holds the library, so the
  // code address stays valid.
  dlclose(mono);
  ASSERT_NE(code, nullptr);

  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  // One byte past the start: the look-up has to match an address inside the method's range, and
  // codeStart must still come back as the start.
  ManagedCodeInfo* info = gScriptRuntimeApi.RuntimeFindCodeInfo(domain, static_cast<char*>(code) + 1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->method, addOne.method);
  EXPECT_EQ(info->codeStart, code);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeFindCodeInfo(domain, reinterpret_cast<void*>(&ReadFile)), nullptr);

  // The prologue has no source line; the first instruction of the body has.
  ManagedSourceLocation* location = nullptr;
  // Stops at the first offset that has a location, so there is a single record to free at the end.
  for (int32_t offset = 0; offset < info->codeSize && location == nullptr; ++offset) {
    location = gScriptRuntimeApi.RuntimeGetSourceLocation(addOne.method, static_cast<uint32_t>(offset), domain);
  }
  ASSERT_NE(location, nullptr);
  std::string file = location->file;
  EXPECT_NE(file.find("TestScripts.cs"), std::string::npos);
  // The line in the source file that declares the method.
  std::ifstream source(file);
  std::string text;
  int32_t line = 0, declared = 0;
  // Once the line is found, one more line may be read, but the body does not run again and the
  // number stays. A source that cannot be opened leaves declared at 0, which the check below
  // catches.
  while (std::getline(source, text) && declared == 0) {
    ++line;
    if (text.find("static int AddOne(") != std::string::npos) declared = line;
  }
  EXPECT_NE(declared, 0);
  EXPECT_EQ(location->line, declared);
  gScriptRuntimeApi.RuntimeFree(location);
}

// The engine's side of native libraries named by managed code: a plug-in it loaded already, found
// by name, and the symbol looked up in it.
void* gPlugin = nullptr;
int gLookups = 0;
void* FindLoadedPlugin(const char* name) {
  ++gLookups;
  // A substring match, so a decorated name such as libgameplugin.so is recognized too.
  return std::strstr(name, "gameplugin") != nullptr ? gPlugin : nullptr;
}
// Opens nothing for every name, which leaves FindLoadedPlugin as the hook that can supply the
// library.
void* OpenNothing(const char*, int32_t, char**, void*) { return nullptr; }
void* FindPluginSymbol(void* library, const char* name, char**, void*) { return dlsym(library, name); }
// Leaves the handle open, so gPlugin stays usable after the runtime lets go of it.
void* ClosePlugin(void*, void*) { return nullptr; }

TEST(ManagedAssemblies, ManagedCodeReachesAPluginTheEngineLoaded) {
  // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so they have to be looked up
  // through this handle.
  gPlugin = dlopen(TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(gPlugin, nullptr);
  gScriptRuntimeApi.RuntimeSetNativeModuleLookup(FindLoadedPlugin);
  gScriptRuntimeApi.RuntimeSetNativeLibraryLoader(OpenNothing, FindPluginSymbol, ClosePlugin, nullptr);
  ManagedMethodCall ask = StaticCall("Plugin", "Ask");
  ask.AddInt(7);
  ManagedObject* exception = nullptr;
  EXPECT_EQ(ask.InvokeReturningWord(&exception, 0), 42u);
  EXPECT_EQ(exception, nullptr);
  // Shows that the engine's look-up was consulted on the way to the answer.
  EXPECT_GT(gLookups, 0);
}

}  // namespace
