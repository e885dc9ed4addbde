// Materials as the host draws them: the base colour factor converted from glTF's linear values
// to the sRGB the host stores, and the base colour texture as an entry of the texture lists,
// its image bytes kept as found (PNG or JPEG; only the header is read, for the host's limits).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "conventions/texture_lists.hpp"
#include "interchange/import_scene.hpp"

namespace tovik::interchange {
namespace {

// Turns a glTF document's materials into cached looks and fills the texture lists as a side
// effect. A look is built on the first request for a material: its factor is clamped, its base
// colour image gets a list index, and the images it names for the metal and alternate lists go in
// at that same index. An image is accepted only after its bytes, header, file size and side
// lengths pass; a refusal becomes a warning and an empty result, so the import goes on. The loss
// report reads what those requests left in the lists, so it belongs after them.
TextureWrap wrapOf(int mode) {
  switch (mode) {
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
      return TextureWrap::clampToEdge;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
      return TextureWrap::mirroredRepeat;
    // An unknown mode also falls through to repeat, which is glTF's own default.
    default:
      return TextureWrap::repeat;
  }
}

// Reads one element of a numeric array and gives the fallback if the key is missing, the value is
// no array, the array is too short, or the element is not a finite number. With "offset": [0.5],
// index 0 gives 0.5 and index 1 gives the fallback.
double numberOr(const tinygltf::Value& object, const char* name, std::size_t index,
                double fallback) {
  if (!object.Has(name)) return fallback;
  const tinygltf::Value& value = object.Get(name);
  if (!value.IsArray() || value.ArrayLen() <= index ||
      !value.Get(static_cast<int>(index)).IsNumber())
    return fallback;
  const double number = value.Get(static_cast<int>(index)).GetNumberAsDouble();
  return std::isfinite(number) ? number : fallback;
}

// The bytes of a document's image: a data URI or a file beside the scene (read at load), or its
// buffer view, checked against the buffer. Empty when there are none.
std::pair<const unsigned char*, std::size_t> imageBytes(const tinygltf::Model& document,
                                                        const tinygltf::Image& image) {
  // The returned pointer borrows from the document, so it is valid only while the document lives
  // unchanged.
  if (!image.image.empty()) return {image.image.data(), image.image.size()};
  if (image.bufferView < 0 ||
      static_cast<std::size_t>(image.bufferView) >= document.bufferViews.size())
    return {nullptr, 0};
  const tinygltf::BufferView& view =
      document.bufferViews[static_cast<std::size_t>(image.bufferView)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= document.buffers.size())
    return {nullptr, 0};
  const auto& data = document.buffers[static_cast<std::size_t>(view.buffer)].data;
  // Compared by subtraction, because offset plus length could wrap around. In a 100-byte buffer,
  // offset 90 with length 20 is refused since 20 > 10; the first test keeps the subtraction from
  // going below zero.
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
    return {nullptr, 0};
  return {data.data() + view.byteOffset, view.byteLength};
}

}  // namespace

// Here `index` counts the document's images, not its textures. `what` only names the asker in
// warnings. Each refusal also raises `unusable_`.
std::optional<Texture> MaterialLooks::textureOf(int index, const std::string& what) {
  const auto refuse = [&](const std::string& why) {
    ++unusable_;
    report_.warning("textures-dropped",
                    what + ": " + why + "; its faces are drawn in their colour");
    return std::nullopt;
  };
  if (index < 0 || static_cast<std::size_t>(index) >= document_.images.size()) {
    return refuse("it names no image the file holds");
  }
  const tinygltf::Image& image = document_.images[static_cast<std::size_t>(index)];
  const auto [bytes, size] = imageBytes(document_, image);
  // A data URI is not used as a name, since it would carry the whole encoded image into the
  // texture's name and the warnings.
  const std::string name = !image.name.empty() ? image.name
                           : !image.uri.empty() && image.uri.rfind("data:", 0) != 0
                               ? image.uri
                               : "image " + std::to_string(index);
  // Must come before the signature tests, because an empty result may hold a null pointer.
  if (size == 0) return refuse("image \"" + name + "\" has no data that could be read");
  // The format is decided by the leading bytes, not by the image's name or declared type. The size
  // tests come first so that a short image is not read past its end.
  const bool png = size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0;
  const bool jpeg = size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  if (!png && !jpeg) return refuse("image \"" + name + "\" is not a PNG or JPEG image");
  if (size > refhost::kMaxTextureFileBytes) {
    return refuse("image \"" + name + "\" is larger than the host's " +
                  std::to_string(refhost::kMaxTextureFileBytes >> 20) + " MiB a file");
  }
  const std::optional<std::pair<uint32_t, uint32_t>> sides = refhost::imageSize(bytes, size);
  if (!sides) return refuse("image \"" + name + "\" does not decode");
  if (sides->first > refhost::kMaxTextureSide || sides->second > refhost::kMaxTextureSide) {
    return refuse("image \"" + name + "\" is " + std::to_string(sides->first) + " x " +
                  std::to_string(sides->second) + " pixels, more than the host's " +
                  std::to_string(refhost::kMaxTextureSide) + " a side");
  }
  Texture texture;
  texture.name = name;
  texture.extension = png ? ".png" : ".jpg";
  // Copies the encoded bytes, so the texture does not depend on the document's buffers.
  texture.encoded.assign(bytes, bytes + size);
  return texture;
}

// Gives an image its index in the standard list, adding it on first use. The result is remembered
// per image, so the first material to ask settles the index and a later `wanted` for the same
// image has no effect.
std::optional<uint16_t> MaterialLooks::listIndexOf(int image, const std::string& what,
                                                   std::optional<uint16_t> wanted) {
  const auto found = listIndex_.find(image);
  if (found != listIndex_.end()) return found->second;
  std::optional<uint16_t> index;
  // The index a material of our export names, while it is free: the lists keep their order.
  const bool free = wanted && *wanted < refhost::kMaxTexturesPerList &&
                    (*wanted >= lists.standard.size() || !lists.standard[*wanted]);
  if (!free && lists.standard.size() >= refhost::kMaxTexturesPerList) {
    ++unusable_;
    report_.warning("textures-dropped", what + ": the host's lists hold " +
                                            std::to_string(refhost::kMaxTexturesPerList) +
                                            " textures; its faces are drawn in their colour");
  } else if (std::optional<Texture> texture = textureOf(image, what)) {
    index = free ? *wanted : static_cast<uint16_t>(lists.standard.size());
    if (lists.standard.size() <= *index) lists.standard.resize(*index + 1u);
    lists.standard[*index] = std::move(texture);
  }
  // A failure is stored too, as an empty index, so an unusable image is tried and warned about
  // once here however many materials use it.
  listIndex_.emplace(image, index);
  return index;
}

// The reference returned points into `looks_`. An index outside the document, such as glTF's -1
// for no material, gets a default look, cached like the others.
const MaterialLook& MaterialLooks::of(int material) {
  const auto found = looks_.find(material);
  if (found != looks_.end()) return found->second;
  MaterialLook look;
  if (material < 0 || static_cast<std::size_t>(material) >= document_.materials.size()) {
    return looks_.emplace(material, look).first->second;
  }
  const tinygltf::Material& source = document_.materials[static_cast<std::size_t>(material)];
  const std::string what = "material \"" + source.name + "\"";
  const std::vector<double>& factor = source.pbrMetallicRoughness.baseColorFactor;
  for (std::size_t i = 0; i < 3 && i < factor.size(); ++i) {
    // A factor that is not finite becomes 1, which leaves the channel unchanged; one above 1, such
    // as 1.7, is cut to 1.
    look.linearFactor[i] = std::isfinite(factor[i]) ? std::clamp(factor[i], 0.0, 1.0) : 1.0;
  }
  if (factor.size() > 3 && std::isfinite(factor[3])) look.alpha = std::clamp(factor[3], 0.0, 1.0);
  const tinygltf::TextureInfo& info = source.pbrMetallicRoughness.baseColorTexture;
  if (info.index >= 0) {
    if (static_cast<std::size_t>(info.index) >= document_.textures.size()) {
      ++unusable_;
      report_.warning("textures-dropped", what + ": its base colour texture " +
                                              std::to_string(info.index) + " does not exist");
    } else {
      const tinygltf::Texture& texture = document_.textures[static_cast<std::size_t>(info.index)];
      std::optional<uint16_t> wanted;
      if (source.extras.IsObject() && source.extras.Has("tovik_texture")) {
        const tinygltf::Value& named = source.extras.Get("tovik_texture");
        // The range check makes the cast to 16 bits lossless: 70000 is ignored rather than wrapped
        // to 4464. Whether the index fits the list and is free is decided in `listIndexOf`.
        if (named.IsObject() && named.Has("index") && named.Get("index").IsInt() &&
            named.Get("index").Get<int>() >= 0 && named.Get("index").Get<int>() <= 0xFFFF) {
          wanted = static_cast<uint16_t>(named.Get("index").Get<int>());
        }
      }
      // May come back empty. The wrap modes and UV settings below are filled in regardless, but
      // the other lists are then skipped.
      look.face.texture = listIndexOf(texture.source, what, wanted);
      if (texture.sampler >= 0 &&
          static_cast<std::size_t>(texture.sampler) < document_.samplers.size()) {
        const tinygltf::Sampler& sampler =
            document_.samplers[static_cast<std::size_t>(texture.sampler)];
        look.face.wrapU = wrapOf(sampler.wrapS);
        look.face.wrapV = wrapOf(sampler.wrapT);
      }
      look.texCoord = info.texCoord;
      if (const auto transform = info.extensions.find("KHR_texture_transform");
          transform != info.extensions.end() && transform->second.IsObject()) {
        const tinygltf::Value& t = transform->second;
        // The fallbacks, offset 0 and scale 1, make an absent or malformed property leave the
        // coordinates as they are.
        const double offsetU = numberOr(t, "offset", 0, 0);
        const double offsetV = numberOr(t, "offset", 1, 0);
        const double scaleU = numberOr(t, "scale", 0, 1);
        const double scaleV = numberOr(t, "scale", 1, 1);
        double rotation = 0;
        if (t.Has("rotation") && t.Get("rotation").IsNumber()) {
          rotation = t.Get("rotation").GetNumberAsDouble();
          if (!std::isfinite(rotation)) rotation = 0;
        }
        // The extension's own texCoord overrides the one in the texture info, so this must follow
        // the assignment above.
        if (t.Has("texCoord") && t.Get("texCoord").IsInt())
          look.texCoord = t.Get("texCoord").Get<int>();
        // Translation x rotation x scale, as the extension composes them.
        const double c = std::cos(rotation);
        const double s = std::sin(rotation);
        // The first three values give u, the last three v. A quarter turn with scale (2, 1) and no
        // offset gives about {0, 1, 0, -2, 0, 0}, so u' = v and v' = -2u.
        look.uvTransform = {c * scaleU, s * scaleV, offsetU, -s * scaleU, c * scaleV, offsetV};
      }
    }
  }
  // The other lists' textures of this index, where the material names them.
  const auto other = [&](const char* key, std::vector<std::optional<Texture>>& list) {
    // Entries in the lists correspond by index, so without a base colour index there is no place
    // to put the image.
    if (!look.face.texture || !source.extras.IsObject() || !source.extras.Has(key)) return;
    const tinygltf::Value& value = source.extras.Get(key);
    if (!value.IsInt()) {
      report_.warning("textures-dropped",
                      what + "'s \"" + key +
                          "\" is neither the index of an image of the file nor a file beside "
                          "the scene that could be read");
      return;
    }
    std::optional<Texture> texture = textureOf(value.Get<int>(), what + "'s \"" + key + "\"");
    if (!texture) return;
    if (list.size() <= *look.face.texture) list.resize(*look.face.texture + 1u);
    // Replaces what is there: when two materials share a base colour image, the later one read
    // decides this entry.
    list[*look.face.texture] = std::move(texture);
  };
  other("tovik_metal", lists.metal);
  other("tovik_alternate", lists.alternate);
  // White vertex colour leaves the factor alone, so this is the face colour before any vertex
  // colour is applied.
  look.face.colour = colourOf(look, {1, 1, 1});
  return looks_.emplace(material, look).first->second;
}

Colour MaterialLooks::colourOf(const MaterialLook& look, const Vec3& vertexColour) {
  Colour colour{255, 255, 255, 255};
  for (std::size_t i = 0; i < 3; ++i) {
    colour[i] = refhost::linearToSrgb8(static_cast<float>(look.linearFactor[i] * vertexColour[i]));
  }
  colour[3] = 255;  // the host draws faces opaque
  return colour;
}

void MaterialLooks::reportLosses(const std::set<int>& usedMaterials) {
  std::size_t otherTextures = 0;
  for (int index : usedMaterials) {
    if (index < 0 || static_cast<std::size_t>(index) >= document_.materials.size()) continue;
    const tinygltf::Material& material = document_.materials[static_cast<std::size_t>(index)];
    // Each comparison adds 0 or 1, so this counts uses, not distinct images: two materials sharing
    // one normal map count as two.
    otherTextures += (material.normalTexture.index >= 0) + (material.emissiveTexture.index >= 0) +
                     (material.occlusionTexture.index >= 0) +
                     (material.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0);
  }
  if (otherTextures > 0) {
    report_.warning("textures-dropped", std::to_string(otherTextures) +
                                            " normal, emissive, occlusion or metal-roughness "
                                            "texture(s) dropped: the host draws a base colour "
                                            "texture only");
  }
  if (!usedMaterials.empty()) {
    report_.warning("materials-dropped",
                    std::to_string(usedMaterials.size()) +
                        " material(s) reduced to their base colour and base colour texture");
  }
  if (!lists.standard.empty()) {
    report_.note("textures", std::to_string(lists.standard.size()) +
                                 " texture(s) in the standard list (system/toviktex)");
  }
}

}  // namespace tovik::interchange
