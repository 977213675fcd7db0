// Test helpers for the stored shader records: an interning property-name table behind the lower
// layers' property-name look-ups, and a render module stand-in that numbers tag texts, picks a
// platform block and builds fake compiled states.
#pragma once

#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/interfaces/shader_build_interface.h"
#include "objects/interfaces/shader_property_names.h"
#include "serialization/shader/keyword_names.h"

class InternedNames {
 public:
  // An id is the position in names, and the same text gets the same id again. Entries must
  // therefore never be removed or reordered while ids are in use.
  int32_t Intern(const char* text) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return static_cast<int32_t>(i);
    }
    names.emplace_back(text);
    return static_cast<int32_t>(names.size() - 1);
  }
  // Gives the empty text for -1 and other unknown ids. The pointer leads into names, so use it
  // before a later Intern can grow the vector.
  const char* Text(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < names.size() ? names[static_cast<size_t>(id)].c_str() : "";
  }
  std::vector<std::string> names;
};

// Property names: the empty text has no id.
inline InternedNames& TestPropertyNames() {
  // Static, so ids last across tests and depend on which ran before. Compare with TestPropertyId,
  // not with fixed numbers.
  static InternedNames names;
  return names;
}
// The -1 for an empty text turns back into an empty text in TestPropertyText.
inline int32_t TestPropertyId(const char* text) { return *text == '\0' ? -1 : TestPropertyNames().Intern(text); }
inline const char* TestPropertyText(int32_t id) { return TestPropertyNames().Text(id); }

class TestShaderRender : public ShaderBuildInterface {
 public:
  enum class Build { kNothing, kNoSubShader, kUsable };

  int32_t LookUpTagName(const char* text) override { return tagNames.Intern(text); }
  const char* GetTagName(int32_t id) override { return tagNames.Text(id); }
  // Returns a position in codes, not a code. Without a match it reports once and returns 0.
  uint32_t SelectProgramPlatform(const uint32_t* codes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      if (codes[i] == runningPlatform) return static_cast<uint32_t>(i);
    }
    ENGINE_REPORT(kReportError, "The shader has no programs for platform %u", runningPlatform);
    return 0;
  }
  CompiledShader* GetDefaultCompiledState() override { return withDefault ? Fake(&defaultState) : nullptr; }
  CompiledShader* BuildCompiledShader(ShaderDescription&, DynamicArray<GlobalObjectId>&, bool, Object*) override {
    // Counted before the outcome is chosen, so a build that returns null counts too.
    ++builds;
    if (build == Build::kNothing) return nullptr;
    return Fake(build == Build::kUsable ? &usableState : &emptyState);
  }
  int32_t GetSubShaderCount(CompiledShader* state) override { return state == Fake(&usableState) ? 1 : 0; }
  void ReleaseCompiledShader(CompiledShader*) override { ++releases; }

  // Uses an int's address as a handle to compare; the class never reads through it.
  static CompiledShader* Fake(int* storage) { return reinterpret_cast<CompiledShader*>(storage); }

  InternedNames tagNames;
  uint32_t runningPlatform = 7;
  bool withDefault = true;
  Build build = Build::kNothing;
  int builds = 0;
  int releases = 0;
  // What tells the three states apart is their addresses, not their values.
  int defaultState = 0;
  int usableState = 0;
  int emptyState = 0;
};

// Installs the keyword table, the property names and the render stand-in for one test.
class ShaderTestEnvironment {
 public:
  ShaderTestEnvironment() {
    KeywordNameTable::Create();
    SetShaderPropertyNameLookup(&TestPropertyId);
    SetShaderPropertyTextLookup(&TestPropertyText);
    // The render member is already constructed when this body runs.
    SetShaderBuildInterface(&render);
  }
  ~ShaderTestEnvironment() {
    // Unhooked here because render is destroyed right after this body; the rest follows in reverse
    // order of setup.
    SetShaderBuildInterface(nullptr);
    SetShaderPropertyTextLookup(nullptr);
    SetShaderPropertyNameLookup(nullptr);
    KeywordNameTable::Destroy();
  }
  TestShaderRender render;
};
