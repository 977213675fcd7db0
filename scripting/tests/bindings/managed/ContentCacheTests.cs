// Managed tests of the content cache bindings over a cache whose root the native side made for the
// test: the clamped expiration delay, the size figures and entry folders named by one folder name.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class ContentCacheTests
    {
        [BindingTest]
        public static void TheExpirationDelayIsClampedWithOneReport()
        {
            BindingTestSupport.TestHooks.StartReportCount();
            ContentCache.SetExpirationDelay(3600);
            Check.Equal(3600, ContentCache.GetExpirationDelay(), "a delay within the limit");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "without a report");
            ContentCache.SetExpirationDelay(12960001);
            Check.Equal(12960000, ContentCache.GetExpirationDelay(), "one second over the limit stores the limit");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "with one report");
            Check.Equal(-1, ContentCache.IgnoreString("anything"), "the ignored text");
            Check.Equal(31, ContentCache.GetFixedValue(), "the fixed value");
        }

        // The native side opened the store on a folder it took the write permission from.
        [BindingTest]
        public static void AStoreFolderWithoutWritePermissionIsReadOnly()
        {
            Check.True(ContentCache.IsReadOnly(), "the store folder cannot be written");
        }

        // The native side filled the store past a maximum of 1000 bytes with 2000.
        [BindingTest]
        public static void FreeSpaceIsNeverNegative()
        {
            Check.Equal(1000L, ContentCache.GetMaximumSize(), "the maximum");
            Check.Equal(2000L, ContentCache.GetSpaceOccupied(), "the used bytes");
            Check.Equal(0L, ContentCache.GetSpaceFree(), "over the maximum nothing is free");
            ContentCache.SetMaximumSize(2500);
            Check.Equal(500L, ContentCache.GetSpaceFree(), "under it the rest is");
        }

        // The native side made the store's entry folder "entry", a folder "a/b" in the store and a
        // folder beside the store.
        [BindingTest]
        public static void EntryFoldersAreOneFolderName()
        {
            BindingTestSupport.TestHooks.StartReportCount();
            string[] refused = { "..", "a/b", ".", "", "a\\b", "../outside" };
            foreach (string name in refused)
            {
                Check.True(!ContentCache.DeleteEntryFolder(name), "refused: '" + name + "'");
            }
            Check.Equal(refused.Length, BindingTestSupport.TestHooks.CountReports(0), "each refusal reported");
            Check.True(ContentCache.DeleteEntryFolder("entry"), "one folder name of the store is deleted");
            Check.True(!ContentCache.DeleteEntryFolder("entry"), "and is gone");
        }

        [BindingTest]
        public static void SwitchesAndEntryQueries()
        {
            Check.True(ContentCache.GetFirstFlag() && ContentCache.GetSecondFlag(), "both switches start on");
            Check.True(!ContentCache.SetSecondFlag(false), "the second switch answers what it took");
            Check.True(!ContentCache.GetSecondFlag(), "and keeps it");
            ContentCache.SetSecondFlag(true);
            Check.True(ContentCache.SetFirstFlag(true), "a ready cache takes the first switch");
            Hash128 hash = new Hash128();
            Check.True(!ContentCache.IsCached("https://example.invalid/a.pack", ref hash), "nothing is cached");
            Check.True(!ContentCache.TouchEntry("https://example.invalid/a.pack", ref hash), "nothing to touch");
        }

        [BindingTest]
        public static void TheListingNamesEveryStoreFolder(string current)
        {
            long now = DateTimeOffset.UtcNow.ToUnixTimeSeconds();
            ContentCacheEntry[] entries = ContentCache.GetEntries();
            Check.True(entries != null, "a ready cache lists its folders");
            Check.Equal(2, entries.Length, "the current store and the second one");
            bool sawCurrent = false, sawSecond = false;
            foreach (ContentCacheEntry entry in entries)
            {
                sawCurrent |= entry.name == current;
                sawSecond |= entry.name == "second";
                Check.True(entry.bytesUsed == 0, "empty stores use no bytes: " + entry.name);
                long expires = (uint)entry.expirationTime;
                Check.True(expires > now && expires <= now + 12960000 + 600, "expires within 150 days: " + entry.name);
            }
            Check.True(sawCurrent && sawSecond, "both folders by name");
        }

        [BindingTest]
        public static void ACacheNotReadyListsNothing()
        {
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(ContentCache.GetEntries() == null, "no listing");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "with one report");
        }
    }
}