// The falling box's script: it logs each collision it begins, with the other entity's name; on the
// first it also casts a ray straight down from the box's centre and logs what it hits below the box
// (the box's own collider left aside) and how far away, with its body's velocity and sleep state.
using GameEngine;
using GameEngine.Physics;

public class FallingBoxLog : ScriptBehaviour
{
    bool castDown;
    readonly RayHit[] hits = new RayHit[4];

    void OnCollisionBegin(PhysicsEvent collision)
    {
        ScriptLog.Write("FallingBoxLog: collision begin with " + collision.GetOtherEntityName() + ", " +
                        collision.contacts.Length + " contacts");
        if (castDown) return;
        castDown = true;
        var own = (CollisionComponent)GetComponent(typeof(CollisionComponent));
        var body = (RigidBodyComponent)GetComponent(typeof(RigidBodyComponent));
        if (own == null || body == null)
        {
            ScriptLog.Write("FallingBoxLog: no collider or body of its own");
            return;
        }
        AABB bounds;
        own.GetBounds(out bounds);
        Float3 origin = bounds.center, down = new Float3 { x = 0, y = -1, z = 0 };
        int count = Physics3DSystem.RaycastNonAlloc(ref origin, ref down, hits, 100, -1, 1);
        int nearest = -1;
        for (int i = 0; i < count; ++i)
        {
            if (hits[i].collider != own && (nearest < 0 || hits[i].distance < hits[nearest].distance)) nearest = i;
        }
        Float3 velocity;
        body.GetVelocity(out velocity);
        string below = nearest < 0 ? "nothing" : string.Format("{0} at {1:F2}", hits[nearest].collider.GetName(),
                                                                hits[nearest].distance);
        ScriptLog.Write(string.Format("FallingBoxLog: ray down hits {0}; velocity ({1:F2}, {2:F2}, {3:F2}), sleeping {4}",
                                      below, velocity.x, velocity.y, velocity.z, body.IsSleeping() ? "yes" : "no"));
    }
}
