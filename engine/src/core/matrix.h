// Matrix, vector, plane and rectangle operations of the engine core. The
// types are public (derav/core.h); these functions serve the engine's parts.
#pragma once

#include "derav/core.h"
#include "win/windef.h"

extern const MATRIX MGetIdent;
extern const MATRIX_D MGetIdentD;

int ConvertMatrixDToF(MATRIX *out, const MATRIX_D *in);
int ConvertMatrixFToD(MATRIX_D *out, const MATRIX *in);
int CreateIdentityMatrix(MATRIX *out);
int CreateIdentityMatrixD(MATRIX_D *out);
int MultiplyMatrix(MATRIX *out, const MATRIX *first, const MATRIX *second);
int MultiplyMatrixD(MATRIX_D *out, const MATRIX_D *first, const MATRIX_D *second);
int TransposeMatrix(MATRIX *out, const MATRIX *in);
// -1 with out untouched when the determinant lies strictly within +-1e-7.
int CreateInverseMatrixD(MATRIX_D *out, const MATRIX_D *in);
int CreateLookAtMatrixD(MATRIX_D *out, const VECTOR_D *eye, const VECTOR_D *target, const VECTOR_D *up);
// A negative aspect (height / width) takes the projection screen's, 0.75 when unknown.
int CreatePerspectiveFovMatrixD(MATRIX_D *out, double fov, double zNear, double zFar, double aspect);
int CreateOrthoMatrixD(MATRIX_D *out, double size, double zNear, double zFar, double aspect);
int CreateViewportMatrixD(MATRIX_D *out, double centerX, double centerY, double width, double height);
void SetProjectionScreenSize(int width, int height);
void CreatePlaneFromPointNormalD(PLANE_D *out, const VECTOR_D *point, const VECTOR_D *normal);
int TransformVector(VECTOR *out, const VECTOR *in, const MATRIX *m);
int TransformVectorSR(VECTOR *out, const VECTOR *in, const MATRIX *m);
int TransformVector4D(VECTOR_D *out, double *outW, const VECTOR_D *in, double inW, const MATRIX_D *m);
VECTOR NormalizeVector(float x, float y, float z);
float GetVectorLength(float x, float y, float z);
float GetVectorDot(const VECTOR *a, const VECTOR *b);
int NormalizeVectorD(VECTOR_D *out, const VECTOR_D *in);
int GetVectorCrossD(VECTOR_D *out, const VECTOR_D *first, const VECTOR_D *second);
int SubVectorD(VECTOR_D *out, const VECTOR_D *first, const VECTOR_D *second);
MATRIX_3X4 *ConvertMatrix3x4DToF(MATRIX_3X4 *out, const MATRIX_3X4_D *in);
MATRIX_3X4_D *ConvertMatrixDToMatrix3x4D(MATRIX_3X4_D *out, const MATRIX_D *in);
void ConvertMatrix3x4FToMatrix(MATRIX *out, const MATRIX_3X4 *in);
// Reads in as MATRIX_3X4_D when doublePrecision is non-zero, else as MATRIX_3X4.
void ConvertMatrix3x4ToMatrix(MATRIX *out, const void *in, int doublePrecision);
int ClipRectByRect(RECT *rect, const RECT *clip);
