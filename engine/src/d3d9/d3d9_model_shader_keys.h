// The model shader keys of the Direct3D 9 back end: what the lights, the
// lighting switch and the fog in use add to every model shader key. They are
// computed again whenever one of the setters of those states runs, so that a
// model draw only copies them.
#pragma once

struct D3D9_MODEL_SHADER_KEYS {
    int VertexKey, PixelKey, PerPixelVertexKey, PerPixelPixelKey;
};
extern D3D9_MODEL_SHADER_KEYS D3D9MODELKEYS;

void Graphics_D3D9_RefreshModelShaderKeys(void);
