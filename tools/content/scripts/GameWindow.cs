// The sample game's immediate-mode window: the score and the player's place, redrawn every GUI pass.
using GameEngine;

public class GameWindow : ScriptBehaviour
{
    Rect area = new Rect { x = 200, y = 10, width = 110, height = 60 };
    int lastScore = -1;

    void OnInterface()
    {
        area = ImmediateGui.Window(7, area, DrawWindow, "Game");
    }

    void DrawWindow(int id)
    {
        ImmediateGui.Label(new Rect { x = 8, y = 20, width = 100, height = 20 }, "Score " + GamePlayer.score);
        if (GamePlayer.score != lastScore)
        {
            lastScore = GamePlayer.score;
            ScriptLog.Write("game: frame " + FrameClock.GetFrameCount() + ": window: drew 'Score " + lastScore + "' in window " + id);
        }
    }
}
