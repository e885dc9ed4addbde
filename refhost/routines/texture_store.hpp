// The reference host's texture lists for the character it runs: the images of the character
// folder's "system/toviktex" (conventions/texture_lists.hpp), loaded once when the host starts
// the plug-in, and the image a textured face chunk draws with under the current texture list.
//
// Files are found through the plug-in's own file layer, so names match without regard to case
// on every system, exactly as on Windows, and only regular files are opened (not a link); only
// names of the form LIST_n.EXT are looked at, so nothing outside the folder is reached. Bounds:
// the limits of
// texture_lists.hpp (64 textures a list, 2048 pixels a side, 32 MiB a file, checked before a
// file is read whole) and kMaxTextureBytes of decoded texels for all three lists together.
// A file that cannot be read or decoded keeps its reason and draws its faces plain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conventions/face_chunks.hpp"
#include "conventions/texture_lists.hpp"
#include "host/host_records.hpp"

namespace refhost {

// Decoded RGBA bytes the host keeps for one character, over its three lists.
inline constexpr std::size_t kMaxTextureBytes = std::size_t{256} << 20;

struct HostTexture {
  std::string file;            // "system/toviktex/standard_0.png", the name as the folder holds it
  std::optional<Image> image;  // none: present but unusable
  std::string error;           // why not
};

class TextureStore {
 public:
  // No textures.
  void clear();
  // Replaces the lists with those of the character folder `folder` (UTF-8, the folder the
  // plug-in is handed), keeping at most `texelBytes` of decoded texels (standard first).
  void load(const std::string& folder, std::size_t texelBytes = kMaxTextureBytes);

  // The texture at `index` of `kind` after the fallback to the standard list (an alternate or
  // metal index without a file of its own); null when no file stands for it.
  const HostTexture* entry(TextureListKind kind, std::size_t index) const;
  // The highest index any list holds a file for, plus 1.
  std::size_t span() const;
  std::size_t texelBytes() const { return texelBytes_; }

  // The texture a face chunk naming `index` draws with while `list` is current; null when it
  // draws in its colour alone (no list of the host's, no file, or a file that did not decode).
  const HostTexture* drawn(const tovik::HostTexlist* list, uint16_t index) const;

 private:
  std::array<std::vector<std::optional<HostTexture>>, 3> lists_;
  std::size_t texelBytes_ = 0;
};

// What a textured face chunk draws with under a texture list.
struct FaceTexture {
  std::optional<TextureListKind> list;  // the current list, when it is one of the host's three
  uint16_t texture = 0;                 // the chunk's index in it
  const HostTexture* drawn = nullptr;   // null: drawn in its colour alone
};

// The host's draw of `faces` while `list` is current: per chunk in order, what a type-65 chunk
// draws with, none for a type-64 chunk.
std::vector<std::optional<FaceTexture>> faceTexturesOf(const FaceList& faces,
                                                       const tovik::HostTexlist* list,
                                                       const TextureStore& store);

// Which of the host's three lists `list` is; none for any other address.
std::optional<TextureListKind> texlistKind(const tovik::HostTexlist* list);

TextureStore& textureStore();

}  // namespace refhost
