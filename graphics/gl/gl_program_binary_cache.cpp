/*
 * Turns linked programs into disk entries and back through plain file reads and writes. The
 * preparation step has to run first: it fixes gFolder, which the folder getter returns, and
 * compares a stored fingerprint with a fresh one to decide whether old entries may stay. Loading
 * and saving never read gFolder; they take a complete entry path, so the caller joins the folder
 * and the digest key. Both sides share one blob layout, with the format in the first four bytes
 * and the driver's data from byte 4 on.
 */
#include "graphics/gl/gl_program_binary_cache.h"

#include <cstring>
#include <vector>

#include "app/diagnostics/system_information.h"
#include "foundation/hashes/md5.h"
#include "foundation/text/guid_text.h"
#include "graphics/gl/gl_api.h"
#include "platform/files/os_files.h"

namespace {

// Assigned before the folder is created, so a non-empty value does not prove that the folder
// exists; later preparations check the disk again.
std::string gFolder;

constexpr const char* kApplicationFolder = "game";
constexpr const char* kCacheFolder = "ProgramBinaryCache";  // 18 characters
constexpr const char* kFingerprintFile = "fingerprint";
constexpr char kFingerprintConstant[9] = {'G', 'L', 'B', 'I', 'N', 'A', 'R', 'Y', '1'};
constexpr uint32_t kFingerprintVersion = 1;
constexpr size_t kFingerprintSize = 20;

// Fills 20 bytes: the version in the first 4, then the 16-byte digest. The constant is a char
// array without a terminator, so sizeof feeds exactly its 9 characters to the digest.
void Fingerprint(uint8_t out[kFingerprintSize]) {
  Md5Context md5;
  Md5Init(&md5);
  Md5Update(&md5, kFingerprintConstant, sizeof kFingerprintConstant);
  const CoreString system = GetOperatingSystemText();
  Md5Update(&md5, system.CStr(), static_cast<ptrdiff_t>(system.Size()));
  std::memcpy(out, &kFingerprintVersion, 4);
  Md5Final(&md5, out + 4);
}

// Succeeds with an empty vector for an empty file; lengths of 2^31 bytes or more are refused. On a
// failed or short read the vector is cleared, so no partial data remains.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  const int file = OsOpenFile(path.c_str(), kOsOpenRead, nullptr);
  if (file < 0) return false;
  uint64_t length = 0;
  bool ok = OsGetFileLength(file, &length, nullptr) && length < (uint64_t{1} << 31);
  if (ok) {
    out->resize(static_cast<size_t>(length));
    ok = length == 0 || OsReadFile(file, out->data(), length, nullptr) == static_cast<int64_t>(length);
  }
  OsCloseFile(file, nullptr);
  if (!ok) out->clear();
  return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  if (size == 0) return false;
  const int file = OsOpenFile(path.c_str(), kOsOpenWrite, nullptr);
  if (file < 0) return false;
  const bool ok = OsWriteFile(file, data, size, nullptr) == static_cast<int64_t>(size);
  OsCloseFile(file, nullptr);
  // A short write leaves a truncated file, which a later load would read as an entry, so it is
  // removed.
  if (!ok) OsRemoveFile(path.c_str(), nullptr);
  return ok;
}

// The cache folder holds files only: each goes, then the folder.
bool RemoveFile(void* user, const char* name, bool isFolder, bool) {
  // The name is appended directly to the folder path, which works because gFolder ends in '/'.
  if (!isFolder) OsRemoveFile((*static_cast<const std::string*>(user) + name).c_str(), nullptr);
  return true;
}
void DeleteFolder(const std::string& folder) {
  std::string path = folder;
  OsListFolder(folder.c_str(), RemoveFile, &path, nullptr);
  OsRemoveFolder(folder.c_str(), nullptr);
}

bool IsFolder(const std::string& path) {
  OsPathInfo info{};
  return OsGetPathInfo(path.c_str(), &info, nullptr) && info.exists && info.isFolder;
}

bool IsProgramBinaryFormatSupported(GLApi& api, GLenum format) {
  const GLint count = api.GetInteger(GL_NUM_PROGRAM_BINARY_FORMATS);
  if (count <= 0) return false;
  // glGetIntegerv writes as many values as the driver counted, so the vector must have that size
  // before the call.
  std::vector<GLint> formats(static_cast<size_t>(count));
  api.glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
  for (GLint listed : formats) {
    if (static_cast<GLenum>(listed) == format) return true;
  }
  return false;
}

}  // namespace

namespace {
GLProgramBinaryCachePreparer gPreparer = PrepareProgramBinaryCacheFolder;
}  // namespace

bool PrepareProgramBinaryCache() { return gPreparer(); }

// Tests replace the preparer here; `game` uses the default.
void SetProgramBinaryCachePreparer(GLProgramBinaryCachePreparer preparer) {
  gPreparer = preparer != nullptr ? preparer : PrepareProgramBinaryCacheFolder;
}

const std::string& GetProgramBinaryCacheFolder() { return gFolder; }
void ForgetProgramBinaryCacheFolder() { gFolder.clear(); }

bool PrepareProgramBinaryCacheFolder() {
  // A repeated call neither rereads the environment nor compares the fingerprint; it only answers
  // whether the folder is still there.
  if (!gFolder.empty()) return IsFolder(gFolder);
  // 1
  const std::string base = OsGetXdgFolder("XDG_CACHE_HOME", ".cache");
  // gFolder is still empty here, so the next call starts over.
  if (base.empty()) return false;
  const std::string application = base + "/" + kApplicationFolder + "/";
  gFolder = application + kCacheFolder + "/";
  // 2
  uint8_t current[kFingerprintSize];
  Fingerprint(current);
  const std::string fingerprintPath = gFolder + kFingerprintFile;
  // 3
  if (IsFolder(gFolder)) {
    std::vector<uint8_t> stored;
    // Only the first 20 bytes count. A missing, short or different fingerprint makes the folder
    // stale, and it is deleted with its entries.
    if (ReadWholeFile(fingerprintPath, &stored) && stored.size() >= kFingerprintSize &&
        std::memcmp(stored.data(), current, kFingerprintSize) == 0) {
      return true;
    }
    DeleteFolder(gFolder);
  }
  // 4
  OsCreateFolder(base.c_str(), nullptr);
  OsCreateFolder(application.c_str(), nullptr);
  // The results for the two parent folders are ignored because this one decides. A failed creation
  // still passes when the folder exists, for instance because another process made it in between.
  if (!OsCreateFolder(gFolder.c_str(), nullptr) && !IsFolder(gFolder)) return false;
  // A failed write does not fail the preparation: without a matching fingerprint the next process
  // just empties the folder and starts again.
  WriteWholeFile(fingerprintPath, current, kFingerprintSize);
  return true;
}

std::string ComputeProgramCacheKey(const std::string& vertex, const std::string& fragment, const std::string& geometry,
                                   const std::string& hull, const std::string& domain) {
  Md5Context md5;
  Md5Init(&md5);
  for (const std::string* stage : {&vertex, &fragment, &geometry, &hull, &domain}) {
    Md5Update(&md5, stage->data(), static_cast<ptrdiff_t>(stage->size()));
  }
  uint8_t digest[16];
  Md5Final(&md5, digest);
  char text[2 * sizeof digest];
  BytesToHexDigits(digest, sizeof digest, text);
  // The 32 digits carry no terminator, so the length is passed explicitly.
  return std::string(text, sizeof text);
}

GLuint LoadProgramFromBinaryCache(GLApi& api, const std::string& entryPath,
                                  const std::function<bool(GLuint)>& bindAttributes) {
  // 1
  std::vector<uint8_t> blob;
  // Fewer than 4 bytes cannot hold the format.
  if (!ReadWholeFile(entryPath, &blob) || blob.size() < 4) return 0;
  uint32_t format;
  std::memcpy(&format, blob.data(), 4);
  // 2
  GLuint program = api.CreateProgramObject();
  if (program == 0) return 0;
  // 3 to 5
  bool loaded = bindAttributes(program) && IsProgramBinaryFormatSupported(api, format);
  if (loaded) {
    api.glProgramBinary(program, format, blob.data() + 4, static_cast<GLsizei>(blob.size() - 4));
    GLint linked = 0;
    // glProgramBinary returns nothing; a binary the driver rejects shows up only as a false link
    // status.
    api.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    loaded = linked != 0;
  }
  // 6
  if (!loaded) {
    api.DeleteProgram(&program);
    return 0;
  }
  return program;
}

bool SaveProgramBinary(GLApi& api, GLuint program, const std::string& entryPath) {
  GLint length = 0;
  api.glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return false;
  // Four bytes are reserved ahead of the binary: a length of 1000 gives a 1004-byte blob with the
  // binary from byte 4.
  std::vector<uint8_t> blob(static_cast<size_t>(length) + 4);
  GLenum format = 0;
  GLsizei written = 0;
  api.glGetProgramBinary(program, length, &written, &format, blob.data() + 4);
  if (written <= 0) return false;
  std::memcpy(blob.data(), &format, 4);
  // The size follows what the driver wrote, not the length it announced, so no unused tail reaches
  // the file.
  return WriteWholeFile(entryPath, blob.data(), static_cast<size_t>(written) + 4);
}
