// The release of a model's physics: entry objects first, then the world's
// constraints and collision objects from the last to the first (each removed
// before it is destroyed), then the world's own objects in their fixed order;
// and the library's fixed body, alive from start-up to the end.
#include "model_fixture.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Destructors append here in the order they run, and the tests compare the whole list.
std::vector<std::string> &Events() {
    static std::vector<std::string> events;
    return events;
}

// The world that InWorld checks; World's destructor nulls it, so objects destroyed after the world
// never count as in it.
btDynamicsWorld *&CurrentWorld() {
    static btDynamicsWorld *world = nullptr;
    return world;
}

bool InWorld(const btTypedConstraint *c) {
    btDynamicsWorld *w = CurrentWorld();
    // Linear search of the world's constraints; with no world set, a constraint counts as outside.
    for (int i = 0; w && i < w->getNumConstraints(); i++)
        if (w->getConstraint(i) == c) return true;
    return false;
}

bool InWorld(const btCollisionObject *o) {
    btDynamicsWorld *w = CurrentWorld();
    if (!w) return false;
    const btCollisionObjectArray &objects = w->getCollisionObjectArray();
    // findLinearSearch returns size() when the object is absent.
    return objects.findLinearSearch(const_cast<btCollisionObject *>(o)) < objects.size();
}

// Each destructor notes its name, and whether it was still in the world.
struct Constraint : btPoint2PointConstraint {
    std::string name;
    Constraint(btRigidBody &a, btRigidBody &b, std::string n)
        : btPoint2PointConstraint(a, b, btVector3(0, 0, 0), btVector3(0, 0, 0)), name(std::move(n)) {}
    // An expected entry without the suffix shows that the owner removed the constraint from the
    // world before deleting it; Body and Object work the same way.
    ~Constraint() override { Events().push_back(name + (InWorld(this) ? " destroyed in world" : "")); }
};
struct Body : btRigidBody {
    std::string name;
    Body(btMotionState *state, btCollisionShape *shape, std::string n)
        : btRigidBody(1.0f, state, shape), name(std::move(n)) {}
    ~Body() override { Events().push_back(name + (InWorld(this) ? " destroyed in world" : "")); }
};
struct Object : btCollisionObject {
    ~Object() override {
        Events().push_back(std::string("object") + (InWorld(this) ? " destroyed in world" : ""));
    }
};
struct MotionState : btDefaultMotionState {
    std::string name;
    explicit MotionState(std::string n) : name(std::move(n)) {}
    ~MotionState() override { Events().push_back(name); }
};
struct Shape : btSphereShape {
    std::string name;
    explicit Shape(std::string n) : btSphereShape(1.0f), name(std::move(n)) {}
    ~Shape() override { Events().push_back(name); }
};
struct Configuration : btDefaultCollisionConfiguration {
    // Each of the world's own objects logs a fixed name, from Object0 for the configuration up to
    // Object5 for the ghost callback, so the expected list shows their release order.
    ~Configuration() override { Events().push_back("Object0"); }
};
struct Dispatcher : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    ~Dispatcher() override { Events().push_back("Object1"); }
};
struct Broadphase : btDbvtBroadphase {
    ~Broadphase() override { Events().push_back("Object2"); }
};
struct Solver : btSequentialImpulseConstraintSolver {
    ~Solver() override { Events().push_back("Object3"); }
};
struct World : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    ~World() override {
        Events().push_back("world");
        CurrentWorld() = nullptr;
    }
};
struct GhostCallback : btGhostPairCallback {
    ~GhostCallback() override { Events().push_back("Object5"); }
};

// Builds the world from its parts and makes it the one InWorld checks; the ghost pair callback is
// only created here, not registered with the broadphase.
MODEL_PHYSICS_WORLD MakeWorld() {
    auto *configuration = new Configuration();
    auto *dispatcher = new Dispatcher(configuration);
    auto *broadphase = new Broadphase();
    auto *solver = new Solver();
    auto *world = new World(dispatcher, broadphase, solver, configuration);
    CurrentWorld() = world;
    return {configuration, dispatcher, broadphase, solver, world, new GhostCallback()};
}

class ModelPhysicsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        Events().clear();
    }
};

TEST_F(ModelPhysicsTest, WorldGoesFromTheLastConstraintAndObjectToItsFirstObject) {
    MODEL_PHYSICS_WORLD w = MakeWorld();
    // One shape is shared by all three objects; the release leaves it alone, so the list has no
    // shape entry and the test deletes it afterwards.
    Shape *shape = new Shape("shape"); // shapes belong to whoever made the bodies
    Body *a = new Body(new MotionState("state a"), shape, "body a");
    Body *b = new Body(nullptr, shape, "body b"); // a body without a motion state
    Object *plain = new Object();                 // not a rigid body: no motion state is looked for
    plain->setCollisionShape(shape);
    // Objects enter as a, plain, b and are released from the last: b, then plain, then a, whose
    // motion state goes before it; b has no motion state to release.
    w.DynamicsWorld->addRigidBody(a);
    w.DynamicsWorld->addCollisionObject(plain);
    w.DynamicsWorld->addRigidBody(b);
    for (int i = 0; i < 3; i++)
        w.DynamicsWorld->addConstraint(new Constraint(*a, *b, "constraint " + std::to_string(i)));

    EXPECT_EQ(MDL_ReleasePhysicsWorld(&w), 0);
    // Constraints go in reverse, 2 to 0, before any object; then come the world's own objects, the
    // callback first and the world before its solver, broadphase, dispatcher and configuration. No
    // entry carries the in-world suffix.
    const std::vector<std::string> expected = {
        "constraint 2", "constraint 1", "constraint 0", "body b",  "object",  "state a", "body a",
        "Object5",      "world",        "Object3",      "Object2", "Object1", "Object0"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(w.DynamicsWorld, nullptr);
    EXPECT_EQ(w.Object0, nullptr);
    EXPECT_EQ(w.Object5, nullptr);
    delete shape;

    // The first release nulled DynamicsWorld, so a second call finds no world and returns -1.
    EXPECT_EQ(MDL_ReleasePhysicsWorld(&w), -1) << "no world left";
}

TEST_F(ModelPhysicsTest, ModelDeletionReleasesEntriesBeforeTheWorld) {
    ModelDesc desc = Build_CubeDesc();
    desc.rigidBodies = 3;
    desc.joints = 2;
    const int base = Build_ModelBase(desc);
    PhysicsFactory factory;
    factory.shape = [](int i) { return new Shape("shape " + std::to_string(i)); };
    factory.body = [](int i, btCollisionShape *shape) {
        return new Body(new MotionState("state " + std::to_string(i)), shape, "body " + std::to_string(i));
    };
    factory.joint = [](int j, btRigidBody *a, btRigidBody *b) -> btTypedConstraint * {
        return new Constraint(*a, *b, "joint " + std::to_string(j));
    };
    // The factory gives each of the three bodies its own shape and motion state, and makes the two
    // joints.
    const int model = Build_Model(base, desc, &factory);
    ASSERT_GE(model, 0);
    MODEL_HANDLE_DATA *m = Data(model);
    // The model's world is not a World, so it never clears CurrentWorld; the test points InWorld
    // at it here and clears it afterwards.
    CurrentWorld() = m->PhysicsWorld.DynamicsWorld;
    EXPECT_EQ(m->PhysicsWorld.DynamicsWorld->getNumCollisionObjects(), 3);
    EXPECT_EQ(m->PhysicsWorld.DynamicsWorld->getNumConstraints(), 2);

    ASSERT_EQ(Handle_Delete(model), 0);
    // Entries go first: the three shapes in order, then the joints from the last, then the bodies
    // from the last, each body right after its motion state; none is reported as still in the
    // world.
    const std::vector<std::string> expected = {"shape 0", "shape 1", "shape 2", "joint 1",
                                               "joint 0", "state 2", "body 2",  "state 1",
                                               "body 1",  "state 0", "body 0"};
    EXPECT_EQ(Events(), expected);
    CurrentWorld() = nullptr;
}

TEST_F(ModelPhysicsTest, ModelWithoutWorldClearsItsEntries) {
    ModelDesc desc = Build_CubeDesc();
    desc.rigidBodies = 2;
    desc.joints = 1;
    const int model = Build_Model(Build_ModelBase(desc), desc);
    MODEL_HANDLE_DATA *m = Data(model);
    // Take the world away (and release it here) so only the entries remain.
    MODEL_PHYSICS_WORLD world = m->PhysicsWorld;
    m->PhysicsWorld = {};
    EXPECT_EQ(MDL_ReleaseModelPhysics(m), 0);
    // Both bodies' library pointers and words, and the joint's word, are zeroed even without a
    // world.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(m->PhysicsRigidBodies[i].LibraryObject, nullptr);
        EXPECT_EQ(m->PhysicsRigidBodies[i].BodyWord1, 0u);
        EXPECT_EQ(m->PhysicsRigidBodies[i].BodyWord2, 0u);
    }
    EXPECT_EQ(m->PhysicsJoints[0].JointWord, 0u);
    EXPECT_EQ(MDL_ReleasePhysicsWorld(&world), 0);
}

// Blocks of the physics library alive, counted through its allocator.
long g_physicsBlocks = 0;
void *CountedAlloc(size_t size, int alignment) {
    void *p = nullptr;
    // posix_memalign needs an alignment of at least a pointer's size, so smaller requests are
    // raised to it; only successful allocations are counted, and a null free is not.
    if (posix_memalign(&p, alignment < (int)sizeof(void *) ? sizeof(void *) : (size_t)alignment, size) != 0)
        return nullptr;
    g_physicsBlocks++;
    return p;
}
void CountedFree(void *p) {
    if (!p) return;
    g_physicsBlocks--;
    std::free(p);
}

// A joint that anchors a body to the library's fixed body, and notes whether
// that body was still there when the joint went.
bool g_anchorSawFixedBody = false;
struct Anchor : btPoint2PointConstraint {
    btRigidBody *fixed;
    Anchor(btRigidBody &a, btRigidBody &f)
        : btPoint2PointConstraint(a, f, btVector3(0, 0, 0), btVector3(0, 0, 0)), fixed(&f) {}
    ~Anchor() override { g_anchorSawFixedBody = MODELSYS.PhysicsFixedBody == fixed; }
};

TEST(ModelPhysicsLifetimeTest, DISABLED_StartUpAndEndInAChild) {
    // Installed before start-up, so every block the library allocates from here on is counted; the
    // zero check confirms that nothing is alive yet.
    btAlignedAllocSetCustomAligned(CountedAlloc, CountedFree);
    ASSERT_TRUE(EngineChild_Prepare(160, 120));
    ASSERT_EQ(g_physicsBlocks, 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    btRigidBody *fixed = MODELSYS.PhysicsFixedBody;
    ASSERT_NE(fixed, nullptr) << "the fixed body exists after start-up";
    EXPECT_TRUE(fixed->isStaticObject());
    EXPECT_EQ(fixed->getInvMass(), 0.0f);
    EXPECT_EQ(g_physicsBlocks, 1) << "the fixed body alone";
    // A model whose joint holds the fixed body: its world goes before the body.
    bool anchored = false;
    // The model is built only when the model module started; otherwise the anchor check is
    // skipped.
    if (MODELSYS.Initialised) {
        ModelDesc desc = Build_CubeDesc();
        desc.rigidBodies = 1;
        desc.joints = 1;
        PhysicsFactory factory;
        // The joint ignores its second body and anchors the first to the fixed body.
        factory.joint = [fixed](int, btRigidBody *a, btRigidBody *) -> btTypedConstraint * {
            return new Anchor(*a, *fixed);
        };
        ASSERT_GE(Build_Model(Build_ModelBase(desc), desc, &factory), 0);
        EXPECT_GT(g_physicsBlocks, 1);
        anchored = true;
    }
    // Ending must destroy the model's world, anchor included, while the fixed body is still set,
    // and then the body itself, leaving no counted block.
    EndLibrary();
    EXPECT_EQ(MODELSYS.PhysicsFixedBody, nullptr);
    EXPECT_EQ(g_physicsBlocks, 0) << "every physics object destroyed";
    if (anchored) {
        EXPECT_TRUE(g_anchorSawFixedBody) << "the joint went while the fixed body was there";
    }
    btAlignedAllocSetCustomAligned(nullptr, nullptr);
}

// The DISABLED_ prefix keeps that test out of normal runs; here it runs alone in a child process,
// by its full name and with its own directory, and the child's log is shown if it exits nonzero.
TEST(ModelPhysicsLifetimeTest, StartUpMakesTheFixedBodyAndTheEndLeavesNoPhysicsObject) {
    const std::string dir = EngineChild_MakeDir();
    EXPECT_EQ(
        EngineChild_Run("ModelPhysicsLifetimeTest.DISABLED_StartUpAndEndInAChild", {"DERAV_TEST_DIR=" + dir}),
        0)
        << EngineChild_LogText(dir);
    EngineChild_RemoveDir(dir);
}

} // namespace
