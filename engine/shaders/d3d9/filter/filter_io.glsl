// How a graph filter shader meets the Direct3D 9 device. The filters' maths
// is one source for both back ends (shaders/filter/); the packer puts this
// in place of the Direct3D 11 declarations of each member: the constants
// are the pixel float registers c0 to c15 (constant set 1 while the pass
// runs), and the coordinates are those of stages 0 and 1 as the device's
// own vertex processing hands them on from the pass quad.
in vec4 DR_TEXCOORD0;
in vec4 DR_TEXCOORD1;
#define F DR_ConstF
#define vUV0 (DR_TEXCOORD0.xy)
#define vUV1 (DR_TEXCOORD1.xy)
