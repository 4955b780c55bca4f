// Paints every pixel with the colour of the constant buffer in slot 4.
#include "inc_user_constants.glsl"

layout(location = 0) out vec4 Out0;

void main() {
    Out0 = TestColor;
}
