// The shader checker program (see d3d11_shader_check.h).
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vkd3d_shader.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d11/d3d11_shader_check.h"

namespace {

// What the checker may map beyond what it has mapped at its start: far above what a shader needs,
// low enough that a runaway allocation fails at once instead of exhausting the machine.
constexpr rlim_t kMemoryHeadroom = rlim_t{512} << 20;

// Limits the address space to what is mapped now (the program, its libraries, a sanitizer's shadow
// memory) plus the headroom.
void LimitMemory() {
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r"); statm != nullptr) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kMemoryHeadroom;
  const rlimit memory{limit, limit};
  setrlimit(RLIMIT_AS, &memory);
}

void AppendWord(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

void AppendMessages(std::string& out, char* messages) {
  const std::string text = messages != nullptr ? messages : "";
  vkd3d_shader_free_messages(messages);
  AppendWord(out, static_cast<uint32_t>(text.size()));
  out += text;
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

void CompileAndScan(const uint8_t* bytes, size_t length, std::string& out) {
  vkd3d_shader_compile_info info = MakeCompileInfo(bytes, length, nullptr);
  vkd3d_shader_code spirv{};
  char* messages = nullptr;
  if (vkd3d_shader_compile(&info, &spirv, &messages) < 0) {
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

void ParseInputs(const uint8_t* bytes, size_t length, std::string& out) {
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
    std::memcpy(&systemValue, &e.sysval_semantic, sizeof systemValue);
    AppendWord(out, systemValue);
    out += e.semantic_name != nullptr ? e.semantic_name : "";
    out += '\0';
  }
  vkd3d_shader_free_shader_signature(&signature);
}

bool ReadAll(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    into.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the process that started it, and never outlives one that ended before this point.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 2 || getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) return 3;
  LimitMemory();
  // A compiler that asserts ends the checker without a core file on the disk.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::string request;
  if (!ReadAll(STDIN_FILENO, request) || request.size() < 4) return 2;
  uint32_t kind = 0;
  std::memcpy(&kind, request.data(), 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(request.data()) + 4;
  const size_t length = request.size() - 4;
  std::string answer;
  switch (kind) {
    case kShaderCheckCompileAndScan:
      CompileAndScan(bytes, length, answer);
      break;
    case kShaderCheckParseInputs:
      ParseInputs(bytes, length, answer);
      break;
    case kShaderCheckStall: {
      volatile uint64_t spin = 0;
      for (;;) spin = spin + 1;
    }
    default:
      return 2;
  }
  // _exit: the answer is all there is to do; nothing of the library needs tearing down.
  _exit(WriteAll(STDOUT_FILENO, answer) ? 0 : 2);
}
