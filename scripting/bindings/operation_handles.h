// The managed objects through which scripts hold engine operations: an operation handle (the shared
// operation class, whose pointer word holds the operation) and a resource request (an operation
// handle that also keeps the requested path and type). The handle owns one reference of its
// operation; the managed finaliser gives it back, on the main thread.
#pragma once

#include <cstddef>

#include "objects/interfaces/script_runtime_interface.h"

class BackgroundOperation;
struct ManagedClass;

// A new object of the class with the native pointer in its pointer field fieldName; null (reported)
// when the class lacks the field or no object could be made.
ManagedObject* NewNativePointerHandle(ManagedClass* klass, const char* fieldName, void* native);
// Fills the native words of one new handle from one list element; false when the element gives no
// handle (its slot stays null).
using HandleWordsConverter = bool (*)(const void* element, void* words);
// A managed array of handles of the class, one per element of the list (count elements of
// elementSize bytes), each handle's native words (its pointer field fieldName, wordBytes bytes) filled
// by the converter from its element. Null (reported) when the class lacks the field or the array
// cannot be made; a handle that cannot be made leaves its slot null.
ManagedObject* NewHandleArrayFromList(const void* elements, size_t elementSize, size_t count, ManagedClass* klass,
                                      const char* fieldName, size_t wordBytes, HandleWordsConverter convert);
// Takes over the caller's reference: the handle keeps it. Null operation, or no handle could be made
// (the reference is dropped then): null.
ManagedObject* NewOperationHandle(BackgroundOperation* operation);
// The same with a handle of the named engine class derived from the shared operation class.
ManagedObject* NewOperationHandleOfClass(const char* className, BackgroundOperation* operation);
// The same with the request's path string and managed type kept beside the operation.
ManagedObject* NewResourceRequestHandle(BackgroundOperation* operation, ManagedObject* path, ManagedObject* type);
// The operation a handle holds (no reference added); null for null, another object or a released
// handle.
BackgroundOperation* GetOperationOfHandle(ManagedObject* handle);
// Empties the handle's pointer field (its finaliser then releases nothing).
// Entry point for tests' checks: empties a handle so its finaliser releases nothing; game has no caller.
void ClearOperationOfHandle(ManagedObject* handle);
// The finaliser's release of the handle's reference. Off the main thread (the runtime finalises on
// its own thread) the release is posted to the main thread's next callbacks, since the last release
// destroys the operation, which only the main thread may do.
void ReleaseOperationFromManaged(void* operation);
