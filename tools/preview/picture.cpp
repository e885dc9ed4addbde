/*
 * Writes a picture as a three-channel PNG through stb_image_write, its rows packed without
 * padding.
 */
#include "tools/preview/picture.hpp"

#include <stb/stb_image_write.h>

namespace refhost::preview {

bool writePng(const std::string& path, const Picture& picture) {
  return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                        picture.width * 3) != 0;
}

}  // namespace refhost::preview
