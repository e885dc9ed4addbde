// Small valid model and motion files shared by the damaged-file tests and the fuzz seed corpus.
#pragma once

#include "authoring/model_file_writer.hpp"
#include "authoring/motion_file_writer.hpp"

namespace tovik::authoring {

// A chunk-model tree of four nodes: root 0 (the body model, with a second vertex list) has child
// 1 and sibling 2; nodes 1 and 2 share the arm model; node 1 has child 3, which has no model.
// Its metadata chunks, in this order: "LABL" with "root" on node 0 and "arm" on node 1, "TOOL"
// "tool", "ANIM" {"run", "jump"}, and an unknown "XTRA" chunk of 4 bytes; then "END".
ModelFile exampleChunkModelFile();

// A basic-model tree of three nodes: root 0 has child 1, which has sibling 2; nodes 0 and 1 share
// model 0 and node 2 has model 1; both models share one mesh-set array of 2, and model 0 also
// has host array 16. Its only metadata chunk is "LABL" with "root" on node 0.
ModelFile exampleBasicModelFile();

// A motion labelled "walk" of 20 frames (host word 20): two equal entries of a position, a
// rotation and a pointer channel (type flags 0x0013, 3 channels) over one 4-byte blob.
MotionFile exampleMotionFile();

}  // namespace tovik::authoring
