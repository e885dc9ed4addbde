// The small amount of geometry both directions need, in double precision: glTF's matrices
// (column-major, column vectors) and quaternions, and the host's rotation of three binary
// angles (host_definitions.hpp: a point is turned about x, then y, then z).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tovik::interchange {

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;   // x, y, z, w as glTF stores it
using Mat3 = std::array<double, 9>;   // row-major rotation (r[row * 3 + column])
using Mat4 = std::array<double, 16>;  // column-major as glTF stores it (m[column * 4 + row])

inline constexpr Mat4 kIdentityMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr Quat kIdentityQuat{0, 0, 0, 1};

// Inline: the import calls these once or more for every vertex.
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 subtract(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 scaled(const Vec3& a, double factor) {
  return {a[0] * factor, a[1] * factor, a[2] * factor};
}
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// (0, 0, 0) stays (0, 0, 0).
inline Vec3 normalized(const Vec3& a) {
  const double size = length(a);
  return size > 0 ? scaled(a, 1.0 / size) : Vec3{0, 0, 0};
}

Quat normalizedQuat(const Quat& q);  // the identity for a zero quaternion
Quat multiply(const Quat& a, const Quat& b);
Quat conjugate(const Quat& q);
Quat slerp(const Quat& a, const Quat& b, double t);  // the shorter way round
Vec3 rotate(const Quat& q, const Vec3& v);
Mat3 rotationMatrix(const Quat& q);
Quat quatFromMatrix(const Mat3& r);
// The shortest rotation taking unit vector `from` to unit vector `to`.
Quat rotationBetween(const Vec3& from, const Vec3& to);
// The rotation whose images of x, y and z are the three given orthonormal axes.
Quat rotationFromAxes(const Vec3& x, const Vec3& y, const Vec3& z);

Mat4 multiply(const Mat4& a, const Mat4& b);
Mat4 matrixFromTrs(const Vec3& translation, const Quat& rotation, const Vec3& scale);
Mat4 inverseAffine(const Mat4& m);
inline Vec3 transformPoint(const Mat4& m, const Vec3& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
          m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}
Vec3 transformDirection(const Mat4& m, const Vec3& d);
// The normal matrix (inverse transpose of the upper 3x3) applied to `n`, then normalized.
Vec3 transformNormal(const Mat4& m, const Vec3& n);

struct Trs {
  Vec3 translation{0, 0, 0};
  Quat rotation = kIdentityQuat;
  Vec3 scale{1, 1, 1};
};
// Splits an affine matrix into translation, rotation and scale; empty when the matrix shears
// (its axes are not orthogonal within `tolerance`, relative) or is singular or projective. A
// mirroring matrix takes a negative x scale.
std::optional<Trs> decompose(const Mat4& m, double tolerance = 1e-4);

// Binary angles: 65536 to a full turn.
double radiansFromBinary(double angle);
double binaryFromRadians(double radians);

// The host's rotation of binary angles (x, y, z): R = Rz * Ry * Rx for column vectors.
Quat quatFromHostAngles(const std::array<int32_t, 3>& angles);
// The host's binary angles of a rotation, rounded to whole units. Of the two angle triples that
// give a rotation, `previous` (when given) picks the one nearer it, each angle taken by whole
// turns as near to it as can be (so a track never jumps by a turn); without it the triple with
// the y angle within a quarter turn, each angle within half a turn. At the poles of the y
// angle the x angle is kept at the previous one (or 0).
std::array<int32_t, 3> hostAnglesFromQuat(const Quat& q,
                                          const std::optional<std::array<int32_t, 3>>& previous);

}  // namespace tovik::interchange
