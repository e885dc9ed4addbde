// The host image: every address of the binding leads where the plug-in expects it, the
// probes and the set-up routine behave as documented, and a re-laid image is fresh.
#include "refhost/routines/image.hpp"

#include <cmath>
#include <functional>

#include "host/host_routines.hpp"
#include "host/host_variables.hpp"
#include "refhost/routines/matrix_stack.hpp"
#include "refhost/routines/probes.hpp"
#include "refhost/recorder/recorder.hpp"
#include "tests/refhost/host_fixture.hpp"

namespace refhost::test {
namespace {

using ImageTest = HostTest;

// An argument as the recorder logs it, one 32-bit word. The narrowing cast keeps a whole address
// only where pointers are 32 bits wide.
template <typename T>
uint32_t word(T* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Floats are logged by their bit pattern, not their value, so an expected -2 has to be written as
// -2.0f even where the call itself passes an integer and lets the compiler convert it.
uint32_t word(float value) { return callWord(value); }

// Writes straight over the image at a fixed address. The bytes must lie within a laid image that
// can be written to, and they stay until the image is laid again.
void writeBytes(uintptr_t address, std::initializer_list<uint8_t> bytes) {
  std::memcpy(reinterpret_cast<void*>(address), bytes.begin(), bytes.size());
}

// Each routine is called once through the plug-in's binding. The recorder must then hold exactly
// one call with the expected routine and words, which ties together the address, the order of the
// arguments and the way they are passed.
TEST_F(ImageTest, EveryRoutineAddressReachesItsImplementationWithItsArguments) {
  static Matrix4 m = identityMatrix();
  static const Vector3 v{1, 2, 3};
  static Vector3 out{};
  static tovik::CharacterRecord character{};
  static tovik::EntityRecord entity{};
  static tovik::Action action{};
  static tovik::ChunkModel model{};
  // A node's transform has to be written explicitly, since the zeroed node alone would not stand
  // for identity; the draw of the node tree reads it.
  static tovik::ObjectNode node = [] {
    tovik::ObjectNode n{};
    writeNodeTransform(n, kIdentityNodeTransform);
    return n;
  }();
  // Borrowed storage: only the address is compared, so what lies there doesn't matter to the
  // check.
  auto* list = reinterpret_cast<tovik::HostTexlist*>(&out);
  // Made-up addresses, easy to recognise in the log. They are never called: the action has no
  // nodes to draw, and no frame runs that would step the spawned object.
  const auto drawModel = reinterpret_cast<tovik::DrawModelRoutine>(uintptr_t{0x1234});
  const auto routine = reinterpret_cast<tovik::HostObjectRoutine>(uintptr_t{0x5678});

  struct Case {
    HostRoutine routine;
    std::function<void()> call;
    std::vector<uint32_t> words;
  };
  // The words stand in the order of the arguments, with null as 0 and negative integers in two's
  // complement, so -1 is expected as 0xFFFFFFFF. Some calls also check their result on the way,
  // because the log holds only what went in.
  const Case cases[] = {
      {HostRoutine::pushMatrix, [&] { tovik::hostPushMatrix(m.data()); }, {word(m.data())}},
      {HostRoutine::popMatrix, [] { tovik::hostPopMatrix(1); }, {1}},
      {HostRoutine::applyMatrix,
       [&] { tovik::hostApplyMatrix(nullptr, m.data()); },
       {0, word(m.data())}},
      {HostRoutine::translate,
       [&] { tovik::hostTranslate(m.data(), &v); },
       {word(m.data()), word(&v)}},
      {HostRoutine::translateXYZ,
       [&] { tovik::hostTranslateXYZ(m.data(), 1.5f, -2, 3); },
       {word(m.data()), word(1.5f), word(-2.0f), word(3.0f)}},
      {HostRoutine::rotateX,
       [&] { tovik::hostRotateX(m.data(), 0x12345); },
       {word(m.data()), 0x12345}},
      {HostRoutine::rotateY, [&] { tovik::hostRotateY(m.data(), 7); }, {word(m.data()), 7}},
      {HostRoutine::rotateZ, [&] { tovik::hostRotateZ(nullptr, -1); }, {0, 0xFFFFFFFF}},
      {HostRoutine::scale, [&] { tovik::hostScale(m.data(), &v); }, {word(m.data()), word(&v)}},
      {HostRoutine::transformPoint,
       [&] { tovik::hostTransformPoint(m.data(), &v, &out); },
       {word(m.data()), word(&v), word(&out)}},
      {HostRoutine::transformDirection,
       [&] { tovik::hostTransformDirection(m.data(), &v, &out); },
       {word(m.data()), word(&v), word(&out)}},
      {HostRoutine::drawAction,
       [&] { tovik::hostDrawAction(&action, 2.5f, 1, 0, drawModel); },
       {word(&action), word(2.5f), 1, 0, 0x1234}},
      {HostRoutine::drawChunkModel,
       [&] { tovik::hostDrawChunkModel(nullptr, &out, &model); },
       {0, word(&out), word(&model)}},
      {HostRoutine::drawNodeTree, [&] { tovik::hostDrawNodeTree(&node); }, {word(&node)}},
      {HostRoutine::drawSetupFirst, [] { tovik::hostDrawSetupFirst(); }, {}},
      {HostRoutine::drawSetupSecond, [] { tovik::hostDrawSetupSecond(); }, {}},
      {HostRoutine::drawBegin, [] { tovik::hostDrawBegin(); }, {}},
      {HostRoutine::drawEnd, [] { tovik::hostDrawEnd(); }, {}},
      {HostRoutine::isSphereVisible,
       [&] { EXPECT_TRUE(tovik::hostIsSphereVisible(&v, 15.0f)); },
       {word(&v), word(15.0f)}},
      {HostRoutine::setTexlist, [&] { tovik::hostSetTexlist(list); }, {word(list)}},
      {HostRoutine::renderStateBegin, [] { tovik::hostRenderStateBegin(); }, {}},
      {HostRoutine::renderStateEnd, [] { tovik::hostRenderStateEnd(); }, {}},
      {HostRoutine::setRenderFlags, [] { tovik::hostSetRenderFlags(0, 0x80000); }, {0, 0x80000}},
      {HostRoutine::setDrawFlag, [] { tovik::hostSetDrawFlag(1); }, {1}},
      {HostRoutine::setDrawMode, [] { tovik::hostSetDrawMode(4); }, {4}},
      {HostRoutine::setConstantMaterial,
       [] { tovik::hostSetConstantMaterial(-0.5f, 0, 0.25f, 1); },
       {word(-0.5f), word(0.0f), word(0.25f), word(1.0f)}},
      {HostRoutine::clearConstantMaterial, [] { tovik::hostClearConstantMaterial(); }, {}},
      {HostRoutine::setBlendFactor, [] { tovik::hostSetBlendFactor(1, 10); }, {1, 10}},
      {HostRoutine::effectDrawBegin, [] { tovik::hostEffectDrawBegin(); }, {}},
      {HostRoutine::effectDrawEnd, [] { tovik::hostEffectDrawEnd(); }, {}},
      {HostRoutine::setEffectMode, [] { tovik::hostSetEffectMode(32); }, {32}},
      {HostRoutine::displayFinish, [] { tovik::hostDisplayFinish(); }, {}},
      {HostRoutine::spawnObject,
       [&] { EXPECT_NE(tovik::hostSpawnObject(2, 4, routine), nullptr); },
       {2, 4, 0x5678}},
      {HostRoutine::deleteObject, [] { tovik::hostDeleteObject(nullptr); }, {0}},
      {HostRoutine::getPlayerObject,
       [] { EXPECT_EQ(tovik::hostGetPlayerObject(3), nullptr); },
       {3}},
      {HostRoutine::getCharacterRecord,
       [] { EXPECT_EQ(tovik::hostGetCharacterRecord(-1), nullptr); },
       {0xFFFFFFFF}},
      {HostRoutine::isFrameHeld, [] { EXPECT_FALSE(tovik::hostIsFrameHeld()); }, {}},
      {HostRoutine::heldFrameStep,
       [&] { tovik::hostHeldFrameStep(&entity, &character.heldFrameField); },
       {word(&entity), word(&character.heldFrameField)}},
      {HostRoutine::drawCharacterAlternate,
       [&] { tovik::hostDrawCharacterAlternate(&entity); },
       {word(&entity)}},
      {HostRoutine::characterStateRefresh,
       [&] { tovik::hostCharacterStateRefresh(&entity, &out, &character); },
       {word(&entity), word(&out), word(&character)}},
      {HostRoutine::sin, [] { EXPECT_FLOAT_EQ(tovik::hostSin(0x4000), 1.0f); }, {0x4000}},
      {HostRoutine::cos, [] { EXPECT_FLOAT_EQ(tovik::hostCos(0x8000), -1.0f); }, {0x8000}},
      {HostRoutine::vectorLength,
       [&] { EXPECT_FLOAT_EQ(tovik::hostVectorLength(&v), std::sqrt(14.0f)); },
       {word(&v)}},
  };
  // A routine added to the binding without a case here fails at this line, so the table can't fall
  // behind unnoticed.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kTableRoutineCount));

  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(routineName(c.routine));
    EXPECT_EQ(static_cast<std::size_t>(c.routine), k);  // the table is in the binding's order
    // Emptied before each case, so that the call under test is the only entry and index 0 is
    // certain to be it.
    recorder().reset();
    c.call();
    const std::vector<RoutineCall>& calls = recorder().current().calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].routine, c.routine);
    // A logged call has room for five words, the number drawAction needs. Shorter argument lists
    // are filled up with zeros, so the comparison also demands that unused words are zero.
    std::array<uint32_t, 5> expected{};
    std::copy(c.words.begin(), c.words.end(), expected.begin());
    EXPECT_EQ(calls[0].words, expected);
  }
}

// A probe runs the code at its site and returns a number that depends on the bytes there, so a
// patch is judged by its effect and not by reading the bytes back.
TEST_F(ImageTest, ProbesGiveOneValueBeforeTheirPatchAndAnotherAfter) {
  struct Case {
    int site;
    uintptr_t address;
    std::initializer_list<uint8_t> patch;
    int32_t before;
    int32_t after;
  };
  // Two sites are replaced by a pair of one-byte no-ops. The third needs a single byte, the opcode
  // of an unconditional short jump, and keeps the displacement that follows it.
  const Case cases[] = {
      {2, TOVIK_HOST_DOUBLING_SITE, {0x90, 0x90}, kProbe2Unpatched, kProbe2Patched},
      {5, TOVIK_HOST_NEGATION_SITE, {0x90, 0x90}, kProbe5Unpatched, kProbe5Patched},
      {6, TOVIK_HOST_FORCED_BRANCH_SITE, {0xEB}, kProbe6Unpatched, kProbe6Patched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    // The unpatched value comes first, on the same image, so the change seen two lines further
    // down can only be due to the bytes written in between.
    EXPECT_EQ(callProbe(c.site), c.before);
    writeBytes(c.address, c.patch);
    EXPECT_EQ(callProbe(c.site), c.after);
  }
  // The loop would prove nothing if a probe's two values were equal, so the constants themselves
  // are compared too.
  EXPECT_NE(kProbe2Unpatched, kProbe2Patched);
  EXPECT_NE(kProbe5Unpatched, kProbe5Patched);
  EXPECT_NE(kProbe6Unpatched, kProbe6Patched);
}

TEST_F(ImageTest, SetupStoresTheHostsOwnTableAndKeepsEveryRegister) {
  tovik::CharacterRecord character{};
  // Runs the host's set-up code with known values in the registers and notes what they hold
  // afterwards. A patch at the store must leave them as they were, since the code after it goes on
  // using them.
  callPlayerSetup(&character);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(character.animationTable), kHostAnimationTableAddress);

  const RegisterCheck& check = registerCheck();
  EXPECT_EQ(check.ecx, kSetupEcx);
  EXPECT_EQ(check.edx, kSetupEdx);
  EXPECT_EQ(check.esi, kSetupEsi);
  EXPECT_EQ(check.edi, kSetupEdi);
  EXPECT_EQ(check.ebp, kSetupEbp);
  // This register carries the character itself, so it is compared with the record's address and
  // not with a constant.
  EXPECT_EQ(check.ebx, word(&character));
  // The argument is fetched once more relative to the stack pointer. It would come out wrong if
  // the code at the store had left the stack higher or lower than it found it.
  EXPECT_EQ(check.argumentThroughEsp, word(&character));
  // Shows that the routine ran through to its end after the store.
  EXPECT_EQ(check.completions, 1u);
}

TEST_F(ImageTest, RegisterCheckShowsWhatACodeChangeAtTheStoreDid) {
  // The host's own instruction replaced by one that stores another table: registers intact.
  tovik::CharacterRecord character{};
  // The last four bytes are the new table address with the low byte first: 78 56 34 12 is read as
  // 0x12345678, the value checked below.
  writeBytes(TOVIK_HOST_TABLE_STORE_SITE,
             {0xC7, 0x83, 0x40, 0x01, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12});
  callPlayerSetup(&character);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(character.animationTable), 0x12345678u);
  EXPECT_EQ(registerCheck().ecx, kSetupEcx);

  // A replacement that clobbers ecx (mov ecx, 0 and no-ops) is caught, and stores nothing.
  tovik::CharacterRecord other{};
  // Five bytes of instruction and five no-ops fill the same ten bytes as the replacement above, so
  // nothing of the old code is left over to be run as a broken instruction.
  writeBytes(TOVIK_HOST_TABLE_STORE_SITE, {0xB9, 0, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90});
  callPlayerSetup(&other);
  EXPECT_EQ(other.animationTable, nullptr);
  EXPECT_EQ(registerCheck().ecx, 0u);
  // Only ecx differs: the check names the register that was damaged and doesn't merely report a
  // failure.
  EXPECT_EQ(registerCheck().edx, kSetupEdx);
  // The count runs on across calls within a test, so 2 means that the second replacement also
  // reached the end.
  EXPECT_EQ(registerCheck().completions, 2u);
}

TEST_F(ImageTest, PatchSitesReportChangedBytesAndJumpTargets) {
  // On a fresh image no site may count as changed; otherwise the results after the writes below
  // would mean nothing.
  for (const PatchSiteState& state : inspectPatchSites()) {
    EXPECT_FALSE(state.changed) << state.site.number;
  }
  const uintptr_t target = 0x0A00F000;
  // A near jump counts from the instruction after it, five bytes further on. A jump at 0x1000 to
  // 0x1100, for example, would hold 0x1100 - 0x1005 = 0xFB.
  const int32_t displacement = static_cast<int32_t>(target - (TOVIK_HOST_PLAYER_DISPLAY + 5));
  // The displacement is taken apart in memory order, low byte first, just as the processor reads
  // it after the 0xE9.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&displacement);
  writeBytes(TOVIK_HOST_PLAYER_DISPLAY, {0xE9, bytes[0], bytes[1], bytes[2], bytes[3]});
  writeBytes(TOVIK_HOST_FORCED_BRANCH_SITE, {0xEB});

  const auto states = inspectPatchSites();
  for (const PatchSiteState& state : states) {
    SCOPED_TRACE(state.site.number);
    // The two writes above went to site 3, the player display, and site 6, the forced branch. The
    // remaining sites must still read as unchanged.
    const bool expected = state.site.number == 3 || state.site.number == 6;
    EXPECT_EQ(state.changed, expected);
  }
  // The list is in order of site number but counts from zero, so site 3 is at index 2 and site 6
  // at index 5. The target is worked out again from the displacement and must give the address
  // chosen above.
  EXPECT_EQ(states[2].jumpTarget, target);
  EXPECT_EQ(states[5].current[1], 0x06);  // the short jump keeps its displacement
}

TEST_F(ImageTest, ReLayingUndoesEveryChange) {
  // One change of each kind is made: code bytes, a host variable, the content of the current
  // matrix and the depth of the stack. Laying the image again has to undo them all.
  writeBytes(TOVIK_HOST_DOUBLING_SITE, {0x90, 0x90});
  // These bytes cover only part of the instruction at the site, which is enough here because the
  // set-up routine isn't run before the image is laid again.
  writeBytes(TOVIK_HOST_TABLE_STORE_SITE, {0xB9, 0, 0, 0, 0});
  tovik::hostMetalFlag = 1;
  tovik::hostTranslateXYZ(nullptr, 1, 2, 3);
  tovik::hostPushMatrix(nullptr);

  std::string error;
  // Called directly and not through resetHost, so the result can be credited to laying the image
  // alone.
  ASSERT_TRUE(layImage(error)) << error;
  EXPECT_EQ(callProbe(2), kProbe2Unpatched);
  EXPECT_EQ(tovik::hostMetalFlag, 0);
  // The push above had made it two; a fresh stack holds just its base matrix.
  EXPECT_EQ(matrixStack().size(), 1u);
  // The plug-in reads the current matrix through this variable, so it has to point at the top of
  // the new stack and not at the entry that the push had created.
  EXPECT_EQ(tovik::hostCurrentMatrix, matrixStack().top());
  const Matrix4 identity = identityMatrix();
  EXPECT_EQ(std::memcmp(tovik::hostCurrentMatrix, identity.data(), sizeof identity), 0);
  // Covers every site and not just the two written to, which also catches a site that laying the
  // image would itself leave altered.
  for (const PatchSiteState& state : inspectPatchSites()) {
    EXPECT_FALSE(state.changed) << state.site.number;
  }
}

TEST_F(ImageTest, HostVariablesStartAsDocumented) {
  const Matrix4 identity = identityMatrix();
  EXPECT_EQ(std::memcmp(tovik::hostDrawBaseMatrix, identity.data(), sizeof identity), 0);
  EXPECT_EQ(std::memcmp(tovik::hostModelBaseMatrix, identity.data(), sizeof identity), 0);
  EXPECT_EQ(tovik::hostNodeCallback, nullptr);
  EXPECT_EQ(tovik::hostAltDrawSwitch, 0);
  EXPECT_EQ(tovik::hostDrawModeSelect, 0);
  // Eight player slots in both arrays, all empty until a player is added.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(tovik::hostPlayerEntities[i], nullptr);
    EXPECT_EQ(tovik::hostPlayerCharacters[i], nullptr);
  }
  // The watched value is reached through the root as the plug-in reads it, and is the host's.
  ASSERT_NE(tovik::hostWatchedRoot, nullptr);
  // The plug-in gets to the value in two steps, from the root to the holder and from there to the
  // number. Null is ruled out first, since this line reads through the root.
  ASSERT_EQ(tovik::hostWatchedRoot->holder, &watchedValueRecord());
  // Written on the host's side and read on the plug-in's, which shows that both use the same
  // storage and not a copy.
  watchedValueRecord().value = 77;
  EXPECT_EQ(tovik::hostWatchedRoot->holder->value, 77);
  // Three different texture lists.
  EXPECT_NE(std::memcmp(&tovik::hostTexlistStandard, &tovik::hostTexlistMetal, 16), 0);
  EXPECT_NE(std::memcmp(&tovik::hostTexlistStandard, &tovik::hostTexlistAlternate, 16), 0);
  EXPECT_NE(std::memcmp(&tovik::hostTexlistAlternate, &tovik::hostTexlistMetal, 16), 0);
}

}  // namespace
}  // namespace refhost::test
