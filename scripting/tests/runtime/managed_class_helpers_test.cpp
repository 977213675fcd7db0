// Class and method look-ups, member lists, attributes and descriptive texts on the test assembly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/interfaces/component_script_interface.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {

// Checks the class helpers against classes whose shape is known from the managed test assembly and
// the core library. Most tests fetch a class by name, pass it to a helper, and compare the answer
// with what the runtime's own function table says about the same class, method or field.
// ParameterCount and OwnerName reduce a found method to the two facts that tell overloads and
// overrides apart. The later tests cover the word the engine can attach to a class, and the bridge
// through which the object model asks about classes.
int32_t ParameterCount(ManagedMethodRef ref) { return GetMethodParameterCount(ref.method); }
const char* OwnerName(ManagedMethodRef ref) {
  return gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeMethodGetClass(ref.method));
}

TEST(ManagedClassHelpers, MethodSearchAppliesCountAndFlags) {
  ManagedClass* derived = TestClass("Derived");
  ASSERT_NE(derived, nullptr);
  struct Case {
    const char* name;
    int32_t count;
    int32_t flags;
    int32_t expectedCount;  // -2: nothing found
    const char* expectedOwner;
  };
  // A count of -1 leaves the number of parameters open, while the no-parameters flag narrows it to
  // zero. The overload with two parameters is static, so an instance-only search for it finds
  // nothing. OnlyOnBase shows that the search climbs to the base class unless it is held to this
  // class, and the lower-case m shows that case matters.
  const Case cases[] = {
      {"M", -1, kMethodSearchNoParameters, 0, "Derived"},
      {"M", 1, 0, 1, "Derived"},
      {"M", 2, kMethodSearchInstanceOnly, -2, nullptr},
      {"M", 2, kMethodSearchStaticOnly, 2, "Derived"},
      {"OnlyOnBase", -1, 0, 0, "Base"},
      {"OnlyOnBase", -1, kMethodSearchThisClassOnly, -2, nullptr},
      {"m", -1, 0, -2, nullptr},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(std::string(item.name) + " " + std::to_string(item.count) + " " + std::to_string(item.flags));
    ManagedMethodRef found = FindMethodInClass(derived, item.name, item.count, item.flags);
    // These rows have no owner to compare, so the loop moves on before reading a method that is
    // not there.
    if (item.expectedCount == -2) {
      EXPECT_TRUE(found.IsEmpty());
      continue;
    }
    ASSERT_FALSE(found.IsEmpty());
    EXPECT_EQ(ParameterCount(found), item.expectedCount);
    EXPECT_STREQ(OwnerName(found), item.expectedOwner);
  }
  EXPECT_TRUE(FindMethodInClass(derived, nullptr, -1, 0).IsEmpty());
  EXPECT_TRUE(FindMethodInClassAnyKind(derived, "M", 0).IsInstance());
  // The same overload that the static-only row finds; a reference to a static method must not
  // count as an instance one.
  EXPECT_FALSE(FindMethodInClass(derived, "M", 2, kMethodSearchStaticOnly).IsInstance());
}

TEST(ManagedClassHelpers, VirtualMethodsResolveOnTheObjectsClass) {
  ManagedMethodRef baseM = FindMethodInClass(TestClass("Base"), "M", 0, 0);
  ManagedObject* object = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), TestClass("Derived"));
  // The method handed in belongs to Base, but the object was created as Derived. The object's
  // class decides, so the override is returned.
  ManagedMethodRef resolved = GetVirtualMethodRef(object, baseM.method);
  ASSERT_FALSE(resolved.IsEmpty());
  EXPECT_STREQ(OwnerName(resolved), "Derived");
  EXPECT_TRUE(MakeMethodRef(nullptr).IsEmpty());
}

TEST(ManagedClassHelpers, MembersAreListedInDeclarationOrder) {
  ManagedClass* holder = TestClass("Holder");
  DynamicArray<ManagedField*> fields;
  fields.tag = 1;
  CollectFields(holder, fields);
  std::string names;
  // Joining the names lets one comparison check both content and order: a missing, extra or
  // swapped field changes the text.
  for (size_t i = 0; i < fields.size; ++i) names += std::string(gScriptRuntimeApi.RuntimeFieldGetName(fields.data[i])) + " ";
  EXPECT_EQ(names, "first name numbers next ");
  // Field offsets count the 16-byte object header.
  EXPECT_GE(gScriptRuntimeApi.RuntimeFieldGetOffset(fields.data[0]), kManagedObjectHeaderSize);
  EXPECT_TRUE(IsPublicFieldFlags(gScriptRuntimeApi.RuntimeFieldGetFlags(fields.data[0])));
  CoreString description;
  // Index 2 is the third name in the order just checked, the array field numbers.
  EXPECT_EQ(std::string(FormatManagedFieldDescription(description, fields.data[2]).CStr()),
            "field 'numbers' of type 'System.Int32[]' in class 'Holder'");
  // The storage is released by hand, after the last read of its elements.
  fields.FreeStorage();

  DynamicArray<ManagedClass*> nested;
  nested.tag = 1;
  CollectNestedClasses(holder, nested);
  // Fatal, because elements 0 and 1 are read next.
  ASSERT_EQ(nested.size, 2u);
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeClassGetName(nested.data[0]), "Inner");
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeClassGetName(nested.data[1]), "Second");
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetNestingClass(nested.data[0]), holder);
  nested.FreeStorage();

  DynamicArray<ManagedMethodRef> methods;
  methods.tag = 1;
  CollectMethodRefs(TestClass("Derived"), methods);
  // The inherited OnlyOnBase is not among the four: the list covers what the class itself
  // declares.
  EXPECT_EQ(methods.size, 4u);  // M(int), M(), M(int, int) and the constructor
  methods.FreeStorage();
}

TEST(ManagedClassHelpers, ParameterTypesAndCounts) {
  ManagedMethodRef concat = TestMethod("Calls", "Concat");
  ASSERT_FALSE(concat.IsEmpty());
  EXPECT_EQ(GetMethodParameterCount(concat.method), 2);
  ManagedType* first = GetMethodParameterType(concat.method, nullptr, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeTypeGetClass(first), CoreClass("System", "String"));
  // Concat has two parameters, so the valid indexes are 0 and 1. One below and one past that range
  // both give null.
  EXPECT_EQ(GetMethodParameterType(concat.method, nullptr, -1), nullptr);
  EXPECT_EQ(GetMethodParameterType(concat.method, nullptr, 2), nullptr);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeTypeGetKind(GetMethodReturnType(TestMethod("Calls", "AddOne").method)), 8);  // int32
}

TEST(ManagedClassHelpers, AttributesAreFoundOnClassesFieldsAndMethods) {
  ManagedClass* mark = TestClass("MarkAttribute");
  ManagedClass* marked = TestClass("Marked");
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(ClassHasAttribute(marked, mark));
  EXPECT_FALSE(ClassHasAttribute(TestClass("Holder"), mark));
  // Marked carries the attribute itself, yet plainField must not report it. The helper has to look
  // at the field's own attributes and not at those of its class.
  EXPECT_TRUE(FieldHasAttribute(marked, gScriptRuntimeApi.RuntimeClassGetFieldByName(marked, "markedField"), mark));
  EXPECT_FALSE(FieldHasAttribute(marked, gScriptRuntimeApi.RuntimeClassGetFieldByName(marked, "plainField"), mark));
  // The same contrast for methods: a mark on the class does not spread to PlainMethod.
  EXPECT_TRUE(MethodHasAttribute(FindMethodInClass(marked, "MarkedMethod", -1, 0).method, nullptr, mark));
  EXPECT_FALSE(MethodHasAttribute(FindMethodInClass(marked, "PlainMethod", -1, 0).method, nullptr, mark));
}

TEST(ManagedClassHelpers, CoreClassesTypeObjectsAndNames) {
  // In runtime metadata a generic class carries its number of type parameters after a backtick, so
  // List with one parameter is List`1 and Dictionary with two is Dictionary`2.
  ManagedClass* list = CoreClass("System.Collections.Generic", "List`1");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsCoreListClass(list));
  EXPECT_FALSE(IsCoreListClass(TestClass("Holder")));
  // For the list class the wrapped value is its internal items field, which is compared with the
  // name the engine keeps for it.
  ManagedField* items = GetCoreWrapperValueField(list);
  ASSERT_NE(items, nullptr);
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeFieldGetName(items), kCoreListItemsFieldName);
  EXPECT_TRUE(IsExcludedCoreClass(CoreClass("System.Collections.Generic", "Dictionary`2")));

  ManagedClass* holder = TestClass("Holder");
  ManagedObject* type = GetTypeObjectOfClass(holder);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(GetClassOfTypeObject(type), holder);
  // Null passes through both conversions and comes back as null.
  EXPECT_EQ(GetTypeObjectOfClass(nullptr), nullptr);
  EXPECT_EQ(GetClassOfTypeObject(nullptr), nullptr);
  EXPECT_STREQ(GetClassAssemblyName(holder), "TestScripts");
  EXPECT_TRUE(IsClassSubclassOf(TestClass("Derived"), TestClass("Base")));
  // Asked the other way round, the relation does not hold: a base is not a subclass of what
  // derives from it.
  EXPECT_FALSE(IsClassSubclassOfNoInterfaces(TestClass("Base"), TestClass("Derived")));

  char buffer[64];
  // The record brings its own text buffer and its size. The expected name takes 12 characters and
  // a terminator, well within the 64 bytes.
  ScriptReferenceTypeRecord record{0, buffer, sizeof buffer, holder};
  EXPECT_STREQ(GetReferenceTypeName(record), "Ref<$Holder>");
  // With no buffer to write into, the fixed unnamed text is returned instead of a name.
  ScriptReferenceTypeRecord unnamed{0, nullptr, 0, holder};
  EXPECT_STREQ(GetReferenceTypeName(unnamed), kScriptReferenceTypeUnnamed);

  EXPECT_EQ(FindClassInAssemblyByText("TestScripts", "TestScripts", "Holder"), holder);
  // A missing class and a missing assembly both end in null.
  EXPECT_EQ(FindClassInAssemblyByText("TestScripts", "TestScripts", "Missing"), nullptr);
  EXPECT_EQ(FindClassInAssemblyByText("NoSuchAssembly", "TestScripts", "Holder"), nullptr);
}

TEST(ManagedClassHelpers, ClassPredicates) {
  struct Case {
    ManagedClass* klass;
    bool valueType, delegate, array, enumeration, interface, abstract;
  };
  // Builds the class of int[] from its element class. The checks after the loop go back from it to
  // Int32.
  ManagedClass* intArray = gScriptRuntimeApi.RuntimeEntry088(CoreClass("System", "Int32"), 1);
  // The predicates are not exclusive. An enumeration such as DayOfWeek is a value type as well,
  // and an interface such as IDisposable also counts as abstract, because its metadata carries
  // that flag.
  const Case cases[] = {
      {CoreClass("System", "Int32"), true, false, false, false, false, false},
      {CoreClass("System", "Action"), false, true, false, false, false, false},
      {intArray, false, false, true, false, false, false},
      {CoreClass("System", "DayOfWeek"), true, false, false, true, false, false},
      {CoreClass("System", "IDisposable"), false, false, false, false, true, true},
      {CoreClass("System", "Attribute"), false, false, false, false, false, true},
      {TestClass("Holder"), false, false, false, false, false, false},
  };
  for (const Case& item : cases) {
    // Has to come before the trace line, which reads the name of this class.
    ASSERT_NE(item.klass, nullptr);
    SCOPED_TRACE(gScriptRuntimeApi.RuntimeClassGetName(item.klass));
    EXPECT_EQ(IsValueTypeClass(item.klass), item.valueType);
    EXPECT_EQ(IsDelegateClass(item.klass), item.delegate);
    EXPECT_EQ(IsArrayClass(item.klass), item.array);
    EXPECT_EQ(IsEnumClass(item.klass), item.enumeration);
    EXPECT_EQ(IsInterfaceClass(item.klass), item.interface);
    EXPECT_EQ(IsAbstractClass(item.klass), item.abstract);
  }
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetElementClass(intArray), CoreClass("System", "Int32"));
  // Asked through its type, an array gives its element class, while an ordinary class such as
  // Holder gives itself.
  EXPECT_EQ(gScriptRuntimeApi.RuntimeEntry070(gScriptRuntimeApi.RuntimeClassGetType(intArray)),
            CoreClass("System", "Int32"));
  EXPECT_EQ(gScriptRuntimeApi.RuntimeEntry070(gScriptRuntimeApi.RuntimeClassGetType(TestClass("Holder"))),
            TestClass("Holder"));
}

TEST(ManagedClassHelpers, EachClassKeepsTheEnginesWord) {
  ManagedClass* holder = TestClass("Holder");
  ManagedClass* base = TestClass("Base");
  // Their addresses serve as two distinct words to store; the values are not read.
  int first = 0, second = 0;
  EXPECT_EQ(GetManagedClassUserData(holder), nullptr);
  SetManagedClassUserData(holder, &first);
  SetManagedClassUserData(base, &second);
  EXPECT_EQ(GetManagedClassUserData(holder), &first);
  EXPECT_EQ(GetManagedClassUserData(base), &second);
  // Base holds a word at this point, yet Derived has none: the word belongs to one class and is
  // not inherited.
  EXPECT_EQ(GetManagedClassUserData(TestClass("Derived")), nullptr);
  SetManagedClassUserData(holder, nullptr);
  EXPECT_EQ(GetManagedClassUserData(holder), nullptr);
  // Clearing the word on Holder must leave the one on Base as it was.
  EXPECT_EQ(GetManagedClassUserData(base), &second);
}

TEST(ManagedClassHelpers, TheObjectModelAsksTheBridgeAboutClasses) {
  ComponentScriptInterface& bridge = GetComponentScriptInterface();
  EXPECT_TRUE(bridge.IsSameOrSubclass(TestClass("Derived"), TestClass("Base")));
  // A class counts as the same or a subclass of itself.
  EXPECT_TRUE(bridge.IsSameOrSubclass(TestClass("Base"), TestClass("Base")));
  EXPECT_FALSE(bridge.IsSameOrSubclass(TestClass("Base"), TestClass("Derived")));
  // ScriptLog comes from the engine's assembly and Holder from the test assembly, so the pair
  // covers both answers.
  EXPECT_TRUE(bridge.IsEngineType(FindClassInAssemblyByText("GameEngine", "GameEngine", "ScriptLog")));
  EXPECT_FALSE(bridge.IsEngineType(TestClass("Holder")));
  EXPECT_STREQ(bridge.GetManagedClassName(TestClass("Holder")), "Holder");
}

}  // namespace
