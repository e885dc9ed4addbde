// The short text report of a run: start-up outcome, patch sites, what each frame drew.
#pragma once

#include <ostream>
#include <string>

#include "refhost/loader/loader.hpp"
#include "refhost/recorder/recorder.hpp"

namespace refhost {

void printLoadReport(std::ostream& out, const std::string& path, const LoadReport& report);
// "PATH: error: why Init was not called", for a report whose Init was not called; it goes to
// standard error, where failures are looked for.
void printLoadFailure(std::ostream& err, const std::string& path, const LoadReport& report);
// Which of the seven patch sites now hold other bytes than the host laid there.
void printPatchSites(std::ostream& out);
// Per player: where its CharacterRecord's animation table pointer leads.
void printPlayers(std::ostream& out);
// One line for a frame: draws by source, probe values, matrix stack depth.
void printFrame(std::ostream& out, const FrameRecord& frame);

}  // namespace refhost
