// The falling 2D square's script: it logs each 2D collision it begins, with the other entity's name.
using GameEngine;
using GameEngine.Physics;

public class FallingSquare2DLog : ScriptBehaviour
{
    void OnCollisionBegin2D(PhysicsEvent2D collision)
    {
        ScriptLog.Write("FallingSquare2DLog: collision begin with " + collision.GetOtherEntityName() + ", " +
                        collision.contacts.Length + " contacts");
    }
}
