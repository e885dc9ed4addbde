/*
 * Converts rotations and transforms between quaternions, matrices, separate translation, rotation
 * and scale, and the host's binary angles, which have 65536 steps to the turn. Quaternions are
 * stored x, y, z, w; a Mat3 is laid out row by row but a Mat4 column by column, so code that
 * passes between them must swap the indices. `decompose` undoes `matrixFromTrs`, and
 * `hostAnglesFromQuat` undoes `quatFromHostAngles`, though several angle triples can stand for one
 * rotation. Several functions take unit quaternions or vectors as given and do not check them.
 */
#include "interchange/geometry.hpp"

#include <cmath>
#include <numbers>

namespace tovik::interchange {

// The negated test also catches a NaN size. Zero, NaN and infinite lengths all give the identity,
// so callers never divide by them.
Quat normalizedQuat(const Quat& q) {
  const double size = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(size > 0) || !std::isfinite(size)) return kIdentityQuat;
  return {q[0] / size, q[1] / size, q[2] / size, q[3] / size};
}

// The product turns by `b` first and then by `a`, so the order of the arguments matters.
Quat multiply(const Quat& a, const Quat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// This is the inverse rotation only for a unit quaternion.
Quat conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// Returns `a` at t = 0 and the rotation `from` at t = 1, possibly with its sign changed.
Quat slerp(const Quat& a, const Quat& from, double t) {
  Quat b = from;
  double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // `from` and its negative are the same rotation; the one nearer `a` gives the shorter arc.
  if (cosine < 0) {
    b = {-b[0], -b[1], -b[2], -b[3]};
    cosine = -cosine;
  }
  double wa = 1 - t;
  double wb = t;
  // Below about 0.001 radians the sine nears zero, so the plain weights 1 - t and t are kept and
  // the final normalization restores the length. This also keeps a cosine rounded to just above 1
  // away from acos, which would return NaN.
  if (cosine < 0.9999995) {
    const double angle = std::acos(cosine);
    const double sine = std::sin(angle);
    wa = std::sin((1 - t) * angle) / sine;
    wb = std::sin(t * angle) / sine;
  }
  return normalizedQuat(
      {wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2], wa * a[3] + wb * b[3]});
}

Vec3 rotate(const Quat& q, const Vec3& v) {
  const Mat3 r = rotationMatrix(q);
  return {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
          r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
}

// Needs a unit quaternion; another length would give a matrix that is not a pure rotation.
Mat3 rotationMatrix(const Quat& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// Each branch takes the root for a component that is large, keeping the divisor `s` well away from
// zero. A half turn about x has the diagonal 1, -1, -1 and trace -1: the second branch gets s = 4
// and gives (1, 0, 0, 0). The matrix must be a rotation without mirroring.
Quat quatFromMatrix(const Mat3& r) {
  const double trace = r[0] + r[4] + r[8];
  Quat q;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    q = {(r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s, 0.25 * s};
  } else if (r[0] > r[4] && r[0] > r[8]) {
    const double s = std::sqrt(1.0 + r[0] - r[4] - r[8]) * 2;
    q = {0.25 * s, (r[1] + r[3]) / s, (r[2] + r[6]) / s, (r[7] - r[5]) / s};
  } else if (r[4] > r[8]) {
    const double s = std::sqrt(1.0 + r[4] - r[0] - r[8]) * 2;
    q = {(r[1] + r[3]) / s, 0.25 * s, (r[5] + r[7]) / s, (r[2] - r[6]) / s};
  } else {
    const double s = std::sqrt(1.0 + r[8] - r[0] - r[4]) * 2;
    q = {(r[2] + r[6]) / s, (r[5] + r[7]) / s, 0.25 * s, (r[3] - r[1]) / s};
  }
  return normalizedQuat(q);
}

// Both vectors must have unit length. The cross product and 1 + cosine are in the ratio of the
// half angle's sine and cosine, so no trigonometry is needed: from x to y gives (0, 0, 1, 1),
// normalized to a quarter turn about z.
Quat rotationBetween(const Vec3& from, const Vec3& to) {
  const double cosine = dot(from, to);
  // For opposite vectors the cross product vanishes and gives no axis. Any axis at right angles to
  // `from` will do for a half turn; y is crossed instead when `from` lies along x.
  if (cosine < -0.999999) {
    Vec3 axis = cross({1, 0, 0}, from);
    if (length(axis) < 1e-6) axis = cross({0, 1, 0}, from);
    axis = normalized(axis);
    return {axis[0], axis[1], axis[2], 0};
  }
  const Vec3 axis = cross(from, to);
  return normalizedQuat({axis[0], axis[1], axis[2], 1 + cosine});
}

// The three axes become the columns of the matrix, so they must be of unit length, at right angles
// and right-handed.
Quat rotationFromAxes(const Vec3& x, const Vec3& y, const Vec3& z) {
  return quatFromMatrix({x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]});
}

// The result applies `b` first and then `a`.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 result{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      result[column * 4 + row] = sum;
    }
  }
  return result;
}

Mat4 matrixFromTrs(const Vec3& translation, const Quat& rotation, const Vec3& scale) {
  const Mat3 r = rotationMatrix(rotation);
  Mat4 m{};
  for (int column = 0; column < 3; ++column) {
    // Scaling whole columns makes the scale act before the rotation; the translation comes last.
    for (int row = 0; row < 3; ++row) m[column * 4 + row] = r[row * 3 + column] * scale[column];
  }
  m[12] = translation[0];
  m[13] = translation[1];
  m[14] = translation[2];
  m[15] = 1;
  return m;
}

// The bottom row is taken to be 0, 0, 0, 1 and is not read. A zero or non-finite determinant gives
// the identity, so a caller cannot tell that case from a real inverse.
Mat4 inverseAffine(const Mat4& m) {
  // The inverse of the 3x3 part by its adjugate, then the translation taken back through it.
  const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6],
               i = m[10];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (det == 0 || !std::isfinite(det)) return kIdentityMatrix;
  const double r[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                       (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                       (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
  Mat4 result{};
  for (int row = 0; row < 3; ++row) {
    // `r` is in row order and the result in column order, hence the swapped indices.
    for (int column = 0; column < 3; ++column) result[column * 4 + row] = r[row * 3 + column];
  }
  for (int row = 0; row < 3; ++row) {
    result[12 + row] = -(r[row * 3] * m[12] + r[row * 3 + 1] * m[13] + r[row * 3 + 2] * m[14]);
  }
  result[15] = 1;
  return result;
}

Vec3 transformDirection(const Mat4& m, const Vec3& d) {
  return {m[0] * d[0] + m[4] * d[1] + m[8] * d[2], m[1] * d[0] + m[5] * d[1] + m[9] * d[2],
          m[2] * d[0] + m[6] * d[1] + m[10] * d[2]};
}

// Under uneven scale a normal moved like a direction would no longer be at right angles to its
// surface. With x doubled, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalization, still
// perpendicular to the surface direction (1, -1, 0), now (2, -1, 0).
Vec3 transformNormal(const Mat4& m, const Vec3& n) {
  const Mat4 inverse = inverseAffine(m);
  // The transpose of the inverse: rows of the inverse become the columns used.
  return normalized({inverse[0] * n[0] + inverse[1] * n[1] + inverse[2] * n[2],
                     inverse[4] * n[0] + inverse[5] * n[1] + inverse[6] * n[2],
                     inverse[8] * n[0] + inverse[9] * n[1] + inverse[10] * n[2]});
}

// Gives nothing for a matrix that the three parts cannot express: a bottom row other than 0, 0, 0,
// 1, an axis of zero or non-finite length, or shear beyond `tolerance`.
std::optional<Trs> decompose(const Mat4& m, double tolerance) {
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return std::nullopt;
  Vec3 axes[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
  Trs trs;
  trs.translation = {m[12], m[13], m[14]};
  for (int i = 0; i < 3; ++i) {
    trs.scale[i] = length(axes[i]);
    if (!(trs.scale[i] > 0) || !std::isfinite(trs.scale[i])) return std::nullopt;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      // Multiplying by both lengths makes the tolerance a limit on the cosine between the axes,
      // whatever their scale.
      if (std::fabs(dot(axes[i], axes[j])) > tolerance * trs.scale[i] * trs.scale[j]) {
        return std::nullopt;
      }
    }
  }
  // A mirrored matrix has no rotation of its own, so the mirroring is put into the x scale.
  // Dividing by that negative scale below then makes the axes right-handed. A y scale of -2 alone
  // comes out as scale (-1, 2, 1) with a half turn about z.
  if (dot(cross(axes[0], axes[1]), axes[2]) < 0) trs.scale[0] = -trs.scale[0];
  Vec3 unit[3];
  for (int i = 0; i < 3; ++i) unit[i] = scaled(axes[i], 1.0 / trs.scale[i]);
  trs.rotation = rotationFromAxes(unit[0], unit[1], unit[2]);
  return trs;
}

// For example, 0x4000 is a quarter turn, pi / 2.
double radiansFromBinary(double angle) { return angle * (2 * std::numbers::pi) / 65536.0; }
double binaryFromRadians(double radians) { return radians * 65536.0 / (2 * std::numbers::pi); }

// Turns about x first, then y, then z. `hostAnglesFromQuat` solves for this same order, so the two
// must change together.
Quat quatFromHostAngles(const std::array<int32_t, 3>& angles) {
  auto about = [](int axis, int32_t angle) {
    const double half = radiansFromBinary(angle) / 2;
    Quat q{0, 0, 0, std::cos(half)};
    q[static_cast<std::size_t>(axis)] = std::sin(half);
    return q;
  };
  return normalizedQuat(
      multiply(about(2, angles[2]), multiply(about(1, angles[1]), about(0, angles[0]))));
}

namespace {

constexpr double kTurn = 65536.0;

// `angle` moved by whole turns as near to `near` as it can be.
double nearestTurn(double angle, double near) {
  // With angle 100 and near 65500 the rounded quotient is 1, giving 65636.
  return angle + kTurn * std::round((near - angle) / kTurn);
}

// Plain differences with no wrapping, so the angles must go through `nearestTurn` first.
double distance(const std::array<double, 3>& a, const std::array<int32_t, 3>& b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

}  // namespace

// With `previous` given, picks the equivalent triple closest to it, so that successive keys do not
// jump; these angles may lie beyond one turn. Without it, the first solution is folded into a
// single turn.
std::array<int32_t, 3> hostAnglesFromQuat(const Quat& rotation,
                                          const std::optional<std::array<int32_t, 3>>& previous) {
  const Mat3 r = rotationMatrix(normalizedQuat(rotation));
  // R = Rz(c) Ry(b) Rx(a): r[6] = -sin b, r[7] = cos b sin a, r[8] = cos b cos a,
  // r[3] = cos b sin c, r[0] = cos b cos c.
  std::array<double, 3> first;
  std::array<double, 3> second;
  const double sineB = -r[6];
  // Here cos b is below about 1.5e-5, so the entries that normally give x and z are almost all
  // rounding error.
  if (std::fabs(sineB) > 1 - 1e-10) {
    // At a pole only a sum or difference of x and z is fixed: keep x, solve z.
    const double a = previous ? radiansFromBinary((*previous)[0]) : 0.0;
    const double b = sineB > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    // With b = +90 degrees r[1] = sin(a - c), r[4] = cos(a - c); with -90, r[1] = -sin(a + c),
    // r[4] = cos(a + c).
    const double c = sineB > 0 ? a - std::atan2(r[1], r[4]) : std::atan2(-r[1], r[4]) - a;
    first = {binaryFromRadians(a), binaryFromRadians(b), binaryFromRadians(c)};
    second = first;
  } else {
    const double b = std::asin(sineB);
    const double a = std::atan2(r[7], r[8]);
    const double c = std::atan2(r[3], r[0]);
    first = {binaryFromRadians(a), binaryFromRadians(b), binaryFromRadians(c)};
    // The same rotation reached the other way: x and z move by half a turn and y is mirrored about
    // a quarter turn. (0, 0x1000, 0) pairs with (0x8000, 0x7000, 0x8000).
    second = {first[0] + kTurn / 2, kTurn / 2 - first[1], first[2] + kTurn / 2};
  }
  std::array<double, 3> chosen = first;
  if (previous) {
    for (auto* triple : {&first, &second}) {
      for (int i = 0; i < 3; ++i) (*triple)[i] = nearestTurn((*triple)[i], (*previous)[i]);
    }
    // A tie keeps the first triple.
    chosen = distance(second, *previous) < distance(first, *previous) ? second : first;
  }
  std::array<int32_t, 3> angles;
  for (int i = 0; i < 3; ++i) {
    // Rounding comes before the fold, so 32767.6 becomes 32768 and then -32768. The second
    // remainder is needed because % keeps the sign of a negative number: -40000 folds to 25536.
    auto angle = static_cast<int32_t>(std::lround(chosen[i]));
    // Without a previous key each angle is one of [-0x8000, 0x8000), so a half turn is always
    // written the same way whatever side of it the arithmetic fell.
    if (!previous) angle = ((angle + 0x8000) % 0x10000 + 0x10000) % 0x10000 - 0x8000;
    angles[static_cast<std::size_t>(i)] = angle;
  }
  return angles;
}

}  // namespace tovik::interchange
