// A library the symbol tests load while they run: its one function's address must be described
// with its source file once it is loaded, however long the process had its symbols before.
extern "C" __attribute__((visibility("default"), noinline)) const void* SymbolTestLibraryFunction() {
  return __builtin_return_address(0);
}
