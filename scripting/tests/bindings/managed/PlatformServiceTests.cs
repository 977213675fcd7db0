// Managed tests of the preference, memory statistics, script log, speech listener and zone
// component bindings. The native side gives the preferences a fresh store folder and checks what
// the zone rows stored.
using System;
using GameEngine;
using GameEngine.Speech;

namespace ManagerScripts
{
    public static class PreferenceBindingTests
    {
        [BindingTest]
        public static void TypesSizesAndRemovalReadAsTheStoreKeepsThem()
        {
            Check.True(PreferenceStore.WriteInteger("count", 41), "an integer is written");
            Check.Equal(41, PreferenceStore.ReadInteger("count", -1), "and read back");
            Check.Equal(2.5f, PreferenceStore.ReadFloat("count", 2.5f), "an integer read as a float gives the default");
            Check.Equal("none", PreferenceStore.ReadText("count", "none"), "an integer read as text gives the default");
            Check.True(PreferenceStore.WriteFloat("ratio", 0.1f), "a float is written");
            Check.Equal(0.1f, PreferenceStore.ReadFloat("ratio", 0.0f), "a float survives widening and narrowing");
            Check.Equal(-7, PreferenceStore.ReadInteger("ratio", -7), "a float read as an integer gives the default");
            Check.True(PreferenceStore.WriteText("empty", ""), "the empty text is written");
            Check.Equal("", PreferenceStore.ReadText("empty", "default"), "the empty text reads back, not the default");
            Check.True(PreferenceStore.WriteText("Name", "Zoë"), "a text is written");
            Check.Equal("Zoë", PreferenceStore.ReadText("Name", ""), "and read back whole");
            Check.True(!PreferenceStore.ContainsKey("name"), "keys are not folded");
            Check.True(PreferenceStore.ContainsKey("count"), "the key is held");
            PreferenceStore.RemoveKey("count");
            Check.True(!PreferenceStore.ContainsKey("count"), "removed");
            Check.Equal(9, PreferenceStore.ReadInteger("count", 9), "a removed key reads its default");
            PreferenceStore.Commit();
            Check.Equal("Zoë", PreferenceStore.ReadText("Name", ""), "commit changes nothing");
            PreferenceStore.RemoveAll();
            Check.Equal(3.0f, PreferenceStore.ReadFloat("ratio", 3.0f), "after removing all, every key reads its default");
            Check.Equal("x", PreferenceStore.ReadText("Name", "x"), "the text too");
        }

        // The store has no settings to name its key by.
        [BindingTest]
        public static void WithoutAStoreWritesFailAndReadsDefault()
        {
            Check.True(!PreferenceStore.WriteInteger("count", 1), "the integer write fails");
            Check.True(!PreferenceStore.WriteText("text", "a"), "the text write fails");
            Check.Equal(5, PreferenceStore.ReadInteger("count", 5), "the default");
            Check.True(!PreferenceStore.ContainsKey("count"), "nothing is held");
            PreferenceStore.RemoveKey("count");
        }
    }

    public static class MemoryStatisticsTests
    {
        [BindingTest]
        public static void TheTemporaryHeapRefusesLessThanOneMebibyte()
        {
            uint before = MemoryManager.GetThreadTempHeapCapacity();
            Check.True(!MemoryManager.SetThreadTempHeapCapacity(1048575), "one byte short of 1 MiB is refused");
            Check.Equal(before, MemoryManager.GetThreadTempHeapCapacity(), "and changes nothing");
            // A build whose allocations pass straight to the C library has no temporary heaps: its
            // size reads 0 and nothing is taken.
            bool hasHeap = before != 0;
            Check.Equal(hasHeap, MemoryManager.SetThreadTempHeapCapacity(1048576), "1 MiB is taken by a thread heap");
            if (hasHeap)
            {
                Check.True(MemoryManager.SetThreadTempHeapCapacity(before), "the old size again");
            }
            uint reserved = MemoryManager.GetReservedBytes();
            uint used = MemoryManager.GetUsedBytes();
            uint overhead = MemoryManager.GetOverheadBytes();
            Check.True(reserved >= used, "reserved covers used");
            Check.True(overhead <= reserved, "overhead is part of reserved");
        }
    }

    public static class ScriptLogTests
    {
        [BindingTest]
        public static void KindsBecomeFlagsWithTheManagedBit()
        {
            BindingTestSupport.TestHooks.StartReportCount();
            ReportLog.LogFromScript(1, "kind one", null);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200000 | 0x4000), "kind 1 is an assert");
            ReportLog.LogFromScript(0, "kind zero", null);
            ReportLog.LogFromScript(2, "kind two", null);
            ReportLog.LogFromScript(3, "kind three", null);
            ReportLog.LogFromScript(4, "kind four", null);
            ReportLog.LogFromScript(-9, "a negative kind", null);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x100 | 0x4000), "kind 0 is an error");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200 | 0x4000), "kind 2 is a warning");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x400 | 0x4000), "kind 3 is a log line");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x20000 | 0x4000), "kind 4 is an exception");
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0x200000 | 0x4000), "any other kind is an assert");
            ReportLog.LogException(null, null);
            Check.Equal(6, BindingTestSupport.TestHooks.CountReports(0), "a null exception reports nothing");
        }
    }

    public static class ListenerTests
    {
        class Heard : PhraseListener {}
        class Spoken : FreeSpeechListener {}

        [BindingTest]
        public static void WithoutAPlatformRecogniserEveryCreationRaises()
        {
            Check.True(!PlatformListenerService.IsAvailable(), "no recogniser here");
            Check.True(!PlatformListenerService.IsAvailable(), "the cached answer");
            Check.Equal(0, PlatformListenerService.GetStatus(), "the service has not started");
            Check.Throws<EngineException>(() => PlatformListenerService.Start(), "starting the service");
            Check.Throws<EngineException>(() => ContinuousListener.Create(new Spoken(), 0, 0), "a free-speech listener");
            Check.Throws<EngineException>(() => TextListener.CreateFromList(new Heard(), new[] { "one", "two" }, 0),
                                          "a keyword listener");
            Check.Throws<EngineException>(() => TextListener.CreateFromText(new Heard(), "grammar.xml", 0),
                                          "a grammar listener");
            try
            {
                ContinuousListener.Create(new Spoken(), 0, 0);
                throw new CheckFailed("the free-speech listener was made");
            }
            catch (EngineException e)
            {
                Check.True(e.Message.Contains("not supported"), "the message says why: " + e.Message);
            }
            Check.Throws<NullReferenceException>(() => TextListener.Start(IntPtr.Zero), "a null listener");
            Check.Throws<NullReferenceException>(() => ContinuousListener.Stop(IntPtr.Zero), "a null listener");
        }
    }

    public static class EntityLookupTests
    {
        // Engine class 1 is the entity; no class has id 987654.
        [BindingTest]
        public static void ClassIdsAndTagsAreLookedUp()
        {
            const int unknownClassId = 987654;
            Check.True(ScriptManager.GetManagedClassForClassId(1) == typeof(Entity), "class 1 is the entity");
            Check.True(ScriptManager.GetManagedClassForClassId(unknownClassId) == null, "an id no class has");
            Check.Throws<NullReferenceException>(() => Entity.FindFirstWithTag(null), "a null tag name");
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(Entity.FindFirstWithTag("no such tag") == null, "a tag nobody defined");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "is reported");
        }
    }

    public static class DisplayCursorTests
    {
        [BindingTest]
        public static void WithoutADisplayTheCursorIsVisibleAndFree()
        {
            DisplayManager.SetCursorVisible(false);
            DisplayManager.SetCursorLockMode(1);
            Check.True(DisplayManager.GetCursorVisible(), "visible");
            Check.Equal(0, DisplayManager.GetCursorLockMode(), "free");
        }

        // The native side installed a display manager.
        [BindingTest]
        public static void TheDisplayManagerTakesTheRequests()
        {
            DisplayManager.SetCursorVisible(false);
            Check.True(!DisplayManager.GetCursorVisible(), "hidden");
            DisplayManager.SetCursorLockMode(2);
            Check.Equal(2, DisplayManager.GetCursorLockMode(), "confined");
        }
    }

    public static class ZoneComponentTests
    {
        [BindingTest]
        public static void SettersStoreWhatDiffers(ZoneComponent zone)
        {
            zone.SetMode(1);
            zone.SetRadius(4.0f);
            zone.SetStrength(0.25f);
            zone.SetSecondaryStrength(2.0f);
            zone.SetPulseAmplitude(0.75f);
            zone.SetPulseFrequency(3.0f);
        }
    }
    public static class UnsupportedOperationTests
    {
        // Three reports of the native side's counting; the query makes none and answers 0.
        [BindingTest]
        public static void OperationsReportAndTheQueryAnswersZero()
        {
            UnsupportedOperation.WithText("ignored");
            UnsupportedOperation.Second();
            UnsupportedOperation.Third();
            Check.Equal(0, UnsupportedQuery.WithText("ignored"), "the query");
            Check.Equal(0, UnsupportedQuery.WithText(null), "a null text");
        }
    }
}
