// The sample game's 2D part: a puck with a 2D rigid body, launched along +x at a wall that has only a
// 2D collider. Gravity is switched off for it so the flight is straight and the contact falls on the
// same frame on every run. On the 2D contact it bursts the sparks at the contact point; it plays no
// sound, so the mix holds the crates' chimes only. Both stand far behind the camera, undrawn.
using GameEngine;
using GameEngine.Physics;

public class GamePuck2D : ScriptBehaviour
{
    const float LaunchSpeed = 4.0f;
    const int LaunchFrame = 5;
    RigidBodyComponent2D body;
    ParticleEffectComponent sparks;
    TransformComponent sparksTransform;
    bool launched;
    int contacts;

    static int Frame() { return FrameClock.GetFrameCount(); }
    static void Log(string text) { ScriptLog.Write("game: frame " + Frame() + ": " + text); }
    static string Describe(float x, float y) { return string.Format("({0:F2}, {1:F2})", x, y); }

    void OnFirstFrame()
    {
        body = (RigidBodyComponent2D)GetComponent(typeof(RigidBodyComponent2D));
        if (body == null)
        {
            Log("2D puck: no 2D body");
            return;
        }
        body.AssignGravityMultiplier(0.0f);
        Entity sparksEntity = Entity.Find("Sparks");
        if (sparksEntity != null)
        {
            sparks = sparksEntity.GetComponent(typeof(ParticleEffectComponent)) as ParticleEffectComponent;
            sparksTransform = sparksEntity.GetTransform();
        }
        Log("2D puck: gravity multiplier asked 0, engine reads " +
            string.Format("{0:F2}", body.GetGravityMultiplier()) + ", sparks " + (sparks != null ? "found" : "missing"));
    }

    void OnFrameStep()
    {
        if (body == null || launched || Frame() < LaunchFrame) return;
        launched = true;
        var velocity = new Float2 { x = LaunchSpeed, y = 0.0f };
        body.AssignVelocity(ref velocity);
        Float2 read, at;
        body.CurrentVelocity(out read);
        body.GetPosition(out at);
        Log("2D puck: launched from " + Describe(at.x, at.y) + ", velocity asked " + Describe(velocity.x, velocity.y) +
            ", engine reads " + Describe(read.x, read.y));
    }

    void OnCollisionBegin2D(PhysicsEvent2D collision)
    {
        ++contacts;
        string other = collision.GetOtherEntityName();
        int points = collision.contacts != null ? collision.contacts.Length : 0;
        float x = 0.0f, y = 0.0f;
        for (int i = 0; i < points; ++i)
        {
            x += collision.contacts[i].point.x / points;
            y += collision.contacts[i].point.y / points;
        }
        Log("2D contact: '" + GetEntity().GetName() + "' with '" + other + "', " + points + " contacts at " + Describe(x, y) +
            ", contact " + contacts);
        if (sparks == null) return;
        Float3 puck;
        GetEntity().GetTransform().GetWorldPosition(out puck);
        var place = new Float3 { x = x, y = y, z = puck.z };
        sparksTransform.SetWorldPosition(ref place);
        int before = sparks.GetParticleCount();
        sparks.Emit(20);
        Log("2D contact: particles asked 20, engine has " + (sparks.GetParticleCount() - before) + " more (" +
            sparks.GetParticleCount() + " live)");
    }
}
