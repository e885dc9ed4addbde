/*
 * Turns what the reference host loads from a folder into diagnostics. Each texture list is walked
 * over the same index range, collecting a summary of its own files and, apart from it, a warning
 * for each entry without an image. A list's note comes first in the result and its warnings
 * follow.
 */
#include "tools/qvkit/texture_diagnostics.hpp"

#include "refhost/routines/texture_store.hpp"

namespace qvkit {

using tovik::diagnostics::Diagnostic;
using tovik::diagnostics::Severity;

std::vector<Diagnostic> textureDiagnostics(const std::string& folder) {
  refhost::TextureStore store;
  store.load(folder);
  std::vector<Diagnostic> found;
  for (refhost::TextureListKind kind : refhost::kTextureListKinds) {
    const char* list = refhost::textureListName(kind);
    std::string files;
    std::size_t count = 0;
    std::vector<Diagnostic> unusable;
    for (std::size_t index = 0; index < store.span(); ++index) {
      const refhost::HostTexture* texture = store.entry(kind, index);
      // An index that a list does not fill itself yields the very entry of the standard list, so
      // equal pointers mean a borrowed texture. Skipping those keeps one file from being reported
      // under several lists.
      const bool own = texture != nullptr &&
                       (kind == refhost::TextureListKind::standard ||
                        texture != store.entry(refhost::TextureListKind::standard, index));
      if (!own) continue;
      ++count;
      files += files.empty() ? "" : ", ";
      // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
      // Index 3 with "a/skin.png" at 64 x 32 reads "3 skin.png (64 x 32)".
      files += std::to_string(index) + " " + texture->file.substr(texture->file.rfind('/') + 1);
      if (texture->image) {
        files += " (" + std::to_string(texture->image->width) + " x " +
                 std::to_string(texture->image->height) + ")";
        continue;
      }
      Diagnostic warning;
      warning.severity = Severity::warning;
      warning.code = "texture-unusable";
      warning.file = texture->file;
      warning.message = "the texture cannot be drawn: " + texture->error + ", so the faces naming "
                        "texture " + std::to_string(index) + " of the " + list +
                        " list are drawn in their colour alone";
      unusable.push_back(std::move(warning));
    }
    // No warning is lost here, since an unusable texture is counted too.
    if (count == 0) continue;
    Diagnostic note;
    note.severity = Severity::note;
    note.code = "texture-files";
    note.file = refhost::kTextureFolder;
    note.message = std::string("the ") + list + " list holds " + std::to_string(count) +
                   (count == 1 ? " texture: " : " textures: ") + files;
    if (kind != refhost::TextureListKind::standard) {
      note.message += "; its other indices use the standard list's textures";
    }
    found.push_back(std::move(note));
    for (Diagnostic& warning : unusable) found.push_back(std::move(warning));
  }
  return found;
}

}  // namespace qvkit
