// The sample game's player: it reads the two movement axes (scripted keys in batch runs, the
// keyboard in a window), pushes its body with forces while a ray down finds the ground under it, and
// at each collision with a crate bursts the sparks there, plays the chime once, turns the crate's own
// material red and adds one to the score. The camera follows it. Each line gives the frame, what was
// asked and what the engine answered.
using GameEngine;
using GameEngine.Physics;

public class GamePlayer : ScriptBehaviour
{
    // Read by the director and the window.
    public static int score;
    public static Float3 position;
    public static bool ready;

    const float Push = 14.0f;
    RigidBodyComponent body;
    CollisionComponent own;
    TransformComponent cameraTransform;
    ParticleEffectComponent sparks;
    TransformComponent sparksTransform;
    GameEngine.Audio.SoundEmitter emitter;
    GameEngine.Audio.SoundAsset chime;
    readonly RayHit[] hits = new RayHit[8];
    int steps;

    static string Describe(Float3 p) { return string.Format("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z); }
    static int Frame() { return FrameClock.GetFrameCount(); }
    static void Log(string text) { ScriptLog.Write("game: frame " + Frame() + ": " + text); }

    void OnFirstFrame()
    {
        score = 0;
        body = (RigidBodyComponent)GetComponent(typeof(RigidBodyComponent));
        own = (CollisionComponent)GetComponent(typeof(CollisionComponent));
        if (body == null || own == null)
        {
            Log("player: no body or collider");
            return;
        }
        body.SetFreezeRotation(true);
        Log("player: asked to freeze the body's rotation, engine says " + (body.GetFreezeRotation() ? "frozen" : "free"));
        Camera main = Camera.GetMainCamera();
        if (main != null) cameraTransform = main.GetEntity().GetTransform();
        Entity sparksEntity = Entity.Find("Sparks");
        if (sparksEntity != null)
        {
            sparks = sparksEntity.GetComponent(typeof(ParticleEffectComponent)) as ParticleEffectComponent;
            sparksTransform = sparksEntity.GetTransform();
        }
        // The chime's emitter loops it from the start: the game stops the loop and keeps the asset
        // for its one-shots.
        EngineObject[] emitters = EngineObject.FindAllOfType(typeof(GameEngine.Audio.SoundEmitter));
        if (emitters.Length > 0)
        {
            emitter = (GameEngine.Audio.SoundEmitter)emitters[0];
            emitter.Stop();
            chime = emitter.GetAsset();
        }
        Log("player: sparks " + (sparks != null ? "found" : "missing") + ", one-shot sound " +
            (chime != null ? "'" + chime.GetName() + "'" : "missing") + ", loop stopped: " +
            (emitter != null && !emitter.IsPlaying() ? "yes" : "no"));
        position = WorldPosition();
        ready = true;
        Log("player: starts at " + Describe(position));
    }

    Float3 WorldPosition()
    {
        Float3 p;
        GetEntity().GetTransform().GetWorldPosition(out p);
        return p;
    }

    void OnPhysicsStep()
    {
        if (body == null) return;
        float x = InputConfig.GetAxisValue("MoveX");
        float z = InputConfig.GetAxisValue("MoveY");
        var force = new Float3 { x = x * Push, y = 0, z = z * Push };
        body.AddForce(ref force, 0);
        steps++;
    }

    void OnFrameStep()
    {
        if (body == null) return;
        position = WorldPosition();
        if (cameraTransform != null)
        {
            var eye = new Float3 { x = position.x, y = position.y + 3.0f, z = position.z - 6.0f };
            cameraTransform.SetWorldPosition(ref eye);
        }
        int frame = Frame();
        if (frame % 25 != 0) return;
        Float3 velocity;
        body.GetVelocity(out velocity);
        Log(string.Format("player: axes ({0:F2}, {1:F2}), at {2}, velocity {3}, {4} steps pushed", InputConfig.GetAxisValue("MoveX"),
                          InputConfig.GetAxisValue("MoveY"), Describe(position), Describe(velocity), steps));
        CastForGround();
    }

    // A ray straight down from the player's centre: the nearest collider other than its own.
    void CastForGround()
    {
        Float3 origin = position, down = new Float3 { x = 0, y = -1, z = 0 };
        int count = Physics3DSystem.RaycastNonAlloc(ref origin, ref down, hits, 50, -1, 1);
        int nearest = -1;
        for (int i = 0; i < count; ++i)
            if (hits[i].collider != own && (nearest < 0 || hits[i].distance < hits[nearest].distance)) nearest = i;
        Log("ground ray: asked from " + Describe(origin) + " down, engine hit " +
            (nearest < 0 ? "nothing" : string.Format("'{0}' at {1:F2} (point y {2:F2})", hits[nearest].collider.GetName(),
                                                     hits[nearest].distance, hits[nearest].point.y)));
    }

    void OnCollisionBegin(PhysicsEvent collision)
    {
        string other = collision.GetOtherEntityName();
        if (other == null || !other.StartsWith("Crate")) return;
        score++;
        Entity crate = Entity.Find(other);
        Float3 at = crate != null ? PositionOf(crate) : position;
        Log("collision " + score + ": with '" + other + "' at " + Describe(at) + ", " + collision.contacts.Length + " contacts");
        if (sparks != null)
        {
            var above = new Float3 { x = at.x, y = at.y + 0.6f, z = at.z };
            sparksTransform.SetWorldPosition(ref above);
            int before = sparks.GetParticleCount();
            sparks.Emit(30);
            Log("collision " + score + ": particles asked 30, engine has " + (sparks.GetParticleCount() - before) + " more (" +
                sparks.GetParticleCount() + " live)");
        }
        if (emitter != null && chime != null)
        {
            emitter.PlayOnce(chime, 1.0f);
            Log("collision " + score + ": sound '" + chime.GetName() + "' played once at " +
                string.Format("{0:F2}", FrameClock.GetTime()) + " s, engine says playing " + (emitter.IsPlaying() ? "yes" : "no"));
        }
        Renderer renderer = crate != null ? crate.GetComponent(typeof(Renderer)) as Renderer : null;
        Material material = renderer != null ? renderer.GetMaterial() : null;
        if (material != null)
        {
            int id = Shader.GetPropertyNameId("_EmissionColor");
            var red = new Color { r = 1, g = 0, b = 0, a = 1 };
            material.SetColorById(id, ref red);
            Color read;
            material.GetColorById(id, out read);
            Log(string.Format("collision {0}: crate colour asked (1, 0, 0), its material '{1}' reads ({2:F2}, {3:F2}, {4:F2})", score,
                              material.GetName(), read.r, read.g, read.b));
        }
    }

    static Float3 PositionOf(Entity entity)
    {
        Float3 p;
        entity.GetTransform().GetWorldPosition(out p);
        return p;
    }
}
