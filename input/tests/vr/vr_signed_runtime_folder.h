// A data folder whose plug-in folder the tests put test runtimes into, and a signing chain the
// openssl tool makes for the run (tools/make_vr_signing_chain.sh): the root is the configured
// anchor and the publisher's chain the configured signer chain while an instance lives.
#pragma once

#include <string>

#include "app/plugins/native_plugin_loader.h"
#include "input/vr/vr_runtime_loader.h"

class SignedRuntimeFolder : public NativePluginServices {
 public:
  SignedRuntimeFolder();
  ~SignedRuntimeFolder() override;
  SignedRuntimeFolder(const SignedRuntimeFolder&) = delete;
  SignedRuntimeFolder& operator=(const SignedRuntimeFolder&) = delete;

  // Made once per process; false when the openssl tool failed.
  static bool MakeChain();
  static void RemoveAll();
  static std::string Chain(const char* file);
  static ExpectedSignerChain PublisherChain();
  CoreString GetDataFolder() override;
  // Copies the runtime into the plug-in folder as name.so; its path.
  std::string Install(const char* source, const std::string& name);
  // Signs with the space-separated signers (publisher, other, direct, self) carrying the file's certificates.
  static bool Sign(const std::string& path, const std::string& signers, const char* carried = "intermediate.pem");
  // Installs and signs with the publisher.
  bool InstallSigned(const char* source, const std::string& name);
};

bool RunShell(const std::string& command);
// How many times any test runtime was loaded in this process.
int32_t TestRuntimeLoadCount();
