// The short text report of a run: start-up outcome, patch sites, what each frame drew.
#pragma once

#include <ostream>
#include <string>

#include "refhost/loader.hpp"
#include "refhost/recorder.hpp"

namespace refhost {

void printLoadReport(std::ostream& out, const std::string& path, const LoadReport& report);
// Which of the seven patch sites now hold other bytes than the host laid there.
void printPatchSites(std::ostream& out);
// One line per frame after frame record 0: draws by source, probe values, matrix stack depth.
void printFrames(std::ostream& out, const Recorder& recorder);

}  // namespace refhost
