/*
 * Answers adapter questions from the active GLApi, looked up anew on each call, and reports false
 * when there is none. One static query object is handed out by InstallGLAdapterQuery.
 */
#include "graphics/gl/gl_adapter_query.h"

#include <cstring>

#include "graphics/gl/gl_api.h"

namespace {

// GL_NVX_gpu_memory_info: the dedicated video memory in KiB.
constexpr char kNvidiaMemoryExtension[] = "GL_NVX_gpu_memory_info";
constexpr GLenum kNvidiaDedicatedMemoryKiB = 0x9047;
// The version text among the api's strings.
constexpr int32_t kVersionStringIndex = 2;
// The trailing space makes the release start right after the match; the names are tried in this
// order.
constexpr const char* kDriverNames[] = {"Mesa ", "NVIDIA "};

GLAdapterQuery gQuery;

}  // namespace

bool GLAdapterQuery::QueryAdapterMemory(AdapterMemory& out) {
  out = AdapterMemory{};
  const GLApi* api = GetActiveGLApi();
  if (api == nullptr || !api->FindExtension(kNvidiaMemoryExtension)) return false;
  const GLint kibibytes = api->GetInteger(kNvidiaDedicatedMemoryKiB);
  if (kibibytes <= 0) return false;
  // Widened before the shift, since bytes can exceed 32 bits: 8388608 KiB becomes 8 GiB.
  out.dedicatedVideoBytes = static_cast<uint64_t>(kibibytes) << 10;
  return true;
}

bool GLAdapterQuery::QueryDriverVersion(CoreString& out) {
  const GLApi* api = GetActiveGLApi();
  const char* version = api != nullptr ? api->GetString(kVersionStringIndex) : nullptr;
  return version != nullptr && FindGLDriverRelease(version, out);
}

// versionText must not be null. "4.6.0 NVIDIA 535.54" yields "535.54".
bool FindGLDriverRelease(const char* versionText, CoreString& out) {
  for (const char* name : kDriverNames) {
    const char* found = std::strstr(versionText, name);
    if (found == nullptr) continue;
    const char* start = found + std::strlen(name);
    const size_t length = std::strcspn(start, " ");
    // A name with no release directly after it is passed over for the next name.
    if (length == 0) continue;
    return out.Assign(start, length);
  }
  return false;
}

void InstallGLAdapterQuery() { SetOpenGlAdapterQuery(&gQuery); }
