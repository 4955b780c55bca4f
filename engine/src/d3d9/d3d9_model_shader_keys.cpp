// The model shader keys of the lights and fog in use.
#include "d3d9/d3d9_model_shader_keys.h"

#include "d3d9/d3d9_device_state.h"
#include "graphics/graphics.h"

D3D9_MODEL_SHADER_KEYS D3D9MODELKEYS;

void Graphics_D3D9_RefreshModelShaderKeys(void) {
    // Lit when the user's lighting is on and one of the four lights whose
    // constants the back end keeps is enabled; the shaders read the light
    // types and the fog mode from the constants themselves.
    bool lit = false;
    for (int j = 0; j < 4 && !GRAPHICS.Light.LightingDisabled; j++)
        lit = lit || D3D9STATE.LightEnable[j] == 1;
    const int fog = D3D9STATE.FogEnable ? (D3D9STATE.FogVertexMode & 3) : 0;
    D3D9MODELKEYS.VertexKey = (lit ? 2 : 0) + 40 * fog;
    D3D9MODELKEYS.PixelKey = lit ? 2 : 0;
    D3D9MODELKEYS.PerPixelVertexKey = 0;
    D3D9MODELKEYS.PerPixelPixelKey = 0;
}
