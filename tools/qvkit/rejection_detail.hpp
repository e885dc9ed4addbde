// What a rejected file holds where its reader found the fault ("version byte 2, expected 3"):
// the readers say which check failed, and these read the few header bytes that the check looked
// at, so that a message can quote the value found. Nothing else of the file is read.
#pragma once

#include <string>

#include "formats/model_file_reader.hpp"
#include "formats/motion_file_reader.hpp"

namespace qvkit {

// The value found, or "" when the problem is not one of the header's.
std::string modelRejectionDetail(const std::string& path, tovik::ModelFileReader::Problem problem);
std::string motionRejectionDetail(const std::string& path,
                                  tovik::MotionFileReader::Problem problem);

}  // namespace qvkit
