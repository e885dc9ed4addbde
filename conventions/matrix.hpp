// The host's matrix and angle arithmetic (conventions in host_definitions.hpp): row-major 4x4
// floats, row-vector points p' = p * M, local-frame composition, 16-bit binary angles.
// Every routine takes raw float[16] so that it works on host variables and records in place.
#pragma once

#include <array>
#include <cstdint>

#include "host/host_records.hpp"

namespace refhost {

using tovik::Vector3;
using Matrix4 = std::array<float, 16>;

Matrix4 identityMatrix();

// out = a * b; out may be a or b.
void multiplyMatrices(float* out, const float* a, const float* b);

// m = T(x, y, z) * m, and so on: each turns or moves the local frame of m.
void translateMatrix(float* m, float x, float y, float z);
void rotateMatrixX(float* m, int32_t angle);
void rotateMatrixY(float* m, int32_t angle);
void rotateMatrixZ(float* m, int32_t angle);
void scaleMatrix(float* m, float x, float y, float z);

// p * m with the translation, and without it.
Vector3 transformPoint(const float* m, const Vector3& p);
Vector3 transformDirection(const float* m, const Vector3& d);

// The inverse of an affine matrix (last column 0, 0, 0, 1), computed in double precision; false,
// leaving `out` as it was, when its linear part has no usable inverse.
bool invertAffineMatrix(float* out, const float* m);

// sin and cos of a binary angle (low 16 bits), from double precision rounded to float.
float binaryAngleSin(int32_t angle);
float binaryAngleCos(int32_t angle);

}  // namespace refhost
