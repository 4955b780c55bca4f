// The release of a Model's physics: the objects its rigid-body entries own,
// then the world's constraints and collision objects from the last to the
// first, then the world and the objects it was built on. Nothing here builds
// a world; whoever made the Model stored what is released. Beside the
// models' worlds the library keeps one fixed body of its own for the
// engine's whole run.
#include <btBulletDynamicsCommon.h>

#include "model/model.h"
#include "model/model_system.h"

int MDL_InitializePhysics(void) {
    if (!MODELSYS.PhysicsFixedBody) {
        // No mass, no shape, no motion state: it never moves.
        MODELSYS.PhysicsFixedBody = new btRigidBody(0.0f, nullptr, nullptr);
    }
    return 0;
}

int MDL_TerminatePhysics(void) {
    delete MODELSYS.PhysicsFixedBody;
    MODELSYS.PhysicsFixedBody = nullptr;
    return 0;
}

int MDL_ReleaseModelPhysics(MODEL_HANDLE_DATA *model) {
    const MODELBASE_HANDLE_DATA *base = model->BaseData;
    for (int i = 0; i < base->PhysicsRigidBodyCount; i++) {
        MODEL_RIGID_BODY *body = &model->PhysicsRigidBodies[i];
        delete body->LibraryObject;
        body->LibraryObject = nullptr;
        body->BodyWord1 = 0;
        body->BodyWord2 = 0;
    }
    for (int i = 0; i < base->PhysicsJointCount; i++)
        model->PhysicsJoints[i].JointWord = 0;
    MDL_ReleasePhysicsWorld(&model->PhysicsWorld);
    return 0;
}

int MDL_ReleasePhysicsWorld(MODEL_PHYSICS_WORLD *world) {
    btDynamicsWorld *dynamics = world->DynamicsWorld;
    if (!dynamics) return -1;
    for (int i = dynamics->getNumConstraints() - 1; i >= 0; i--) {
        // Bullet's removal reads the constraint's bodies, so a null entry is
        // passed over rather than handed to it.
        btTypedConstraint *constraint = dynamics->getConstraint(i);
        if (!constraint) continue;
        dynamics->removeConstraint(constraint);
        delete constraint;
    }
    for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; i--) {
        btCollisionObject *object = dynamics->getCollisionObjectArray()[i];
        btRigidBody *body = btRigidBody::upcast(object);
        if (body && body->getMotionState()) delete body->getMotionState();
        dynamics->removeCollisionObject(object);
        delete object;
    }
    delete world->Object5;
    world->Object5 = nullptr;
    delete world->DynamicsWorld;
    world->DynamicsWorld = nullptr;
    delete world->Object3;
    world->Object3 = nullptr;
    delete world->Object2;
    world->Object2 = nullptr;
    delete world->Object1;
    world->Object1 = nullptr;
    delete world->Object0;
    world->Object0 = nullptr;
    return 0;
}
