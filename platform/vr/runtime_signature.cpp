/*
 * Verifies a detached CMS signature over a block of bytes and describes the certificate chain of
 * its signer. CheckDetachedSignature parses the signature, builds a certificate store from the
 * anchor file and optional revocation list, lets CMS_verify check the content, then builds the
 * signer's chain again to record its names. A failed step ends the check, usually with a reason in
 * the result. OpenSSL's error queue is shared by everything on the thread, so it is cleared first
 * to keep older errors out of the reported reason.
 */
#include "platform/vr/runtime_signature.h"

// The CMS header declares its PEM readers only after the PEM header.
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <climits>

namespace {

// The first common name of a certificate name as UTF-8, or an empty string when there is none or
// it cannot be converted.
std::string CommonName(const X509_NAME* name) {
  if (name == nullptr) return std::string();
  const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (index < 0) return std::string();
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return std::string();
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  // The conversion allocates its output, which is the caller's to free; the name entry itself
  // stays with the certificate.
  OPENSSL_free(utf8);
  return text;
}

std::string LastError() {
  // Takes the oldest queued error, which is closest to the cause, and drops those that followed
  // from it.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Accepts binary DER or PEM text and returns a structure the caller must free, or null. The size
// limit is there because the memory BIO takes an int.
CMS_ContentInfo* ParseSignature(const uint8_t* signature, size_t size) {
  if (signature == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return nullptr;
  BIO* der = BIO_new_mem_buf(signature, static_cast<int>(size));
  if (der == nullptr) return nullptr;
  CMS_ContentInfo* cms = d2i_CMS_bio(der, nullptr);
  BIO_free(der);
  if (cms == nullptr) {
    // The failed DER attempt leaves errors behind that say nothing about the PEM attempt.
    ERR_clear_error();
    BIO* pem = BIO_new_mem_buf(signature, static_cast<int>(size));
    if (pem == nullptr) return nullptr;
    cms = PEM_read_bio_CMS(pem, nullptr, nullptr, nullptr);
    BIO_free(pem);
  }
  // Other CMS kinds, such as enveloped data, parse as well but carry no signers to check.
  if (cms != nullptr && OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
    CMS_ContentInfo_free(cms);
    cms = nullptr;
  }
  return cms;
}

X509_STORE* MakeStore(const SignatureTrust& trust, std::string* failure) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  if (trust.anchorFile.empty() || X509_STORE_load_file(store, trust.anchorFile.c_str()) != 1) {
    *failure = "the trust anchors could not be read";
    X509_STORE_free(store);
    return nullptr;
  }
  if (!trust.revocationListFile.empty()) {
    BIO* file = BIO_new_file(trust.revocationListFile.c_str(), "r");
    int added = 0;
    while (file != nullptr) {
      // The file may hold several lists one after another; reading stops at the first that does
      // not parse, which includes the end of the file.
      X509_CRL* crl = PEM_read_bio_X509_CRL(file, nullptr, nullptr, nullptr);
      if (crl == nullptr) break;
      added += X509_STORE_add_crl(store, crl) == 1 ? 1 : 0;
      // The store holds its own reference to an added list, so this one is given up either way.
      X509_CRL_free(crl);
    }
    if (file != nullptr) BIO_free(file);
    // Reaching the end of the file queues an error too, although it is the normal way out of the
    // loop.
    ERR_clear_error();
    // A list that was asked for but gave no entries is a failure, so the check does not go on
    // without revocation data.
    if (added == 0) {
      *failure = "the revocation list could not be read";
      X509_STORE_free(store);
      return nullptr;
    }
    // With this flag verification also fails when the store has no list from the signing
    // certificate's issuer.
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  }
  return store;
}

// The chain of the signing certificate as the store builds it, with the certificates the signature
// carries as the untrusted intermediates.
bool DescribeChain(X509_STORE* store, X509* signer, STACK_OF(X509)* carried, SignatureCheck* out) {
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (context == nullptr) return false;
  bool ok = X509_STORE_CTX_init(context, store, signer, carried) == 1 && X509_verify_cert(context) == 1;
  if (!ok) out->failure = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  // The chain is borrowed from the context, so its names are copied out before the context is
  // freed. It runs from the signer at index 0 to the root: with one intermediate, the root is at
  // index 2.
  STACK_OF(X509)* chain = ok ? X509_STORE_CTX_get0_chain(context) : nullptr;
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    X509* certificate = sk_X509_value(chain, i);
    SignatureCertificate entry;
    entry.subject = CommonName(X509_get_subject_name(certificate));
    entry.issuer = CommonName(X509_get_issuer_name(certificate));
    entry.selfSigned = X509_check_issued(certificate, certificate) == X509_V_OK;
    // The store only ends a verified chain with one of its anchors.
    entry.trustedRoot = entry.selfSigned && i == sk_X509_num(chain) - 1;
    out->chain.push_back(entry);
  }
  X509_STORE_CTX_free(context);
  return ok;
}

}  // namespace

// The result's parsed flag is set as soon as the structure is readable, so a caller can tell a
// malformed signature from one that was refused later.
SignatureCheck CheckDetachedSignature(const uint8_t* data, size_t size, const uint8_t* signature,
                                      size_t signatureSize, const SignatureTrust& trust) {
  SignatureCheck check;
  ERR_clear_error();
  if (data == nullptr || size > static_cast<size_t>(INT_MAX)) {
    check.failure = "no library bytes";
    return check;
  }
  CMS_ContentInfo* cms = ParseSignature(signature, signatureSize);
  if (cms == nullptr) {
    check.failure = "the signature file is not a signed-data structure";
    ERR_clear_error();
    return check;
  }
  check.parsed = true;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  check.signerCount = signers != nullptr ? sk_CMS_SignerInfo_num(signers) : 0;
  // Checked before verification, because the result describes the chain of a single signer.
  if (check.signerCount != 1) {
    check.failure = "the signature does not have exactly one signer";
    CMS_ContentInfo_free(cms);
    return check;
  }
  X509_STORE* store = MakeStore(trust, &check.failure);
  if (store == nullptr) {
    CMS_ContentInfo_free(cms);
    ERR_clear_error();
    return check;
  }
  // Empty content is allowed as long as data is not null; it is then checked as zero bytes.
  BIO* content = BIO_new_mem_buf(size != 0 ? data : reinterpret_cast<const uint8_t*>(""), static_cast<int>(size));
  const bool signatureHolds =
      content != nullptr && CMS_verify(cms, nullptr, store, content, nullptr, CMS_BINARY | CMS_DETACHED) == 1;
  if (content != nullptr) BIO_free(content);
  if (!signatureHolds) {
    check.failure = LastError();
  } else {
    // The signers are known only after a successful verification, which is why they are read in
    // this branch.
    STACK_OF(X509)* signerCertificates = CMS_get0_signers(cms);
    STACK_OF(X509)* carried = CMS_get1_certs(cms);
    X509* signer = signerCertificates != nullptr && sk_X509_num(signerCertificates) == 1
                       ? sk_X509_value(signerCertificates, 0)
                       : nullptr;
    check.verified = signer != nullptr && DescribeChain(store, signer, carried, &check);
    // The two lists differ in ownership: this one borrows its certificates, so just the list is
    // freed, while the carried list holds references that must be released with it.
    if (signerCertificates != nullptr) sk_X509_free(signerCertificates);
    if (carried != nullptr) sk_X509_pop_free(carried, X509_free);
  }
  X509_STORE_free(store);
  CMS_ContentInfo_free(cms);
  ERR_clear_error();
  return check;
}
