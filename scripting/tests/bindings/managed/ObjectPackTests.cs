// Managed tests of the content package bindings over packages the native side fills: one of objects
// named "apple" and "é", one of scenes, and a manifest of packages "a" -> "b" -> "c" -> "a",
// "c" -> "b" and "d" alone, with "d" and "b" listed separately.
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
            Check.Throws<ArgumentException>(() => package.LoadObjectWithSubObjects("apple", null), "nor with sub-objects");
            Check.Equal(0, package.LoadObjectWithSubObjects("pear", typeof(EngineObject)).Length, "a name it does not hold");
            ContentPackageObjectLoad first = package.LoadObjectAsync("pear", typeof(EngineObject));
            Check.True(first != null && first.GetObject() == null, "a background load of it finds nothing");
            ContentPackageObjectLoad all = package.LoadObjectWithSubObjectsAsync("pear", typeof(EngineObject));
            Check.True(all != null && all.GetAllObjects().Length == 0, "nor with sub-objects");
            Check.Throws<ArgumentException>(() => package.LoadObjectAsync("apple", null), "a background load without type");
        }

        [BindingTest]
        public static void APackageOfScenesRefusesObjectLoads(ContentPackage package)
        {
            Check.Throws<InvalidOperationException>(() => package.LoadObject("apple", typeof(EngineObject)),
                                                    "loading an object by name");
            Check.Throws<InvalidOperationException>(() => package.LoadObject(null, null),
                                                    "refused before the name is read");
            Check.Equal(0, package.GetObjectNames().Length, "a package of scenes lists no objects");
            Check.Throws<InvalidOperationException>(() => package.LoadObjectWithSubObjects(null, null),
                                                    "nor with its sub-objects");
            Check.Throws<InvalidOperationException>(() => package.LoadObjectAsync(null, null), "nor in the background");
            Check.Throws<InvalidOperationException>(() => package.LoadObjectWithSubObjectsAsync(null, null),
                                                    "nor with sub-objects in the background");
        }

        [BindingTest]
        public static void UnloadAlone(ContentPackage package)
        {
            package.Unload(false);
            Check.Throws<NullReferenceException>(() => package.Contains("apple"), "the package is gone");
        }

        [BindingTest]
        public static void UnloadWithItsObjects(ContentPackage package)
        {
            package.Unload(true);
            Check.Throws<NullReferenceException>(() => package.Unload(true), "the package is gone");
        }

        [BindingTest]
        public static void LoadsOfWhatIsNoPackageGiveNoPackage(string path)
        {
            byte[] junk = System.Text.Encoding.ASCII.GetBytes("these bytes hold no package at all");
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(ContentPackage.LoadFromFile(path, 0, 0) == null, "a file that is no package");
            Check.True(ContentPackage.LoadFromFile(path + ".missing", 0, 0) == null, "a file that does not exist");
            Check.True(ContentPackage.LoadFromMemory(junk, 0) == null, "bytes that are no package");
            Check.True(ContentPackage.LoadFromMemory(null, 0) == null, "no bytes");
            Check.True(ContentPackage.LoadFromFile(path, 0, -1) == null, "a negative offset");
            Check.Equal(4, BindingTestSupport.TestHooks.CountReports(0), "each failed load reported");
            Check.True(ContentPackage.LoadFromMemoryAsync(null, 0) == null, "no request without bytes");
            ContentPackageLoadRequest fromMemory = ContentPackage.LoadFromMemoryAsync(junk, 0);
            junk[0] = 0;  // the request copied the bytes
            Check.True(fromMemory != null, "a request for bytes");
            fromMemory.DisableMainObjectCheck();
            Check.True(fromMemory.GetPack() == null, "it ends without a package");
            ContentPackageLoadRequest fromFile = ContentPackage.LoadFromFileAsync(path, 0, 0);
            Check.True(fromFile != null && fromFile.GetPack() == null, "a request for the file ends without one");
        }

        static string Joined(string[] names) { return names == null ? "(null)" : string.Join(",", names); }

        [BindingTest]
        public static void DependenciesOverACycleListEachPackageOnce(ContentPackageManifest manifest)
        {
            Check.Equal("b,c", Joined(manifest.GetAllDependencies("a")), "from a: the cycle ends, each once");
            Check.Equal("a,c", Joined(manifest.GetAllDependencies("B")), "from b, any letter case");
            Check.Equal("a,b", Joined(manifest.GetDirectDependencies("c")), "direct ones, sorted");
            Check.Equal("", Joined(manifest.GetAllDependencies("d")), "a package without dependencies");
            Check.Equal("", Joined(manifest.GetAllDependencies("missing")), "a package it does not hold");
            Check.Equal("", Joined(manifest.GetDirectDependencies("missing")), "nor directly");
            Check.Equal("", Joined(manifest.GetAllDependencies(null)), "a null name holds no package");
        }

        [BindingTest]
        public static void HashesAndNamesComeSortedAndAMissingPackageWarns(ContentPackageManifest manifest)
        {
            Check.Equal("a,b,c,d", Joined(manifest.GetPackNames()), "every package");
            Check.Equal("b,d", Joined(manifest.GetListedPackNames()), "the listed ones, sorted");
            Hash128 hash;
            BindingTestSupport.TestHooks.StartReportCount();
            manifest.GetPackHash("c", out hash);
            Check.Equal(0x33323130u, hash.w0, "the first word of c's hash");
            Check.Equal(0x3F3E3D3Cu, hash.w3, "its last word");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0x200), "a held package does not warn");
            manifest.GetPackHash("missing", out hash);
            Check.True(hash.w0 == 0 && hash.w1 == 0 && hash.w2 == 0 && hash.w3 == 0, "zeros for a missing package");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "with one warning");
        }
    }
}