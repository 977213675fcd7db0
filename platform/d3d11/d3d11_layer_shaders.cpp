#include "platform/d3d11/d3d11_layer_shaders.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vkd3d_shader.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <csignal>
#include <functional>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/d3d11/dxbc_container.h"

namespace {

uint32_t ReadWord(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

constexpr const char* kStageNames[kLayerComputeStage + 1] = {"",       "vertex", "pixel",  "geometry",
                                                             "hull",   "domain", "compute"};

// The program type of the shader chunk's version token for each stage.
constexpr uint32_t kProgramTypes[kLayerComputeStage + 1] = {0, 1, 0, 2, 3, 4, 5};

HRESULT Refuse(const char* reason) {
  GetLayerState().Log("ShaderRefused", "%s", reason);
  return E_INVALIDARG;
}

// Every chunk of the container lies inside it.
bool ChunksInside(const uint8_t* bytes, size_t length) {
  const uint32_t count = ReadWord(bytes + 28);
  if (count > (length - kDxbcHeaderSize) / 4) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadWord(bytes + kDxbcHeaderSize + 4 * i);
    if (offset < kDxbcHeaderSize + 4 * count || offset > length || length - offset < 8) return false;
    if (ReadWord(bytes + offset + 4) > length - offset - 8) return false;
  }
  return true;
}

HRESULT CheckContainer(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < kDxbcHeaderSize) return Refuse("shorter than a container header");
  if (ReadWord(bytes) != kDxbcTag) return Refuse("no DXBC tag");
  if (ReadWord(bytes + 24) != length) return Refuse("total size differs from the length");
  if (!ChunksInside(bytes, length)) return Refuse("a chunk runs past the container");
  uint8_t digest[16];
  ComputeDXBCChecksum(bytes + 20, length - 20, digest);
  if (memcmp(digest, bytes + 4, 16) != 0) return Refuse("checksum mismatch");
  return S_OK;
}

// The highest shader model (major * 16 + minor) a level takes.
uint32_t HighestModel(D3D_FEATURE_LEVEL level) {
  if (level >= D3D_FEATURE_LEVEL_11_0) return 0x50;
  if (level >= D3D_FEATURE_LEVEL_10_1) return 0x41;
  return 0x40;
}

HRESULT CheckProgram(const uint8_t* bytes, size_t length, int32_t stage, D3D_FEATURE_LEVEL level) {
  const uint8_t* chunk = FindDxbcChunk(bytes, length, MakeDxbcTag('S', 'H', 'E', 'X'));
  if (chunk == nullptr) chunk = FindDxbcChunk(bytes, length, MakeDxbcTag('S', 'H', 'D', 'R'));
  if (chunk == nullptr || GetDxbcChunkDataSize(chunk) < 8) return Refuse("no shader program chunk");
  const uint32_t token = ReadWord(chunk + 8);
  if ((token >> 16) != kProgramTypes[stage]) return Refuse("program type differs from the stage");
  const uint32_t model = ((token >> 4) & 0xF) * 16 + (token & 0xF);
  if (model < 0x40 || model > HighestModel(level)) return Refuse("shader model above the feature level");
  if (level < D3D_FEATURE_LEVEL_10_0) {
    if (stage > 2) return Refuse("stage needs feature level 10_0");
    if (FindDxbcChunk(bytes, length, MakeDxbcTag('A', 'o', 'n', '9')) == nullptr) {
      return Refuse("no level-9 program for a level-9 device");
    }
  }
  if (stage >= 4 && (level < D3D_FEATURE_LEVEL_11_0 || model < 0x50)) return Refuse("stage needs shader model 5");
  return S_OK;
}

vkd3d_shader_compile_info MakeCompileInfo(const void* bytes, size_t length, const void* next) {
  vkd3d_shader_compile_info info{};
  info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
  info.next = next;
  info.source.code = bytes;
  info.source.size = length;
  info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
  info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
  info.log_level = VKD3D_SHADER_LOG_WARNING;
  info.source_name = "layer";
  return info;
}

// How the isolated child ended.
enum class IsolatedEnd { kFinished, kFailed, kLate };

// What the child may map beyond the address space it inherits: far above what a shader needs, low
// enough that a runaway allocation fails at once instead of exhausting the machine.
constexpr rlim_t kIsolatedMemoryHeadroom = rlim_t{512} << 20;
// What the parent keeps of the child's standard error; the rest is read and dropped.
constexpr size_t kIsolatedErrorLimit = 4096;

// Limits the child's address space to what the parent had mapped already (reserved arenas, thread
// stacks, a sanitizer's shadow memory) plus the headroom.
void LimitIsolatedMemory() {
  // Read without the allocator: another thread of the parent may have held its lock at the fork.
  unsigned long long pages = 0;
  const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm >= 0) {
    char text[64];
    const ssize_t n = read(statm, text, sizeof text - 1);
    close(statm);
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  }
  if (pages > 0) {
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         kIsolatedMemoryHeadroom;
    const rlimit memory{limit, limit};
    setrlimit(RLIMIT_AS, &memory);
  }
}

void IsolatedChild(const std::function<void(std::string&)>& work, int resultPipe, int errorPipe, pid_t parent,
                   bool stall) {
  // The child dies with the layer's process and never outlives it (checked again after the call
  // for a parent that ended before it).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(3);
  // The child dies quietly: crash handlers inherited from the parent (a sanitizer's, a fuzzer's)
  // would report the parent's failure for what the parent survives.
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, SIG_DFL);
  LimitIsolatedMemory();
  if (dup2(errorPipe, STDERR_FILENO) < 0) _exit(2);
  close(errorPipe);
  if (stall) {
    volatile uint64_t spin = 0;
    for (;;) spin = spin + 1;
  }
  std::string out;
  work(out);
  size_t written = 0;
  while (written < out.size()) {
    const ssize_t n = write(resultPipe, out.data() + written, out.size() - written);
    if (n <= 0) _exit(2);
    written += static_cast<size_t>(n);
  }
  _exit(0);
}

// Reads what the child writes until both pipes close or the deadline passes; the child's standard
// error is kept up to kIsolatedErrorLimit bytes.
bool ReadIsolated(int resultPipe, int errorPipe, int32_t deadlineMilliseconds, std::string& result,
                  std::string& errors) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = now.tv_sec * 1000 + now.tv_nsec / 1000000 + deadlineMilliseconds;
  pollfd pipes[2] = {{resultPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  char buffer[4096];
  while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = deadline - (now.tv_sec * 1000 + now.tv_nsec / 1000000);
    if (left <= 0) return false;
    const int ready = poll(pipes, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      const ssize_t n = read(pipes[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pipes[i].fd = -1;
        continue;
      }
      if (i == 0) {
        result.append(buffer, static_cast<size_t>(n));
      } else if (errors.size() < kIsolatedErrorLimit) {
        errors.append(buffer, std::min(static_cast<size_t>(n), kIsolatedErrorLimit - errors.size()));
      }
    }
  }
  return true;
}

// Runs work in a child process and returns what it wrote: the compiler asserts on some malformed
// programs, some run away allocating, and a refused shader must not end or stall the program that
// offered it. kFailed when the child could not be made or did not finish normally, kLate when it
// ran past the deadline and was killed.
IsolatedEnd RunIsolated(const std::function<void(std::string&)>& work, std::string& result) {
  int32_t deadlineMilliseconds = 0;
  bool stall = false;
  {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    deadlineMilliseconds = GetLayerState().config.validationDeadlineMilliseconds;
    stall = GetLayerState().config.stallValidation;
  }
  int channel[2];
  int errorChannel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return IsolatedEnd::kFailed;
  if (pipe2(errorChannel, O_CLOEXEC) != 0) {
    close(channel[0]);
    close(channel[1]);
    return IsolatedEnd::kFailed;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    for (int fd : {channel[0], channel[1], errorChannel[0], errorChannel[1]}) close(fd);
    return IsolatedEnd::kFailed;
  }
  if (child == 0) {
    close(channel[0]);
    close(errorChannel[0]);
    IsolatedChild(work, channel[1], errorChannel[1], parent, stall);
  }
  close(channel[1]);
  close(errorChannel[1]);
  std::string errors;
  const bool inTime = ReadIsolated(channel[0], errorChannel[0], deadlineMilliseconds, result, errors);
  close(channel[0]);
  close(errorChannel[0]);
  if (!inTime) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return IsolatedEnd::kFailed;
  }
  if (!errors.empty()) GetLayerState().Log("vkd3d", "%s", errors.c_str());
  if (!inTime) return IsolatedEnd::kLate;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? IsolatedEnd::kFinished : IsolatedEnd::kFailed;
}

void AppendWord(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

bool TakeWord(const std::string& in, size_t& at, uint32_t& value) {
  if (in.size() - at < 4) return false;
  memcpy(&value, in.data() + at, 4);
  at += 4;
  return true;
}

void AppendMessages(std::string& out, char* messages) {
  const std::string text = messages != nullptr ? messages : "";
  vkd3d_shader_free_messages(messages);
  AppendWord(out, static_cast<uint32_t>(text.size()));
  out += text;
}

// Status word (0 compiled and scanned, 1 not compiled, 2 not scanned), the messages, the descriptors.
void CompileAndScanWork(const uint8_t* bytes, size_t length, std::string& out) {
  vkd3d_shader_compile_info info = MakeCompileInfo(bytes, length, nullptr);
  vkd3d_shader_code spirv{};
  char* messages = nullptr;
  const int compiled = vkd3d_shader_compile(&info, &spirv, &messages);
  if (compiled < 0) {
    AppendWord(out, 1);
    AppendMessages(out, messages);
    return;
  }
  vkd3d_shader_free_shader_code(&spirv);
  vkd3d_shader_free_messages(messages);
  vkd3d_shader_scan_descriptor_info scan{};
  scan.type = VKD3D_SHADER_STRUCTURE_TYPE_SCAN_DESCRIPTOR_INFO;
  vkd3d_shader_compile_info scanInfo = MakeCompileInfo(bytes, length, &scan);
  messages = nullptr;
  const int scanned = vkd3d_shader_scan(&scanInfo, &messages);
  AppendWord(out, scanned < 0 ? 2 : 0);
  AppendMessages(out, messages);
  if (scanned < 0) return;
  AppendWord(out, scan.descriptor_count);
  for (unsigned int i = 0; i < scan.descriptor_count; ++i) {
    const vkd3d_shader_descriptor_info& d = scan.descriptors[i];
    AppendWord(out, static_cast<uint32_t>(d.type));
    AppendWord(out, d.register_space);
    AppendWord(out, d.register_index);
    AppendWord(out, d.count);
  }
  vkd3d_shader_free_scan_descriptor_info(&scan);
}

HRESULT CompileAndScan(const uint8_t* bytes, size_t length, LayerShaderCore& shader) {
  std::string result;
  const IsolatedEnd end = RunIsolated([&](std::string& out) { CompileAndScanWork(bytes, length, out); }, result);
  if (end == IsolatedEnd::kLate) return Refuse("vkd3d-shader ran past its deadline on it");
  if (end != IsolatedEnd::kFinished) return Refuse("vkd3d-shader failed on it");
  size_t at = 0;
  uint32_t status = 0;
  uint32_t messageLength = 0;
  if (!TakeWord(result, at, status) || !TakeWord(result, at, messageLength) || result.size() - at < messageLength) {
    return Refuse("vkd3d-shader failed on it");
  }
  if (messageLength > 0) GetLayerState().Log("vkd3d", "%s", result.substr(at, messageLength).c_str());
  at += messageLength;
  if (status == 1) return Refuse("vkd3d-shader could not compile it");
  if (status != 0) return Refuse("vkd3d-shader could not scan it");
  uint32_t count = 0;
  if (!TakeWord(result, at, count)) return Refuse("vkd3d-shader failed on it");
  for (uint32_t i = 0; i < count; ++i) {
    LayerDescriptor d{};
    if (!TakeWord(result, at, d.type) || !TakeWord(result, at, d.space) || !TakeWord(result, at, d.index) ||
        !TakeWord(result, at, d.count)) {
      return Refuse("vkd3d-shader failed on it");
    }
    shader.descriptors.push_back(d);
  }
  return S_OK;
}

// Status word (0 parsed), then per element its index, system value and NUL-terminated name.
void ParseInputsWork(const void* bytes, size_t length, std::string& out) {
  vkd3d_shader_code code{bytes, length};
  vkd3d_shader_signature signature{};
  char* messages = nullptr;
  const int parsed = vkd3d_shader_parse_input_signature(&code, &signature, &messages);
  vkd3d_shader_free_messages(messages);
  AppendWord(out, parsed < 0 ? 1 : 0);
  if (parsed < 0) return;
  AppendWord(out, signature.element_count);
  for (unsigned int i = 0; i < signature.element_count; ++i) {
    const vkd3d_shader_signature_element& e = signature.elements[i];
    AppendWord(out, e.semantic_index);
    // The library copies the stored word as it is, which may lie outside the enumeration.
    uint32_t systemValue;
    static_assert(sizeof e.sysval_semantic == sizeof systemValue);
    memcpy(&systemValue, &e.sysval_semantic, sizeof systemValue);
    AppendWord(out, systemValue);
    out += e.semantic_name != nullptr ? e.semantic_name : "";
    out += '\0';
  }
  vkd3d_shader_free_shader_signature(&signature);
}

// The signature's elements; false when it cannot be parsed.
bool ParseInputs(const void* bytes, size_t length, std::vector<LayerSignatureElement>& out) {
  std::string result;
  if (RunIsolated([&](std::string& written) { ParseInputsWork(bytes, length, written); }, result) !=
      IsolatedEnd::kFinished) {
    return false;
  }
  size_t at = 0;
  uint32_t status = 1;
  uint32_t count = 0;
  if (!TakeWord(result, at, status) || status != 0 || !TakeWord(result, at, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    LayerSignatureElement element{};
    if (!TakeWord(result, at, element.index) || !TakeWord(result, at, element.systemValue)) return false;
    const size_t end = result.find('\0', at);
    if (end == std::string::npos) return false;
    element.semantic = result.substr(at, end - at);
    at = end + 1;
    out.push_back(std::move(element));
  }
  return true;
}

}  // namespace

HRESULT LayerInputLayout::QueryInterface(const GUID& id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (id == IID_IUnknown) {
    AddReference();
    *out = static_cast<ID3D11InputLayout*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

LayerShaderCore* AsLayerShader(ID3D11DeviceChild* shader) { return dynamic_cast<LayerShaderCore*>(shader); }

HRESULT PrepareLayerShader(const void* bytecode, size_t length, int32_t stage, D3D_FEATURE_LEVEL level,
                           LayerShaderCore& shader) {
  const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
  HRESULT result = CheckContainer(bytes, length);
  if (!Succeeded(result)) return result;
  result = CheckProgram(bytes, length, stage, level);
  if (!Succeeded(result)) return result;
  try {
    shader.bytecode.assign(bytes, bytes + length);
    result = CompileAndScan(bytes, length, shader);
    if (!Succeeded(result)) return result;
    if (stage == 1) {
      std::vector<LayerSignatureElement> inputs;
      if (!ParseInputs(bytes, length, inputs)) return Refuse("input signature cannot be read");
      for (LayerSignatureElement& input : inputs) {
        if (input.systemValue == VKD3D_SHADER_SV_NONE) shader.inputs.push_back(std::move(input));
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  GetLayerState().Log("ShaderAccepted", "%s,%zu,%zu", kStageNames[stage], shader.descriptors.size(),
                      shader.inputs.size());
  return S_OK;
}

HRESULT PrepareLayerInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* signature,
                                size_t signatureLength, LayerInputLayout& layout) {
  if (count > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || (count > 0 && elements == nullptr)) {
    return Refuse("element count");
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(signature);
  HRESULT result = CheckContainer(bytes, signatureLength);
  if (!Succeeded(result)) return result;
  try {
    std::vector<LayerSignatureElement> inputs;
    if (!ParseInputs(bytes, signatureLength, inputs)) return Refuse("input signature cannot be read");
    uint32_t nextOffset[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    for (uint32_t i = 0; i < count; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
      const LayerFormatInfo info = GetLayerFormatInfo(e.Format);
      if (e.SemanticName == nullptr || e.SemanticName[0] == '\0') return Refuse("element without a semantic");
      if (info.elementBytes == 0 || info.block || info.depth || info.typeless) return Refuse("element format");
      if (e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) return Refuse("element slot");
      if (e.InputSlotClass > D3D11_INPUT_PER_INSTANCE_DATA) return Refuse("element class");
      if (e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA && e.InstanceDataStepRate != 0) {
        return Refuse("step rate on per-vertex data");
      }
      for (const LayerInputElement& earlier : layout.elements) {
        if (earlier.index == e.SemanticIndex && strcasecmp(earlier.semantic.c_str(), e.SemanticName) == 0) {
          return Refuse("semantic declared twice");
        }
      }
      const uint32_t offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[e.InputSlot]
                                                                                  : e.AlignedByteOffset;
      if (offset % 4 != 0 && info.elementBytes >= 4) return Refuse("element offset alignment");
      nextOffset[e.InputSlot] = offset + info.elementBytes;
      layout.elements.push_back(LayerInputElement{e.SemanticName, e.SemanticIndex, e.Format, e.InputSlot, offset,
                                                  e.InputSlotClass, e.InstanceDataStepRate});
    }
    for (const LayerSignatureElement& input : inputs) {
      if (input.systemValue != VKD3D_SHADER_SV_NONE) continue;
      bool found = false;
      for (const LayerInputElement& element : layout.elements) {
        found = found || (element.index == input.index && strcasecmp(element.semantic.c_str(), input.semantic.c_str()) == 0);
      }
      if (!found) {
        GetLayerState().Log("LayoutMissing", "%s%u", input.semantic.c_str(), input.index);
        return E_INVALIDARG;
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

template <typename Shader, typename Interface>
HRESULT LayerDevice::CreateShader(const char* name, const char* kind, int32_t stage, const void* bytecode,
                                  size_t length, ID3D11ClassLinkage* linkage, Interface** out) {
  LayerEntryGuard guard;
  GetLayerState().Log(name, "%zu,%s", length, linkage != nullptr ? "linkage" : "null");
  if (out != nullptr) *out = nullptr;
  if (linkage != nullptr) return E_INVALIDARG;
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  Shader* shader = new (std::nothrow) Shader(kind, stage);
  if (shader == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = PrepareLayerShader(bytecode, length, stage, level_, *shader);
  if (!Succeeded(result) || out == nullptr) {
    shader->Release();
    return Succeeded(result) ? S_FALSE : result;
  }
  *out = shader;
  return S_OK;
}

HRESULT LayerDevice::CreateVertexShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                        ID3D11VertexShader** out) {
  return CreateShader<LayerVertexShader>("CreateVertexShader", "vs", 1, bytecode, length, linkage, out);
}
HRESULT LayerDevice::CreatePixelShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                       ID3D11PixelShader** out) {
  return CreateShader<LayerPixelShader>("CreatePixelShader", "ps", 2, bytecode, length, linkage, out);
}
HRESULT LayerDevice::CreateGeometryShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                          ID3D11GeometryShader** out) {
  return CreateShader<LayerGeometryShader>("CreateGeometryShader", "gs", 3, bytecode, length, linkage, out);
}
HRESULT LayerDevice::CreateHullShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                      ID3D11HullShader** out) {
  return CreateShader<LayerHullShader>("CreateHullShader", "hs", 4, bytecode, length, linkage, out);
}
HRESULT LayerDevice::CreateDomainShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                        ID3D11DomainShader** out) {
  return CreateShader<LayerDomainShader>("CreateDomainShader", "ds", 5, bytecode, length, linkage, out);
}

HRESULT LayerDevice::CreateComputeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                         ID3D11ComputeShader** out) {
  return CreateShader<LayerComputeShader>("CreateComputeShader", "cs", kLayerComputeStage, bytecode, length, linkage,
                                          out);
}

HRESULT LayerDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                       const void* signature, size_t signatureLength, ID3D11InputLayout** out) {
  LayerEntryGuard guard;
  std::string described;
  for (uint32_t i = 0; elements != nullptr && i < count && i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    char part[96];
    snprintf(part, sizeof part, ",%.40s%u:%u:%u:%u:%u", e.SemanticName != nullptr ? e.SemanticName : "null",
             e.SemanticIndex, e.Format, e.InputSlot, e.AlignedByteOffset, e.InputSlotClass);
    described += part;
  }
  GetLayerState().Log("CreateInputLayout", "%u%s", count, described.c_str());
  if (out != nullptr) *out = nullptr;
  if (GetLayerState().TakeCreationFailure()) return E_OUTOFMEMORY;
  LayerInputLayout* layout = new (std::nothrow) LayerInputLayout();
  if (layout == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = PrepareLayerInputLayout(elements, count, signature, signatureLength, *layout);
  if (!Succeeded(result) || out == nullptr) {
    layout->Release();
    return Succeeded(result) ? S_FALSE : result;
  }
  *out = layout;
  return S_OK;
}
