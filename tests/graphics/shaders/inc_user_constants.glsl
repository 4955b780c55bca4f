// The constant buffer the tests bind to pixel slot 4.
layout(std140, binding = DR_CBUFFER(4)) uniform TestConstants {
    vec4 TestColor;
};
