// A program with one deliberate heap overflow: the sanitizer report test runs it to see that the
// test build's debug information still lets the report name this file and the faulting line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  // The index comes from outside so that the compiler cannot see the overflow coming.
  int index = argc > 1 ? std::atoi(argv[1]) : 8;
  char* block = static_cast<char*>(std::malloc(8));
  std::printf("%d\n", __LINE__ + 4);
  std::fflush(stdout);
  // Through the library call, so that the address sanitizer (whose report is symbolised from the
  // debug information) sees it, not the undefined-behaviour check (whose place is compiled in).
  std::memset(block, 1, static_cast<size_t>(index) + 1);
  int kept = block[0];
  std::free(block);
  return kept;
}
