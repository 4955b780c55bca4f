// 3D polygons on Direct3D 9: the front end's VERTEX3D triangles through the
// device's own transform and lighting (world, view and projection of the
// front end, its lights and material), the graph's first tile as texture.
// The front end's lights and texture-coordinate transform reach the device
// state here.
#include "d3d9/d3d9_entry.h"

#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "model/model.h"

namespace {

// VERTEX3D: position, normal, diffuse, specular and two coordinate sets.
constexpr DWORD kVertex3DFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
constexpr UINT kVertex3DStride = 48;

D3DCOLORVALUE Color(const COLOR_F &c) {
    return D3DCOLORVALUE{c.r, c.g, c.b, c.a};
}

} // namespace

int Graphics_D3D9_DrawPolygon3D(const void *vertices, int vertexNum, GRAPH_HANDLE_DATA *graph,
                                int transFlag) {
    if (!Direct3DDevice9_IsValid()) return -1;
    if (!graph || graph->DrawTileNum < 1 || !graph->DrawTile[0].Tile) return -1;
    Graphics_D3D9_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_ApplyProjectionMatrix();
    Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0);
    Graphics_D3D9_DrawSetting_SetTexture(Graphics_D3D9_TileTexture(graph->DrawTile[0].Tile));
    // Textured, culled, addressed by the front end, Gouraud-shaded with the
    // vertex colour and alpha, 3D Z and fog, lit when lighting is on.
    const unsigned flags = 0xD078 | D3D9_DRAWFLAG_3D | D3D9_DRAWFLAG_FOG | D3D9_DRAWFLAG_LIGHTING |
                           Graphics_D3D9_GraphDrawFlags(graph, transFlag);
    Graphics_D3D9_ApplyDrawSettingIfNeeded(flags);
    if (D3D9STATE.FVF != kVertex3DFVF || D3D9STATE.VertexDeclaration)
        Graphics_D3D9_DeviceState_SetFVF(kVertex3DFVF);
    if (vertexNum >= 3)
        Direct3DDevice9_DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(vertexNum / 3), vertices, kVertex3DStride);
    return 0;
}

int Graphics_D3D9_SetLightParam(int index, const LIGHT_PARAM *light) {
    if (!light) return -1;
    D3DLIGHT9 l = {};
    l.Type = (D3DLIGHTTYPE)light->Type;
    l.Diffuse = Color(light->Diffuse);
    l.Specular = Color(light->Specular);
    l.Ambient = Color(light->Ambient);
    l.Position = D3DVECTOR{light->Position.x, light->Position.y, light->Position.z};
    l.Direction = D3DVECTOR{light->Direction.x, light->Direction.y, light->Direction.z};
    l.Range = light->Range;
    l.Falloff = light->Falloff;
    l.Attenuation0 = light->Attenuation0;
    l.Attenuation1 = light->Attenuation1;
    l.Attenuation2 = light->Attenuation2;
    l.Theta = light->Theta;
    l.Phi = light->Phi;
    return Graphics_D3D9_DeviceState_SetLight(index, &l);
}

int Graphics_D3D9_SetTextureTransform(int use, const MATRIX *matrix) {
    if (!matrix) return -1;
    // The device extends two coordinates to (u, v, 1, 0): the front end's
    // translation row (the fourth) becomes the third.
    MATRIX m = *matrix;
    m.m[2][0] = matrix->m[3][0];
    m.m[2][1] = matrix->m[3][1];
    return Graphics_D3D9_DeviceState_SetTextureTransform(use, &m, -1);
}
