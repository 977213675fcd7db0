// The sample scene's script: it logs its first activation, its first update (with what the GUI's
// script side answers outside a GUI pass, the ground it finds and where it moved itself, the frame
// clock's deltas, the platform, the open scenes, a resource loaded by its path, the network mode, whether
// the transport runs, and a download of a data-folder file with its byte count), a timed call, and
// its frame count on its first frame and every 30th, like the other sample lines.
using GameEngine;

public class SampleCounter : ScriptBehaviour
{
    // Stored in the scene by the content tool.
    public string greeting = "unset";
    public int startCount;
    int frames;
    WebDownload download;

    void OnCreated()
    {
        // A full collection between the scene's loading and the log moves nothing the fields lose.
        System.GC.Collect();
        System.GC.WaitForPendingFinalizers();
        ScriptLog.Write("SampleCounter: first activation");
        ScriptLog.Write("SampleCounter: greeting '" + greeting + "', start count " + startCount);
    }

    void OnFirstFrame()
    {
        ScriptLog.Write("SampleCounter: first update");
        // The GUI outside a pass: a new event is ignored (11), a named control takes a fresh id, and
        // focusing it by name gives it the keyboard focus.
        var guiEvent = new GuiEvent(0);
        Gui.SetNextControlName("sample");
        int id = Gui.GetControlId(7, GuiFocus.Keyboard);
        Gui.FocusControl("sample");
        ScriptLog.Write("SampleCounter: GUI event type " + guiEvent.type + ", control 'sample' focused " +
                        (Gui.keyboardControl == id && Gui.GetNameOfFocusedControl() == "sample" ? "yes" : "no"));
        Gui.keyboardControl = 0;
        // The ground found by its path, and this script's own entity moved in world space.
        Entity ground = Entity.Find("Ground");
        if (ground != null)
        {
            TransformComponent groundTransform = ground.GetTransform();
            Float3 groundPosition;
            groundTransform.GetWorldPosition(out groundPosition);
            ScriptLog.Write("SampleCounter: Ground at " + Describe(groundPosition) + ", " +
                            groundTransform.GetChildCount() + " children");
        }
        Entity self = Entity.Find("Entity 0");
        if (self != null)
        {
            TransformComponent own = self.GetTransform();
            Float3 target = new Float3 { x = 1.0f, y = 2.0f, z = 3.0f };
            own.SetWorldPosition(ref target);
            Float3 moved;
            own.GetWorldPosition(out moved);
            ScriptLog.Write("SampleCounter: moved to " + Describe(moved));
        }
        // The frame clock, the application, the scene registry and the resource folders.
        ScriptLog.Write(string.Format("SampleCounter: deltas {0:F2} and {1:F2}, platform {2}", FrameClock.GetDeltaTime(),
                                      FrameClock.GetFixedDeltaTime(), Application.GetPlatform()));
        SceneHandle active;
        SceneRegistry.GetActiveScene(out active);
        ScriptLog.Write("SampleCounter: " + SceneRegistry.GetSceneCount() + " scene(s); active '" + Scene.GetName(active) +
                        "' with " + Scene.GetRootCount(active) + " roots");
        EngineObject loaded = ResourceFolderIndex.Load("Shaders\\Font-Default", typeof(Shader));
        ScriptLog.Write("SampleCounter: loaded '" + (loaded != null ? loaded.GetName() : "nothing") + "' by its path");
        // A timed call of the simulation phases: it runs only while the world runs.
        CallLater("OnTimedCall", 0.05f);
        // No session and no transport in the sample; a download of one of the data folder's own files.
        ScriptLog.Write("SampleCounter: network mode " + NetworkManager.GetMode() + ", transport started " +
                        GameEngine.Networking.Transport.IsStarted());
        string file = System.IO.Path.GetFullPath(System.IO.Path.Combine(Application.GetDataFolder(), "globalmanagers"));
        download = new WebDownload("file://" + file);
    }

    static string Describe(Float3 p)
    {
        return string.Format("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z);
    }

    void OnTimedCall()
    {
        ScriptLog.Write("SampleCounter: timed call ran");
        // Number formatting goes through the runtime's native helper library.
        ScriptLog.Write("SampleCounter: " + 1.5f.ToString() + " and " + string.Format("{0:F2}", 2.25f));
    }

    void OnFrameStep()
    {
        if (download != null && download.IsDone())
        {
            string error = download.GetError();
            ScriptLog.Write("SampleCounter: downloaded " + download.GetByteCountIfSucceeded() + " bytes of the data folder's file" +
                            (error != null ? " (" + error + ")" : ""));
            download.Dispose();
            download = null;
        }
        frames++;
        if (frames == 1 || frames % 30 == 0) ScriptLog.Write("SampleCounter: frame " + frames);
    }
}
