#include "conventions/matrix.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace refhost {

namespace {

double radiansOf(int32_t angle) {
  const auto turn = static_cast<uint16_t>(angle);
  return static_cast<double>(turn) * (2.0 * std::numbers::pi / 65536.0);
}

// m = R * m for a rotation R that mixes the two axis rows `first` and `second`:
// new first = c * first + s * second, new second = c * second - s * first.
void turnRows(float* m, int first, int second, int32_t angle) {
  const float s = binaryAngleSin(angle);
  const float c = binaryAngleCos(angle);
  for (int column = 0; column < 4; ++column) {
    const float a = m[4 * first + column];
    const float b = m[4 * second + column];
    m[4 * first + column] = c * a + s * b;
    m[4 * second + column] = c * b - s * a;
  }
}

}  // namespace

Matrix4 identityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

void multiplyMatrices(float* out, const float* a, const float* b) {
  Matrix4 product;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) {
        sum += a[4 * row + k] * b[4 * k + column];
      }
      product[4 * row + column] = sum;
    }
  }
  for (int i = 0; i < 16; ++i) {
    out[i] = product[i];
  }
}

void translateMatrix(float* m, float x, float y, float z) {
  for (int column = 0; column < 4; ++column) {
    m[12 + column] += x * m[column] + y * m[4 + column] + z * m[8 + column];
  }
}

// With row vectors, turning +y toward +z about x puts y' = c*y + s*z in row 1 and
// z' = c*z - s*y in row 2; the other two axes follow by cycling x -> y -> z.
void rotateMatrixX(float* m, int32_t angle) { turnRows(m, 1, 2, angle); }

void rotateMatrixY(float* m, int32_t angle) { turnRows(m, 2, 0, angle); }

void rotateMatrixZ(float* m, int32_t angle) { turnRows(m, 0, 1, angle); }

void scaleMatrix(float* m, float x, float y, float z) {
  const float factors[3] = {x, y, z};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      m[4 * row + column] *= factors[row];
    }
  }
}

Vector3 transformPoint(const float* m, const Vector3& p) {
  const Vector3 d = transformDirection(m, p);
  return {d.x + m[12], d.y + m[13], d.z + m[14]};
}

Vector3 transformDirection(const float* m, const Vector3& d) {
  return {d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
          d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

bool invertAffineMatrix(float* out, const float* m) {
  const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9],
               i = m[10];
  const double cofactors[9] = {e * i - f * h, c * h - b * i, b * f - c * e,
                               f * g - d * i, a * i - c * g, c * d - a * f,
                               d * h - e * g, b * g - a * h, a * e - b * d};
  const double determinant = a * cofactors[0] + b * cofactors[3] + c * cofactors[6];
  // Relative to the linear part's size, so that a small but regular scale still inverts.
  double size = 0.0;
  for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) size = std::max(size, std::fabs(double{m[k]}));
  if (!std::isfinite(determinant) || std::fabs(determinant) <= 1e-12 * size * size * size) {
    return false;
  }
  double linear[9];
  for (int k = 0; k < 9; ++k) linear[k] = cofactors[k] / determinant;
  double result[16] = {};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) result[4 * row + column] = linear[3 * row + column];
  }
  // A point p' = p L + t comes back as p = (p' - t) L^-1.
  for (int column = 0; column < 3; ++column) {
    result[12 + column] =
        -(m[12] * linear[column] + m[13] * linear[3 + column] + m[14] * linear[6 + column]);
  }
  result[15] = 1.0;
  for (int k = 0; k < 16; ++k) out[k] = static_cast<float>(result[k]);
  return true;
}

float binaryAngleSin(int32_t angle) { return static_cast<float>(std::sin(radiansOf(angle))); }

float binaryAngleCos(int32_t angle) { return static_cast<float>(std::cos(radiansOf(angle))); }

}  // namespace refhost
