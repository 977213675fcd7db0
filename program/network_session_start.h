// The program's sessions: the network classes, the session manager's frame hook, and
// -network-host <port> / -network-connect <address>:<port>, with the outcome and every state sent
// or applied in the log.
#pragma once

// Before the classes register.
void DefineNetworkClasses();
// After the engine started: the frame hook and the log listeners.
void InstallNetworkSession();
// Once the first scene is loaded: hosts or joins when the command line asks.
void StartNetworkSessionIfAsked();
