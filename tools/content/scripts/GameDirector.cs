// The sample game's director: it sends the two agents after the player, opens the door's controller
// by the player's speed, keeps the score in the screen-text label, loads the second scene beside the
// game, writes the best score to the preferences and reads it back, downloads the file whose address
// follows -game-url, and quits after the seconds given by -game-seconds (default 8). Each line gives
// the frame, what was asked and what the engine answered.
using System;
using System.Collections;
using GameEngine;

public class GameDirector : ScriptBehaviour
{
    NavigationAgent[] agents;
    ScreenTextElement label;
    GameEngine.Animation.ControllerAnimationComponent door;
    AsyncOperation loading;
    int shownScore = -1;
    float seconds = 8.0f;
    bool quitAsked;

    static string Describe(Float3 p) { return string.Format("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z); }
    static void Log(string text) { ScriptLog.Write("game: frame " + FrameClock.GetFrameCount() + ": " + text); }

    static string Option(string name)
    {
        string[] arguments = Environment.GetCommandLineArgs();
        for (int i = 0; i + 1 < arguments.Length; ++i)
            if (arguments[i] == name) return arguments[i + 1];
        return null;
    }

    void OnFirstFrame()
    {
        string given = Option("-game-seconds");
        float parsed;
        if (given != null && float.TryParse(given, System.Globalization.NumberStyles.Float,
                                            System.Globalization.CultureInfo.InvariantCulture, out parsed) && parsed > 0)
            seconds = parsed;
        Log("director: quits after " + seconds.ToString("F1", System.Globalization.CultureInfo.InvariantCulture) + " s");
        agents = new NavigationAgent[2];
        for (int i = 0; i < 2; ++i)
        {
            Entity entity = Entity.Find("Agent " + (i + 1));
            agents[i] = entity != null ? entity.GetComponent(typeof(NavigationAgent)) as NavigationAgent : null;
            Log("agent " + (i + 1) + ": " + (agents[i] != null ? "found" : "missing"));
        }
        Entity text = Entity.Find("Screen Text");
        label = text != null ? text.GetComponent(typeof(ScreenTextElement)) as ScreenTextElement : null;
        EngineObject[] controllers = EngineObject.FindAllOfType(typeof(GameEngine.Animation.ControllerAnimationComponent));
        if (controllers.Length > 0) door = (GameEngine.Animation.ControllerAnimationComponent)controllers[0];
        Log("director: score label " + (label != null ? "found" : "missing") + ", door controller " +
            (door != null ? "on '" + door.GetEntity().GetName() + "'" : "missing"));
        // The second scene is the build's scene 1.
        loading = SceneRegistry.LoadSceneAsync(null, 1, true, false);
        Log("scene: asked to load build scene 1 beside the game, engine " + (loading != null ? "started it" : "refused"));
        string address = Option("-game-url");
        if (address == null) Log("download: no -game-url given");
        else StartCoroutine(Download(address));
    }

    IEnumerator Download(string address)
    {
        var request = new WebRequest(address);
        var body = new BufferDownloadHandler();
        request.downloadHandler = body;
        Log("download: asked for the game's file by a web request");
        yield return request.Send();
        if (request.isFailed) Log("download: failed, " + request.error);
        else Log("download: engine answered " + request.responseCode + ", " + body.data.Length + " bytes");
        body.Dispose();
        request.Dispose();
    }

    // The engine answers an unknown distance (no path yet) with the largest float.
    static string Remaining(NavigationAgent agent)
    {
        float left = agent.GetRemainingDistance();
        return left > 1e30f ? "distance not known yet" : string.Format("{0:F2} to go", left);
    }

    void OnFrameStep()
    {
        if (!GamePlayer.ready) return;
        int frame = FrameClock.GetFrameCount();
        Float3 target = GamePlayer.position;
        target.y = 0;
        if (agents != null && frame % 5 == 1)
        {
            for (int i = 0; i < agents.Length; ++i)
            {
                if (agents[i] == null) continue;
                bool accepted = agents[i].SetDestination(ref target);
                if (frame % 50 == 1)
                {
                    Float3 at;
                    agents[i].GetEntity().GetTransform().GetWorldPosition(out at);
                    Log("agent " + (i + 1) + ": destination " + Describe(target) + " " + (accepted ? "accepted" : "refused") +
                        ", at " + Describe(at) + ", " + Remaining(agents[i]));
                }
            }
        }
        if (door != null && frame % 50 == 0)
        {
            float open = Math.Min(1.0f, GamePlayer.score / 3.0f);
            door.SetFloatByName("Speed", open);
            int id = GameEngine.Animation.ControllerAnimationComponent.HashName("Speed");
            Log(string.Format("door: parameter 'Speed' asked {0:F2}, engine reads {1:F2}", open, door.GetFloatById(id)));
        }
        if (label != null && GamePlayer.score != shownScore)
        {
            shownScore = GamePlayer.score;
            label.SetText("Score " + shownScore);
            Log("label: asked 'Score " + shownScore + "', engine shows '" + label.GetText() + "'");
        }
        if (loading != null && loading.IsDone())
        {
            loading = null;
            Entity lamp = Entity.Find("Second Scene Lamp");
            Log("scene: build scene 1 loaded, " + SceneRegistry.GetSceneCount() + " scenes open, its lamp " +
                (lamp != null ? "found" : "missing"));
        }
        if (!quitAsked && FrameClock.GetTime() >= seconds) Finish();
    }

    void Finish()
    {
        quitAsked = true;
        Float3 player = GamePlayer.position;
        for (int i = 0; i < agents.Length; ++i)
        {
            if (agents[i] == null) continue;
            Float3 at;
            agents[i].GetEntity().GetTransform().GetWorldPosition(out at);
            float dx = at.x - player.x, dz = at.z - player.z;
            Log(string.Format("agent {0}: ends at {1}, {2:F2} from the player", i + 1, Describe(at), Math.Sqrt(dx * dx + dz * dz)));
        }
        bool written = PreferenceStore.WriteInteger("game.best", GamePlayer.score);
        Log("preference: asked to write game.best = " + GamePlayer.score + " (" + (written ? "written" : "refused") +
            "), read back " + PreferenceStore.ReadInteger("game.best", -1));
        Log("director: final score " + GamePlayer.score + ", player at " + Describe(player) + "; asking to quit");
        Application.Quit();
    }
}
