// The Direct3D 9 back end's draw-setting record: what the next draw needs of
// the device beyond its vertices (textures, blend mode, the alpha choice) and
// the flags that say what must be applied again.
#pragma once

#include "win/d3d9.h"

struct D3D9_DRAW_SETTING {
    unsigned int LastDrawFlags; // of the last application; 0 at each scene start
    int SettingsChanged;        // the next draw applies the settings again
    int AlphaChannelFlag;       // the texture's alpha blends the draw
    int AlphaTestFlag;          // the texture's alpha is tested
    int AlphaTestMode;          // -1 default
    int AlphaTestRef;
    int BlendMode;
    int RecipeDirty;    // the blend recipe must be chosen again
    int TextureChanged; // a texture was set since the last recipe
    int BlendGraphVariant;
    int UseDiffuseRGB;
    int UseDiffuseAlpha;
    int BlendGraphType;
    int BlendGraphParam[2];
    float BlendTextureWidth, BlendTextureHeight, InvBlendTextureWidth, InvBlendTextureHeight;
    IDirect3DTexture9 *Texture;
    IDirect3DTexture9 *BlendTexture;
    // While set (a state re-application), every setter sends its value
    // without comparing and without flushing.
    int ForceFlag;
};
extern D3D9_DRAW_SETTING D3D9DRAW;

// Draw-kind flags: how a drawing operation describes itself to the application.
enum : unsigned int {
    D3D9_DRAWFLAG_TRANS = 0x1,
    D3D9_DRAWFLAG_INTPOS = 0x2,
    D3D9_DRAWFLAG_GOURAUD = 0x8,
    D3D9_DRAWFLAG_VERTEXLIST = 0x10,
    D3D9_DRAWFLAG_DIFFUSE = 0x20,
    D3D9_DRAWFLAG_VERTEXALPHA = 0x40,
    D3D9_DRAWFLAG_FOG = 0x80,
    D3D9_DRAWFLAG_OWNBLEND = 0x100,
    D3D9_DRAWFLAG_LIGHTING = 0x200,
    D3D9_DRAWFLAG_SPECULAR = 0x400,
    D3D9_DRAWFLAG_3D = 0x800,
    D3D9_DRAWFLAG_ADDRESS = 0x1000,
    D3D9_DRAWFLAG_USERSHADER = 0x2000,
    D3D9_DRAWFLAG_CULL = 0x4000,
    D3D9_DRAWFLAG_TEXTURED = 0x8000,
    D3D9_DRAWFLAG_GRAPH_ALPHACH = 0x10000,
    D3D9_DRAWFLAG_GRAPH_ALPHATEST = 0x20000,
};

// Brings the device into the state the front end's draw settings ask for.
// Drawing operations call it only when the front end's or the record's
// changed flag is set, or their flags differ from the last applied ones.
int Graphics_D3D9_DrawSetting_Apply(unsigned int flags);

// Each -1 without a device, else 0; an equal value returns at once, a
// different one draws what is pending first.
int Graphics_D3D9_DrawSetting_SetTexture(IDirect3DTexture9 *texture);
int Graphics_D3D9_DrawSetting_SetBlendTexture(IDirect3DTexture9 *texture, int width, int height);
int Graphics_D3D9_DrawSetting_SetBlendType(int type, const int *params);
int Graphics_D3D9_DrawSetting_SetAlphaTestParam(int mode, int ref);
int Graphics_D3D9_DrawSetting_SetBlendMode(int blendMode, int alphaTestFlag, int alphaChannelFlag);
int Graphics_D3D9_DrawSetting_SetBlendGraphVariant(int flag);
int Graphics_D3D9_DrawSetting_SetUseDiffuseAlpha(int flag);
int Graphics_D3D9_DrawSetting_SetUseDiffuseRGB(int flag);
