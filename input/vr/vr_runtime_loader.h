// The binding of the signature-checked headset runtime: its file is resolved in the plug-in folder
// without being loaded, opened once, its detached signature checked over exactly those bytes
// against the configured trust anchors and the configured signer chains, and only then is that same
// open file loaded and its entry points resolved by name into the table. After any failure nothing
// of it stays loaded. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dynamic_library/os_dynamic_library.h"
#include "platform/vr/runtime_signature.h"
#include "platform/vr/vr_runtime_entries.h"

// The file of a library's detached signature: the library's path with this added.
constexpr char kVrRuntimeSignatureSuffix[] = ".sig";

struct VrRuntimeApi {
#define ENGINE_VR_RUNTIME_SLOT(position, name, result, parameters, required) result(*name) parameters;
  ENGINE_VR_RUNTIME_ENTRIES(ENGINE_VR_RUNTIME_SLOT)
#undef ENGINE_VR_RUNTIME_SLOT
  uint8_t bound;
  OsLibraryHandle module;
};

// One pair of texts per certificate position, the signing certificate first.
struct ExpectedSignerChain {
  struct Names {
    std::string issuer;
    std::string subject;
  } certificates[3];
};

// Where the check takes its trust from: the anchors (and optional revocation lists) and the chains
// of names a runtime's publisher signs with. With no anchors configured every runtime is refused.
struct VrRuntimeTrust {
  SignatureTrust anchors;
  std::vector<ExpectedSignerChain> chains;
};
void SetVrRuntimeTrust(const VrRuntimeTrust& trust);
// The trust from the command line: -vr-runtime-anchors (PEM roots), -vr-runtime-revocations (PEM
// revocation lists) and -vr-runtime-signers (a text file of one chain: three lines "issuer|subject",
// the signing certificate first). Without anchors nothing changes; a signer file that cannot be
// read is reported and configures no chain.
void LoadVrRuntimeTrustFromCommandLine();
// entry point for tests' checks: the trust settings the runtime loader read; game has no reader.
const VrRuntimeTrust& GetVrRuntimeTrust();

// 0 match, -1 no usable chain (not exactly three certificates), -2 an untrusted certificate, -3 a
// name that differs.
int32_t VerifySignerChain(const ExpectedSignerChain& expected, const std::vector<SignatureCertificate>* signer);
// The check over a library's bytes and its signature file's bytes; false with the reason in failure.
bool VerifyRuntimeSignature(const uint8_t* data, size_t size, const uint8_t* signature, size_t signatureSize,
                            std::string* failure);
// Binds the runtime of the plain library name (true at once for a bound table).
bool BindRuntime(VrRuntimeApi& table, const char* libraryName);
// Unloads a bound table's library and clears it.
void UnbindRuntime(VrRuntimeApi& table);
// The entry point names in table order (position 56 is resolved right after 45).
const char* GetVrRuntimeEntryName(int32_t position);
