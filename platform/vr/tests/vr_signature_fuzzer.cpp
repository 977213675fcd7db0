// Arbitrary bytes as a runtime's detached signature over fixed library bytes: the check never
// crashes and refuses every one (the anchor is a root that signed none of the seeds).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/vr/runtime_signature.h"

namespace {

// Hands each input to CheckDetachedSignature as the signature, with the library bytes and the
// trust anchor held constant, so the input alone decides the outcome. A signature that verifies
// calls abort, which the fuzzer records as a crash.
const char kAnchor[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBnjCCAUOgAwIBAgIUS9xcAzLz7X5YCijBrABspNW59JEwCgYIKoZIzj0EAwIw\n"
    "HDEaMBgGA1UEAwwRVGVzdCBSdW50aW1lIFJvb3QwHhcNMjYxMjI5MTUzMzU4WhcN\n"
    "MjcwMTI4MTUzMzU4WjAcMRowGAYDVQQDDBFUZXN0IFJ1bnRpbWUgUm9vdDBZMBMG\n"
    "ByqGSM49AgEGCCqGSM49AwEHA0IABHIK45rRv+wJr0CwyULCJ85Jk0AbYFs976GR\n"
    "J1JycANQH1BRcu4rWEWUhoGS0ZMGBFK1VKGu59DsM33LoUZUDXajYzBhMB0GA1Ud\n"
    "DgQWBBS+5mKmsF9zwLFDCGScqmPyggDFvDAfBgNVHSMEGDAWgBS+5mKmsF9zwLFD\n"
    "CGScqmPyggDFvDAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB/wQEAwIBBjAKBggq\n"
    "hkjOPQQDAgNJADBGAiEA6u7nZEIDSN/gMIKi6Kdtxz+N+IL5lxTEa9LloyXKeAgC\n"
    "IQD1EpoyiDAMk9/uB3oY6xNaCYywDRHOSf77EdM5wMKNRg==\n"
    "-----END CERTIFICATE-----\n"
    ;

// SignatureTrust takes a path, so the certificate has to be put into a file. The function static
// does this once per process rather than for each input.
const SignatureTrust& Trust() {
  static SignatureTrust trust = [] {
    SignatureTrust made;
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/vr_signature_anchor_XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor >= 0) {
      const ssize_t written = write(descriptor, kAnchor, sizeof(kAnchor) - 1);
      close(descriptor);
      // The path is used only after a complete write, so a cut-off certificate never serves as the
      // anchor.
      if (written == static_cast<ssize_t>(sizeof(kAnchor) - 1)) made.anchorFile = path;
      std::atexit([] { unlink(Trust().anchorFile.c_str()); });
    }
    return made;
  }();
  return trust;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kLibrary[] = "runtime library bytes";
  const SignatureCheck check = CheckDetachedSignature(kLibrary, sizeof(kLibrary) - 1, data, size, Trust());
  if (check.verified) abort();
  return 0;
}
