// The falling box's script: it logs each collision it begins, with the other entity's name.
using GameEngine;
using GameEngine.Physics;

public class FallingBoxLog : ScriptBehaviour
{
    void OnCollisionBegin(PhysicsEvent collision)
    {
        ScriptLog.Write("FallingBoxLog: collision begin with " + collision.GetOtherEntityName() + ", " +
                        collision.contacts.Length + " contacts");
    }
}
