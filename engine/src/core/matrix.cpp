/*
 * Supplies float and double 4 x 4 matrix and 3-vector helpers in the row-vector convention. A
 * point is multiplied as v * M, so translation sits in row 3, and MultiplyMatrix(out, A, B)
 * applies A before B. The projection builders map view depth between the near and far planes to
 * 0..1, and take their aspect from SetProjectionScreenSize when given a negative one. Inversion
 * and the projections return -1 for degenerate input and leave out as it was; the vector helpers
 * return their values directly.
 */
#include "core/matrix.h"

#include <cmath>
#include <cstring>

const MATRIX MGetIdent = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const MATRIX_D MGetIdentD = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

namespace {

// Set by SetProjectionScreenSize; both are 0 until then.
int g_projectionWidth = 0, g_projectionHeight = 0;

double DefaultAspect(double aspect) {
    // A negative aspect asks for the default: the screen's height over width, e.g. 1920 x 1080
    // gives 0.5625, or 0.75 when no size is set.
    if (aspect >= 0) return aspect;
    if (g_projectionWidth != 0 && g_projectionHeight != 0)
        return (double)g_projectionHeight / g_projectionWidth;
    return 0.75;
}

double Dot(const VECTOR_D &a, const VECTOR_D &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

VECTOR_D Unit(const VECTOR_D &v) {
    double length = std::sqrt(Dot(v, v));
    return VECTOR_D{v.x / length, v.y / length, v.z / length};
}

VECTOR_D Cross(const VECTOR_D &a, const VECTOR_D &b) {
    return VECTOR_D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The 3 x 3 minor of m without the given row and column.
double Minor(const double m[4][4], int row, int column) {
    // a holds the nine remaining entries row by row, and the return is their 3 x 3 determinant,
    // expanded along the first row.
    double a[9];
    int k = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (r != row && c != column) a[k++] = m[r][c];
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

} // namespace

int ConvertMatrixDToF(MATRIX *out, const MATRIX_D *in) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = (float)in->m[r][c];
    return 0;
}

int ConvertMatrixFToD(MATRIX_D *out, const MATRIX *in) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = in->m[r][c];
    return 0;
}

int CreateIdentityMatrix(MATRIX *out) {
    *out = MGetIdent;
    return 0;
}

int CreateIdentityMatrixD(MATRIX_D *out) {
    *out = MGetIdentD;
    return 0;
}

int MultiplyMatrix(MATRIX *out, const MATRIX *first, const MATRIX *second) {
    if (!out) return 0;
    // Both inputs are copied first, so out may be the same matrix as first or second.
    MATRIX a = *first, b = *second, r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    *out = r;
    return 0;
}

int MultiplyMatrixD(MATRIX_D *out, const MATRIX_D *first, const MATRIX_D *second) {
    if (!out) return 0;
    MATRIX_D a = *first, b = *second, r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    *out = r;
    return 0;
}

int TransposeMatrix(MATRIX *out, const MATRIX *in) {
    MATRIX t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            t.m[c][r] = in->m[r][c];
    *out = t;
    return 0;
}

int CreateInverseMatrixD(MATRIX_D *out, const MATRIX_D *in) {
    double determinant = 0;
    // The determinant comes from cofactor expansion along row 0, with alternating signs.
    for (int c = 0; c < 4; c++)
        determinant += ((c & 1) ? -1.0 : 1.0) * in->m[0][c] * Minor(in->m, 0, c);
    // A near-singular matrix fails with -1 and leaves out unchanged.
    if (determinant > -1e-7 && determinant < 1e-7) return -1;
    MATRIX_D r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = (((i + j) & 1) ? -1.0 : 1.0) * Minor(in->m, j, i) / determinant;
    *out = r;
    return 0;
}

int CreateLookAtMatrixD(MATRIX_D *out, const VECTOR_D *eye, const VECTOR_D *target, const VECTOR_D *up) {
    VECTOR_D dir{target->x - eye->x, target->y - eye->y, target->z - eye->z};
    // Left-handed view: z points from the eye to the target, x = up × z and y = z × x, each
    // normalised afterwards.
    VECTOR_D x = Cross(*up, dir);
    VECTOR_D y = Cross(dir, x);
    x = Unit(x);
    y = Unit(y);
    dir = Unit(dir);
    MATRIX_D m;
    const VECTOR_D axes[3] = {x, y, dir};
    for (int c = 0; c < 3; c++) {
        m.m[0][c] = axes[c].x;
        m.m[1][c] = axes[c].y;
        m.m[2][c] = axes[c].z;
        // The axes fill columns, so a row vector's dot product with each axis gives its view
        // coordinates; row 3 subtracts the eye's projection, which maps the eye to the origin.
        m.m[3][c] = -Dot(axes[c], *eye);
    }
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
    m.m[3][3] = 1;
    *out = m;
    return 0;
}

int CreatePerspectiveFovMatrixD(MATRIX_D *out, double fov, double zNear, double zFar, double aspect) {
    aspect = DefaultAspect(aspect);
    double s = std::sin(fov / 2), c = std::cos(fov / 2);
    // Rejects near and far planes closer than 1e-4, and a field of view whose half-angle sine is
    // near zero.
    if (std::fabs(zFar - zNear) < 1e-4 || std::fabs(s) < 1e-4) return -1;
    // m[2][3] = 1 copies view z into w, and z' = q (z - zNear), so after the divide by w depth is
    // 0 at zNear and 1 at zFar; e.g. zNear 1 and zFar 101 give q 1.01.
    double cot = c / s, q = zFar / (zFar - zNear);
    std::memset(out, 0, sizeof *out);
    // The horizontal scale includes aspect (height / width), so a wider screen narrows x.
    out->m[0][0] = cot * aspect;
    out->m[1][1] = cot;
    out->m[2][2] = q;
    out->m[3][2] = -q * zNear;
    out->m[2][3] = 1;
    return 0;
}

int CreateOrthoMatrixD(MATRIX_D *out, double size, double zNear, double zFar, double aspect) {
    aspect = DefaultAspect(aspect);
    if (std::fabs(zNear - zFar) < 1e-4) return -1;
    std::memset(out, 0, sizeof *out);
    out->m[1][1] = 2 / size;
    // Equals 2 * aspect / size: size spans the view's height and size / aspect its width.
    out->m[0][0] = 2 / (size / aspect);
    out->m[2][2] = 1 / (zFar - zNear);
    // Together with m[2][2] this maps z to (z - zNear) / (zFar - zNear), again 0 at zNear and 1 at
    // zFar.
    out->m[3][2] = zNear / (zNear - zFar);
    out->m[3][3] = 1;
    return 0;
}

int CreateViewportMatrixD(MATRIX_D *out, double centerX, double centerY, double width, double height) {
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = width * 0.5;
    // Negative to flip y: clip-space y = 1 lands at centerY - height / 2, and x = 1 at centerX +
    // width / 2.
    out->m[1][1] = height * -0.5;
    out->m[2][2] = 1;
    out->m[3][3] = 1;
    out->m[3][0] = centerX;
    out->m[3][1] = centerY;
    return 0;
}

void SetProjectionScreenSize(int width, int height) {
    g_projectionWidth = width;
    g_projectionHeight = height;
}

void CreatePlaneFromPointNormalD(PLANE_D *out, const VECTOR_D *point, const VECTOR_D *normal) {
    // d = -n · point, so n · p + d is the signed distance of any p from the plane, zero on it.
    VECTOR_D n = Unit(*normal);
    out->a = n.x;
    out->b = n.y;
    out->c = n.z;
    out->d = -Dot(n, *point);
}

int TransformVector(VECTOR *out, const VECTOR *in, const MATRIX *m) {
    VECTOR v = *in;
    for (int c = 0; c < 3; c++)
        (&out->x)[c] = v.x * m->m[0][c] + v.y * m->m[1][c] + v.z * m->m[2][c] + m->m[3][c];
    return 0;
}

int TransformVectorSR(VECTOR *out, const VECTOR *in, const MATRIX *m) {
    VECTOR v = *in;
    for (int c = 0; c < 3; c++)
        (&out->x)[c] = v.x * m->m[0][c] + v.y * m->m[1][c] + v.z * m->m[2][c];
    return 0;
}

int TransformVector4D(VECTOR_D *out, double *outW, const VECTOR_D *in, double inW, const MATRIX_D *m) {
    VECTOR_D v = *in;
    double r[4];
    for (int c = 0; c < 4; c++)
        r[c] = v.x * m->m[0][c] + v.y * m->m[1][c] + v.z * m->m[2][c] + inW * m->m[3][c];
    out->x = r[0];
    out->y = r[1];
    out->z = r[2];
    if (outW) *outW = r[3];
    return 0;
}

VECTOR NormalizeVector(float x, float y, float z) {
    float squared = (x * x + y * y) + z * z;
    // Below a squared length of 1e-7, about 3.2e-4 in length, the result is (-1, -1, -1) rather
    // than a unit vector.
    if (squared < 1e-7f) return VECTOR{-1, -1, -1};
    float length = std::sqrt(squared);
    return VECTOR{x / length, y / length, z / length};
}

float GetVectorLength(float x, float y, float z) {
    float squared = (x * x + y * y) + z * z;
    // Uses the same threshold, so very short vectors report 0.
    if (squared < 1e-7f) return 0;
    return std::sqrt(squared);
}

float GetVectorDot(const VECTOR *a, const VECTOR *b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

int NormalizeVectorD(VECTOR_D *out, const VECTOR_D *in) {
    *out = Unit(*in);
    return 0;
}

int GetVectorCrossD(VECTOR_D *out, const VECTOR_D *first, const VECTOR_D *second) {
    *out = Cross(*first, *second);
    return 0;
}

int SubVectorD(VECTOR_D *out, const VECTOR_D *first, const VECTOR_D *second) {
    *out = VECTOR_D{first->x - second->x, first->y - second->y, first->z - second->z};
    return 0;
}

MATRIX_3X4 *ConvertMatrix3x4DToF(MATRIX_3X4 *out, const MATRIX_3X4_D *in) {
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = (float)in->m[r][c];
    return out;
}

MATRIX_3X4_D *ConvertMatrixDToMatrix3x4D(MATRIX_3X4_D *out, const MATRIX_D *in) {
    // Row r of out takes column r of in for r 0..2, dropping column 3; ConvertMatrix3x4FToMatrix
    // reverses this and refills that column with 0, 0, 0, 1.
    MATRIX_D copy = *in;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = copy.m[c][r];
    return out;
}

void ConvertMatrix3x4FToMatrix(MATRIX *out, const MATRIX_3X4 *in) {
    MATRIX_3X4 copy = *in;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++)
            out->m[r][c] = copy.m[c][r];
        out->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void ConvertMatrix3x4ToMatrix(MATRIX *out, const void *in, int doublePrecision) {
    MATRIX_3X4 compact;
    if (doublePrecision)
        ConvertMatrix3x4DToF(&compact, (const MATRIX_3X4_D *)in);
    else
        compact = *(const MATRIX_3X4 *)in;
    ConvertMatrix3x4FToMatrix(out, &compact);
}

int ClipRectByRect(RECT *rect, const RECT *clip) {
    // An inverted rectangle first becomes empty at its left or top edge, then each edge is clamped
    // into the clip range.
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    if (rect->bottom > clip->bottom)
        rect->bottom = clip->bottom;
    else if (rect->bottom < clip->top)
        rect->bottom = clip->top;
    if (rect->top > clip->bottom)
        rect->top = clip->bottom;
    else if (rect->top < clip->top)
        rect->top = clip->top;
    if (rect->right > clip->right)
        rect->right = clip->right;
    else if (rect->right < clip->left)
        rect->right = clip->left;
    // A rectangle wholly outside collapses onto the clip edge: left 120 and right 150 against a
    // clip right of 100 give left = right = 100, zero width.
    if (rect->left > clip->right)
        rect->left = clip->right;
    else if (rect->left < clip->left)
        rect->left = clip->left;
    return 0;
}
