// The host's render state as the render-state routines leave it. The reference host draws
// nothing itself; every draw record carries a copy of this state.
#pragma once

#include <cstdint>

#include "host/host_records.hpp"

namespace refhost {

struct RenderState {
  const tovik::HostTexlist* texlist = nullptr;  // last hostSetTexlist
  bool constantMaterialSet = false;             // between hostSetConstantMaterial and its clear
  float constantMaterial[4] = {0, 0, 0, 0};     // a, r, g, b
  int32_t blendFactors[2] = {8, 6};             // by hostSetBlendFactor's `which`; these defaults
                                                // are what the after-image restores
  int32_t effectDrawDepth = 0;                  // hostEffectDrawBegin minus hostEffectDrawEnd
  int32_t effectMode = 0;
  uint32_t renderFlags = 0;     // both arguments of the last hostSetRenderFlags,
  uint32_t renderFlagMask = 0;  // as given; hostRenderStateBegin clears them
  int32_t drawFlag = 0;
  int32_t drawMode = 0;
  int32_t renderStateDepth = 0;  // hostRenderStateBegin minus hostRenderStateEnd
  int32_t drawDepth = 0;         // hostDrawBegin minus hostDrawEnd
};

RenderState& renderState();
void resetRenderState();

}  // namespace refhost
