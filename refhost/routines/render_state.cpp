// The render-state routines: each updates the recorded state and logs its call.
#include "refhost/routines/render_state.hpp"

#include "refhost/recorder/recorder.hpp"
#include "refhost/routines/routines.hpp"

namespace refhost {

// Created on first use and shared: the routines below write through this reference, so a change by
// one is seen by the next reader.
RenderState& renderState() {
  static RenderState state;
  return state;
}

// Assigning a fresh RenderState brings back the field initialisers, blend factors 8 and 6 among
// them, which zeroing the memory would not.
void resetRenderState() { renderState() = RenderState{}; }

void TOVIK_HOST_CALL hostSetTexlist(HostTexlist* list) {
  logCall(HostRoutine::setTexlist, {callWord(list)});
  renderState().texlist = list;
}

void TOVIK_HOST_CALL hostRenderStateBegin() {
  logCall(HostRoutine::renderStateBegin, {});
  RenderState& state = renderState();
  // Only the depth nests. A begin inside another clears the flags and mask for both, and the
  // matching end does not bring the outer values back.
  ++state.renderStateDepth;
  state.renderFlags = 0;
  state.renderFlagMask = 0;
}

void TOVIK_HOST_CALL hostRenderStateEnd() {
  logCall(HostRoutine::renderStateEnd, {});
  // Not held at 0: an end without a begin leaves -1, so an unbalanced caller shows in the state.
  --renderState().renderStateDepth;
}

void TOVIK_HOST_CALL hostSetRenderFlags(uint32_t flags, uint32_t mask) {
  logCall(HostRoutine::setRenderFlags, {flags, mask});
  renderState().renderFlags = flags;
  renderState().renderFlagMask = mask;
}

void TOVIK_HOST_CALL hostSetDrawFlag(int32_t flag) {
  logCall(HostRoutine::setDrawFlag, {callWord(flag)});
  renderState().drawFlag = flag;
}

void TOVIK_HOST_CALL hostSetDrawMode(int32_t mode) {
  logCall(HostRoutine::setDrawMode, {callWord(mode)});
  renderState().drawMode = mode;
}

void TOVIK_HOST_CALL hostSetConstantMaterial(float a, float r, float g, float b) {
  logCall(HostRoutine::setConstantMaterial, {callWord(a), callWord(r), callWord(g), callWord(b)});
  RenderState& state = renderState();
  // Kept apart from the components because 0, 0, 0, 0 is also a material that a caller can set.
  state.constantMaterialSet = true;
  state.constantMaterial[0] = a;
  state.constantMaterial[1] = r;
  state.constantMaterial[2] = g;
  state.constantMaterial[3] = b;
}

void TOVIK_HOST_CALL hostClearConstantMaterial() {
  logCall(HostRoutine::clearConstantMaterial, {});
  RenderState& state = renderState();
  state.constantMaterialSet = false;
  for (float& component : state.constantMaterial) {
    component = 0;
  }
}

// `which` doubles as the array index, so the range test also keeps a value such as 2 or -1 from
// writing outside the two factors.
void TOVIK_HOST_CALL hostSetBlendFactor(int32_t which, int32_t code) {
  logCall(HostRoutine::setBlendFactor, {callWord(which), callWord(code)});
  // The host has a source and a destination factor; any other selector is logged only.
  if (which == 0 || which == 1) {
    renderState().blendFactors[which] = code;
  }
}

void TOVIK_HOST_CALL hostEffectDrawBegin() {
  logCall(HostRoutine::effectDrawBegin, {});
  // A count, not a flag: after two begins, one end leaves 1, still inside the outer pair.
  ++renderState().effectDrawDepth;
}

void TOVIK_HOST_CALL hostEffectDrawEnd() {
  logCall(HostRoutine::effectDrawEnd, {});
  --renderState().effectDrawDepth;
}

void TOVIK_HOST_CALL hostSetEffectMode(int32_t mode) {
  logCall(HostRoutine::setEffectMode, {callWord(mode)});
  renderState().effectMode = mode;
}

// Has no state to change; the log entry is its whole effect.
void TOVIK_HOST_CALL hostDisplayFinish() { logCall(HostRoutine::displayFinish, {}); }

}  // namespace refhost
