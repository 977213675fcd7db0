// Turns one GCC warning off for the lines between ENGINE_GCC_WARNING_OFF and ENGINE_GCC_WARNING_ON,
// for the places where the optimiser's analysis is wrong about the code (each use says why).
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define ENGINE_GCC_PRAGMA(text) _Pragma(#text)
#define ENGINE_GCC_WARNING_OFF(flag) _Pragma("GCC diagnostic push") ENGINE_GCC_PRAGMA(GCC diagnostic ignored flag)
#define ENGINE_GCC_WARNING_ON _Pragma("GCC diagnostic pop")
#else
#define ENGINE_GCC_WARNING_OFF(flag)
#define ENGINE_GCC_WARNING_ON
#endif
