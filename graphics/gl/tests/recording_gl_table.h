// A recording OpenGL table for tests and benchmarks. Handed to a GLApi as its entry-point resolver,
// it answers every name it exports with an entry that records the call (the member's name, or the
// alternate name it was found under, and the arguments as numbers) and answers scripted values:
// the extension text and list, integers, a queue of errors, the current context. With a forward
// table it passes every call on to it as well (a counting layer over a real driver).
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/gl/gl_api.h"

struct RecordedGLCall {
  std::string name;
  std::vector<double> arguments;  // numbers; pointers as their address
  bool operator==(const RecordedGLCall&) const = default;
};
void PrintTo(const RecordedGLCall& call, std::ostream* out);

// A call as tests write it: GLCall("glEnable", GL_BLEND).
template <typename... T>
RecordedGLCall GLCall(const char* name, T... arguments) {
  return {name, {static_cast<double>(arguments)...}};
}

class RecordingGLTable {
 public:
  // Becomes the table the entries record into (one at a time).
  RecordingGLTable();
  ~RecordingGLTable();
  RecordingGLTable(const RecordingGLTable&) = delete;
  RecordingGLTable& operator=(const RecordingGLTable&) = delete;

  static RecordingGLTable& Current();
  // Makes the GLApi load from this table and ask it for the current context.
  void Install(GLApi& api);

  // Exports: every member's own name unless withheld, alternate names one by one, or every name as
  // a driver that answers any name does.
  void Export(const char* name) { exported_.insert(name); }
  void Withhold(const char* name) { withheld_.insert(name); }
  // Withholds the own name of every member that has alternate names, so that each is wanted.
  void WithholdMembersWithAlternates();
  void SetAnswersEveryName(bool on) { answersEveryName_ = on; }

  // Scripted answers.
  void SetExtensionsText(const char* text);  // glGetString(GL_EXTENSIONS); null answers null
  void SetExtensionList(std::vector<std::string> names);  // GL_NUM_EXTENSIONS and glGetStringi
  // An integer answer; for GL_NUM_EXTENSIONS it replaces the list's own count.
  void SetInteger(GLenum name, GLint value) { integers_[name] = value; }
  void QueueErrors(const std::vector<GLenum>& errors);
  size_t PendingErrors() const { return errors_.size(); }
  void SetCurrentContext(GLContextHandle handle) { currentContext_ = handle; }
  // glGetString of GL_VENDOR, GL_RENDERER or GL_VERSION ("recording table" until set).
  void SetString(GLenum name, std::string text) { strings_[name] = std::move(text); }
  // The value a parameter query (glGetShaderiv, glGetProgramiv, glGetTexParameteriv,
  // glGetInternalformativ, glGetFramebufferAttachmentParameteriv, by member name) writes for pname.
  void SetQueryAnswer(const char* member, GLenum pname, GLint value) { queries_[{member, pname}] = value; }
  // The result of a call that returns a number (glCheckFramebufferStatus, glIsVertexArray, ...);
  // glCreateShader and glCreateProgram otherwise hand out new names, as the glGen calls do.
  void SetResult(const char* member, uint64_t value) { results_[member] = value; }
  // The text glGetShaderInfoLog, glGetProgramInfoLog and glGetShaderSource hand out.
  void SetInfoLog(std::string text) { infoLog_ = std::move(text); }
  void SetShaderSource(std::string text) { shaderSource_ = std::move(text); }
  // The pointer glMapBufferRange answers.
  void SetMappedPointer(void* pointer) { mapped_ = pointer; }
  // The next name the glGen calls and the creation calls hand out.
  GLuint NextName() const { return nextName_; }
  void SetForward(const GLFunctionTable* table) { forward_ = table; }

  // What was asked and called.
  const std::vector<std::string>& Lookups() const { return lookups_; }
  bool WasLookedUp(const char* name) const;
  const std::vector<RecordedGLCall>& Calls() const { return calls_; }
  int CountCalls(const char* name) const;
  void ClearCalls() { calls_.clear(); }
  void ClearLookups() { lookups_.clear(); }
  // The entry the table hands out for a name (null when it does not export it).
  void* EntryFor(const char* name) const;

  // Calls that set a piece of state to the value the previous call of the sequence had set.
  static int CountRedundantStateCalls(const std::vector<RecordedGLCall>& calls);

  // Used by the entries.
  bool Record(GLMember member, int slot, std::vector<double> numbers, std::vector<const void*> pointers);
  const GLFunctionTable* Forward() const { return forward_; }
  uint64_t AnswerNumber(GLMember member, const std::vector<double>& numbers, const std::vector<const void*>& pointers);
  const void* AnswerPointer(GLMember member, const std::vector<double>& numbers);

 private:
  static void* Resolve(const char* name);
  static GLContextHandle QueryContext();

  bool answersEveryName_ = false;
  std::set<std::string> exported_;
  std::set<std::string> withheld_;
  bool hasExtensionsText_ = true;
  std::string extensionsText_;
  std::vector<std::string> extensionList_;
  std::map<GLenum, GLint> integers_;
  std::vector<GLenum> errors_;
  GLContextHandle currentContext_ = 0x1000;
  std::map<GLenum, std::string> strings_;
  std::map<std::pair<std::string, GLenum>, GLint> queries_;
  std::map<std::string, uint64_t> results_;
  std::string infoLog_;
  std::string shaderSource_;
  void* mapped_ = nullptr;
  GLuint nextName_ = 1;
  const GLFunctionTable* forward_ = nullptr;
  std::vector<std::string> lookups_;
  std::vector<RecordedGLCall> calls_;
  std::string alternateNames_[kGLMemberCount];
  RecordingGLTable* previous_;
};

// Records every call a GLApi that already talks to a driver makes, passing each on to the driver;
// the api's own entries come back when the layer goes.
class RecordingGLLayer {
 public:
  explicit RecordingGLLayer(GLApi& api);
  ~RecordingGLLayer();
  RecordingGLLayer(const RecordingGLLayer&) = delete;
  RecordingGLLayer& operator=(const RecordingGLLayer&) = delete;
  RecordingGLTable& Table() { return table_; }

 private:
  GLApi& api_;
  GLFunctionTable driver_;
  RecordingGLTable table_;
};
