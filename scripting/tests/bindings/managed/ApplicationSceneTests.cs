// Managed tests of the object, scene, resource, application and frame clock bindings. The native
// side prepares the engine state (the scene registry, the content manifest, the resource index, the
// frame clock) and checks what must be seen from outside.
using System;
using System.Runtime.InteropServices;
using GameEngine;

namespace ManagerScripts
{
    public static class ResourceFolderTests
    {
        // wood is indexed as "textures/wood"; b as "Tex/b", c as "tex/sub/c", a as "texts/a".
        [BindingTest]
        public static void PathsFindTheirEntriesInAnyCaseAndOnFolderBoundaries(Entity wood, Entity b, Entity c, Entity a)
        {
            Check.True(ResourceFolderIndex.Load("Textures\\Wood", typeof(Entity)) == wood, "backslashes and capitals");
            Check.True(ResourceFolderIndex.Load("textures/wood", typeof(TransformComponent)) == wood.GetTransform(),
                       "an entity answers with its component of the type");
            Check.True(ResourceFolderIndex.Load("textures/wood", typeof(Light)) == null, "no asset of the type");
            EngineObject[] all = ResourceFolderIndex.LoadAll("tex", typeof(Entity));
            Check.Equal(2, all.Length, "the folder and its subfolder, not the sibling");
            Check.True(Array.IndexOf(all, b) >= 0 && Array.IndexOf(all, c) >= 0 && Array.IndexOf(all, a) < 0, "b and c");
            Check.Equal(4, ResourceFolderIndex.LoadAll("", typeof(Entity)).Length, "the empty folder holds everything");
            Check.Equal(2, ResourceFolderIndex.LoadAll("TEX/", typeof(Entity)).Length, "a folder with its slash");
            Check.Throws<ArgumentException>(() => ResourceFolderIndex.LoadAll(null, typeof(Entity)), "a null folder");
            Check.Throws<NullReferenceException>(() => ResourceFolderIndex.Load("textures/wood", null), "a null type");
        }

        [BindingTest]
        public static void OddPathsNameNothing()
        {
            string[] paths = { "", "/", "\\\\", "..", new string('x', 4000), "textures/wood\0", "textures\0/wood",
                               "textures/wood\uD800", "\uDC00textures/wood", "\uD800" };
            foreach (string path in paths)
            {
                Check.True(ResourceFolderIndex.Load(path, typeof(Entity)) == null, "Load of an odd path");
                Check.Equal(0, ResourceFolderIndex.LoadAll(path + "\0", typeof(Entity)).Length, "LoadAll of an odd path");
                Check.True(!Application.CanLoadSceneByName(path), "CanLoadSceneByName of an odd path");
            }
            Check.True(Application.CanLoadSceneByName("First"), "a scene of the build by its file name");
            Check.True(Application.CanLoadSceneByName("Levels/First"), "and by its path below the root folder");
        }
    }

    public static class ObjectTests
    {
        // The world runs (play mode).
        [BindingTest]
        public static void DestroyWithADelayWaitsForTheTimedCalls(Entity doomed)
        {
            int id = doomed.GetObjectId();
            BindingTestSupport.TestHooks.StepFrame(0);
            EngineObject.DestroyObject(doomed, 2.0f);
            BindingTestSupport.TestHooks.StepFrame(1.9);
            Check.True(EngineObject.ExistsById(id), "alive after 1.9 s");
            BindingTestSupport.TestHooks.StepFrame(0.1);
            Check.True(!EngineObject.ExistsById(id), "gone at 2.0 s");
            Check.True(!EngineObject.ExistsById(0), "id 0 is no object");
            Check.Throws<NullReferenceException>(() => EngineObject.DestroyObject(null, 0), "a null object");
        }

        // The world does not run.
        [BindingTest]
        public static void DestroyOutsidePlayModeReportsAndKeeps(Entity kept)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            EngineObject.DestroyObject(kept, 0);
            BindingTestSupport.TestHooks.StepFrame(1.0);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "one error");
            Check.True(EngineObject.ExistsById(kept.GetObjectId()), "still there");
            kept.SetName("Renamed");
            Check.Equal("Renamed", kept.GetName(), "the name set");
            Check.Equal("Renamed (Entity)", EngineObject.ToDisplayText(kept), "name and class");
            Check.Equal(4, EngineObject.GetConstantFour(), "the constant");
            kept.SetObjectBits(0x7f | 0x80);
            Check.Equal(0x7f, kept.GetObjectBits(), "seven bits");
            kept.SetObjectBits(0);
            Float3 at = new Float3 { x = 4, y = 5, z = 6 };
            Quat turn = new Quat { w = 1 };
            Entity copy = (Entity)EngineObject.CloneAt(kept, ref at, ref turn);
            Check.True(copy != null && copy != kept, "a new entity");
            Check.True(copy.GetName().StartsWith("Renamed") && copy.GetName() != "Renamed", "named after the source");
            Float3 placed;
            copy.GetTransform().GetWorldPosition(out placed);
            Check.True(placed.x == 4 && placed.y == 5 && placed.z == 6, "at the placement");
            Check.Throws<NullReferenceException>(() => EngineObject.Clone(null), "no source");
            BindingTestSupport.TestHooks.DestroyObject(copy);
        }
    }

    public static class AssetUnloadTests
    {
        // fromFile is a mesh read from a file, madeHere one made at run time, entity an entity read
        // from a file.
        [BindingTest]
        public static void OnlyAssetsReadFromAFileAreUnloaded(EngineObject fromFile, EngineObject madeHere, Entity entity)
        {
            int fileId = fromFile.GetObjectId();
            BindingTestSupport.TestHooks.StartReportCount();
            EngineObject.UnloadAsset(null);
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "null is nothing");
            EngineObject.UnloadAsset(madeHere);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "one report for an object made at run time");
            Check.True(EngineObject.ExistsById(madeHere.GetObjectId()), "which stays");
            EngineObject.UnloadAsset(entity);
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0), "one report for an entity");
            Check.True(EngineObject.ExistsById(entity.GetObjectId()), "which stays");
            EngineObject.UnloadAsset(fromFile);
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0), "no report for the asset");
            Check.True(!EngineObject.ExistsById(fileId), "the asset is gone at once");
        }
    }

    public static class OperationTests
    {
        // The scene loads and unloads are held (they never run).
        [BindingTest]
        public static void LoadsUnloadsAndSweepsComeBackAsOperations()
        {
            AsyncOperation load = SceneRegistry.LoadSceneAsync("", 0, true, false);
            Check.True(load != null, "a load of a scene of the build");
            SceneHandle loading;
            SceneRegistry.GetSceneByPath("Content/Levels/First.scene", out loading);
            Check.True(Scene.IsValid(loading) && !Scene.IsLoaded(loading), "its scene is recorded and loading");
            BindingTestSupport.TestHooks.StartReportCount();
            Check.True(SceneRegistry.LoadSceneAsync("Nowhere", -1, true, false) == null, "no scene of that name");
            Check.True(SceneRegistry.LoadSceneAsync("", 7, true, false) == null, "no scene of that index");
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0), "each reported");
            Check.True(EngineObject.UnloadUnusedAssets() != null, "a sweep");
            ResourceRequest request = ResourceFolderIndex.LoadAsync("Nothing\\Here", typeof(Entity));
            Check.True(request != null, "a resource request, finished at once when nothing lies at the path");
            Check.True(ResourceFolderIndex.LoadAsync("textures/wood\0", typeof(Entity)) == null, "a path with a NUL");
            SceneHandle kept, created;
            SceneRegistry.CreateScene("Kept", out kept);
            SceneRegistry.CreateScene("Short-lived", out created);
            bool unloaded = false;
            AsyncOperation unload = SceneRegistry.UnloadScene("Short-lived", -1, false, out unloaded);
            Check.True(unloaded && unload != null, "an unload in the background has its operation");
        }
    }

    public sealed class MethodListTarget
    {
        public string log = "";
        public void First() { log += "first "; throw new InvalidOperationException("first fails"); }
        public void Second() { log += "second "; }
    }

    public sealed class OtherMethodOwner
    {
        public static int runs;
        public static void Foreign() { ++runs; }
    }

    public static class MethodListTests
    {
        [BindingTest]
        public static void EachMethodRunsAndAThrowIsLogged()
        {
            var target = new MethodListTarget();
            IntPtr[] methods = { typeof(MethodListTarget).GetMethod("First").MethodHandle.Value,
                                 typeof(MethodListTarget).GetMethod("Second").MethodHandle.Value };
            GCHandle list = GCHandle.Alloc(methods);
            try
            {
                BindingTestSupport.TestHooks.StartReportCount();
                ScriptManager.InvokeMethodsOnTarget(target, (uint)GCHandle.ToIntPtr(list).ToInt64(), IntPtr.Zero);
                Check.Equal("first second ", target.log, "both methods in order, the second after the first threw");
                Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "the exception logged once");
                ScriptManager.InvokeMethodsOnTarget(null, (uint)GCHandle.ToIntPtr(list).ToInt64(), IntPtr.Zero);
                ScriptManager.InvokeMethodsOnTarget(target, 0, IntPtr.Zero);
                Check.Equal("first second ", target.log, "a null target or no list runs nothing");
            }
            finally
            {
                list.Free();
            }
        }

        [BindingTest]
        public static void PointersThatNameNoMethodOfTheTargetAreReportedAndSkipped()
        {
            var target = new MethodListTarget();
            OtherMethodOwner.runs = 0;
            // Another class's method, an address that is no method, and the list's own method last.
            IntPtr[] methods = { typeof(OtherMethodOwner).GetMethod("Foreign").MethodHandle.Value, new IntPtr(0x10),
                                 typeof(MethodListTarget).GetMethod("Second").MethodHandle.Value };
            GCHandle list = GCHandle.Alloc(methods);
            GCHandle notAList = GCHandle.Alloc(new MethodListTarget());
            try
            {
                BindingTestSupport.TestHooks.StartReportCount();
                ScriptManager.InvokeMethodsOnTarget(target, (uint)GCHandle.ToIntPtr(list).ToInt64(), IntPtr.Zero);
                Check.Equal(0, OtherMethodOwner.runs, "a method of another class is not run on the target");
                Check.Equal("second ", target.log, "the target's own method still runs");
                Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0), "each refused pointer reported");
                ScriptManager.InvokeMethodsOnTarget(target, (uint)GCHandle.ToIntPtr(notAList).ToInt64(), IntPtr.Zero);
                Check.Equal(3, BindingTestSupport.TestHooks.CountReports(0), "an object that is no array reported");
                Check.Equal("second ", target.log, "nothing runs from it");
            }
            finally
            {
                list.Free();
                notAList.Free();
            }
        }
    }

    public static class AuthorizationTests
    {
        const uint Microphone = 2;

        [BindingTest]
        public static void RequestWaitsForThePromptsAnswer()
        {
            Check.True(!UserAuthorizationState.HasGranted(Microphone), "not granted yet");
            UserAuthorizationRequest request = UserAuthorizationState.Request(Microphone);
            Check.True(request != null && !request.isDone, "a pending request");
            Check.Equal((int)Microphone, UserAuthorizationState.GetPendingBits(), "its bits pending");
            BindingTestSupport.TestHooks.StartReportCount();
            UserAuthorizationState.Commit(12345, true);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "an answer without the prompt's token is refused");
            Check.True(!UserAuthorizationState.HasGranted(Microphone) && !request.isDone, "and changes nothing");
            pending = request;
        }

        static UserAuthorizationRequest pending;

        // token is the prompt's answer token.
        [BindingTest]
        public static void ThePromptsAnswerGrants(string token)
        {
            UserAuthorizationState.Commit(ulong.Parse(token), true);
            Check.True(UserAuthorizationState.HasGranted(Microphone), "granted");
            Check.Equal(0, UserAuthorizationState.GetPendingBits(), "nothing pending");
            Check.True(pending.isDone, "the request is done");
            Check.True(UserAuthorizationState.Request(Microphone).isDone, "a granted request is done at once");
            pending = null;
        }
    }

    public static class SceneTests
    {
        [BindingTest]
        public static void LookUpsAndCreationRaiseAsTheirRulesSay()
        {
            int count = SceneRegistry.GetSceneCount();
            SceneHandle scene;
            try { SceneRegistry.GetSceneAt(count, out scene); throw new CheckFailed("GetSceneAt(count) did not throw"); }
            catch (IndexOutOfRangeException e) { Check.True(e.Message.Contains(count.ToString()), "names the index"); }
            Check.Throws<ArgumentException>(() => { SceneHandle s; SceneRegistry.GetSceneByBuildIndex(-1, out s); }, "build index -1");
            Check.Throws<ArgumentException>(() => { SceneHandle s; SceneRegistry.GetSceneByBuildIndex(1, out s); }, "past the build list");
            SceneHandle created;
            SceneRegistry.CreateScene("A", out created);
            Check.True(Scene.IsValid(created) && Scene.IsLoaded(created), "a loaded scene");
            Check.Equal("A", Scene.GetName(created), "its name");
            Check.Equal(-1, Scene.GetBuildIndex(created), "in no build list");
            Check.Equal(count + 1, SceneRegistry.GetSceneCount(), "one more scene");
            Check.Throws<ArgumentException>(() => { SceneHandle s; SceneRegistry.CreateScene("A", out s); }, "a second A");
            Check.Throws<ArgumentNullException>(() => { SceneHandle s; SceneRegistry.CreateScene(null, out s); }, "no name");
            Check.Throws<ArgumentException>(() => { SceneHandle s; SceneRegistry.CreateScene("", out s); }, "an empty name");
            SceneHandle byName;
            SceneRegistry.GetSceneByName("a", out byName);
            Check.Equal(created.handle, byName.handle, "found by name in any case");
            Scene.SetName(created, "B");
            Check.Equal("B", Scene.GetName(created), "renamed: it has no path");
            SceneHandle none = new SceneHandle { handle = 0 };
            Check.True(!Scene.IsValid(none) && Scene.GetName(none) == null && Scene.GetLoadState(none) == 0, "handle 0");
            Check.Throws<ArgumentException>(() => SceneRegistry.SetActiveScene(ref none), "activating no scene");
            Check.Throws<ArgumentException>(() => SceneRegistry.CombineScenes(ref created, ref none), "the second is tested first");
            Check.Equal(1, SceneRegistry.GetBuildSceneCount(), "the build list");
            Check.Equal("Content/Levels/First.scene", SceneRegistry.GetScenePathByBuildIndex(0), "its path");
            Check.Equal("", SceneRegistry.GetScenePathByBuildIndex(1), "none past it");
            Check.Equal(0, SceneRegistry.GetBuildIndexByPath("Levels/First"), "the index of a path");
        }

        // The scene of the handle was recorded from its path (still loading).
        [BindingTest]
        public static void SetNameOfASceneWithAPathRaises(string handleText)
        {
            SceneHandle scene = new SceneHandle { handle = int.Parse(handleText) };
            Check.True(Scene.IsValid(scene) && !Scene.IsLoaded(scene), "valid, not loaded yet");
            Check.Equal("Content/Levels/First.scene", Scene.GetPath(scene), "its path");
            try { Scene.SetName(scene, "Other"); throw new CheckFailed("SetName did not throw"); }
            catch (InvalidOperationException e) { Check.True(e.Message.Contains("Content/Levels/First.scene"), "names the path"); }
            Check.Throws<ArgumentException>(() => SceneRegistry.SetActiveScene(ref scene), "a scene not loaded");
        }

        // root is a root entity with no scene.
        [BindingTest]
        public static void EntitiesMoveToAScene(Entity root, Entity child)
        {
            SceneHandle scene;
            SceneRegistry.CreateScene("Target", out scene);
            Check.Throws<ArgumentException>(() => SceneRegistry.MoveObjectToScene(child, ref scene), "not a root");
            SceneRegistry.MoveObjectToScene(root, ref scene);
            Check.Equal(1, Scene.GetRootCount(scene), "one root");
            var roots = new System.Collections.Generic.List<Entity>();
            Scene.GetRootObjectsIntoList(scene, roots);
            Check.True(roots.Count == 1 && roots[0] == root, "the root's entity in the list");
            var objects = new System.Collections.Generic.List<EngineObject> { null, null, null };
            Scene.GetRootObjectsIntoList(scene, objects);
            Check.True(objects.Count == 1 && objects[0] == root, "a list of a base class");
            Check.Throws<ArgumentException>(() => Scene.GetRootObjectsIntoList(scene, new System.Collections.Generic.List<string>()),
                                            "a list of another class");
            SceneHandle held;
            root.GetSceneHandle(out held);
            Check.Equal(scene.handle, held.handle, "the entity's scene");
            Check.True(SceneRegistry.SetActiveScene(ref scene), "activated");
            SceneHandle active;
            SceneRegistry.GetActiveScene(out active);
            Check.Equal(scene.handle, active.handle, "the active scene");
        }
    }

    public static class ApplicationTests
    {
        [BindingTest]
        public static void QuitThenCancelInOneFrame()
        {
            Application.Quit();
            Application.CancelQuit();
        }

        [BindingTest]
        public static void ScreenshotFactors(string path)
        {
            Screenshot.RequestCapture(path, 40);
        }

        [BindingTest]
        public static void ScreenshotNegativeFactor(string path)
        {
            Screenshot.RequestCapture(path, -3);
        }

        [BindingTest]
        public static void FixedAnswersAndTheBuildsScenes()
        {
            Check.Equal(2, Application.GetPlatform(), "the platform number");
            Check.True(!Application.IsPlatformFiveOrThree(), "not 5 or 3");
            int count = SceneRegistry.GetBuildSceneCount();
            Check.Equal(0.0f, Application.GetSceneStreamProgressByIndex(count), "the scene count is no index");
            Check.Equal(1.0f, Application.GetSceneStreamProgressByIndex(0), "the first scene");
            Check.True(!Application.CanLoadSceneByIndex(-1) && Application.CanLoadSceneByIndex(0), "by index");
            int cleared = 5;
            Application.IgnoreThreeClearOut(1, 2, 3, out cleared);
            Check.Equal(0, cleared, "the out word cleared");
            Check.Equal(0L, Application.ReturnZero(), "zero");
            Check.Equal("", Application.GetEmptyText(), "the empty text");
            Check.Equal("", Application.GetCommandLineOptionValue("-a"), "an option followed by an option");
            Check.Equal("v", Application.GetCommandLineOptionValue("-c"), "an option's value");
            Check.Equal("v", Application.GetCommandLineOptionValue("c"), "named without its prefix");
            Check.Equal("", Application.GetCommandLineOptionValue("-absent"), "an absent option");
            Check.True(Application.HasCommandLineOption("b"), "a present option");
            Application.ForceCrash(7);
            Application.SetTargetFrameRate(-5);
            Check.Equal(-5, Application.GetTargetFrameRate(), "stored unchecked");
            Application.SetTargetFrameRate(-1);
        }

        // The settings name the organisation "Org", the product "Product", the cache key "key-7" and
        // the scripts' own text "for scripts".
        [BindingTest]
        public static void SettingsTextsAndTheStartupScreen()
        {
            Check.Equal("Org", ApplicationSettings.GetOrganisationName(), "the organisation");
            Check.Equal("Product", ApplicationSettings.GetProductName(), "the product");
            Check.Equal("key-7", ApplicationSettings.GetCacheKeyText(), "the cache key text");
            Check.Equal("for scripts", ApplicationSettings.GetScriptOnlyText(), "the scripts' text");
            Check.True(!Application.IsStartupScreenInFirstPhase(), "no start-up screen");
        }

        [BindingTest]
        public static void ForceCrash(string kind)
        {
            Application.ForceCrash(int.Parse(kind));
        }

        [BindingTest]
        public static void OpenAddress(string address)
        {
            Application.OpenAddress(address);
        }
    }

    public static class LogForwardingTests
    {
        static System.Text.StringBuilder received = new System.Text.StringBuilder();
        static int calls;

        static void Receive(string message, string stackTrace, int severity, bool onMainThread)
        {
            ++calls;
            received.Append(message).Append('|').Append(stackTrace == null ? "null" : "text").Append('|')
                    .Append(severity).Append('|').Append(onMainThread).Append('\n');
        }

        [BindingTest]
        public static void Subscribe()
        {
            calls = 0;
            received.Length = 0;
            Application.LogMessageReceived -= Receive;
            Application.LogMessageReceived += Receive;
        }

        [BindingTest]
        public static void EnableTwiceAndLogOnce()
        {
            ReportLog.SetMessageForwarding(true);
            ReportLog.SetMessageForwarding(true);
            ReportLog.LogText("hello");
        }

        [BindingTest]
        public static void Disable()
        {
            ReportLog.SetMessageForwarding(false);
            Application.LogMessageReceived -= Receive;
        }

        // Everything received so far, one line per call: message, stack (text or null), severity, thread.
        [BindingTest]
        public static void Expect(string expected)
        {
            Check.Equal(expected, received.ToString(), "the receiver's calls");
        }

        [BindingTest]
        public static void StepFrame() { BindingTestSupport.TestHooks.StepFrame(0.02); }

        [BindingTest]
        public static void StepStillFrame() { BindingTestSupport.TestHooks.StepFrame(0); }
    }

    public static class FrameClockTests
    {
        [BindingTest]
        public static void LimitsScaleAndCaptureRate()
        {
            FrameClock.SetFixedDeltaTime(0.02f);
            FrameClock.SetMaximumDeltaTime(0.01f);
            Check.Equal(0.02f, FrameClock.GetMaximumDeltaTime(), "below the fixed delta: the fixed delta");
            FrameClock.SetMaximumParticleDeltaTime(0.001f);
            Check.Equal(0.02f, FrameClock.GetMaximumParticleDeltaTime(), "the particle limit likewise");
            FrameClock.SetFixedDeltaTime(0.5f);
            Check.Equal(0.5f, FrameClock.GetMaximumDeltaTime(), "a longer fixed step raises the maximum");
            FrameClock.SetFixedDeltaTime(0.02f);
            FrameClock.SetTimeScale(1.0f);
            BindingTestSupport.TestHooks.StartReportCount();
            FrameClock.SetTimeScale(-1.0f);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "reported once");
            Check.Equal(1.0f, FrameClock.GetTimeScale(), "the scale kept");
            FrameClock.SetCaptureFrameRate(50);
            Check.Equal(50, FrameClock.GetCaptureFrameRate(), "stored");
            int frames = FrameClock.GetFrameCount();
            for (int i = 0; i < 10; ++i)
            {
                BindingTestSupport.TestHooks.StepFrame(0.5);
                Check.Near(0.02f, FrameClock.GetDeltaTime(), 1e-6f, "each frame advances by 1/50");
            }
            Check.Equal(frames + 10, FrameClock.GetFrameCount(), "ten frames counted");
            Check.Equal(frames + 10, FrameClock.GetUpdateCount(), "by both counters");
            FrameClock.SetCaptureFrameRate(0);
        }

        // Inside a fixed step the current delta is the fixed one.
        [BindingTest]
        public static void DeltaIsTheFixedDelta()
        {
            Check.Equal(FrameClock.GetFixedDeltaTime(), FrameClock.GetDeltaTime(), "the fixed delta");
            Check.Equal(FrameClock.GetFixedTime(), FrameClock.GetTime(), "the fixed clock");
        }

    }
}
