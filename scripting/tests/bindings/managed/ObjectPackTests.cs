// Managed tests of the content package bindings over packages the native side fills: one of objects
// named "apple" and "é", and one of scenes.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class ObjectPackTests
    {
        [BindingTest]
        public static void NamesFoldOnlyAToZ(ContentPackage package)
        {
            Check.True(package.Contains("apple") && package.Contains("APPLE") && package.Contains("ApPlE"), "A to Z fold");
            Check.True(package.Contains("é"), "the lower-case name itself");
            Check.True(!package.Contains("É"), "other letters do not fold");
            Check.True(!package.Contains("pear"), "a name it does not hold");
            Check.Equal(0, package.GetScenePaths().Length, "a package of objects lists no scenes");
            Check.Throws<ArgumentException>(() => package.LoadObject("apple", null), "a null type");
        }

        [BindingTest]
        public static void APackageOfScenesRefusesObjectLoads(ContentPackage package)
        {
            Check.Throws<InvalidOperationException>(() => package.LoadObject("apple", typeof(EngineObject)),
                                                    "loading an object by name");
            Check.Throws<InvalidOperationException>(() => package.LoadObject(null, null),
                                                    "refused before the name is read");
            Check.Equal(0, package.GetObjectNames().Length, "a package of scenes lists no objects");
        }
    }
}
