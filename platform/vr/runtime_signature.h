// The check that a headset runtime library is the one its publisher signed: a detached CMS signature
// (DER or PEM) beside the library, verified over the library's bytes against the configured trust
// anchors, optionally with a revocation list. What the signature says of its signers and of the one
// signer's certificate chain is handed back for the caller's own name checks. No network is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SignatureTrust {
  std::string anchorFile;          // PEM certificates trusted as roots
  std::string revocationListFile;  // PEM revocation lists; empty: none checked
};

// One certificate of the signer's chain, signing certificate first.
struct SignatureCertificate {
  std::string subject;  // the subject's common name
  std::string issuer;   // the issuer's common name
  bool selfSigned;
  bool trustedRoot;     // one of the configured anchors
};

struct SignatureCheck {
  bool parsed = false;    // the signature file is a CMS signed-data structure
  int32_t signerCount = 0;
  bool verified = false;  // the one signer's signature over the bytes and its chain hold
  std::vector<SignatureCertificate> chain;
  std::string failure;    // why it did not verify (the library's text), for the report
};

// Never throws; any malformed signature only gives a check that did not verify.
SignatureCheck CheckDetachedSignature(const uint8_t* data, size_t size, const uint8_t* signature,
                                      size_t signatureSize, const SignatureTrust& trust);
