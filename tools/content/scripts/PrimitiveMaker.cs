// Makes one ready-made shape of each kind, and one of a kind that does not exist, at its first
// frame, places them side by side, and logs what each entity holds: its mesh, its renderer's first
// material and its collider.
using GameEngine;

public class PrimitiveMaker : ScriptBehaviour
{
    static readonly string[] colliders = { "SphereCollision", "CapsuleCollision", "BoxCollision", "MeshCollision" };

    void OnFirstFrame()
    {
        for (int kind = 0; kind <= 6; ++kind)
        {
            Entity entity = Entity.CreatePrimitive(kind);
            if (entity == null)
            {
                ScriptLog.Write("PrimitiveMaker: kind " + kind + ": none");
                continue;
            }
            // Side by side along -x, clear of whatever else the scene holds at its centre.
            Float3 place = new Float3 { x = -30.0f - 3.0f * kind, y = 0.0f, z = 0.0f };
            entity.GetTransform().SetWorldPosition(ref place);
            string collider = "none";
            foreach (string name in colliders)
            {
                if (entity.GetComponentByName(name) != null) collider = name;
            }
            ScriptLog.Write("PrimitiveMaker: kind " + kind + ": mesh " + entity.GetHeldMeshId() + ", material " +
                            entity.GetRendererMaterialId(0) + ", collider " + collider);
        }
    }
}
