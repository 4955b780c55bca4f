// Camera and matrices: world, view, projection and viewport, with the
// products derived from them and the clip planes of the view.
#include "core/matrix.h"
#include "graphics/graphics.h"
#include "model/model.h"

#include <initializer_list>

namespace {

constexpr double kDefaultFov = 1.0471975803375244;

// Sends batched vertices and deferred model draws before any matrix changes, so they are drawn
// with the matrices they were queued under.
void Flush() {
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
}

// Keeps the double matrix and its float copy in step.
void StoreD(MATRIX_D *d, MATRIX *f, const MATRIX_D *in) {
    *d = *in;
    ConvertMatrixDToF(f, in);
}

} // namespace

// Recomputes only when a setter has cleared MatricesValid. Products go world, view, projection,
// viewport. The billboard matrix is the transpose of the view's 3x3 rotation, with every other
// element zero.
int Graphics_Camera_RefreshMatrices(void) {
    if (GRAPHICS.MatricesValid) return 0;
    MATRIX_D vp;
    MultiplyMatrixD(&GRAPHICS.WorldViewMatrix, &GRAPHICS.WorldMatrix, &GRAPHICS.ViewMatrix);
    MultiplyMatrixD(&vp, &GRAPHICS.ViewMatrix, &GRAPHICS.ProjectionMatrix);
    MultiplyMatrixD(&GRAPHICS.ViewProjectionViewportMatrix, &vp, &GRAPHICS.ViewportMatrix);
    MultiplyMatrixD(&GRAPHICS.WorldToScreenMatrix, &GRAPHICS.WorldMatrix,
                    &GRAPHICS.ViewProjectionViewportMatrix);
    ConvertMatrixDToF(&GRAPHICS.WorldToScreenMatrixF, &GRAPHICS.WorldToScreenMatrix);
    const MATRIX_D &v = GRAPHICS.ViewMatrix;
    MATRIX_D &b = GRAPHICS.BillboardMatrix;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            b.m[r][c] = (r < 3 && c < 3) ? v.m[c][r] : 0.0;
    ConvertMatrixDToF(&GRAPHICS.BillboardMatrixF, &b);
    // Cleared before the frustum corners are made, so TransformScreenToWorldD inverts the new
    // world-to-screen matrix instead of the old one.
    GRAPHICS.ScreenToWorldValid = 0;
    GRAPHICS.MatricesValid = 1;
    const RECT &a = GRAPHICS.DrawArea;
    // An empty draw area zeroes corners and planes; every plane then gives distance 0 for any
    // point, and Graphics_Camera_IsBoxOutsideFrustum never reports a box outside.
    if (a.right > a.left && a.bottom > a.top) {
        const double l = GRAPHICS.DrawAreaF[0], t = GRAPHICS.DrawAreaF[1], r = GRAPHICS.DrawAreaF[2],
                     btm = GRAPHICS.DrawAreaF[3];
        // Index bit 0 is right, bit 1 bottom, bit 2 far; depth 0 is the near plane and 1 the far
        // one.
        const double pts[8][3] = {{l, t, 0}, {r, t, 0}, {l, btm, 0}, {r, btm, 0},
                                  {l, t, 1}, {r, t, 1}, {l, btm, 1}, {r, btm, 1}};
        VECTOR_D *c = GRAPHICS.FrustumCorner;
        for (int i = 0; i < 8; i++)
            TransformScreenToWorldD(&c[i], pts[i][0], pts[i][1], pts[i][2]);
        // Three corners per face: left, right, bottom, top, near, far. The winding sets the
        // normal's side; a negative distance counts as outside.
        const int tri[6][3] = {{0, 4, 2}, {1, 3, 5}, {2, 6, 3}, {0, 1, 4}, {0, 2, 1}, {4, 5, 6}};
        for (int p = 0; p < 6; p++) {
            VECTOR_D e1, e2, n;
            SubVectorD(&e1, &c[tri[p][1]], &c[tri[p][0]]);
            SubVectorD(&e2, &c[tri[p][2]], &c[tri[p][0]]);
            GetVectorCrossD(&n, &e1, &e2);
            CreatePlaneFromPointNormalD(&GRAPHICS.FrustumPlane[p], &c[tri[p][0]], &n);
        }
    } else {
        for (VECTOR_D &c : GRAPHICS.FrustumCorner)
            c = VECTOR_D{0, 0, 0};
        for (PLANE_D &p : GRAPHICS.FrustumPlane)
            p = PLANE_D{};
    }
    return 0;
}

// Each setter flushes, stores, invalidates, refreshes and, when hardware is in use, pushes the
// change.
int Graphics_Camera_SetWorldMatrixD(const MATRIX_D *m) {
    Flush();
    StoreD(&GRAPHICS.WorldMatrix, &GRAPHICS.WorldMatrixF, m);
    GRAPHICS.MatricesValid = 0;
    Graphics_Camera_RefreshMatrices();
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetWorldMatrix(&GRAPHICS.WorldMatrixF);
    return 0;
}

int Graphics_Camera_SetWorldMatrix(const MATRIX *m) {
    MATRIX_D d;
    ConvertMatrixFToD(&d, m);
    return Graphics_Camera_SetWorldMatrixD(&d);
}

int Graphics_Camera_SetViewMatrixD(const MATRIX_D *m) {
    Flush();
    StoreD(&GRAPHICS.ViewMatrix, &GRAPHICS.ViewMatrixF, m);
    GRAPHICS.MatricesValid = 0;
    Graphics_Camera_RefreshMatrices();
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_SetViewMatrix(&GRAPHICS.ViewMatrixF);
    return 0;
}

int Graphics_Camera_SetViewMatrix(const MATRIX *m) {
    MATRIX_D d;
    ConvertMatrixFToD(&d, m);
    return Graphics_Camera_SetViewMatrixD(&d);
}

int Graphics_Camera_SetProjectionMatrixD(const MATRIX_D *m) {
    Flush();
    StoreD(&GRAPHICS.ProjectionMatrix, &GRAPHICS.ProjectionMatrixF, m);
    GRAPHICS.MatricesValid = 0;
    Graphics_Camera_RefreshMatrices();
    // The projection and viewport setters both hand off to ApplyProjectionMatrix.
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_ApplyProjectionMatrix();
    return 0;
}

int Graphics_Camera_SetViewportMatrixD(const MATRIX_D *m) {
    Flush();
    StoreD(&GRAPHICS.ViewportMatrix, &GRAPHICS.ViewportMatrixF, m);
    GRAPHICS.MatricesValid = 0;
    Graphics_Camera_RefreshMatrices();
    if (GRAPHICS.HardwareInUse) Graphics_Hardware_ApplyProjectionMatrix();
    return 0;
}

// Mode 2 makes Graphics_Camera_RefreshProjectionMatrix use ProjectionMatrixUser as it stands.
int Graphics_Camera_SetUserProjectionMatrixD(const MATRIX_D *m) {
    GRAPHICS.ProjectionMode = 2;
    GRAPHICS.ProjectionMatrixUser = *m;
    return Graphics_Camera_RefreshProjectionMatrix();
}

int Graphics_Camera_RefreshProjectionMatrix(void) {
    // Height over width times the dot aspect: 640 by 480 with dot aspect 1 gives 0.75. A zero
    // width uses the dot aspect alone.
    double aspect = GRAPHICS.DrawSizeX
                        ? (double)GRAPHICS.DrawSizeY / GRAPHICS.DrawSizeX * GRAPHICS.ProjectionDotAspect
                        : GRAPHICS.ProjectionDotAspect;
    if (GRAPHICS.ProjectionMode == 0)
        CreatePerspectiveFovMatrixD(&GRAPHICS.ProjectionMatrixUser, GRAPHICS.ProjectionFov,
                                    GRAPHICS.ProjectionNear, GRAPHICS.ProjectionFar, aspect);
    else if (GRAPHICS.ProjectionMode == 1)
        CreateOrthoMatrixD(&GRAPHICS.ProjectionMatrixUser, GRAPHICS.ProjectionSize, GRAPHICS.ProjectionNear,
                           GRAPHICS.ProjectionFar, aspect);
    MATRIX_D m = GRAPHICS.ProjectionMatrixUser;
    return Graphics_Camera_SetProjectionMatrixD(&m);
}

int Graphics_Camera_SetPositionTargetUpD(VECTOR_D position, VECTOR_D target, VECTOR_D up) {
    GRAPHICS.CameraPosition = position;
    GRAPHICS.CameraTarget = target;
    VECTOR_D dir, side, corrected;
    SubVectorD(&dir, &target, &position);
    // The up vector is made square to the view direction: with position (0,0,0), target (0,0,1)
    // and up (0,1,1), side is (-1,0,0) and the corrected up (0,1,0).
    GetVectorCrossD(&side, &dir, &up);
    GetVectorCrossD(&corrected, &side, &dir);
    NormalizeVectorD(&GRAPHICS.CameraUp, &corrected);
    MATRIX_D view;
    CreateLookAtMatrixD(&view, &position, &target, &GRAPHICS.CameraUp);
    Graphics_Camera_SetViewMatrixD(&view);
    GRAPHICS.CameraViewMatrix = view;
    return 0;
}

int Graphics_Camera_SetPositionTargetUp(VECTOR position, VECTOR target, VECTOR up) {
    return Graphics_Camera_SetPositionTargetUpD(VECTOR_D{position.x, position.y, position.z},
                                                VECTOR_D{target.x, target.y, target.z},
                                                VECTOR_D{up.x, up.y, up.z});
}

int SetCameraPositionAndTargetAndUpVec(VECTOR position, VECTOR target, VECTOR up) {
    return Graphics_Camera_SetPositionTargetUp(position, target, up);
}

int Graphics_Camera_SetScreenCenterD(double x, double y) {
    GRAPHICS.CameraScreenCenterX = x;
    GRAPHICS.CameraScreenCenterY = y;
    MATRIX_D viewport;
    // The viewport size is the draw size scaled by CameraScreenScale.
    CreateViewportMatrixD(&viewport, x, y, GRAPHICS.DrawSizeX * (double)GRAPHICS.CameraScreenScale,
                          GRAPHICS.DrawSizeY * (double)GRAPHICS.CameraScreenScale);
    return Graphics_Camera_SetViewportMatrixD(&viewport);
}

int SetCameraScreenCenter(float x, float y) {
    return Graphics_Camera_SetScreenCenterD(x, y);
}

int TransformWorldToScreenD(VECTOR_D *out, double x, double y, double z) {
    if (!out) return -1;
    Graphics_Camera_RefreshMatrices();
    VECTOR_D in{x, y, z};
    double w = 1.0;
    TransformVector4D(out, &w, &in, 1.0, &GRAPHICS.WorldToScreenMatrix);
    // A w of 0 leaves the result undivided.
    if (w != 0.0) {
        out->x /= w;
        out->y /= w;
        out->z /= w;
    }
    return 0;
}

int TransformScreenToWorldD(VECTOR_D *out, double x, double y, double z) {
    if (!out) return -1;
    // The inverse is computed once per matrix change. If inversion fails, the previous
    // ScreenToWorldMatrix stays in use and no retry happens until the next refresh. The matrices
    // are not refreshed here.
    if (!GRAPHICS.ScreenToWorldValid) {
        MATRIX_D inverse;
        if (CreateInverseMatrixD(&inverse, &GRAPHICS.WorldToScreenMatrix) == 0) {
            GRAPHICS.ScreenToWorldMatrix = inverse;
            ConvertMatrixDToF(&GRAPHICS.ScreenToWorldMatrixF, &inverse);
        }
        GRAPHICS.ScreenToWorldValid = 1;
    }
    VECTOR_D in{x, y, z};
    double w = 1.0;
    TransformVector4D(out, &w, &in, 1.0, &GRAPHICS.ScreenToWorldMatrix);
    if (w != 0.0) {
        out->x /= w;
        out->y /= w;
        out->z /= w;
    }
    return 0;
}

// Each corner gets a bit for every plane it lies behind. A corner inside all six planes ends the
// test at once with 0; the box counts as outside only when all eight share a bit. Corners split
// across the left plane give 0, so the test never culls a visible box but may keep hidden ones.
int Graphics_Camera_IsBoxOutsideFrustum(const VECTOR *corners) {
    static const int kBit[6] = {1 << 1, 1 << 0, 1 << 3, 1 << 2, 1 << 5, 1 << 4};
    int all = 0xFF;
    for (int i = 0; i < 8; i++) {
        int flags = 0;
        for (int p = 0; p < 6; p++) {
            const PLANE_D &pl = GRAPHICS.FrustumPlane[p];
            if (pl.a * corners[i].x + pl.b * corners[i].y + pl.c * corners[i].z + pl.d < 0) flags |= kBit[p];
        }
        if (flags == 0) return 0;
        all &= flags;
    }
    return all != 0 ? 1 : 0;
}

// With DrawSizeY 480, d is 240 / 0.57735026, about 415.69: the camera sits at that distance in
// front of the screen centre, near is about 41.57 and far about 20415.69. The first projection
// refresh uses the old settings; the last one applies the new.
int Graphics_Camera_ResetForTarget(void) {
    GRAPHICS.ProjectionDotAspect = 1.0;
    Graphics_Camera_RefreshProjectionMatrix();
    MATRIX_D identity;
    CreateIdentityMatrixD(&identity);
    Graphics_Camera_SetWorldMatrixD(&identity);
    const double cx = GRAPHICS.DrawSizeX * 0.5, cy = GRAPHICS.DrawSizeY * 0.5;
    Graphics_Camera_SetScreenCenterD(cx, cy);
    const float d = (float)(GRAPHICS.DrawSizeY / 2) / 0.57735026f;
    Graphics_Camera_SetPositionTargetUpD(VECTOR_D{cx, cy, -d}, VECTOR_D{cx, cy, 1.0 - d}, VECTOR_D{0, 1, 0});
    GRAPHICS.ProjectionMode = 0;
    GRAPHICS.ProjectionFov = kDefaultFov;
    GRAPHICS.ProjectionNear = (float)(d * 0.1f);
    GRAPHICS.ProjectionFar = (float)(d + 20000.0f);
    return Graphics_Camera_RefreshProjectionMatrix();
}

// Sets every matrix and its float copy to identity; MatricesValid 0 makes the next refresh rebuild
// the products.
int Graphics_Camera_InitializeDefaults(void) {
    MATRIX_D identity;
    CreateIdentityMatrixD(&identity);
    for (MATRIX_D *m : {&GRAPHICS.WorldMatrix, &GRAPHICS.ViewMatrix, &GRAPHICS.ProjectionMatrix,
                        &GRAPHICS.ViewportMatrix, &GRAPHICS.ProjectionMatrixUser})
        *m = identity;
    ConvertMatrixDToF(&GRAPHICS.WorldMatrixF, &identity);
    ConvertMatrixDToF(&GRAPHICS.ViewMatrixF, &identity);
    ConvertMatrixDToF(&GRAPHICS.ProjectionMatrixF, &identity);
    ConvertMatrixDToF(&GRAPHICS.ViewportMatrixF, &identity);
    GRAPHICS.ProjectionMode = 0;
    GRAPHICS.ProjectionFov = kDefaultFov;
    GRAPHICS.ProjectionSize = 1.0;
    GRAPHICS.ProjectionNear = 10.0;
    GRAPHICS.ProjectionFar = 10000.0;
    GRAPHICS.ProjectionDotAspect = 1.0;
    GRAPHICS.MatricesValid = 0;
    return 0;
}

int Graphics_SetWorldMatrixDirect(const MATRIX *m) {
    // The next ordinary 3D draw sends the front end's world matrix again.
    GRAPHICS.MatricesValid = 0;
    return Graphics_Hardware_DeviceState_SetWorldMatrix(m);
}

int Graphics_SetTextureTransformDirect(int stage, const MATRIX *m, int use) {
    (void)stage;
    // Turns off the front end's texture transform; stage is not used.
    GRAPHICS.TextureTransformEnable = 0;
    return Graphics_Hardware_SetTextureTransform(use, m);
}
