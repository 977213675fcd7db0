// The contract between the engine and its managed-runtime library: the 216 entry points in slot
// order, each with its export name and call shape, and the handle types that cross it. The list is
// written once here and expanded by the library (its exports), by the engine (its slot table and
// the binding by name) and by the test libraries.
//
// SCRIPT_RUNTIME_ENTRY(slot, name, result, parameters) names an entry the engine calls;
// SCRIPT_RUNTIME_UNUSED(slot, name) an entry that is bound and required but never called.
#pragma once

#include <cstdint>

// The runtime's objects, opaque to the engine except for the few layouts it reads in place.
struct ManagedDomain;
struct ManagedAssembly;
struct ManagedImage;
struct ManagedClass;
struct ManagedType;
struct ManagedMethod;
struct ManagedSignature;
struct ManagedField;
struct ManagedAttributeSet;
struct ManagedThread;
struct ManagedLoadError;
struct ManagedReferenceCollector;
struct ManagedObject;

constexpr int kScriptRuntimeEntryCount = 216;

// An assembly name as the runtime parsed it; filled by RuntimeAssemblyNameParse, read by
// RuntimeAssemblyLoadByName. Plain storage of the caller: nothing to release.
struct ManagedAssemblyNameRecord {
  char text[512];
};

// Where compiled code lies: the method it belongs to and its first instruction. Owned by the
// runtime library (one per thread, valid until the thread's next look-up).
struct ManagedCodeInfo {
  ManagedMethod* method;
  void* codeStart;
  int32_t codeSize;
};

// A source position; one block released with RuntimeFree, the file text inside it.
struct ManagedSourceLocation {
  const char* file;
  int32_t line;
  int32_t column;
};

// Callbacks the engine hands to the runtime.
using ManagedNativeModuleLookup = void* (*)(const char* libraryName);
using ManagedAssemblyFolderCheck = int32_t (*)(const char* path);
using ManagedLibraryOpen = void* (*)(const char* name, int32_t flags, char** error, void* userData);
using ManagedLibrarySymbol = void* (*)(void* library, const char* name, char** error, void* userData);
using ManagedLibraryClose = void* (*)(void* library, void* userData);
using ManagedReferenceReport = void (*)(ManagedObject** objects, int32_t count, void* userData);
using ManagedCollectorNotify = void (*)(void* userData);

#define SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_ENTRY, SCRIPT_RUNTIME_UNUSED)                                          \
  SCRIPT_RUNTIME_ENTRY(0, RuntimeShutdownStep4, void, ())                                                            \
  SCRIPT_RUNTIME_ENTRY(1, RuntimeShutdownStep3, void, ())                                                            \
  SCRIPT_RUNTIME_ENTRY(2, RuntimeShutdownStep1, void, ())                                                            \
  SCRIPT_RUNTIME_ENTRY(3, RuntimeShutdownStep2, void, ())                                                            \
  SCRIPT_RUNTIME_UNUSED(4, RuntimeEntry004)                                                                          \
  SCRIPT_RUNTIME_UNUSED(5, RuntimeEntry005)                                                                          \
  SCRIPT_RUNTIME_UNUSED(6, RuntimeEntry006)                                                                          \
  SCRIPT_RUNTIME_ENTRY(7, RuntimeObjectGetVirtualMethod, ManagedMethod*, (ManagedObject*, ManagedMethod*))           \
  SCRIPT_RUNTIME_ENTRY(8, RuntimeReloadStep8, void, (int32_t))                                                       \
  SCRIPT_RUNTIME_ENTRY(9, RuntimeReloadStep9, void, (int32_t))                                                       \
  SCRIPT_RUNTIME_ENTRY(10, RuntimeAddInternalCall, void, (const char*, const void*))                                 \
  SCRIPT_RUNTIME_ENTRY(11, RuntimeCleanup, void, (ManagedDomain*))                                                   \
  SCRIPT_RUNTIME_UNUSED(12, RuntimeEntry012)                                                                         \
  SCRIPT_RUNTIME_ENTRY(13, RuntimeInitRootDomain, ManagedDomain*, (const char*, const char*))                        \
  SCRIPT_RUNTIME_UNUSED(14, RuntimeEntry014)                                                                         \
  SCRIPT_RUNTIME_UNUSED(15, RuntimeEntry015)                                                                         \
  SCRIPT_RUNTIME_UNUSED(16, RuntimeEntry016)                                                                         \
  SCRIPT_RUNTIME_ENTRY(17, RuntimeClassFromName, ManagedClass*, (ManagedImage*, const char*, const char*))           \
  SCRIPT_RUNTIME_UNUSED(18, RuntimeEntry018)                                                                         \
  SCRIPT_RUNTIME_UNUSED(19, RuntimeEntry019)                                                                         \
  SCRIPT_RUNTIME_UNUSED(20, RuntimeEntry020)                                                                         \
  SCRIPT_RUNTIME_UNUSED(21, RuntimeEntry021)                                                                         \
  SCRIPT_RUNTIME_ENTRY(22, RuntimeObjectNew, ManagedObject*, (ManagedDomain*, ManagedClass*))                        \
  SCRIPT_RUNTIME_UNUSED(23, RuntimeEntry023)                                                                         \
  SCRIPT_RUNTIME_ENTRY(24, RuntimeInvokeMethod, ManagedObject*, (ManagedMethod*, void*, void**, ManagedObject**))    \
  SCRIPT_RUNTIME_UNUSED(25, RuntimeEntry025)                                                                         \
  SCRIPT_RUNTIME_UNUSED(26, RuntimeEntry026)                                                                         \
  SCRIPT_RUNTIME_ENTRY(27, RuntimeFieldGetOffset, uint32_t, (ManagedField*))                                         \
  SCRIPT_RUNTIME_ENTRY(28, RuntimeClassNextField, ManagedField*, (ManagedClass*, void**))                            \
  SCRIPT_RUNTIME_ENTRY(29, RuntimeClassNextNestedClass, ManagedClass*, (ManagedClass*, void**))                      \
  SCRIPT_RUNTIME_ENTRY(30, RuntimeClassNextMethod, ManagedMethod*, (ManagedClass*, void**))                          \
  SCRIPT_RUNTIME_ENTRY(31, RuntimeGetClassUserDataOffset, int32_t, ())                                               \
  SCRIPT_RUNTIME_UNUSED(32, RuntimeEntry032)                                                                         \
  SCRIPT_RUNTIME_ENTRY(33, RuntimeEntry033, void, (void*, void*))                                                    \
  SCRIPT_RUNTIME_ENTRY(34, RuntimeDomainGetCurrent, ManagedDomain*, ())                                              \
  SCRIPT_RUNTIME_ENTRY(35, RuntimeDomainGetRoot, ManagedDomain*, ())                                                 \
  SCRIPT_RUNTIME_UNUSED(36, RuntimeEntry036)                                                                         \
  SCRIPT_RUNTIME_UNUSED(37, RuntimeEntry037)                                                                         \
  SCRIPT_RUNTIME_ENTRY(38, RuntimeImageClose, void, (ManagedImage*))                                                 \
  SCRIPT_RUNTIME_ENTRY(39, RuntimeReloadStep39, void, (int32_t))                                                     \
  SCRIPT_RUNTIME_ENTRY(40, RuntimeImageGetName, const char*, (ManagedImage*))                                        \
  SCRIPT_RUNTIME_UNUSED(41, RuntimeEntry041)                                                                         \
  SCRIPT_RUNTIME_ENTRY(42, RuntimeStartupOption42, void, (int32_t))                                                  \
  SCRIPT_RUNTIME_UNUSED(43, RuntimeEntry043)                                                                         \
  SCRIPT_RUNTIME_UNUSED(44, RuntimeEntry044)                                                                         \
  SCRIPT_RUNTIME_ENTRY(45, RuntimeSetCommandLine, void, (int32_t, char**, int32_t))                                  \
  SCRIPT_RUNTIME_ENTRY(46, RuntimeEntry046, void, (void*, uintptr_t, uintptr_t, ManagedObject**))                    \
  SCRIPT_RUNTIME_ENTRY(47, RuntimeArrayElementAddress, char*, (ManagedObject*, int32_t, uintptr_t))                  \
  SCRIPT_RUNTIME_UNUSED(48, RuntimeEntry048)                                                                         \
  SCRIPT_RUNTIME_ENTRY(49, RuntimeFieldGetName, const char*, (ManagedField*))                                        \
  SCRIPT_RUNTIME_ENTRY(50, RuntimeFieldGetParent, ManagedClass*, (ManagedField*))                                    \
  SCRIPT_RUNTIME_ENTRY(51, RuntimeFieldGetType, ManagedType*, (ManagedField*))                                       \
  SCRIPT_RUNTIME_ENTRY(52, RuntimeTypeGetKind, int32_t, (ManagedType*))                                              \
  SCRIPT_RUNTIME_ENTRY(53, RuntimeMethodGetName, const char*, (ManagedMethod*))                                      \
  SCRIPT_RUNTIME_ENTRY(54, RuntimeMethodGetFullName, char*, (ManagedMethod*, int32_t))                               \
  SCRIPT_RUNTIME_ENTRY(55, RuntimeAssemblyGetImage, ManagedImage*, (ManagedAssembly*))                               \
  SCRIPT_RUNTIME_ENTRY(56, RuntimeMethodGetClass, ManagedClass*, (ManagedMethod*))                                   \
  SCRIPT_RUNTIME_ENTRY(57, RuntimeObjectGetClass, ManagedClass*, (ManagedObject*))                                   \
  SCRIPT_RUNTIME_UNUSED(58, RuntimeEntry058)                                                                         \
  SCRIPT_RUNTIME_ENTRY(59, RuntimeClassPredicate59, int32_t, (ManagedClass*))                                        \
  SCRIPT_RUNTIME_ENTRY(60, RuntimeSignatureGetParamCount, uint32_t, (ManagedSignature*))                             \
  SCRIPT_RUNTIME_ENTRY(61, RuntimeStringToUtf8, char*, (ManagedObject*))                                             \
  SCRIPT_RUNTIME_ENTRY(62, RuntimeStringNewFromUtf8, ManagedObject*, (const char*))                                  \
  SCRIPT_RUNTIME_ENTRY(63, RuntimeStringNewFromUtf8Length, ManagedObject*, (ManagedDomain*, const char*, uint32_t))  \
  SCRIPT_RUNTIME_ENTRY(64, RuntimeStringNewFromUtf16, ManagedObject*, (const char16_t*))                             \
  SCRIPT_RUNTIME_ENTRY(65, RuntimeClassGetParent, ManagedClass*, (ManagedClass*))                                    \
  SCRIPT_RUNTIME_ENTRY(66, RuntimeClassGetNamespace, const char*, (ManagedClass*))                                   \
  SCRIPT_RUNTIME_ENTRY(67, RuntimeClassIsSubclassOf, int32_t, (ManagedClass*, ManagedClass*, int32_t))               \
  SCRIPT_RUNTIME_ENTRY(68, RuntimeClassGetName, const char*, (ManagedClass*))                                        \
  SCRIPT_RUNTIME_ENTRY(69, RuntimeTypeGetName, char*, (ManagedType*))                                                \
  SCRIPT_RUNTIME_ENTRY(70, RuntimeEntry070, ManagedClass*, (ManagedType*))                                           \
  SCRIPT_RUNTIME_ENTRY(71, RuntimeExceptionFromName, ManagedObject*,                                                 \
                       (ManagedImage*, const char*, const char*, const char*))                                       \
  SCRIPT_RUNTIME_UNUSED(72, RuntimeEntry072)                                                                         \
  SCRIPT_RUNTIME_ENTRY(73, RuntimeExceptionArgumentNull, ManagedObject*, (const char*))                              \
  SCRIPT_RUNTIME_ENTRY(74, RuntimeRaiseException, void, (ManagedObject*))                                            \
  SCRIPT_RUNTIME_UNUSED(75, RuntimeEntry075)                                                                         \
  SCRIPT_RUNTIME_UNUSED(76, RuntimeEntry076)                                                                         \
  SCRIPT_RUNTIME_UNUSED(77, RuntimeEntry077)                                                                         \
  SCRIPT_RUNTIME_UNUSED(78, RuntimeEntry078)                                                                         \
  SCRIPT_RUNTIME_UNUSED(79, RuntimeEntry079)                                                                         \
  SCRIPT_RUNTIME_UNUSED(80, RuntimeEntry080)                                                                         \
  SCRIPT_RUNTIME_UNUSED(81, RuntimeEntry081)                                                                         \
  SCRIPT_RUNTIME_UNUSED(82, RuntimeEntry082)                                                                         \
  SCRIPT_RUNTIME_UNUSED(83, RuntimeEntry083)                                                                         \
  SCRIPT_RUNTIME_UNUSED(84, RuntimeEntry084)                                                                         \
  SCRIPT_RUNTIME_UNUSED(85, RuntimeEntry085)                                                                         \
  SCRIPT_RUNTIME_ENTRY(86, RuntimeArrayNew, ManagedObject*, (ManagedDomain*, ManagedClass*, uintptr_t))              \
  SCRIPT_RUNTIME_ENTRY(87, RuntimeEntry087, ManagedObject*, (ManagedDomain*, ManagedClass*, uintptr_t*, intptr_t*))  \
  SCRIPT_RUNTIME_ENTRY(88, RuntimeEntry088, ManagedClass*, (ManagedClass*, uint32_t))                                \
  SCRIPT_RUNTIME_ENTRY(89, RuntimeClassGetArrayElementSize, int32_t, (ManagedClass*))                                \
  SCRIPT_RUNTIME_ENTRY(90, RuntimeTypeGetObject, ManagedObject*, (ManagedDomain*, ManagedType*))                     \
  SCRIPT_RUNTIME_ENTRY(91, RuntimeClassPredicate91, int32_t, (ManagedClass*))                                        \
  SCRIPT_RUNTIME_ENTRY(92, RuntimeClassPredicate92, int32_t, (ManagedClass*))                                        \
  SCRIPT_RUNTIME_ENTRY(93, RuntimeMethodPredicate93, int32_t, (ManagedMethod*))                                      \
  SCRIPT_RUNTIME_ENTRY(94, RuntimeMethodPredicate94, int32_t, (ManagedMethod*))                                      \
  SCRIPT_RUNTIME_ENTRY(95, RuntimeThreadAttach, ManagedThread*, (ManagedDomain*))                                    \
  SCRIPT_RUNTIME_ENTRY(96, RuntimeThreadDetach, void, (ManagedThread*))                                              \
  SCRIPT_RUNTIME_UNUSED(97, RuntimeEntry097)                                                                         \
  SCRIPT_RUNTIME_ENTRY(98, RuntimeThreadCurrent, ManagedThread*, ())                                                 \
  SCRIPT_RUNTIME_ENTRY(99, RuntimeSetMainThread, void, (ManagedThread*))                                             \
  SCRIPT_RUNTIME_ENTRY(100, RuntimeSetNativeModuleLookup, void, (ManagedNativeModuleLookup))                         \
  SCRIPT_RUNTIME_UNUSED(101, RuntimeEntry101)                                                                        \
  SCRIPT_RUNTIME_ENTRY(102, RuntimeSetAssemblyFolderCheck, void, (ManagedAssemblyFolderCheck))                       \
  SCRIPT_RUNTIME_ENTRY(103, RuntimeStartupOption103, void, (int32_t))                                                \
  SCRIPT_RUNTIME_ENTRY(104, RuntimeClassGetNestingClass, ManagedClass*, (ManagedClass*))                             \
  SCRIPT_RUNTIME_UNUSED(105, RuntimeEntry105)                                                                        \
  SCRIPT_RUNTIME_UNUSED(106, RuntimeEntry106)                                                                        \
  SCRIPT_RUNTIME_ENTRY(107, RuntimeMethodGetSignature, ManagedSignature*, (ManagedMethod*))                          \
  SCRIPT_RUNTIME_ENTRY(108, RuntimeSignatureNextParam, ManagedType*, (ManagedSignature*, void**))                    \
  SCRIPT_RUNTIME_ENTRY(109, RuntimeSignatureGetReturnType, ManagedType*, (ManagedSignature*))                        \
  SCRIPT_RUNTIME_ENTRY(110, RuntimeClassGetType, ManagedType*, (ManagedClass*))                                      \
  SCRIPT_RUNTIME_UNUSED(111, RuntimeEntry111)                                                                        \
  SCRIPT_RUNTIME_UNUSED(112, RuntimeEntry112)                                                                        \
  SCRIPT_RUNTIME_UNUSED(113, RuntimeEntry113)                                                                        \
  SCRIPT_RUNTIME_UNUSED(114, RuntimeEntry114)                                                                        \
  SCRIPT_RUNTIME_ENTRY(115, RuntimeFieldGetFlags, uint32_t, (ManagedField*))                                         \
  SCRIPT_RUNTIME_UNUSED(116, RuntimeEntry116)                                                                        \
  SCRIPT_RUNTIME_ENTRY(117, RuntimeImageOpenFromData, ManagedImage*,                                                 \
                       (char*, uint32_t, int32_t, int32_t*, int32_t, const char*))                                   \
  SCRIPT_RUNTIME_UNUSED(118, RuntimeEntry118)                                                                        \
  SCRIPT_RUNTIME_UNUSED(119, RuntimeEntry119)                                                                        \
  SCRIPT_RUNTIME_UNUSED(120, RuntimeEntry120)                                                                        \
  SCRIPT_RUNTIME_ENTRY(121, RuntimeAssemblyNameParse, int32_t, (const char*, ManagedAssemblyNameRecord*))            \
  SCRIPT_RUNTIME_ENTRY(122, RuntimeAssemblyLoadByName, ManagedAssembly*, (ManagedAssemblyNameRecord*))               \
  SCRIPT_RUNTIME_UNUSED(123, RuntimeEntry123)                                                                        \
  SCRIPT_RUNTIME_UNUSED(124, RuntimeEntry124)                                                                        \
  SCRIPT_RUNTIME_UNUSED(125, RuntimeEntry125)                                                                        \
  SCRIPT_RUNTIME_UNUSED(126, RuntimeEntry126)                                                                        \
  SCRIPT_RUNTIME_ENTRY(127, RuntimeClassGetImage, ManagedImage*, (ManagedClass*))                                    \
  SCRIPT_RUNTIME_ENTRY(128, RuntimeSignatureIsInstance, int32_t, (ManagedSignature*))                                \
  SCRIPT_RUNTIME_UNUSED(129, RuntimeEntry129)                                                                        \
  SCRIPT_RUNTIME_ENTRY(130, RuntimeGetBuiltinClass130, ManagedClass*, ())                                            \
  SCRIPT_RUNTIME_UNUSED(131, RuntimeEntry131)                                                                        \
  SCRIPT_RUNTIME_UNUSED(132, RuntimeEntry132)                                                                        \
  SCRIPT_RUNTIME_ENTRY(133, RuntimeStartupOption133, void, (const char*))                                            \
  SCRIPT_RUNTIME_ENTRY(134, RuntimeSetAssemblySearchPath, void, (const char*))                                       \
  SCRIPT_RUNTIME_ENTRY(135, RuntimeHandleNew, uint32_t, (ManagedObject*, int32_t))                                   \
  SCRIPT_RUNTIME_ENTRY(136, RuntimeHandleGetTarget, ManagedObject*, (uint32_t))                                      \
  SCRIPT_RUNTIME_ENTRY(137, RuntimeHandleNewKind2, uint32_t, (ManagedObject*, int32_t))                              \
  SCRIPT_RUNTIME_UNUSED(138, RuntimeEntry138)                                                                        \
  SCRIPT_RUNTIME_UNUSED(139, RuntimeEntry139)                                                                        \
  SCRIPT_RUNTIME_ENTRY(140, RuntimeHandleFree, void, (uint32_t))                                                     \
  SCRIPT_RUNTIME_UNUSED(141, RuntimeEntry141)                                                                        \
  SCRIPT_RUNTIME_UNUSED(142, RuntimeEntry142)                                                                        \
  SCRIPT_RUNTIME_UNUSED(143, RuntimeEntry143)                                                                        \
  SCRIPT_RUNTIME_ENTRY(144, RuntimeFindCodeInfo, ManagedCodeInfo*, (ManagedDomain*, void*))                          \
  SCRIPT_RUNTIME_ENTRY(145, RuntimeGetSourceLocation, ManagedSourceLocation*, (ManagedMethod*, uint32_t, ManagedDomain*)) \
  SCRIPT_RUNTIME_UNUSED(146, RuntimeEntry146)                                                                        \
  SCRIPT_RUNTIME_UNUSED(147, RuntimeEntry147)                                                                        \
  SCRIPT_RUNTIME_UNUSED(148, RuntimeEntry148)                                                                        \
  SCRIPT_RUNTIME_UNUSED(149, RuntimeEntry149)                                                                        \
  SCRIPT_RUNTIME_UNUSED(150, RuntimeEntry150)                                                                        \
  SCRIPT_RUNTIME_ENTRY(151, RuntimeReloadFinish151, void, (intptr_t))                                                \
  SCRIPT_RUNTIME_ENTRY(152, RuntimeReloadValue152, intptr_t, ())                                                     \
  SCRIPT_RUNTIME_UNUSED(153, RuntimeEntry153)                                                                        \
  SCRIPT_RUNTIME_UNUSED(154, RuntimeEntry154)                                                                        \
  SCRIPT_RUNTIME_UNUSED(155, RuntimeEntry155)                                                                        \
  SCRIPT_RUNTIME_UNUSED(156, RuntimeEntry156)                                                                        \
  SCRIPT_RUNTIME_UNUSED(157, RuntimeEntry157)                                                                        \
  SCRIPT_RUNTIME_ENTRY(158, RuntimeClassIsEnum, int32_t, (ManagedClass*))                                            \
  SCRIPT_RUNTIME_ENTRY(159, RuntimeClassGetEnumBaseType, ManagedType*, (ManagedClass*))                              \
  SCRIPT_RUNTIME_ENTRY(160, RuntimeEntry160, uintptr_t, (ManagedClass*))                                             \
  SCRIPT_RUNTIME_UNUSED(161, RuntimeEntry161)                                                                        \
  SCRIPT_RUNTIME_UNUSED(162, RuntimeEntry162)                                                                        \
  SCRIPT_RUNTIME_UNUSED(163, RuntimeEntry163)                                                                        \
  SCRIPT_RUNTIME_ENTRY(164, RuntimeAssemblyLoadFromImage, ManagedAssembly*, (ManagedImage*, const char*, int32_t*, int32_t)) \
  SCRIPT_RUNTIME_UNUSED(165, RuntimeEntry165)                                                                        \
  SCRIPT_RUNTIME_UNUSED(166, RuntimeEntry166)                                                                        \
  SCRIPT_RUNTIME_UNUSED(167, RuntimeEntry167)                                                                        \
  SCRIPT_RUNTIME_UNUSED(168, RuntimeEntry168)                                                                        \
  SCRIPT_RUNTIME_ENTRY(169, RuntimeTypeGetClass, ManagedClass*, (ManagedType*))                                      \
  SCRIPT_RUNTIME_UNUSED(170, RuntimeEntry170)                                                                        \
  SCRIPT_RUNTIME_ENTRY(171, RuntimeClassGetElementClass, ManagedClass*, (ManagedClass*))                             \
  SCRIPT_RUNTIME_ENTRY(172, RuntimeClassPredicate172, int32_t, (ManagedClass*))                                      \
  SCRIPT_RUNTIME_ENTRY(173, RuntimeClassPredicate173, int32_t, (ManagedClass*))                                      \
  SCRIPT_RUNTIME_ENTRY(174, RuntimeEntry174, uintptr_t, (ManagedClass*))                                             \
  SCRIPT_RUNTIME_UNUSED(175, RuntimeEntry175)                                                                        \
  SCRIPT_RUNTIME_UNUSED(176, RuntimeEntry176)                                                                        \
  SCRIPT_RUNTIME_UNUSED(177, RuntimeEntry177)                                                                        \
  SCRIPT_RUNTIME_UNUSED(178, RuntimeEntry178)                                                                        \
  SCRIPT_RUNTIME_ENTRY(179, RuntimeGetCoreImage, ManagedImage*, ())                                                  \
  SCRIPT_RUNTIME_ENTRY(180, RuntimeClassGetFieldByName, ManagedField*, (ManagedClass*, const char*))                 \
  SCRIPT_RUNTIME_ENTRY(181, RuntimeClassGetFlags, uint32_t, (ManagedClass*))                                         \
  SCRIPT_RUNTIME_ENTRY(182, RuntimeStartupValue182, intptr_t, (int32_t))                                             \
  SCRIPT_RUNTIME_ENTRY(183, RuntimeStartupOption183, void, (int32_t, intptr_t))                                      \
  SCRIPT_RUNTIME_ENTRY(184, RuntimeStartupOption184, void, (int32_t))                                                \
  SCRIPT_RUNTIME_ENTRY(185, RuntimeSetDirectories, void, (const char*, const char*))                                 \
  SCRIPT_RUNTIME_UNUSED(186, RuntimeEntry186)                                                                        \
  SCRIPT_RUNTIME_UNUSED(187, RuntimeEntry187)                                                                        \
  SCRIPT_RUNTIME_UNUSED(188, RuntimeEntry188)                                                                        \
  SCRIPT_RUNTIME_UNUSED(189, RuntimeEntry189)                                                                        \
  SCRIPT_RUNTIME_UNUSED(190, RuntimeEntry190)                                                                        \
  SCRIPT_RUNTIME_ENTRY(191, RuntimeAttributesHas, int32_t, (ManagedAttributeSet*, ManagedClass*))                    \
  SCRIPT_RUNTIME_ENTRY(192, RuntimeAttributesOfField, ManagedAttributeSet*, (ManagedClass*, ManagedField*))          \
  SCRIPT_RUNTIME_ENTRY(193, RuntimeAttributesOfMethod, ManagedAttributeSet*, (ManagedMethod*))                       \
  SCRIPT_RUNTIME_ENTRY(194, RuntimeAttributesOfClass, ManagedAttributeSet*, (ManagedClass*))                         \
  SCRIPT_RUNTIME_UNUSED(195, RuntimeEntry195)                                                                        \
  SCRIPT_RUNTIME_UNUSED(196, RuntimeEntry196)                                                                        \
  SCRIPT_RUNTIME_ENTRY(197, RuntimeAttributesFree, void, (ManagedAttributeSet*))                                     \
  SCRIPT_RUNTIME_ENTRY(198, RuntimeGetLoaderError, ManagedLoadError*, ())                                            \
  SCRIPT_RUNTIME_ENTRY(199, RuntimeLoaderErrorToException, ManagedObject*, (ManagedLoadError*))                      \
  SCRIPT_RUNTIME_ENTRY(200, RuntimeSetNativeLibraryLoader, void,                                                     \
                       (ManagedLibraryOpen, ManagedLibrarySymbol, ManagedLibraryClose, void*))                       \
  SCRIPT_RUNTIME_UNUSED(201, RuntimeEntry201)                                                                        \
  SCRIPT_RUNTIME_UNUSED(202, RuntimeEntry202)                                                                        \
  SCRIPT_RUNTIME_UNUSED(203, RuntimeEntry203)                                                                        \
  SCRIPT_RUNTIME_UNUSED(204, RuntimeEntry204)                                                                        \
  SCRIPT_RUNTIME_UNUSED(205, RuntimeEntry205)                                                                        \
  SCRIPT_RUNTIME_UNUSED(206, RuntimeEntry206)                                                                        \
  SCRIPT_RUNTIME_UNUSED(207, RuntimeEntry207)                                                                        \
  SCRIPT_RUNTIME_ENTRY(208, RuntimeReferenceCollectorNew, ManagedReferenceCollector*,                                \
                       (ManagedClass*, int32_t, ManagedReferenceReport, void*, ManagedCollectorNotify, ManagedCollectorNotify)) \
  SCRIPT_RUNTIME_ENTRY(209, RuntimeReferenceCollectorFree, void, (ManagedReferenceCollector*))                       \
  SCRIPT_RUNTIME_ENTRY(210, RuntimeReferenceCollectorAddObject, void, (ManagedObject*, ManagedReferenceCollector*))  \
  SCRIPT_RUNTIME_ENTRY(211, RuntimeReferenceCollectorRun, void, (ManagedReferenceCollector*))                        \
  SCRIPT_RUNTIME_UNUSED(212, RuntimeEntry212)                                                                        \
  SCRIPT_RUNTIME_ENTRY(213, RuntimeFree, void, (void*))                                                              \
  SCRIPT_RUNTIME_UNUSED(214, RuntimeEntry214)                                                                        \
  SCRIPT_RUNTIME_UNUSED(215, RuntimeEntry215)

// The exports of a runtime library, declared from the list so that a definition with another
// shape does not compile.
#define SCRIPT_RUNTIME_DECLARE_ENTRY(slot, name, result, parameters) extern "C" result name parameters;
#define SCRIPT_RUNTIME_DECLARE_UNUSED(slot, name) extern "C" void name();
