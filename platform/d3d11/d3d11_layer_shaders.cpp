/*
 * Creates shaders and input layouts for the layer's device from DXBC containers supplied by the
 * caller. A create call allocates the object, then validates in stages: container structure and
 * checksum first, then for shaders the program header and register declarations, all in this
 * process. Only a blob that passes goes to a separate checker process, which compiles and scans it
 * or parses its input signature and replies over a pipe. The reply is decoded into the object's
 * descriptors and inputs. The container check must come first, because the later readers follow
 * the offsets and sizes it has verified.
 */
#include "platform/d3d11/d3d11_layer_shaders.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vkd3d_shader.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/d3d11/d3d11_shader_check.h"
#include "platform/d3d11/dxbc_container.h"

// Handed to posix_spawn so that the checker runs with this process's environment.
extern char** environ;

namespace {

// Copies through memcpy because a word in a caller's blob need not be aligned for a uint32_t. The
// caller must have made sure that four bytes are there.
uint32_t ReadWord(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

// Indexed by stage number. Stages start at 1, so entry 0 only fills the gap, here and in
// kProgramTypes.
constexpr const char* kStageNames[kLayerComputeStage + 1] = {"",       "vertex", "pixel",  "geometry",
                                                             "hull",   "domain", "compute"};

// The program type of the shader chunk's version token for each stage.
constexpr uint32_t kProgramTypes[kLayerComputeStage + 1] = {0, 1, 0, 2, 3, 4, 5};

// Gives each rejected blob or description one logged reason and the same result, so callers can
// return it directly.
HRESULT Refuse(const char* reason) {
  GetLayerState().Log("ShaderRefused", "%s", reason);
  return E_INVALIDARG;
}

// Every chunk of the container lies inside it.
bool ChunksInside(const uint8_t* bytes, size_t length) {
  // The chunk count is at byte 28 and the table of chunk offsets follows the header. The count is
  // bounded by division first, so 4 * count below cannot overflow.
  const uint32_t count = ReadWord(bytes + 28);
  if (count > (length - kDxbcHeaderSize) / 4) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = ReadWord(bytes + kDxbcHeaderSize + 4 * i);
    // A chunk must start after the offset table and leave room for its own 8 bytes of tag and
    // size. The order matters: offset > length is tested before length - offset, which would
    // otherwise wrap round to a huge value.
    if (offset < kDxbcHeaderSize + 4 * count || offset > length || length - offset < 8) return false;
    if (ReadWord(bytes + offset + 4) > length - offset - 8) return false;
  }
  return true;
}

// The length test guards every fixed-offset read after it, and the total size must match exactly,
// so neither trailing bytes nor a truncated blob pass.
HRESULT CheckContainer(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < kDxbcHeaderSize) return Refuse("shorter than a container header");
  if (ReadWord(bytes) != kDxbcTag) return Refuse("no DXBC tag");
  if (ReadWord(bytes + 24) != length) return Refuse("total size differs from the length");
  if (!ChunksInside(bytes, length)) return Refuse("a chunk runs past the container");
  uint8_t digest[16];
  // The digest is stored in bytes 4 to 19, so the checksum covers everything from byte 20 to the
  // end, which includes the total size and the chunk table.
  ComputeDXBCChecksum(bytes + 20, length - 20, digest);
  if (memcmp(digest, bytes + 4, 16) != 0) return Refuse("checksum mismatch");
  return S_OK;
}

// The most temporary registers, plain and indexable together, that one program may declare.
constexpr uint64_t kTempRegisterLimit = 4096;
// Opcode numbers as they stand in the low 11 bits of an instruction token, which is why the walks
// mask with 0x7FF.
constexpr uint32_t kOpcodeDeclareTemps = 104;
constexpr uint32_t kOpcodeDeclareIndexableTemp = 105;
constexpr uint32_t kOpcodeCustomData = 53;

// Past a token whose length the walk cannot follow the compiler still reads on, and lays out what
// the declarations it meets there ask for: every later word that reads as a temporary register
// declaration, whatever its length field, counts.
bool ScannedTempsWithinLimit(const uint8_t* program, uint32_t at, uint32_t words, uint64_t temps) {
  // Moves one word at a time instead of by instruction, so an operand that happens to hold 104 in
  // its low bits counts too; the scan would rather refuse too much than too little. The count
  // starts from what the walk had already found: 4000 so far and a word pair declaring 100 more
  // gives 4100, which is refused.
  for (; at < words; ++at) {
    const uint32_t opcode = ReadWord(program + 4 * at) & 0x7FF;
    if (opcode == kOpcodeDeclareTemps && at + 1 < words) temps += ReadWord(program + 4 * (at + 1));
    if (opcode == kOpcodeDeclareIndexableTemp && at + 2 < words) temps += ReadWord(program + 4 * (at + 2));
    if (temps > kTempRegisterLimit) return false;
  }
  return true;
}

// True when the program's declarations stay within the temporary register limit. A program that
// asks for millions of registers is refused here: the compiler would spend tens of seconds laying
// them out before it failed. Past a token stream the walk cannot follow, the rest is scanned.
bool TempsWithinLimit(const uint8_t* chunk) {
  // The first 8 bytes of the chunk are its tag and size, so the program starts after them. Its
  // first two words are the version and length tokens, hence the walk begins at word 2.
  const uint32_t words = GetDxbcChunkDataSize(chunk) / 4;
  const uint8_t* program = chunk + 8;
  // Kept in 64 bits so that adding a declared count of up to 32 bits cannot wrap back under the
  // limit.
  uint64_t temps = 0;
  for (uint32_t at = 2; at < words;) {
    const uint32_t token = ReadWord(program + 4 * at);
    const uint32_t opcode = token & 0x7FF;
    uint32_t length = (token >> 24) & 0x7F;
    // The length field in the token has 7 bits and so ends at 127 words. Custom data blocks can be
    // longer and carry their length in the following word.
    if (opcode == kOpcodeCustomData) length = at + 1 < words ? ReadWord(program + 4 * (at + 1)) : 0;
    // A length of zero would keep the loop on the same token for ever, and one beyond the
    // remaining words would read outside the chunk. Either hands the rest to the scan.
    if (length == 0 || length > words - at) return ScannedTempsWithinLimit(program, at + 1, words, temps);
    if (opcode == kOpcodeDeclareTemps && length >= 2) temps += ReadWord(program + 4 * (at + 1));
    // The indexable form names its register in the first operand and gives the array size in the
    // second, so it needs three words where the plain form needs two.
    if (opcode == kOpcodeDeclareIndexableTemp && length >= 3) temps += ReadWord(program + 4 * (at + 2));
    if (temps > kTempRegisterLimit) return false;
    at += length;
  }
  return true;
}

// The highest shader model (major * 16 + minor) a level takes.
uint32_t HighestModel(D3D_FEATURE_LEVEL level) {
  // Level 11_0 and up takes model 5.0 (0x50), 10_1 takes 4.1 (0x41), and everything lower, level 9
  // included, takes 4.0 (0x40).
  if (level >= D3D_FEATURE_LEVEL_11_0) return 0x50;
  if (level >= D3D_FEATURE_LEVEL_10_1) return 0x41;
  return 0x40;
}

// Expects a container that CheckContainer has accepted and a stage from 1 to 6, since the stage
// indexes kProgramTypes unchecked. SHEX is looked for first and SHDR is the fallback.
HRESULT CheckProgram(const uint8_t* bytes, size_t length, int32_t stage, D3D_FEATURE_LEVEL level) {
  const uint8_t* chunk = FindDxbcChunk(bytes, length, MakeDxbcTag('S', 'H', 'E', 'X'));
  if (chunk == nullptr) chunk = FindDxbcChunk(bytes, length, MakeDxbcTag('S', 'H', 'D', 'R'));
  if (chunk == nullptr || GetDxbcChunkDataSize(chunk) < 8) return Refuse("no shader program chunk");
  const uint32_t token = ReadWord(chunk + 8);
  if ((token >> 16) != kProgramTypes[stage]) return Refuse("program type differs from the stage");
  // The version token holds the program type in its high half, the major version in bits 4 to 7
  // and the minor in bits 0 to 3. For example 0x00010050 is type 1, a vertex program, of model 5 *
  // 16 + 0 = 0x50.
  const uint32_t model = ((token >> 4) & 0xF) * 16 + (token & 0xF);
  if (model < 0x40 || model > HighestModel(level)) return Refuse("shader model above the feature level");
  // Below level 10_0 only vertex and pixel shaders exist, and the container must carry an Aon9
  // chunk beside its model 4 program.
  if (level < D3D_FEATURE_LEVEL_10_0) {
    if (stage > 2) return Refuse("stage needs feature level 10_0");
    if (FindDxbcChunk(bytes, length, MakeDxbcTag('A', 'o', 'n', '9')) == nullptr) {
      return Refuse("no level-9 program for a level-9 device");
    }
  }
  // Covers hull, domain and also compute, whose number is 6, so a compute shader of model 4 is
  // refused at every level.
  if (stage >= 4 && (level < D3D_FEATURE_LEVEL_11_0 || model < 0x50)) return Refuse("stage needs shader model 5");
  if (!TempsWithinLimit(chunk)) return Refuse("more than 4096 temporary registers");
  return S_OK;
}

// How the checker ended.
enum class IsolatedEnd { kFinished, kFailed, kLate };

// What the layer keeps of the checker's standard error; the rest is read and dropped.
constexpr size_t kIsolatedErrorLimit = 4096;

// The checker program beside this library (found through the library's own path), or empty.
const std::string& ShaderCheckProgramPath() {
  // Worked out once, on the first call; initialization of a function's static is thread-safe, so
  // concurrent first calls get the same string.
  static const std::string path = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ShaderCheckProgramPath), &info) == 0 || info.dli_fname == nullptr) {
      return std::string();
    }
    std::string library = info.dli_fname;
    // A library loaded as /a/b/lib.so gives /a/b/ plus the program name; a path without a slash
    // gives the current directory.
    const size_t slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/" +
           kD3D11ShaderCheckProgramName;
  }();
  return path;
}

// Reads what the checker writes until both pipes close or the deadline passes; its standard error
// is kept up to kIsolatedErrorLimit bytes.
bool ReadIsolated(int resultPipe, int errorPipe, int32_t deadlineMilliseconds, std::string& result,
                  std::string& errors) {
  // The monotonic clock is used so that a change of the system time cannot stretch or cut the
  // deadline.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t deadline = now.tv_sec * 1000 + now.tv_nsec / 1000000 + deadlineMilliseconds;
  pollfd pipes[2] = {{resultPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  char buffer[4096];
  // A closed pipe is marked with descriptor -1, which poll ignores, so the loop ends once both are
  // marked. The time left is worked out anew each round, so a checker that keeps writing does not
  // extend its deadline.
  while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = deadline - (now.tv_sec * 1000 + now.tv_nsec / 1000000);
    if (left <= 0) return false;
    const int ready = poll(pipes, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      // Reached only when poll reported something on this descriptor, so the read does not block;
      // a hang-up shows as a read of 0 bytes.
      const ssize_t n = read(pipes[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pipes[i].fd = -1;
        continue;
      }
      if (i == 0) {
        result.append(buffer, static_cast<size_t>(n));
      } else if (errors.size() < kIsolatedErrorLimit) {
        // Only the part that still fits is kept: with 4000 bytes stored, 96 of the next 500 are
        // added. Reading goes on past the limit because a full pipe would block the checker.
        errors.append(buffer, std::min(static_cast<size_t>(n), kIsolatedErrorLimit - errors.size()));
      }
    }
  }
  return true;
}

// The request as a file the checker reads as its standard input: the kind word and the blob. A
// memory file cannot fill up as a pipe would, so nothing waits on the checker to read it.
int WriteShaderCheckRequest(uint32_t kind, const void* bytes, size_t length) {
  const int request = memfd_create("shader-check", MFD_CLOEXEC);
  if (request < 0) return -1;
  const auto* parts = static_cast<const uint8_t*>(bytes);
  bool written = write(request, &kind, 4) == 4;
  // A write may take fewer bytes than asked, so the loop continues from where the last one
  // stopped.
  for (size_t at = 0; written && at < length;) {
    const ssize_t n = write(request, parts + at, length - at);
    written = n > 0;
    if (written) at += static_cast<size_t>(n);
  }
  // The checker's standard input will share this descriptor's file position. Without the rewind it
  // would start at the end and read nothing. On success the caller owns the descriptor and must
  // close it.
  if (!written || lseek(request, 0, SEEK_SET) != 0) {
    close(request);
    return -1;
  }
  return request;
}

// Runs the checker on one blob and returns what it wrote. The checker is a program of its own,
// started afresh: a child forked from this multi-threaded program could wait for ever on a lock
// another thread held at the fork, and the compiler must not end or stall the program that offered
// the shader. kFailed when the checker could not be started or did not end normally, kLate when it
// ran past the deadline and was killed.
IsolatedEnd RunIsolated(uint32_t kind, const void* bytes, size_t length, std::string& result) {
  int32_t deadlineMilliseconds = 0;
  bool stall = false;
  {
    // The lock covers only the copying of the two settings; it is released before the checker
    // runs, which may take up to the whole deadline.
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    deadlineMilliseconds = GetLayerState().config.validationDeadlineMilliseconds;
    stall = GetLayerState().config.stallValidation;
  }
  const std::string& program = ShaderCheckProgramPath();
  if (program.empty() || access(program.c_str(), X_OK) != 0) {
    GetLayerState().Log("vkd3d", "no shader checker at '%s'", program.c_str());
    return IsolatedEnd::kFailed;
  }
  const int request = WriteShaderCheckRequest(stall ? kShaderCheckStall : kind, bytes, length);
  if (request < 0) return IsolatedEnd::kFailed;
  int channel[2];
  int errorChannel[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile, where a stray write
  // end would hold the pipe open. The copies made by the dup2 actions do not carry the flag, so
  // the checker keeps its three standard streams.
  if (pipe2(channel, O_CLOEXEC) != 0) {
    close(request);
    return IsolatedEnd::kFailed;
  }
  if (pipe2(errorChannel, O_CLOEXEC) != 0) {
    for (int fd : {request, channel[0], channel[1]}) close(fd);
    return IsolatedEnd::kFailed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, request, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorChannel[1], STDERR_FILENO);
  // The checker receives this process's id as its first argument.
  const std::string parent = std::to_string(getpid());
  char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends before reading. While it held them the pipes would never
  // report their end, and every run would last until the deadline.
  for (int fd : {request, channel[1], errorChannel[1]}) close(fd);
  // posix_spawn returns the error number itself and does not report through errno, so that value
  // is logged.
  if (spawned != 0) {
    close(channel[0]);
    close(errorChannel[0]);
    GetLayerState().Log("vkd3d", "the shader checker could not be started (%d)", spawned);
    return IsolatedEnd::kFailed;
  }
  std::string errors;
  const bool inTime = ReadIsolated(channel[0], errorChannel[0], deadlineMilliseconds, result, errors);
  close(channel[0]);
  close(errorChannel[0]);
  // The kill has to come before waitpid, which would otherwise wait for a checker that is still
  // running. The wait also collects the exit status, so no zombie is left behind.
  if (!inTime) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return IsolatedEnd::kFailed;
  }
  if (!errors.empty()) GetLayerState().Log("vkd3d", "%s", errors.c_str());
  if (!inTime) return IsolatedEnd::kLate;
  // A checker ended by a signal, such as a crash in the compiler, counts as failed, just like a
  // non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? IsolatedEnd::kFinished : IsolatedEnd::kFailed;
}

// Moves the position only when four bytes remain. The position must never pass the end of the
// string, or the unsigned subtraction would wrap.
bool TakeWord(const std::string& in, size_t& at, uint32_t& value) {
  if (in.size() - at < 4) return false;
  memcpy(&value, in.data() + at, 4);
  at += 4;
  return true;
}

// The reply is a status word, a message length, the message, a descriptor count and four words for
// each descriptor. One descriptor and no message makes 4 + 4 + 4 + 16 = 28 bytes.
HRESULT CompileAndScan(const uint8_t* bytes, size_t length, LayerShaderCore& shader) {
  std::string result;
  const IsolatedEnd end = RunIsolated(kShaderCheckCompileAndScan, bytes, length, result);
  if (end == IsolatedEnd::kLate) return Refuse("vkd3d-shader ran past its deadline on it");
  if (end != IsolatedEnd::kFinished) return Refuse("vkd3d-shader failed on it");
  size_t at = 0;
  uint32_t status = 0;
  uint32_t messageLength = 0;
  if (!TakeWord(result, at, status) || !TakeWord(result, at, messageLength) || result.size() - at < messageLength) {
    return Refuse("vkd3d-shader failed on it");
  }
  // Logged before the status is looked at, so the compiler's messages appear both for refused
  // shaders and for accepted ones with warnings.
  if (messageLength > 0) GetLayerState().Log("vkd3d", "%s", result.substr(at, messageLength).c_str());
  at += messageLength;
  if (status == 1) return Refuse("vkd3d-shader could not compile it");
  if (status != 0) return Refuse("vkd3d-shader could not scan it");
  uint32_t count = 0;
  if (!TakeWord(result, at, count)) return Refuse("vkd3d-shader failed on it");
  // Nothing is reserved from the count, so a count larger than the reply fails at the first
  // missing word and not in a huge allocation.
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

// The signature's elements; false when it cannot be parsed.
bool ParseInputs(const void* bytes, size_t length, std::vector<LayerSignatureElement>& out) {
  std::string result;
  // A late checker and a failed one are treated alike here: the caller only learns that the
  // signature could not be read.
  if (RunIsolated(kShaderCheckParseInputs, bytes, length, result) != IsolatedEnd::kFinished) {
    return false;
  }
  size_t at = 0;
  uint32_t status = 1;
  uint32_t count = 0;
  if (!TakeWord(result, at, status) || status != 0 || !TakeWord(result, at, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    LayerSignatureElement element{};
    if (!TakeWord(result, at, element.index) || !TakeWord(result, at, element.systemValue)) return false;
    // Each element is two words and a zero-terminated name. POSITION takes 4 + 4 + 9 = 17 bytes,
    // and the next element starts just past the terminator.
    const size_t end = result.find('\0', at);
    if (end == std::string::npos) return false;
    element.semantic = result.substr(at, end - at);
    at = end + 1;
    out.push_back(std::move(element));
  }
  return true;
}

}  // namespace

// Answers IID_IUnknown alone. The reference added here belongs to the caller.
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

// The device-child interface and LayerShaderCore are unrelated bases of the same shader class, so
// only a dynamic_cast can cross from one to the other.
LayerShaderCore* AsLayerShader(ID3D11DeviceChild* shader) { return dynamic_cast<LayerShaderCore*>(shader); }

// Runs the in-process checks first, so a malformed blob never costs a process start. On failure
// the record may be partly filled, and the caller must discard it.
HRESULT PrepareLayerShader(const void* bytecode, size_t length, int32_t stage, D3D_FEATURE_LEVEL level,
                           LayerShaderCore& shader) {
  const uint8_t* bytes = static_cast<const uint8_t*>(bytecode);
  HRESULT result = CheckContainer(bytes, length);
  if (!Succeeded(result)) return result;
  result = CheckProgram(bytes, length, stage, level);
  if (!Succeeded(result)) return result;
  try {
    // The shader keeps its own copy, so the application may free its bytecode after the create
    // call.
    shader.bytecode.assign(bytes, bytes + length);
    result = CompileAndScan(bytes, length, shader);
    if (!Succeeded(result)) return result;
    // Only vertex shaders are fed by the input assembler, so only they pay for a second checker
    // run. Inputs that carry a system value are left out, because no layout element has to supply
    // them.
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

// Adds to the layout's elements as it goes, so the layout must arrive empty and be thrown away on
// failure. The signature may come from any container that passes CheckContainer; no program chunk
// is asked for.
HRESULT PrepareLayerInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, const void* signature,
                                size_t signatureLength, LayerInputLayout& layout) {
  // A null element array is accepted only together with a count of zero.
  if (count > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || (count > 0 && elements == nullptr)) {
    return Refuse("element count");
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(signature);
  HRESULT result = CheckContainer(bytes, signatureLength);
  if (!Succeeded(result)) return result;
  try {
    std::vector<LayerSignatureElement> inputs;
    if (!ParseInputs(bytes, signatureLength, inputs)) return Refuse("input signature cannot be read");
    // One running end offset per input slot, since each slot reads from its own vertex buffer.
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
      // Semantic names compare without regard to case, so Position 0 repeats POSITION 0, while
      // TEXCOORD 0 and TEXCOORD 1 are different elements.
      for (const LayerInputElement& earlier : layout.elements) {
        if (earlier.index == e.SemanticIndex && strcasecmp(earlier.semantic.c_str(), e.SemanticName) == 0) {
          return Refuse("semantic declared twice");
        }
      }
      const uint32_t offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[e.InputSlot]
                                                                                  : e.AlignedByteOffset;
      if (offset % 4 != 0 && info.elementBytes >= 4) return Refuse("element offset alignment");
      // The next appended element in this slot starts here. A 12-byte R32G32B32 element at offset
      // 0 puts it at 12, and an 8-byte one after that moves it to 20. An explicit offset resets
      // the running value too.
      nextOffset[e.InputSlot] = offset + info.elementBytes;
      layout.elements.push_back(LayerInputElement{e.SemanticName, e.SemanticIndex, e.Format, e.InputSlot, offset,
                                                  e.InputSlotClass, e.InstanceDataStepRate});
    }
    // Every assembler-fed input needs an element with the same name and index. The reverse is not
    // demanded, so a layout may hold elements that the shader does not read.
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

// Shared path of all the shader create calls. The out pointer is cleared before the first possible
// failure, so a caller never sees a stale value. A null out pointer asks for validation only: the
// shader is built, checked and released, and success is reported as S_FALSE.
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

// The stage number chooses the expected program type and the log name, so it must agree with the
// shader class named in the same call.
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
// Stages 4 and 5 pass CheckProgram only at feature level 11_0 or above with model 5.
HRESULT LayerDevice::CreateHullShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                      ID3D11HullShader** out) {
  return CreateShader<LayerHullShader>("CreateHullShader", "hs", 4, bytecode, length, linkage, out);
}
HRESULT LayerDevice::CreateDomainShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                        ID3D11DomainShader** out) {
  return CreateShader<LayerDomainShader>("CreateDomainShader", "ds", 5, bytecode, length, linkage, out);
}

// Compute is the last stage number and so uses the final entry of the stage tables.
HRESULT LayerDevice::CreateComputeShader(const void* bytecode, size_t length, ID3D11ClassLinkage* linkage,
                                         ID3D11ComputeShader** out) {
  return CreateShader<LayerComputeShader>("CreateComputeShader", "cs", kLayerComputeStage, bytecode, length, linkage,
                                          out);
}

HRESULT LayerDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                       const void* signature, size_t signatureLength, ID3D11InputLayout** out) {
  LayerEntryGuard guard;
  std::string described;
  // The description is logged before anything has been validated, so this loop must cope with a
  // null array and cap an oversized count itself.
  for (uint32_t i = 0; elements != nullptr && i < count && i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    char part[96];
    // The buffer fits the longest case exactly: a comma, 40 characters of name, five numbers of up
    // to 10 digits, four colons and the terminator make 96. A float3 POSITION 0 in slot 0 reads
    // ",POSITION0:6:0:0:0".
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
  // As with shaders, a null out pointer means validation only. Otherwise the reference the layout
  // was created with passes to the caller, so none is added.
  if (!Succeeded(result) || out == nullptr) {
    layout->Release();
    return Succeeded(result) ? S_FALSE : result;
  }
  *out = layout;
  return S_OK;
}
