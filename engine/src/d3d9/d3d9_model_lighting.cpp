// The system-memory vertices of the Direct3D 9 fixed-function model path:
// the work array a list is drawn from, the outline array, and the software
// lighting of toon materials, which the fixed-function pipeline cannot shade
// (the brightness goes into texture coordinates that the ramp stages read,
// the hue into the vertex colours).
#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "core/memory.h"
#include "d3d9/d3d9_device_state.h"
#include "graphics/graphics.h"
#include "d3d9/d3d9_model_entry.h"

namespace {

// Rounds the address up to the next 16-byte boundary (a block at 0x1004 yields 0x1010), where the
// records start. The callers read 32-byte records from there, with the position at offset 0 and
// the normal at offset 16.
const uint8_t *PositionRecords(const void *block) {
    return (const uint8_t *)(((uintptr_t)block + 15) & ~(uintptr_t)15);
}

float Dot(const float *a, const float *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// v x the upper 3 x 3 of m (row vector), plus the translation when asked.
void Transform(const MATRIX &m, const float *v, bool point, float *out) {
    // The result goes through the temporary r, so out may be the same array as v. This lets
    // callers transform a position or normal in place.
    float r[3];
    for (int c = 0; c < 3; c++)
        r[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + (point ? m.m[3][c] : 0.0f);
    std::memcpy(out, r, sizeof r);
}

void Normalize(float *v) {
    const VECTOR n = NormalizeVector(v[0], v[1], v[2]);
    v[0] = n.x, v[1] = n.y, v[2] = n.z;
}

// A colour channel in 0-1 as the byte value it gives, in a float.
float ByteOf(float v) {
    // Truncates toward zero, then clamps to 0-255. For example, 0.5 gives 127.5, which becomes
    // 127, and a value of 1.2 gives 255.
    const int i = (int)(v * 255.0f);
    return (float)(i < 0 ? 0 : i > 255 ? 255 : i);
}

float Clamp254(float v) {
    // Keeps a sum below 255, so truncating it to a byte gives at most 254. For example, 300
    // becomes 254.9999, which gives 254.
    return v < 0.0f ? 0.0f : v > 254.9999f ? 254.9999f : v;
}

float Largest(const float *v) {
    return std::fmax(v[0], std::fmax(v[1], v[2]));
}

// Colour words are bytes B, G, R, A.
void Unpack(uint32_t word, float *bgra) {
    // Byte k comes from bits 8k to 8k+7. For example, 0x80FF0000 unpacks to {0, 0, 255, 128}.
    for (int k = 0; k < 4; k++)
        bgra[k] = (float)((word >> (8 * k)) & 0xFF);
}

} // namespace

// The array is built once and kept in list->D3D9WorkVertices, so a second call returns true at
// once. Each vertex holds the position at 0, the normal at 12, the diffuse colour at 24, the
// specular colour at 28, and 16-byte sets from 32 on. On allocation failure it returns false and
// the list is left as it was.
bool MDL_D3D9_BuildVertexWorkArray(MODELBASE_TRIANGLE_LIST *list) {
    if (list->D3D9WorkVertices) return true;
    const MODELBASE_MESH *mesh = list->Mesh;
    const int u = mesh->UVSetCount;
    const int stride = MDL_D3D9_WorkVertexStride(u);
    // The stride is stored on the list because MDL_D3D9_ComputeVertexLighting steps through the
    // array by list->WorkVertexStride.
    list->WorkVertexStride = (uint16_t)stride;
    // A count of zero or less still allocates one vertex. The pointer is then non-null and marks
    // the array as built.
    const size_t bytes = (size_t)stride * (size_t)(list->VertexCount > 0 ? list->VertexCount : 1);
    auto *work = (uint8_t *)DR_ALLOC(bytes);
    if (!work) return false;
    // The zero fill leaves the positions and normals of non-rigid lists, and the unused set slots,
    // at zero.
    std::memset(work, 0, bytes);
    const uint8_t *records = PositionRecords(list->PositionNormals);
    for (int i = 0; i < list->VertexCount; i++) {
        uint8_t *w = work + (size_t)i * stride;
        const MODELBASE_MESH_VERTEX *v = MeshVertex(mesh, list->MeshVertexIndices[i]);
        std::memcpy(w + 24, &v->Diffuse, 4);
        std::memcpy(w + 28, &v->Specular, 4);
        for (int k = 0; k < u; k++) {
            float set[4];
            // Each set holds two floats (u, v) in v->UVs, 8 bytes apart. The third and fourth
            // floats are set to 1.
            std::memcpy(set, (const uint8_t *)v->UVs + 8 * k, 8);
            set[2] = set[3] = 1.0f;
            std::memcpy(w + 32 + 16 * k, set, sizeof set);
        }
        // Only rigid lists copy their position and normal from the 32-byte records. For other
        // vertex types these stay zero here.
        if (list->VertexType == MODEL_VERTEX_RIGID) {
            std::memcpy(w, records + 32 * (size_t)i, 12);
            std::memcpy(w + 12, records + 32 * (size_t)i + 16, 12);
        }
    }
    list->D3D9WorkVertices = work;
    return true;
}

// Allocates one extra 16-byte slot. Aligning the start moves it up to 15 bytes in, and the extra
// slot still leaves room for VertexCount records. Each record is the rigid position pushed out
// along its normal by the material's OutlineWidth, with the fourth float left zero. For example, p
// (1,0,0), n (0,1,0) and width 0.1 give (1,0.1,0). Non-rigid lists keep an all-zero block.
bool MDL_D3D9_BuildOutlineVertexArray(MODELBASE_TRIANGLE_LIST *list) {
    if (list->D3D9OutlineVertices) return true;
    const size_t bytes = 16 * (size_t)(list->VertexCount + 1);
    auto *block = (uint8_t *)DR_ALLOC(bytes);
    if (!block) return false;
    std::memset(block, 0, bytes);
    if (list->VertexType == MODEL_VERTEX_RIGID) {
        const float w = list->Mesh->Material->OutlineWidth;
        const uint8_t *records = PositionRecords(list->PositionNormals);
        uint8_t *out = (uint8_t *)PositionRecords(block);
        for (int i = 0; i < list->VertexCount; i++) {
            float p[4], n[4];
            std::memcpy(p, records + 32 * (size_t)i, 16);
            std::memcpy(n, records + 32 * (size_t)i + 16, 16);
            const float o[3] = {p[0] + n[0] * w, p[1] + n[1] * w, p[2] + n[2] * w};
            std::memcpy(out + 16 * (size_t)i, o, sizeof o);
        }
    }
    list->D3D9OutlineVertices = block;
    return true;
}

// Scales the colour so its largest channel is 1, keeping the hue. For example, (0.2,0.4,0.1)
// becomes (0.5,1,0.25). Black, and greys whose channels differ by under 1e-5, give white (1,1,1).
void MDL_D3D9_RGBToMaxBrightness(float r, float g, float b, float *outR, float *outG, float *outB) {
    const float largest = std::fmax(r, std::fmax(g, b)), smallest = std::fmin(r, std::fmin(g, b));
    if (r + g + b < 1e-5f || largest - smallest < 1e-5f) {
        *outR = *outG = *outB = 1.0f;
        return;
    }
    *outR = r / largest, *outG = g / largest, *outB = b / largest;
}

// Checks each row's first three entries. A row (2,0,0) has a squared length of 4, so the function
// returns 1 at that row. Double-precision sums are cut to float before the test.
int MDL_D3D9_MatrixScales(const void *compact, int doublePrecision) {
    for (int r = 0; r < 3; r++) {
        float sum;
        if (doublePrecision) {
            const MATRIX_3X4_D &m = *(const MATRIX_3X4_D *)compact;
            sum = (float)(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        } else {
            const MATRIX_3X4 &m = *(const MATRIX_3X4 *)compact;
            sum = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        }
        if (sum < 0.999f || (double)sum > 1.001) return 1;
    }
    return 0;
}

// Does nothing until the work array is built. For each vertex it reads the position and normal
// back from the array and moves them to world space when world is given. It then sums up to four
// lights, with the specular half-vector taken in view space. It writes the colours at 24 and 28,
// the brightness into set 1 (offset 48), and set 2 (offset 64).
void MDL_D3D9_ComputeVertexLighting(MODELBASE_TRIANGLE_LIST *list, int renormalize, const MATRIX *world,
                                    const MODEL_MATERIAL *material) {
    auto *work = (uint8_t *)list->D3D9WorkVertices;
    if (!work) return;
    const MODELBASE_MESH *mesh = list->Mesh;
    const D3DMATERIAL9 &deviceMaterial = D3D9STATE.Material;
    // The material colours are put in B, G, R, A byte order, the same order Unpack gives the
    // vertex colours. Either one can then serve as the base with the same indexing.
    const float baseDiffuse[4] = {ByteOf(deviceMaterial.Diffuse.b), ByteOf(deviceMaterial.Diffuse.g),
                                  ByteOf(deviceMaterial.Diffuse.r), ByteOf(deviceMaterial.Diffuse.a)};
    const float baseSpecular[4] = {ByteOf(deviceMaterial.Specular.b), ByteOf(deviceMaterial.Specular.g),
                                   ByteOf(deviceMaterial.Specular.r), ByteOf(deviceMaterial.Specular.a)};
    // Global ambient x material ambient + emissive, as the constant c1 holds it.
    const float *a = D3D9STATE.AmbientLight;
    const float globalAmbient[3] = {a[0] * deviceMaterial.Ambient.r + deviceMaterial.Emissive.r,
                                    a[1] * deviceMaterial.Ambient.g + deviceMaterial.Emissive.g,
                                    a[2] * deviceMaterial.Ambient.b + deviceMaterial.Emissive.b};
    // The enabled lights occupy the first slots; the back end keeps the
    // colour blocks of four, which is what is lit here.
    int lights = GRAPHICS.EnabledLightCount;
    if (lights > 4) lights = 4;
    float cosTheta[4], cosPhi[4];
    for (int j = 0; j < lights; j++) {
        // The cosines of the half-angles of the inner (Theta) and outer (Phi) cones are worked out
        // once per call. The spot test below compares against them.
        cosTheta[j] = std::cos(D3D9STATE.Light[j].Theta / 2);
        cosPhi[j] = std::cos(D3D9STATE.Light[j].Phi / 2);
    }
    const MODELBASE_MATERIAL *baseMaterial = mesh->Material;
    const bool type2 = baseMaterial->Type == 2;
    const MATRIX &view = GRAPHICS.ViewMatrixF;
    const float power = deviceMaterial.Power;
    const int stride = list->WorkVertexStride;
    // A null instance material means no sphere coordinates are made.
    const bool sphere = type2 && material && material->SphereMapTexture >= 0;

    for (int i = 0; i < list->VertexCount; i++) {
        uint8_t *w = work + (size_t)i * stride;
        const MODELBASE_MESH_VERTEX *v = MeshVertex(mesh, list->MeshVertexIndices[i]);
        float p[3], n[3];
        std::memcpy(p, w, 12);
        std::memcpy(n, w + 12, 12);
        // The position takes the translation; the normal does not, and is renormalized afterwards.
        if (world) {
            Transform(*world, p, true, p);
            Transform(*world, n, false, n);
            Normalize(n);
        }
        if (renormalize) {
            const float length = std::sqrt(Dot(n, n));
            // A zero-length normal is left as it is, so there is no division by zero.
            if (length > 0.0f) n[0] /= length, n[1] /= length, n[2] /= length;
        }
        float sd[3] = {}, sl[3] = {}, sa[3] = {}, sc[3] = {}, ss[3] = {}, si = 0.0f;
        float pv[3];
        Transform(view, p, true, pv);
        // The view-space position negated and normalized points from the vertex toward the eye.
        float e[3] = {-pv[0], -pv[1], -pv[2]};
        Normalize(e);
        float nv[3];
        Transform(view, n, false, nv);
        for (int j = 0; j < lights; j++) {
            const D3DLIGHT9 &l = D3D9STATE.Light[j];
            const float diffuse[3] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b};
            const float specular[3] = {l.Specular.r, l.Specular.g, l.Specular.b};
            const float ambient[3] = {l.Ambient.r * deviceMaterial.Ambient.r,
                                      l.Ambient.g * deviceMaterial.Ambient.g,
                                      l.Ambient.b * deviceMaterial.Ambient.b};
            float L[3], t[3], att = 1.0f, spot = 1.0f;
            // For a directional light, L points toward the light and t along the direction the
            // light travels.
            const bool directional = l.Type == D3DLIGHT_DIRECTIONAL;
            if (directional) {
                L[0] = -l.Direction.x, L[1] = -l.Direction.y, L[2] = -l.Direction.z;
                t[0] = l.Direction.x, t[1] = l.Direction.y, t[2] = l.Direction.z;
            } else {
                const float D[3] = {l.Position.x - p[0], l.Position.y - p[1], l.Position.z - p[2]};
                const float d = std::sqrt(Dot(D, D));
                // A vertex on the light itself has no direction to it: it
                // takes the light straight on.
                if (d > 1e-7f) {
                    L[0] = D[0] / d, L[1] = D[1] / d, L[2] = D[2] / d;
                } else {
                    L[0] = n[0], L[1] = n[1], L[2] = n[2];
                }
                t[0] = -L[0], t[1] = -L[1], t[2] = -L[2];
                const float denominator = l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d;
                // A denominator of zero or less gives no light. For example, Attenuation0 = 1 and
                // Attenuation2 = 0.25 at distance 2 give 1/2.
                att = denominator > 0.0f ? 1.0f / denominator : 0.0f;
                if (l.Type == D3DLIGHT_SPOT) {
                    const float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
                    // r is the cosine between the spot axis and the ray from the light to the
                    // vertex. Between the cones the falloff is linear: with cosTheta 0.9, cosPhi
                    // 0.7 and r 0.8, spot is 0.5.
                    const float r = -Dot(dir, L);
                    if (r < cosPhi[j])
                        spot = 0.0f;
                    else if (r > cosTheta[j])
                        spot = 1.0f;
                    else
                        spot = cosTheta[j] - cosPhi[j] != 0.0f ? (r - cosPhi[j]) / (cosTheta[j] - cosPhi[j])
                                                               : 1.0f;
                }
            }
            float nl = Dot(n, L);
            if (nl < 0.0f) nl = 0.0f;
            const float as = directional ? 1.0f : att * spot;
            // Type 2 sums a scalar brightness, plus the unweighted light diffuse and ambient
            // colours. Other types weight the diffuse colour by the angle term nl.
            if (type2) {
                si += nl * as;
                for (int c = 0; c < 3; c++)
                    sc[c] += diffuse[c], sa[c] += ambient[c];
            } else {
                for (int c = 0; c < 3; c++) {
                    sd[c] += diffuse[c] * nl * as;
                    sl[c] += (diffuse[c] * nl + ambient[c]) * as;
                }
            }
            float tv[3];
            Transform(view, t, false, tv);
            // The Blinn half-vector: the eye direction plus the view-space direction to the light.
            float h[3] = {e[0] - tv[0], e[1] - tv[1], e[2] - tv[2]};
            Normalize(h);
            const float base = Dot(h, nv);
            // A negative base has no meaningful power; it reflects nothing.
            float q = base > 0.0f ? std::pow(base, power) : 0.0f;
            // Also turns a not-a-number result from pow into 0.
            if (!(q > 0.0f)) q = 0.0f;
            for (int c = 0; c < 3; c++)
                ss[c] += specular[c] * q * as;
        }

        float vertexDiffuse[4], vertexSpecular[4];
        Unpack(v->Diffuse, vertexDiffuse);
        Unpack(v->Specular, vertexSpecular);
        // The vertex colours stand in for the material colours when the mesh uses them.
        const float *diffuseBase = mesh->UseVertexDiffuse ? vertexDiffuse : baseDiffuse;
        const float *specularBase = mesh->UseVertexSpecular ? vertexSpecular : baseSpecular;
        uint8_t outDiffuse[4], outSpecular[4];
        float set1, set2u = 0.0f, set2v = 0.0f;
        bool writeSet2 = true;
        if (type2) {
            // Channels in B, G, R order against the sums' R, G, B.
            for (int k = 0; k < 3; k++) {
                const int c = 2 - k;
                const float A = globalAmbient[c] + sa[c];
                // The hue is the base colour times the summed light colour, plus 255 times the
                // ambient, kept below 255.
                outDiffuse[k] = (uint8_t)(int)Clamp254(diffuseBase[k] * sc[c] + 255.0f * A);
                outSpecular[k] = (uint8_t)((int)(specularBase[k] * Clamp254(ss[c])) & 0xFF);
            }
            // The type-2 brightness is not clamped; the ramp's address mode decides what values
            // past 1 read.
            set1 = si;
            if (sphere) {
                // The x and y of the normal, taken through the view matrix, are mapped from -1..1
                // to 0..1, with v flipped. A normal facing view +x gives u = 1.
                set2u = 0.5f + 0.5f * (n[0] * view.m[0][0] + n[1] * view.m[1][0] + n[2] * view.m[2][0]);
                set2v = 0.5f - 0.5f * (n[0] * view.m[0][1] + n[1] * view.m[1][1] + n[2] * view.m[2][1]);
            } else {
                // Without a sphere map, set 2 keeps the coordinates written by
                // MDL_D3D9_BuildVertexWorkArray.
                writeSet2 = false;
            }
        } else {
            const float T[3] = {globalAmbient[0] + sl[0], globalAmbient[1] + sl[1], globalAmbient[2] + sl[2]};
            float h[3], g[3];
            MDL_D3D9_RGBToMaxBrightness(sd[0], sd[1], sd[2], &h[0], &h[1], &h[2]);
            MDL_D3D9_RGBToMaxBrightness(ss[0], ss[1], ss[2], &g[0], &g[1], &g[2]);
            for (int k = 0; k < 3; k++) {
                const int c = 2 - k;
                // h[c] is at most 1 and the base at most 255, so the byte stays in range.
                outDiffuse[k] = (uint8_t)(int)(diffuseBase[k] * h[c]);
                outSpecular[k] = (uint8_t)(int)(specularBase[k] * g[c]);
            }
            // The brightness is the largest channel of ambient plus lit diffuse. For example, T =
            // (0.6,0.3,0.2) gives 0.6.
            set1 = Largest(T);
            set2u = set2v = Largest(ss);
        }
        outDiffuse[3] = (uint8_t)diffuseBase[3];
        outSpecular[3] = (uint8_t)specularBase[3];
        std::memcpy(w + 24, outDiffuse, 4);
        std::memcpy(w + 28, outSpecular, 4);
        // The brightness goes into both u and v of set 1, so the ramp is read at the same value on
        // both axes.
        const float s1[2] = {set1, set1};
        std::memcpy(w + 48, s1, 8);
        if (writeSet2) {
            const float s2[2] = {set2u, set2v};
            std::memcpy(w + 64, s2, 8);
        }
    }
}
