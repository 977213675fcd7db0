// The sample scene's script: it logs its first activation, its first update (with what the GUI's
// script side answers outside a GUI pass), a timed call and every frame it runs.
using GameEngine;

public class SampleCounter : ScriptBehaviour
{
    // Stored in the scene by the content tool.
    public string greeting = "unset";
    public int startCount;
    int frames;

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
        // A timed call of the simulation phases: it runs only while the world runs.
        InvokeMethodLater("OnTimedCall", 0.05f, 0.0f);
    }

    void OnTimedCall()
    {
        ScriptLog.Write("SampleCounter: timed call ran");
        // Number formatting goes through the runtime's native helper library.
        ScriptLog.Write("SampleCounter: " + 1.5f.ToString() + " and " + string.Format("{0:F2}", 2.25f));
    }

    void OnFrameStep()
    {
        frames++;
        ScriptLog.Write("SampleCounter: frame " + frames);
    }
}
