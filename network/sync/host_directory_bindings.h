// The script rows of the host list, kept by the directory client of global slot 14. With the slot
// empty every query answers its empty value and every change or request is reported; the rows find
// the client only through the slot, so a client installed later is served at once.
#pragma once

class SecondaryNetworkManager;

// The directory client of global slot 14; null, reported with what the caller meant to do, when the
// slot is empty or holds another class.
SecondaryNetworkManager* FindHostDirectoryClientOrReport(const char* what);
