#include "graphics/gl/gl_adapter_query.h"

#include "foundation/text/string_utilities.h"
#include "graphics/gl/gl_api.h"

namespace {

// GLX_MESA_query_renderer: the current renderer's integers.
using QueryRendererInteger = int (*)(int attribute, unsigned int* value);
constexpr int kRendererVersion = 0x8185;      // three values: major, minor, patch
constexpr int kRendererVideoMemory = 0x8187;  // megabytes
constexpr char kQueryRendererEntry[] = "glXQueryCurrentRendererIntegerMESA";
// GL_NVX_gpu_memory_info: the dedicated video memory in KiB.
constexpr char kNvidiaMemoryExtension[] = "GL_NVX_gpu_memory_info";
constexpr GLenum kNvidiaDedicatedMemoryKiB = 0x9047;

QueryRendererInteger RendererQuery(const GLApi& api) {
  return reinterpret_cast<QueryRendererInteger>(api.ResolveEntryPoint(kQueryRendererEntry));
}

GLAdapterQuery gQuery;

}  // namespace

bool GLAdapterQuery::QueryAdapterMemory(AdapterMemory& out) {
  out = AdapterMemory{};
  const GLApi* api = GetActiveGLApi();
  if (api == nullptr) return false;
  unsigned int megabytes = 0;
  QueryRendererInteger query = RendererQuery(*api);
  if (query != nullptr && query(kRendererVideoMemory, &megabytes) && megabytes != 0) {
    out.dedicatedVideoBytes = static_cast<uint64_t>(megabytes) << 20;
    return true;
  }
  if (api->FindExtension(kNvidiaMemoryExtension)) {
    const GLint kibibytes = api->GetInteger(kNvidiaDedicatedMemoryKiB);
    if (kibibytes > 0) {
      out.dedicatedVideoBytes = static_cast<uint64_t>(kibibytes) << 10;
      return true;
    }
  }
  return false;
}

bool GLAdapterQuery::QueryDriverVersion(CoreString& out) {
  const GLApi* api = GetActiveGLApi();
  QueryRendererInteger query = api != nullptr ? RendererQuery(*api) : nullptr;
  unsigned int version[3] = {};
  if (query == nullptr || !query(kRendererVersion, version)) return false;
  out = FormatString("%u.%u.%u", version[0], version[1], version[2]);
  return true;
}

void InstallGLAdapterQuery() { SetOpenGlAdapterQuery(&gQuery); }
