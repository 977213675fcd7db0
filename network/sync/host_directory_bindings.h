// The script rows of the host list, kept by the directory client of global slot 14. Until that
// client exists every query answers its empty value and every change or request is reported; the
// rows find the client only through the slot, so they serve it once it is installed there.
#pragma once

#include <cstdint>

class Object;

// The object of global slot 14 when it is the directory client's class (155); null otherwise.
Object* FindHostDirectoryClient();
