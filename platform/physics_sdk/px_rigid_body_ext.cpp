/*
 * Derives a body's mass, centre of mass and inertia from its shapes, and applies forces or reads
 * velocities at points of a body. The mass functions share one computation that works at density 1
 * and scales at the end, so a caller can fix either the density or the total mass. The force
 * functions turn each mode into a Bullet force or impulse and measure the lever arm from the
 * centre of mass.
 */
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMatrix3x3.h>

#include <cmath>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_actor.h"

namespace {

constexpr btScalar kPi = 3.14159265358979323846f;

// Mass (at density 1), centre and inertia tensor about that centre, in the shape's own frame.
struct ShapeMass {
  btScalar mass = 0;
  // A diagonal is enough because boxes, spheres and capsules are symmetric about their own axes.
  btVector3 inertia{0, 0, 0};  // diagonal
};

// The getters tell the kind of shape by their result and fill the geometry. A shape of any other
// kind keeps mass 0 and so adds nothing to the body.
ShapeMass MassOfShape(const PxShape& shape) {
  ShapeMass out;
  PxBoxGeometry box(PxVec3(0, 0, 0));
  PxSphereGeometry sphere(0);
  PxCapsuleGeometry capsule(0, 0);
  if (shape.getBoxGeometry(box)) {
    const btScalar x = box.halfExtents.x, y = box.halfExtents.y, z = box.halfExtents.z;
    // Half extents 1, 2, 3 give mass 48 and inertia (13, 10, 5) * 16 = (208, 160, 80).
    out.mass = 8 * x * y * z;
    out.inertia = btVector3(y * y + z * z, x * x + z * z, x * x + y * y) * (out.mass / 3);
  } else if (shape.getSphereGeometry(sphere)) {
    const btScalar r = sphere.radius;
    out.mass = 4.0f / 3.0f * kPi * r * r * r;
    out.inertia = btVector3(1, 1, 1) * (0.4f * out.mass * r * r);
  } else if (shape.getCapsuleGeometry(capsule)) {
    // A cylinder of length 2h along x and two half spheres.
    const btScalar r = capsule.radius, h = capsule.halfHeight, length = 2 * h;
    const btScalar cylinder = kPi * r * r * length;
    const btScalar caps = 4.0f / 3.0f * kPi * r * r * r;
    out.mass = cylinder + caps;
    const btScalar axial = cylinder * r * r / 2 + caps * 0.4f * r * r;
    // The caps' term moves each half sphere from its own centre of mass, 3r/8 beyond the flat
    // face, to the middle of the capsule. With r = 1 and h = 1 it is 0.4 + 1 + 0.75 = 2.15 times
    // the caps' mass.
    const btScalar across = cylinder * (3 * r * r + length * length) / 12 +
                            caps * (0.4f * r * r + length * length / 4 + 3 * length * r / 8);
    out.inertia = btVector3(axial, across, across);
  }
  return out;
}

// Mass properties of the shapes scaled to density; false without any volume.
bool ComputeMassProperties(PxRigidDynamic& body, float density, const PxVec3* massLocalPose, bool includeNonSim,
                           float* massOut, PxTransform* poseOut, PxVec3* inertiaOut) {
  // The first pass finds the total mass and the centre, the second sums the tensors about that
  // centre. The outputs are written only when the result is true.
  const uint32_t count = body.getNbShapes();
  btScalar total = 0;
  btVector3 centre(0, 0, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const PxShape* shape = body.getShape(i);
    if (!includeNonSim && (shape->getFlags() & PxShapeFlag::eSIMULATION_SHAPE) == 0) continue;
    const ShapeMass m = MassOfShape(*shape);
    total += m.mass;
    centre += ToBullet(shape->getLocalPose().p) * m.mass;
  }
  // Written as a negation so that a NaN total is refused as well as zero.
  if (!(total > 0)) return false;
  // Until here centre is a mass-weighted sum: masses 1 at x = 0 and 3 at x = 4 give 12 / 4 = 3. A
  // centre from the caller replaces it, and the tensor is then taken about that point.
  centre = massLocalPose != nullptr ? ToBullet(*massLocalPose) : centre / total;
  btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const PxShape* shape = body.getShape(i);
    if (!includeNonSim && (shape->getFlags() & PxShapeFlag::eSIMULATION_SHAPE) == 0) continue;
    const ShapeMass m = MassOfShape(*shape);
    const btMatrix3x3 rotation(ToBullet(shape->getLocalPose().q));
    // R D R^T turns the shape's diagonal tensor into the body's axes; scaled multiplies the
    // columns of R.
    btMatrix3x3 local = rotation.scaled(m.inertia) * rotation.transpose();
    const btVector3 d = ToBullet(shape->getLocalPose().p) - centre;
    const btScalar d2 = d.length2();
    // Parallel axes: m (|d|^2 E - d d^T).
    btMatrix3x3 shift(d2 - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(), -d.y() * d.x(), d2 - d.y() * d.y(),
                      -d.y() * d.z(), -d.z() * d.x(), -d.z() * d.y(), d2 - d.z() * d.z());
    for (int r = 0; r < 3; ++r) local[r] += shift[r] * m.mass;
    for (int r = 0; r < 3; ++r) tensor[r] += local[r];
  }
  btMatrix3x3 axes;
  axes.setIdentity();
  // Leaves the principal moments on the tensor's diagonal and their frame in axes, which becomes
  // the rotation of the mass pose. Density scales mass and moments alike but neither the centre
  // nor the axes, so it enters only below.
  tensor.diagonalize(axes, 1e-6f, 32);
  btQuaternion q;
  axes.getRotation(q);
  *massOut = static_cast<float>(total * density);
  *poseOut = PxTransform(FromBullet(centre), FromBullet(q.normalized()));
  *inertiaOut = PxVec3(static_cast<float>(tensor[0][0] * density), static_cast<float>(tensor[1][1] * density),
                       static_cast<float>(tensor[2][2] * density));
  return true;
}

btVector3 ConvertedForce(const PxRigidDynamic& body, const PxVec3& force, int32_t mode, bool* impulse) {
  *impulse = mode == PxForceMode::eIMPULSE || mode == PxForceMode::eVELOCITY_CHANGE;
  // Bullet divides by the mass, so the modes that ignore mass are multiplied by it first: a
  // velocity change of 3 on mass 2 becomes an impulse of 6.
  const btScalar scale = mode == PxForceMode::eVELOCITY_CHANGE || mode == PxForceMode::eACCELERATION ? body.getMass() : 1;
  return ToBullet(force) * scale;
}

}  // namespace

namespace PxRigidBodyExt {

bool updateMassAndInertia(PxRigidDynamic& body, float density, const PxVec3* massLocalPose, bool includeNonSimShapes) {
  float mass = 0;
  PxTransform pose;
  PxVec3 inertia;
  // Without volume the body keeps its old mass, centre and inertia.
  if (!ComputeMassProperties(body, density, massLocalPose, includeNonSimShapes, &mass, &pose, &inertia)) return false;
  body.setCMassLocalPose(pose);
  body.setMass(mass);
  body.setMassSpaceInertiaTensor(inertia);
  return true;
}

bool setMassAndUpdateInertia(PxRigidDynamic& body, float mass, const PxVec3* massLocalPose, bool includeNonSimShapes) {
  float unitMass = 0;
  PxTransform pose;
  PxVec3 inertia;
  if (!ComputeMassProperties(body, 1.0f, massLocalPose, includeNonSimShapes, &unitMass, &pose, &inertia)) {
    // Without volume the mass is still set, but the centre and inertia stay as they were and the
    // caller gets false.
    body.setMass(mass);
    return false;
  }
  // A box of half extents 1 has unit mass 8, so a wanted mass of 4 gives density 0.5, and the
  // inertia is halved with it.
  const float density = mass / unitMass;
  body.setCMassLocalPose(pose);
  body.setMass(mass);
  body.setMassSpaceInertiaTensor(inertia * density);
  return true;
}

void addForceAtPos(PxRigidDynamic& body, const PxVec3& force, const PxVec3& position, int32_t mode, bool wakeup) {
  // A kinematic body takes no force and is not woken either.
  if ((body.getRigidBodyFlags() & PxRigidBodyFlag::eKINEMATIC) != 0) return;
  btRigidBody* bullet = body.getBulletBody();
  bool impulse = false;
  const btVector3 f = ConvertedForce(body, force, mode, &impulse);
  // Bullet keeps a rigid body's origin at its centre of mass, so this is the lever arm in world
  // axes.
  const btVector3 arm = ToBullet(position) - bullet->getWorldTransform().getOrigin();
  // An impulse changes the velocity at once; a force is gathered and acts during the next step.
  if (impulse) {
    bullet->applyImpulse(f, arm);
  } else {
    bullet->applyForce(f, arm);
  }
  if (wakeup) body.wakeUp();
}

void addLocalForceAtLocalPos(PxRigidDynamic& body, const PxVec3& force, const PxVec3& position, int32_t mode,
                             bool wakeup) {
  // Both values are in the actor's frame, not the mass frame. The force is a direction and is only
  // rotated, while the position is moved as well.
  const PxTransform pose = body.getGlobalPose();
  addForceAtPos(body, pose.q.rotate(force), pose.transform(position), mode, wakeup);
}

PxVec3 getVelocityAtPos(const PxRigidDynamic& body, const PxVec3& position) {
  const btRigidBody* bullet = body.getBulletBody();
  // Linear velocity plus angular velocity crossed with the arm: turning at 2 about z, a point 3
  // along x gains 6 along y.
  return FromBullet(bullet->getVelocityInLocalPoint(ToBullet(position) - bullet->getWorldTransform().getOrigin()));
}

}  // namespace PxRigidBodyExt
