// Makes one ready-made shape of each kind, and one of a kind that does not exist, at its first
// frame, places them side by side along -x from its own entity's place (the scene puts that where
// the shapes are clear of everything else), and logs what each entity holds: its mesh, its
// renderer's first material and its collider.
using GameEngine;

public class PrimitiveMaker : ScriptBehaviour
{
    static readonly string[] colliders = { "SphereCollision", "CapsuleCollision", "BoxCollision", "MeshCollision" };

    void OnFirstFrame()
    {
        Float3 start;
        GetEntity().GetTransform().GetWorldPosition(out start);
        for (int kind = 0; kind <= 6; ++kind)
        {
            Entity entity = Entity.CreatePrimitive(kind);
            if (entity == null)
            {
                ScriptLog.Write("PrimitiveMaker: kind " + kind + ": none");
                continue;
            }
            // 1.5 units apart: each shape is one unit across.
            Float3 place = new Float3 { x = start.x - 1.5f * kind, y = start.y, z = start.z };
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
