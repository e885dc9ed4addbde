// The matrix stack behind hostCurrentMatrix, as the plug-in uses it.
#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using MatrixStackTest = HostTest;

Matrix4 current() {
  Matrix4 m;
  std::memcpy(m.data(), tovik::hostCurrentMatrix, sizeof m);
  return m;
}

Matrix4 translation(float x, float y, float z) {
  Matrix4 m = identityMatrix();
  translateMatrix(m.data(), x, y, z);
  return m;
}

TEST_F(MatrixStackTest, PushCopiesTheCurrentMatrixOrTheGivenOne) {
  tovik::hostTranslateXYZ(nullptr, 1, 0, 0);
  float* bottom = tovik::hostCurrentMatrix;

  tovik::hostPushMatrix(nullptr);
  EXPECT_NE(tovik::hostCurrentMatrix, bottom);
  EXPECT_EQ(current(), translation(1, 0, 0));

  Matrix4 given = translation(0, 2, 0);
  tovik::hostPushMatrix(given.data());
  EXPECT_EQ(current(), given);
  EXPECT_NE(tovik::hostCurrentMatrix, given.data());  // a copy, not the caller's matrix

  // Changing a level leaves the one below as it was.
  tovik::hostTranslateXYZ(nullptr, 0, 0, 3);
  tovik::hostPopMatrix(1);
  EXPECT_EQ(current(), translation(1, 0, 0));
  EXPECT_EQ(matrixStack().size(), 2u);
}

TEST_F(MatrixStackTest, PopRemovesTheGivenNumberOfLevels) {
  tovik::hostPushMatrix(nullptr);
  tovik::hostTranslateXYZ(nullptr, 1, 0, 0);
  tovik::hostPushMatrix(nullptr);
  tovik::hostPushMatrix(nullptr);
  tovik::hostPopMatrix(2);
  EXPECT_EQ(matrixStack().size(), 2u);
  EXPECT_EQ(current(), translation(1, 0, 0));
  tovik::hostPopMatrix(1);
  EXPECT_EQ(current(), identityMatrix());
  EXPECT_EQ(matrixStack().faults(), 0u);
}

TEST_F(MatrixStackTest, UnbalancedUseIsRefusedAndCounted) {
  tovik::hostPopMatrix(1);  // the bottom level stays
  EXPECT_EQ(matrixStack().size(), 1u);
  EXPECT_EQ(matrixStack().faults(), 1u);
  EXPECT_EQ(tovik::hostCurrentMatrix, matrixStack().top());

  for (std::size_t i = 1; i < MatrixStack::kDepth; ++i) {
    tovik::hostPushMatrix(nullptr);
  }
  EXPECT_EQ(matrixStack().faults(), 1u);
  tovik::hostPushMatrix(nullptr);
  EXPECT_EQ(matrixStack().size(), MatrixStack::kDepth);
  EXPECT_EQ(matrixStack().faults(), 2u);
}

TEST_F(MatrixStackTest, ApplyMakesTheTargetCarryTheMatrixInItsOwnFrame) {
  // target = M * target: M acts on a point first, the target's old transform after it.
  tovik::hostTranslateXYZ(nullptr, 10, 0, 0);
  Matrix4 turn = identityMatrix();
  rotateMatrixZ(turn.data(), 0x4000);
  tovik::hostApplyMatrix(nullptr, turn.data());
  const Vector3 p{1, 0, 0};
  Vector3 out{};
  tovik::hostTransformPoint(nullptr, &p, &out);
  expectNear(out, {10, 1, 0});

  Matrix4 target = identityMatrix();
  const Matrix4 move = translation(0, 0, 5);
  tovik::hostApplyMatrix(target.data(), move.data());
  EXPECT_EQ(target, move);
  tovik::hostTransformPoint(nullptr, &p, &out);
  expectNear(out, {10, 1, 0});  // the current matrix was not the target
}

}  // namespace
}  // namespace refhost::test
