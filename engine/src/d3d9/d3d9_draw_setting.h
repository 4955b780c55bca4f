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
