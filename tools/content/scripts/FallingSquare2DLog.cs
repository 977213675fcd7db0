// The falling 2D square's script: it logs each 2D collision it begins, with the other entity's name,
// what a ray straight down from just below its box meets first (and how far away) on its first
// frame, and its body's velocity ten frames after it landed.
using GameEngine;
using GameEngine.Physics;

public class FallingSquare2DLog : ScriptBehaviour
{
    // The square is a unit box: the ray starts just below its lower side, outside its own collider.
    const float BelowTheBox = 0.51f;
    int framesSinceLanding = -1;

    RigidBodyComponent2D Body() { return (RigidBodyComponent2D)GetComponent(typeof(RigidBodyComponent2D)); }

    void OnFirstFrame()
    {
        Float2 position;
        Body().GetPosition(out position);
        Float2 origin = new Float2 { x = position.x, y = position.y - BelowTheBox };
        Float2 down = new Float2 { x = 0.0f, y = -1.0f };
        CastHit2D hit = new CastHit2D();
        Physics2DModuleInterface.CastRay(ref origin, ref down, float.PositiveInfinity, -1, float.NegativeInfinity,
                                         float.PositiveInfinity, out hit);
        ScriptLog.Write("FallingSquare2DLog: ray down hits " +
                        (hit.hitCollider != null ? hit.hitCollider.GetName() : "nothing") + " at distance " +
                        hit.travel.ToString("0.00", System.Globalization.CultureInfo.InvariantCulture));
    }

    void OnCollisionBegin2D(PhysicsEvent2D collision)
    {
        ScriptLog.Write("FallingSquare2DLog: collision begin with " + collision.GetOtherEntityName() + ", " +
                        collision.contacts.Length + " contacts");
        if (framesSinceLanding < 0) framesSinceLanding = 0;
    }

    void OnFrameStep()
    {
        if (framesSinceLanding < 0 || ++framesSinceLanding != 10) return;
        Float2 velocity;
        Body().CurrentVelocity(out velocity);
        System.Globalization.CultureInfo text = System.Globalization.CultureInfo.InvariantCulture;
        ScriptLog.Write("FallingSquare2DLog: velocity after landing (" + velocity.x.ToString("0.00", text) + ", " +
                        velocity.y.ToString("0.00", text) + ")");
    }
}
