/*
 * Checks an ELF library by reading its headers with pread and comparing every range they name with
 * the file's size, without mapping anything. CheckSharedLibraryFile owns the descriptor and gets
 * the size; CheckHeaders then goes from the ELF header to the program headers, the segments and
 * the section headers. The first failed test writes its reason and ends the check.
 */
#include "scripting/shared_library_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
#error "no ELF machine number for this processor"
#endif

// Caps the header tables read: a real library has a few dozen of each.
constexpr uint32_t kMaxHeaderCount = 4096;

// pread may return fewer bytes than asked, so it is repeated until size bytes are in. A return of
// 0 means the end of the file and counts as failure.
bool ReadAt(int file, uint64_t offset, void* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(file, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// offset + size <= fileSize without overflow.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) { return offset <= fileSize && size <= fileSize - offset; }

// The values are widened to unsigned long long, so a format may use only %llu, at most three
// times; unused values are ignored.
void SetReason(CoreString& reason, const char* format, unsigned long long a = 0, unsigned long long b = 0,
               unsigned long long c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  reason.Assign(text);
}

bool CheckHeaders(int file, uint64_t fileSize, CoreString& reason) {
  Elf64_Ehdr header;
  if (fileSize < sizeof header || !ReadAt(file, 0, &header, sizeof header)) {
    SetReason(reason, "the file is %llu bytes, too short for an ELF header", fileSize);
    return false;
  }
  if (header.e_ident[EI_MAG0] != ELFMAG0 || header.e_ident[EI_MAG1] != ELFMAG1 || header.e_ident[EI_MAG2] != ELFMAG2 ||
      header.e_ident[EI_MAG3] != ELFMAG3) {
    SetReason(reason, "the file is not an ELF file");
    return false;
  }
  // Class and byte order are tested first, so the type and machine fields are compared only once
  // their layout is known to fit Elf64_Ehdr.
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN ||
      header.e_machine != kHostMachine) {
    SetReason(reason, "the file is not a 64-bit shared object for this machine (type %llu, machine %llu)",
              header.e_type, header.e_machine);
    return false;
  }
  // The entry size must match because the loop below steps by sizeof(Elf64_Phdr).
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > kMaxHeaderCount ||
      !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize)) {
    SetReason(reason, "its %llu program headers at offset %llu do not lie inside its %llu bytes", header.e_phnum,
              header.e_phoff, fileSize);
    return false;
  }
  bool anyLoad = false;
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program;
    if (!ReadAt(file, header.e_phoff + uint64_t{i} * sizeof program, &program, sizeof program)) {
      SetReason(reason, "program header %llu could not be read", i);
      return false;
    }
    if (program.p_type == PT_LOAD) {
      anyLoad = true;
      // Memory may exceed the file bytes, as the loader fills the rest with zeros (.bss); the
      // reverse has no meaning.
      if (program.p_filesz > program.p_memsz) {
        SetReason(reason, "segment %llu holds more file bytes (%llu) than memory", i, program.p_filesz);
        return false;
      }
    }
    // A PT_NULL entry is unused and its other fields mean nothing. Example: offset 4096 and size
    // 8192 in a file of 10000 bytes leave 5904 bytes after the offset, so the segment is refused
    // as ending at byte 12288.
    if (program.p_type != PT_NULL && !Inside(program.p_offset, program.p_filesz, fileSize)) {
      SetReason(reason, "segment %llu ends at byte %llu, past the file's %llu bytes: the file is cut short", i,
                program.p_offset + program.p_filesz, fileSize);
      return false;
    }
  }
  if (!anyLoad) {
    SetReason(reason, "the file has no loadable segment");
    return false;
  }
  // The loader reads no section header, but they lie last in the file: one past its end shows a file
  // cut short even where the segments still fit.
  if (header.e_shnum != 0 &&
      (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum > kMaxHeaderCount ||
       !Inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize))) {
    SetReason(reason, "its %llu section headers at offset %llu do not lie inside its %llu bytes: the file is cut short",
              header.e_shnum, header.e_shoff, fileSize);
    return false;
  }
  // A library stripped of its section headers (e_shnum 0) also gets here.
  return true;
}

}  // namespace

bool CheckSharedLibraryFile(const char* path, CoreString& reason) {
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    SetReason(reason, "the file cannot be opened");
    return false;
  }
  struct stat status;
  bool ok = false;
  // The open descriptor is queried, not the path, so the size belongs to the file that is read. A
  // directory can be opened read-only too, hence the test for a regular file.
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    SetReason(reason, "the path is not a regular file");
  } else {
    ok = CheckHeaders(file, static_cast<uint64_t>(status.st_size), reason);
  }
  close(file);
  return ok;
}
