/*
 * Builds a throwaway plug-in folder under /tmp with a signing chain and makes it the place where
 * native plug-ins are found. MakeChain has to succeed first, since the other paths hang off the
 * root it stores; RemoveAll deletes that root at the end. An instance registers itself as the
 * plug-in services and sets the publisher's trust, and its destructor takes both back. Install
 * copies a library in, and Sign then writes the signature beside it as ".sig".
 */
#include "input/tests/vr/vr_signed_runtime_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {
// Shared by all instances; empty means that no chain has been made.
std::string gRoot;
}  // namespace

// The text goes to the shell unquoted, so paths and names must hold no spaces.
bool RunShell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

int32_t TestRuntimeLoadCount() {
  const char* text = getenv("VR_TEST_RUNTIME_LOADS");
  return text != nullptr ? atoi(text) : 0;
}

bool SignedRuntimeFolder::MakeChain() {
  if (!gRoot.empty()) return true;
  char pattern[] = "/tmp/vr_signed_runtime_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  gRoot = pattern;
  // The root is stored before the script runs, so RemoveAll also cleans up after a failed one.
  return RunShell("sh " VR_SIGNING_CHAIN_SCRIPT " " + gRoot + "/chain") && RunShell("mkdir -p " + gRoot + "/data/Plug");
}

void SignedRuntimeFolder::RemoveAll() {
  if (!gRoot.empty()) RunShell("rm -rf " + gRoot);
  gRoot.clear();
}

std::string SignedRuntimeFolder::Chain(const char* file) { return gRoot + "/chain/" + file; }

ExpectedSignerChain SignedRuntimeFolder::PublisherChain() {
  ExpectedSignerChain chain;
  chain.certificates[0] = {"Test Runtime Signing CA", "Test Runtime Publisher"};
  chain.certificates[1] = {"Test Runtime Root", "Test Runtime Signing CA"};
  chain.certificates[2] = {"Test Runtime Root", "Test Runtime Root"};
  return chain;
}

SignedRuntimeFolder::SignedRuntimeFolder() {
  SetNativePluginServices(this);
  VrRuntimeTrust trust;
  trust.anchors.anchorFile = Chain("anchors.pem");
  trust.chains.push_back(PublisherChain());
  SetVrRuntimeTrust(trust);
}

SignedRuntimeFolder::~SignedRuntimeFolder() {
  SetVrRuntimeTrust(VrRuntimeTrust());
  SetNativePluginServices(nullptr);
}

CoreString SignedRuntimeFolder::GetDataFolder() { return CoreString((gRoot + "/data").c_str()); }

std::string SignedRuntimeFolder::Install(const char* source, const std::string& name) {
  const std::string path = gRoot + "/data/Plug/" + name + ".so";
  // A new file each time: a library still mapped from an earlier copy must not change under it.
  {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  // The rename puts a new file under the name, while a mapped older copy keeps its own contents.
  std::rename((path + ".new").c_str(), path.c_str());
  return path;
}

bool SignedRuntimeFolder::Sign(const std::string& path, const std::string& signers, const char* carried) {
  std::string command = "openssl cms -sign -binary -outform DER -in " + path + " -out " + path + ".sig";
  size_t start = 0;
  // For "publisher other" the first round ends at 9 and goes on from 10, the second ends at 15,
  // and 16 stops the loop.
  while (start < signers.size()) {
    size_t end = signers.find(' ', start);
    if (end == std::string::npos) end = signers.size();
    const std::string signer = signers.substr(start, end - start);
    command += " -signer " + Chain((signer + ".pem").c_str()) + " -inkey " + Chain((signer + ".key").c_str());
    start = end + 1;
  }
  if (carried != nullptr) command += std::string(" -certfile ") + Chain(carried);
  return RunShell(command);
}

bool SignedRuntimeFolder::InstallSigned(const char* source, const std::string& name) {
  return Sign(Install(source, name), "publisher");
}
