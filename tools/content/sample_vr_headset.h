// The signed test headset in a sample data folder: the runtime library copied into the folder's
// plug-in folder under the headset's library name, signed beside it by a signing chain made in a
// trust folder of its own (kept out of the data folder: it holds the chain's keys), where the trust
// anchor and the expected signer texts the program takes (-vr-runtime-anchors, -vr-runtime-signers)
// are written too.
#pragma once

#include <string>

// The trust folder's files the program is pointed at.
extern const char kVrTrustAnchorsFile[];
extern const char kVrTrustSignersFile[];

// False, with the reason on standard error, when a step failed.
bool InstallSignedVrHeadset(const std::string& dataFolder, const std::string& runtimeLibrary,
                            const std::string& trustFolder);
