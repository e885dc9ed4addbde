/*
 * Loads a character's texture files into three lists and answers which image a draw uses. load()
 * scans the folder through the plug-in's file layer, picks one file per list and index, decodes it
 * and counts its texels against a budget; a file that fails stays as an entry with its error.
 * Lookups go from a texlist's address and a number to an entry, and faceTexturesOf does this for
 * each chunk. The pointers handed out lead into the lists, so a later clear() or load()
 * invalidates them.
 */
#include "refhost/routines/texture_store.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/host_variables.hpp"
#include "os/paths.hpp"
#include "platform/file_system.hpp"

namespace refhost {

namespace {

// Independent of the locale; bytes outside A to Z pass unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// (list, index, extension) of a file name LIST_n.EXT, any letter case; nothing otherwise.
struct TextureName {
  TextureListKind kind;
  std::size_t index;
  std::size_t extension;
};

std::optional<TextureName> parseTextureName(const std::string& name) {
  std::string lower;
  for (char c : name) lower += lowerAscii(c);
  for (TextureListKind kind : kTextureListKinds) {
    std::string prefix = textureListName(kind);
    prefix += '_';
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t at = prefix.size();
    std::size_t index = 0;
    const std::size_t digits = at;
    // At most three digits are read, which keeps index below 1000 however long the number is. A
    // fourth digit is left for the extension comparison, where it matches nothing.
    while (at < lower.size() && lower[at] >= '0' && lower[at] <= '9' && at - digits < 3) {
      index = index * 10 + static_cast<std::size_t>(lower[at] - '0');
      ++at;
    }
    const std::size_t length = at - digits;
    // Each index has one spelling: 0 and 7 are taken, 07 is not, so two numberings cannot claim
    // one slot.
    if (length == 0 || (length > 1 && lower[digits] == '0') || index >= kMaxTexturesPerList) {
      return std::nullopt;
    }
    for (std::size_t e = 0; e < kTextureExtensions.size(); ++e) {
      // npos compares the whole rest of the name, so a further suffix after the extension rules
      // the file out.
      if (lower.compare(at, std::string::npos, kTextureExtensions[e]) == 0) {
        return TextureName{kind, index, e};
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Reads and decodes one file; the size is checked before the file is read whole.
void readTexture(const std::string& path, HostTexture& texture) {
  FILE* file = tovik::platform::openFile(path, "rb");
  if (file == nullptr) {
    texture.error = "cannot be opened as a file";
    return;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closing(file, std::fclose);
  // Stays -1 when the seek fails, and ftell reports failure as -1 too, so one test covers both.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    texture.error = "cannot be read";
    return;
  }
  if (static_cast<unsigned long>(size) > kMaxTextureFileBytes) {
    texture.error = "larger than ";
    texture.error += std::to_string(kMaxTextureFileBytes >> 20);
    texture.error += " MiB";
    return;
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  // A file that shrank after it was measured ends here as an error. An empty one passes with 0
  // bytes and is left to decodeImage.
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    texture.error = "cannot be read";
    return;
  }
  texture.image = decodeImage(bytes.data(), bytes.size(), texture.error);
}

}  // namespace

std::optional<TextureListKind> texlistKind(const tovik::HostTexlist* list) {
  if (list == nullptr) return std::nullopt;
  if (list == &tovik::hostTexlistStandard) return TextureListKind::standard;
  if (list == &tovik::hostTexlistAlternate) return TextureListKind::alternate;
  if (list == &tovik::hostTexlistMetal) return TextureListKind::metal;
  return std::nullopt;
}

void TextureStore::clear() {
  for (auto& list : lists_) list.clear();
  texelBytes_ = 0;
}

void TextureStore::load(const std::string& folder, std::size_t texelBudget) {
  clear();
  // The folder as the plug-in is handed it, read through the plug-in's layer.
  const std::string handed = tovik::os::ansiPath(tovik::os::pathOf(folder));
  std::string textures = handed + "\\" + kTextureFolder + "\\";
  for (char& c : textures) {
    if (c == '/') c = '\\';
  }
  // Which extensions each (list, index) has; the first of kTextureExtensions wins.
  std::array<std::array<uint8_t, kMaxTexturesPerList>, 3> found{};
  tovik::platform::forEachMatchingEntry(textures + "*", [&found](const std::string& name) {
    if (const auto parsed = parseTextureName(name)) {
      // One bit per extension: a slot with extensions 0 and 2 holds binary 101, and the search for
      // the lowest bit later picks 0. The byte has room for eight extensions.
      found[static_cast<std::size_t>(parsed->kind)][parsed->index] |=
          static_cast<uint8_t>(1u << parsed->extension);
    }
  });
  for (TextureListKind kind : kTextureListKinds) {
    auto& list = lists_[static_cast<std::size_t>(kind)];
    for (std::size_t index = 0; index < kMaxTexturesPerList; ++index) {
      const uint8_t extensions = found[static_cast<std::size_t>(kind)][index];
      if (extensions == 0) continue;
      std::size_t extension = 0;
      while ((extensions & (1u << extension)) == 0) ++extension;
      const std::string path =
          textures + textureFileStem(kind, index) + kTextureExtensions[extension];
      std::string stored = tovik::platform::storedName(path);
      if (stored.empty()) stored = textureFileStem(kind, index) + kTextureExtensions[extension];
      HostTexture texture;
      texture.file = std::string(kTextureFolder) + "/" + stored;
      // A link could lead out of the folder; only the files the folder itself holds are read.
      std::error_code unknown;
      // symlink_status looks at the link itself, where status would follow it. With an error code
      // it does not throw; a failed query is not a symlink, so readTexture then reports the
      // trouble.
      const auto status = std::filesystem::symlink_status(
          tovik::os::pathOf(folder + "/" + texture.file), unknown);
      if (status.type() == std::filesystem::file_type::symlink) {
        texture.error = "a link, not a file of the folder";
      } else {
        readTexture(path, texture);
      }
      if (texture.image) {
        const std::size_t bytes = texture.image->rgba.size();
        // The min keeps the subtraction from wrapping. With a budget of 100 and 70 used, an image
        // of 30 is kept and one of 31 is dropped, though a smaller one later may still fit.
        if (bytes > texelBudget - std::min(texelBudget, texelBytes_)) {
          texture.image.reset();
          texture.error = "past the " + std::to_string(texelBudget >> 20) +
                          " MiB of texels the host keeps for a character";
        } else {
          texelBytes_ += bytes;
        }
      }
      // Gaps stay empty: if index 3 is the first found, the list grows to 4 and 0 to 2 hold
      // nothing.
      if (list.size() <= index) list.resize(index + 1);
      list[index] = std::move(texture);
    }
  }
}

// Falls back to the standard list slot by slot, and the recursion ends there. A file that failed
// still fills its slot, so its error is not hidden by a standard texture.
const HostTexture* TextureStore::entry(TextureListKind kind, std::size_t index) const {
  const auto& list = lists_[static_cast<std::size_t>(kind)];
  if (index < list.size() && list[index]) return &*list[index];
  if (kind == TextureListKind::standard) return nullptr;
  return entry(TextureListKind::standard, index);
}

std::size_t TextureStore::span() const {
  std::size_t span = 0;
  for (const auto& list : lists_) span = std::max(span, list.size());
  return span;
}

const HostTexture* TextureStore::drawn(const tovik::HostTexlist* list, uint16_t index) const {
  const auto kind = texlistKind(list);
  if (!kind) return nullptr;
  const HostTexture* texture = entry(*kind, index);
  // A failed image gives null without a second try in the standard list.
  return texture != nullptr && texture->image ? texture : nullptr;
}

std::vector<std::optional<FaceTexture>> faceTexturesOf(const FaceList& faces,
                                                       const tovik::HostTexlist* list,
                                                       const TextureStore& store) {
  // One element per chunk in the same order, empty for a chunk without a texture, so both can be
  // walked with one index.
  std::vector<std::optional<FaceTexture>> uses;
  uses.reserve(faces.chunks.size());
  for (const FaceChunk& chunk : faces.chunks) {
    if (!chunk.texture) {
      uses.emplace_back();
      continue;
    }
    uses.push_back(FaceTexture{texlistKind(list), *chunk.texture, store.drawn(list, *chunk.texture)});
  }
  return uses;
}

TextureStore& textureStore() {
  static TextureStore store;
  return store;
}

}  // namespace refhost
