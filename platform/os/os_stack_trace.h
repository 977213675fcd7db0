// Native call-stack capture over glibc: the return addresses of the calling thread and a one-line
// description of a code address (module, demangled function name and offset where the dynamic
// symbol table names it; the program is linked with -rdynamic so that its own functions are named).
#pragma once

#include <cstddef>

// Fills addresses with the calling thread's return addresses, innermost first, starting at
// firstReturnAddress (usually __builtin_return_address(0) of the caller, so that the trace begins with
// the caller's caller whatever frames the capture itself adds). Returns the number written; 0 when the
// address is not on the stack.
int OsCaptureReturnAddresses(void** addresses, int capacity, const void* firstReturnAddress);

// Writes a NUL-terminated description of a return address (no line end) into buffer and returns its
// length (truncated to capacity - 1).
size_t OsDescribeReturnAddress(void* address, char* buffer, size_t capacity);
