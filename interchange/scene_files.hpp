// The files a scene names (its buffer and image URIs), read only inside the scene's own folder
// tree unless the caller allows more: a scene shared by someone else must not carry a maker's
// other files into what the import writes, nor tell their sizes in a message.
//
// A URI (percent-decoded, with either separator) lies outside when it is absolute, holds a
// colon (a drive letter, a scheme or a stream name), climbs above the folder with "..", or
// resolves (symbolic links followed) to a path outside the folder's own resolved path. Such a
// URI is refused with code "uri-outside" and its file is never opened; nothing about it but the
// URI as written is told. Every file that is opened must be a regular file ("not-a-file") within
// kMaxInputBytes, and all the scene's files together as well ("file-too-large").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "interchange/gltf_document.hpp"
#include "interchange/report.hpp"

namespace tovik::interchange {

// The name of the option that lets a scene read outside its folder, for the messages.
inline constexpr const char* kAllowOutsideOption = "--allow-outside-uris";

// Why `uri` (decoded) lies outside the folder it is read from, judged by its text alone; empty
// when it does not.
std::string outsideByText(const std::string& uri);

// tinygltf's file callbacks for one scene, bound to this object, which must outlive the load.
class SceneFiles {
 public:
  // `folder` is the scene file's folder as tinygltf is given it (never empty); `used` the bytes
  // the scene file itself took from the budget.
  SceneFiles(std::string folder, bool allowOutside, uint64_t used);

  tinygltf::FsCallbacks callbacks();

  // Refuses, in `report`, image URIs outside the folder (images are never read, but a scene
  // that names a file outside is refused alike, so a maker learns it from the import).
  bool checkImages(const tinygltf::Model& document, Report& report);

  // Reads the files that image URIs name (after checkImages) into the images' bytes; a file
  // that is missing leaves its image without bytes (the import then draws its faces plain), one
  // that is no regular file or too large is a refusal (takeRefusals). False when refused.
  bool readImages(tinygltf::Model& document);

  // A material's "tovik_metal" or "tovik_alternate" extras that name a file (a URI beside the
  // scene, under the same rules) become the index of an image appended with its bytes. False
  // when refused.
  bool readNamedTextures(tinygltf::Model& document);

  // Moves the refusals found while tinygltf loaded into `report`; true when there were any, in
  // which case tinygltf's own error text (which names the paths it tried) is not shown.
  bool takeRefusals(Report& report);

 private:
  static bool exists(const std::string& path, void* self);
  static bool read(std::vector<unsigned char>* out, std::string* error, const std::string& path,
                   void* self);
  // The URI of a path tinygltf built (folder + "/" + URI), or false for a path outside
  // (tinygltf's second guess, the working folder).
  bool uriOf(const std::string& path, std::string& uri) const;
  std::string outside(const std::string& uri) const;

  std::string folder_;
  bool allowOutside_;
  uint64_t used_;
  Report refusals_;
};

}  // namespace tovik::interchange
