/*
 * Fills a table of function pointers from a shared library once the library's bytes have passed a
 * signature check and a signer-name check. BindRuntime resolves the path, reads the file, has
 * VerifyRuntimeSignature judge it, loads it and looks up the entry points. The check reads one
 * process-wide trust value, which has to be set, directly or from the command line, before the
 * first bind. The caller's table is written only when the whole bind has succeeded.
 */
#include "input/vr/vr_runtime_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"

namespace {

// Larger files are not runtimes; larger signatures are not signatures.
constexpr off_t kMaxRuntimeBytes = off_t{512} << 20;
constexpr off_t kMaxSignatureBytes = off_t{1} << 20;

VrRuntimeTrust& Trust() {
  static VrRuntimeTrust trust;
  return trust;
}

struct EntryName {
  int32_t position;
  const char* name;
  bool required;
};
const EntryName kEntries[] = {
#define ENGINE_VR_RUNTIME_NAME(position, name, result, parameters, required) {position, #name, required != 0},
    ENGINE_VR_RUNTIME_ENTRIES(ENGINE_VR_RUNTIME_NAME)
#undef ENGINE_VR_RUNTIME_NAME
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kVrRuntimeEntryCount);

// Treats the table as an array of pointers, so the entry slots must stay at its start in position
// order, with bound and module after them.
void** Slot(VrRuntimeApi& table, int32_t position) { return reinterpret_cast<void**>(&table) + position; }

void ReportError(const char* text) { ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0); }

// Reads a whole regular file of at most limit bytes from an open descriptor.
bool ReadAll(int descriptor, off_t limit, std::vector<uint8_t>* out) {
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) return false;
  out->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < out->size()) {
    // pread may return less than asked, hence the loop. Zero here means the file became shorter
    // after fstat and fails like an error; a file that is empty from the start succeeds with an
    // empty buffer.
    const ssize_t got = pread(descriptor, out->data() + done, out->size() - done, static_cast<off_t>(done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool ReadFile(const std::string& path, off_t limit, std::vector<uint8_t>* out) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool ok = ReadAll(descriptor, limit, out);
  close(descriptor);
  return ok;
}

}  // namespace

void SetVrRuntimeTrust(const VrRuntimeTrust& trust) { Trust() = trust; }

void LoadVrRuntimeTrustFromCommandLine() {
  // With the option present the whole trust value is replaced, even when the signer file fails; it
  // then holds no chain and every new bind is refused.
  if (!HasCommandLineOption("vr-runtime-anchors")) return;
  VrRuntimeTrust trust;
  trust.anchors.anchorFile = GetCommandLineOptionValue("vr-runtime-anchors").CStr();
  if (HasCommandLineOption("vr-runtime-revocations")) {
    trust.anchors.revocationListFile = GetCommandLineOptionValue("vr-runtime-revocations").CStr();
  }
  std::vector<uint8_t> text;
  const std::string signers = GetCommandLineOptionValue("vr-runtime-signers").CStr();
  if (!signers.empty() && ReadFile(signers, kMaxSignatureBytes, &text)) {
    ExpectedSignerChain chain;
    size_t line = 0;
    size_t start = 0;
    const std::string all(text.begin(), text.end());
    while (line < 3 && start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string entry = all.substr(start, end - start);
      // Only the first bar splits, so "A|B|C" gives issuer A and subject B|C. Nothing is trimmed
      // and the names are later compared exactly, so stray spaces or carriage returns count. A
      // line without a bar ends the parse, and lines after the third are ignored.
      const size_t bar = entry.find('|');
      if (bar == std::string::npos) break;
      chain.certificates[line].issuer = entry.substr(0, bar);
      chain.certificates[line].subject = entry.substr(bar + 1);
      ++line;
      start = end + 1;
    }
    if (line == 3) {
      trust.chains.push_back(chain);
    } else {
      ReportError("The VR runtime signer file does not hold three \"issuer|subject\" lines; no runtime will bind.");
    }
  } else if (!signers.empty()) {
    ReportError("The VR runtime signer file could not be read; no runtime will bind.");
  }
  SetVrRuntimeTrust(trust);
}
const VrRuntimeTrust& GetVrRuntimeTrust() { return Trust(); }

const char* GetVrRuntimeEntryName(int32_t position) {
  return position >= 0 && position < kVrRuntimeEntryCount ? kEntries[position].name : nullptr;
}

int32_t VerifySignerChain(const ExpectedSignerChain& expected, const std::vector<SignatureCertificate>* signer) {
  if (signer == nullptr || signer->size() != 3) return -1;
  // Certificates are compared in order. At each position the self-signed test comes before the
  // names, so a certificate that fails both gives -2.
  for (size_t i = 0; i < 3; ++i) {
    const SignatureCertificate& certificate = (*signer)[i];
    if (certificate.selfSigned && !certificate.trustedRoot) return -2;
    if (certificate.subject != expected.certificates[i].subject || certificate.issuer != expected.certificates[i].issuer) {
      return -3;
    }
  }
  return 0;
}

bool VerifyRuntimeSignature(const uint8_t* data, size_t size, const uint8_t* signature, size_t signatureSize,
                            std::string* failure) {
  const VrRuntimeTrust& trust = Trust();
  const SignatureCheck check = CheckDetachedSignature(data, size, signature, signatureSize, trust.anchors);
  if (!check.verified) {
    *failure = check.signerCount > 1 ? "more than one signer" : check.failure;
    return false;
  }
  if (trust.chains.empty()) {
    *failure = "no signer chain is configured";
    return false;
  }
  // One matching chain is enough. When none matches, the message reflects only the last chain
  // tried.
  int32_t last = -1;
  for (const ExpectedSignerChain& chain : trust.chains) {
    last = VerifySignerChain(chain, &check.chain);
    if (last == 0) return true;
  }
  *failure = last == -1 ? "the signer's chain is not three certificates long"
                        : (last == -2 ? "an untrusted certificate in the signer's chain"
                                      : "the signer is not the runtime's publisher");
  return false;
}

// Pointers copied out of the table must not be called after this. The zeroed bound flag lets
// BindRuntime load again.
void UnbindRuntime(VrRuntimeApi& table) {
  if (table.module != nullptr) OsUnloadLibrary(table.module);
  std::memset(static_cast<void*>(&table), 0, sizeof(table));
}

bool BindRuntime(VrRuntimeApi& table, const char* libraryName) {
  // The library name is not compared for a bound table, so switching to another library takes an
  // UnbindRuntime first.
  if (table.bound) return true;
  if (libraryName == nullptr || libraryName[0] == '\0') return false;
  const CoreString resolved = BuildNativePluginPath(CoreString(libraryName));
  const std::string path(resolved.CStr());
  char text[512];
  if (path.empty() || path[0] != '/') {
    std::snprintf(text, sizeof text, "The VR runtime library %s is not in the plug-in folder.", libraryName);
    ReportError(text);
    return false;
  }
  // The bytes checked are the bytes loaded: the file is opened once and loaded through that descriptor.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> signature;
  // This default covers a failed open as well as a failed read; later steps overwrite it with
  // their own reason.
  std::string failure = "the library could not be read";
  bool verified = descriptor >= 0 && ReadAll(descriptor, kMaxRuntimeBytes, &bytes);
  if (verified && !ReadFile(path + kVrRuntimeSignatureSuffix, kMaxSignatureBytes, &signature)) {
    verified = false;
    failure = "its signature file is missing or unreadable";
  }
  if (verified) verified = VerifyRuntimeSignature(bytes.data(), bytes.size(), signature.data(), signature.size(), &failure);
  if (!verified) {
    if (descriptor >= 0) close(descriptor);
    std::snprintf(text, sizeof text, "The VR runtime library %s failed the signature check: %s.", path.c_str(),
                  failure.c_str());
    ReportError(text);
    return false;
  }
  char opened[64];
  // For descriptor 7 the path is /proc/self/fd/7, which names the file only while the descriptor
  // is open, so the close has to follow the load.
  std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", descriptor);
  OsLibraryHandle module = LoadNativeLibrary(opened);
  close(descriptor);
  if (module == nullptr) return false;

  // Filled locally, so a bind that fails midway leaves the caller's table untouched.
  VrRuntimeApi bound;
  std::memset(static_cast<void*>(&bound), 0, sizeof(bound));
  bool complete = true;
  // A missing optional entry stays null without a message, so its slot must be tested before a
  // call. A missing required one is reported and the lookups go on, so one attempt lists them all.
  auto resolve = [&](const EntryName& entry) {
    *Slot(bound, entry.position) = OsFindLibrarySymbol(module, entry.name);
    if (*Slot(bound, entry.position) != nullptr || !entry.required) return;
    complete = false;
    std::snprintf(text, sizeof text, "The VR runtime library lacks the entry point %s.", entry.name);
    ReportMessage(text, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
  };
  // Position 56 is looked up right after 45.
  for (int32_t position = 0; position < kVrRuntimeRequiredCount; ++position) {
    if (position == 56) continue;
    resolve(kEntries[position]);
    if (position == 45) resolve(kEntries[56]);
  }
  // This entry lies just past the loop's range; whether its absence fails the bind depends on its
  // own required flag.
  resolve(kEntries[kVrRuntimeRequiredCount]);
  if (!complete) {
    // An incomplete runtime is not kept: the next call checks and loads it again.
    OsUnloadLibrary(module);
    return false;
  }
  bound.bound = 1;
  bound.module = module;
  table = bound;
  return true;
}
