/*
 * Stands in for an OpenGL driver by giving a GLApi function pointers that log their calls. The
 * macro list of GL functions is expanded into two entries per member, one for its own name and one
 * for an alternate name, and Resolve picks between them as names are looked up. An entry finds the
 * live table through a global, records the call, then passes it to the forward table or answers
 * from scripted values. RecordingGLLayer wraps this around a loaded GLApi and puts the driver's
 * pointers back at its end.
 */
#include "graphics/gl/tests/recording_gl_table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "graphics/gl/gl_capabilities.h"

namespace {

// GL entry points are plain functions without a user-data argument, so they reach their table
// through this pointer.
RecordingGLTable* gCurrent = nullptr;

// A double holds integers exactly up to 2^53; larger 64-bit values and addresses may be rounded.
template <typename T>
double ToNumber(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<double>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<double>(value);
  }
}
template <typename T>
const void* ToPointer(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return value;
  } else {
    return nullptr;
  }
}
template <typename... T>
std::vector<double> Numbers(T... values) {
  return {ToNumber(values)...};
}
// Non-pointers become null instead of being left out, so an index here matches the argument's
// position in the call.
template <typename... T>
std::vector<const void*> Pointers(T... values) {
  return {ToPointer(values)...};
}

// Void functions also go through AnswerNumber, because queries such as glGetIntegerv deliver their
// answer through a pointer argument.
template <typename Result>
Result Answer(RecordingGLTable& table, GLMember member, const std::vector<double>& numbers,
              const std::vector<const void*>& pointers) {
  if constexpr (std::is_void_v<Result>) {
    table.AnswerNumber(member, numbers, pointers);
  } else if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<Result>(const_cast<void*>(table.AnswerPointer(member, numbers)));
  } else {
    return static_cast<Result>(table.AnswerNumber(member, numbers, pointers));
  }
}

// One recording entry per member and slot: slot 0 is the member's own name, slot 1 an alternate.
#define ENGINE_GL_RECORDING_ENTRY(member, result, parameters, arguments, load)                       \
  template <int Slot>                                                                                 \
  result APIENTRY Record_##member parameters {                                                        \
    RecordingGLTable& table = RecordingGLTable::Current();                                            \
    table.Record(GLMember::member, Slot, Numbers arguments, Pointers arguments);                       \
    if (const GLFunctionTable* forward = table.Forward(); forward != nullptr && forward->member) {     \
      return forward->member arguments;                                                               \
    }                                                                                                 \
    return Answer<result>(table, GLMember::member, Numbers arguments, Pointers arguments);            \
  }
// The call is recorded before it is forwarded, and a forwarded call skips the scripted answers. A
// member that is null in the forward table still gets a scripted answer.
ENGINE_GL_FUNCTIONS(ENGINE_GL_RECORDING_ENTRY)
#undef ENGINE_GL_RECORDING_ENTRY

void* const kOwnEntries[] = {
#define ENGINE_GL_OWN_ENTRY(member, result, parameters, arguments, load) reinterpret_cast<void*>(&Record_##member<0>),
    ENGINE_GL_FUNCTIONS(ENGINE_GL_OWN_ENTRY)
#undef ENGINE_GL_OWN_ENTRY
};
// Indexed by GLMember like kOwnEntries, so the macro list must keep the order of the enum.
void* const kAlternateEntries[] = {
#define ENGINE_GL_ALTERNATE_ENTRY(member, result, parameters, arguments, load) \
  reinterpret_cast<void*>(&Record_##member<1>),
    ENGINE_GL_FUNCTIONS(ENGINE_GL_ALTERNATE_ENTRY)
#undef ENGINE_GL_ALTERNATE_ENTRY
};

}  // namespace

// GoogleTest calls this for failure messages: GLCall("glEnable", GL_BLEND) prints as
// glEnable(3042).
void PrintTo(const RecordedGLCall& call, std::ostream* out) {
  *out << call.name << "(";
  for (size_t i = 0; i < call.arguments.size(); ++i) *out << (i > 0 ? ", " : "") << call.arguments[i];
  *out << ")";
}

// Tables nest: the newest one records and its destructor reinstates the one before, so they must
// be destroyed in reverse order of construction.
RecordingGLTable::RecordingGLTable() : previous_(gCurrent) { gCurrent = this; }

RecordingGLTable::~RecordingGLTable() { gCurrent = previous_; }

// Needs a living table; the pointer is dereferenced unchecked.
RecordingGLTable& RecordingGLTable::Current() { return *gCurrent; }

// Sets the two hooks without loading anything; the api takes up the recording entries when its
// entry points are loaded afterwards.
void RecordingGLTable::Install(GLApi& api) {
  api.SetEntryPointResolver(Resolve);
  api.SetCurrentContextQuery(QueryContext);
}

// Null and empty text are kept apart: null makes glGetString answer null, "" makes it answer an
// empty string.
void RecordingGLTable::SetExtensionsText(const char* text) {
  hasExtensionsText_ = text != nullptr;
  extensionsText_ = text != nullptr ? text : "";
}

void RecordingGLTable::SetExtensionList(std::vector<std::string> names) { extensionList_ = std::move(names); }

void RecordingGLTable::QueueErrors(const std::vector<GLenum>& errors) {
  errors_.insert(errors_.end(), errors.begin(), errors.end());
}

void RecordingGLTable::WithholdMembersWithAlternates() {
  for (int i = 0; i < kGLAlternateNameCount; ++i) withheld_.insert(GetGLMemberName(kGLAlternateNames[i].member));
}

// Names that were refused count too, since Resolve logs a name before it looks for an entry.
bool RecordingGLTable::WasLookedUp(const char* name) const {
  return std::find(lookups_.begin(), lookups_.end(), name) != lookups_.end();
}

// Compares recorded names, so a call made through an alternate entry counts under the alternate
// name and not under the member's own.
int RecordingGLTable::CountCalls(const char* name) const {
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [name](const RecordedGLCall& call) { return call.name == name; }));
}

// Own names work unless withheld; alternate names need an export or answersEveryName_. A name that
// belongs to no member gives null even when every name is answered.
void* RecordingGLTable::EntryFor(const char* name) const {
  const GLMember own = FindGLMemberByName(name);
  if (own != GLMember::kCount && withheld_.count(name) == 0) {
    return kOwnEntries[static_cast<int>(own)];
  }
  const GLMember alternate = FindGLMemberByAlternateName(name);
  if (alternate != GLMember::kCount && (answersEveryName_ || exported_.count(name) != 0)) {
    return kAlternateEntries[static_cast<int>(alternate)];
  }
  return nullptr;
}

void* RecordingGLTable::Resolve(const char* name) {
  RecordingGLTable& table = Current();
  table.lookups_.push_back(name);
  void* entry = table.EntryFor(name);
  const GLMember alternate = FindGLMemberByAlternateName(name);
  // The alternate entry is shared by all alternate names of a member, so the name is remembered
  // here for Record; the latest one resolved wins.
  if (entry != nullptr && alternate != GLMember::kCount && entry == kAlternateEntries[static_cast<int>(alternate)]) {
    table.alternateNames_[static_cast<int>(alternate)] = name;
  }
  return entry;
}

GLContextHandle RecordingGLTable::QueryContext() { return Current().currentContext_; }

bool RecordingGLTable::Record(GLMember member, int slot, std::vector<double> numbers,
                              std::vector<const void*> /*pointers*/) {
  const int index = static_cast<int>(member);
  const std::string& alternate = alternateNames_[index];
  // An alternate entry taken straight from EntryFor has no remembered name and is logged under the
  // member's own.
  calls_.push_back({slot == 1 && !alternate.empty() ? alternate : GetGLMemberName(member), std::move(numbers)});
  return true;
}

uint64_t RecordingGLTable::AnswerNumber(GLMember member, const std::vector<double>& numbers,
                                        const std::vector<const void*>& pointers) {
  switch (member) {
    case GLMember::glGetError: {
      if (errors_.empty()) return GL_NO_ERROR;
      const GLenum error = errors_.front();
      errors_.erase(errors_.begin());
      return error;
    }
    case GLMember::glGetIntegerv: {
      GLint* out = static_cast<GLint*>(const_cast<void*>(pointers[1]));
      const GLenum name = static_cast<GLenum>(numbers[0]);
      // A scripted integer goes before the list's size. For an unknown name the caller's variable
      // stays untouched.
      if (auto found = integers_.find(name); found != integers_.end()) {
        *out = found->second;
      } else if (name == GL_NUM_EXTENSIONS) {
        *out = static_cast<GLint>(extensionList_.size());
      }
      return 0;
    }
    // One counter serves all object kinds and starts at 1, so 0 is not handed out at first:
    // generating three textures gives 1, 2, 3 and a following glCreateShader gives 4.
    case GLMember::glGenTextures:
    case GLMember::glGenBuffers:
    case GLMember::glGenFramebuffers:
    case GLMember::glGenRenderbuffers:
    case GLMember::glGenVertexArrays:
    case GLMember::glGenSamplers: {
      GLuint* out = static_cast<GLuint*>(const_cast<void*>(pointers[1]));
      for (GLsizei i = 0; i < static_cast<GLsizei>(numbers[0]); ++i) out[i] = nextName_++;
      return 0;
    }
    case GLMember::glGetShaderiv:
    case GLMember::glGetProgramiv:
    case GLMember::glGetTexParameteriv:
    case GLMember::glGetFramebufferAttachmentParameteriv:
    case GLMember::glGetInternalformativ: {
      const bool formatQuery = member == GLMember::glGetInternalformativ;
      // The parameter name is argument 1 with the output after it, as in glGetShaderiv(shader,
      // pname, out). The attachment query has it at 2 and the output at 3; glGetInternalformativ
      // has a buffer size between, which moves the output to 4.
      const size_t nameIndex = formatQuery || member == GLMember::glGetFramebufferAttachmentParameteriv ? 2 : 1;
      GLint* out = static_cast<GLint*>(const_cast<void*>(pointers[formatQuery ? 4 : nameIndex + 1]));
      auto found = queries_.find({GetGLMemberName(member), static_cast<GLenum>(numbers[nameIndex])});
      if (found != queries_.end()) *out = found->second;
      return 0;
    }
    case GLMember::glGetShaderInfoLog:
    case GLMember::glGetProgramInfoLog:
    case GLMember::glGetShaderSource: {
      const std::string& text = member == GLMember::glGetShaderSource ? shaderSource_ : infoLog_;
      const GLsizei size = static_cast<GLsizei>(numbers[1]);
      GLsizei* length = static_cast<GLsizei*>(const_cast<void*>(pointers[2]));
      char* out = static_cast<char*>(const_cast<void*>(pointers[3]));
      if (size <= 0 || out == nullptr) return 0;
      // One byte is kept for the terminator: ten characters into a size of 4 copy three, end at
      // out[3] and report length 3.
      const size_t copied = std::min(text.size(), static_cast<size_t>(size - 1));
      std::memcpy(out, text.data(), copied);
      out[copied] = '\0';
      if (length != nullptr) *length = static_cast<GLsizei>(copied);
      return 0;
    }
    default: {
      // Results are looked up by the member's own name, also for calls through an alternate entry.
      // A scripted result overrides the fresh name of a creation call, so a test can script 0 for
      // a failed glCreateShader.
      if (auto found = results_.find(GetGLMemberName(member)); found != results_.end()) return found->second;
      if (member == GLMember::glCreateShader || member == GLMember::glCreateProgram) return nextName_++;
      return 0;
    }
  }
}

// Returned strings belong to the table and last until the script behind them is changed or the
// table goes.
const void* RecordingGLTable::AnswerPointer(GLMember member, const std::vector<double>& numbers) {
  if (member == GLMember::glGetString && static_cast<GLenum>(numbers[0]) == GL_EXTENSIONS) {
    return hasExtensionsText_ ? extensionsText_.c_str() : nullptr;
  }
  if (member == GLMember::glGetString) {
    auto found = strings_.find(static_cast<GLenum>(numbers[0]));
    return found != strings_.end() ? found->second.c_str() : "recording table";
  }
  if (member == GLMember::glMapBufferRange) return mapped_;
  if (member == GLMember::glGetStringi && static_cast<GLenum>(numbers[0]) == GL_EXTENSIONS) {
    const size_t index = static_cast<size_t>(numbers[1]);
    return index < extensionList_.size() ? extensionList_[index].c_str() : nullptr;
  }
  return nullptr;
}

// The first setting of a piece of state is not counted, since the value before the sequence is
// unknown.
int RecordingGLTable::CountRedundantStateCalls(const std::vector<RecordedGLCall>& calls) {
  // How many leading arguments select the piece of state a call sets; the rest is its value.
  static const std::map<std::string, size_t> kStateCalls = {
      {"glUseProgram", 0},        {"glCullFace", 0},        {"glFrontFace", 0},        {"glDepthFunc", 0},
      {"glDepthMask", 0},         {"glColorMask", 0},       {"glBlendFuncSeparate", 0}, {"glBlendEquationSeparate", 0},
      {"glStencilMask", 0},       {"glActiveTexture", 0},   {"glBindVertexArray", 0},  {"glPolygonMode", 1},
      {"glBindBuffer", 1},        {"glBindFramebuffer", 1}, {"glBindSampler", 1},      {"glPixelStorei", 1},
      {"glStencilFuncSeparate", 1}, {"glStencilOpSeparate", 1}, {"glPatchParameteri", 1},
  };
  std::map<std::string, std::vector<double>> state;
  // Unit 0 is OpenGL's initial active unit, used until the sequence selects another.
  double activeUnit = GL_TEXTURE0;
  int redundant = 0;
  auto set = [&](const std::string& key, std::vector<double> value) {
    auto found = state.find(key);
    if (found != state.end() && found->second == value) {
      ++redundant;
    } else {
      state[key] = std::move(value);
    }
  };
  for (const RecordedGLCall& call : calls) {
    // Both calls share one key per capability: enable, enable counts one, while enable, disable,
    // enable counts none.
    if (call.name == "glEnable" || call.name == "glDisable") {
      set("capability " + std::to_string(call.arguments[0]), {call.name == "glEnable" ? 1.0 : 0.0});
      continue;
    }
    // A texture binding belongs to the active unit and target, so binding the same texture on
    // another unit is not redundant.
    if (call.name == "glBindTexture") {
      set("texture " + std::to_string(activeUnit) + " " + std::to_string(call.arguments[0]), {call.arguments[1]});
      continue;
    }
    auto found = kStateCalls.find(call.name);
    if (found == kStateCalls.end()) continue;
    std::string key = call.name;
    // glBindBuffer(GL_ARRAY_BUFFER, 5) has one selecting argument: the target joins the key and
    // {5} is the value. With no selecting arguments the whole list is the value.
    for (size_t i = 0; i < found->second && i < call.arguments.size(); ++i) key += " " + std::to_string(call.arguments[i]);
    std::vector<double> value(call.arguments.begin() + static_cast<std::ptrdiff_t>(std::min(found->second, call.arguments.size())),
                              call.arguments.end());
    if (call.name == "glActiveTexture") activeUnit = call.arguments[0];
    set(key, std::move(value));
  }
  return redundant;
}

// driver_ copies the api's function pointers before loading replaces them, and serves both as
// forward table and as the backup for the destructor.
RecordingGLLayer::RecordingGLLayer(GLApi& api) : api_(api), driver_(api) {
  table_.SetForward(&driver_);
  // Asked before Install, which redirects the context query to this table.
  table_.SetCurrentContext(api.QueryCurrentContext());
  table_.Install(api);
  api.LoadEntryPoints(api.GetGLCapabilitiesRecord().glLevel);
}

RecordingGLLayer::~RecordingGLLayer() {
  // Assigns just the function-table base and leaves the rest of the api as it is. This runs before
  // table_ is destroyed, so the api no longer holds entries that need it.
  static_cast<GLFunctionTable&>(api_) = driver_;
  api_.SetEntryPointResolver(nullptr);
  api_.SetCurrentContextQuery(nullptr);
}
