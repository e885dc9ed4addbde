// Prints "WIDTH HEIGHT FRAMES" of a GIF as stb's decoder reads it, independently of giflib, which
// wrote it. Exit 1 when it cannot be decoded.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <stb/stb_image.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gif_frames FILE.gif\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  int* delays = nullptr;
  int width = 0, height = 0, frames = 0, channels = 0;
  stbi_uc* pixels = stbi_load_gif_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &delays, &width,
                                              &height, &frames, &channels, 4);
  if (pixels == nullptr) {
    std::fprintf(stderr, "%s: error: not a GIF that decodes: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  stbi_image_free(pixels);
  stbi_image_free(delays);
  std::printf("%d %d %d\n", width, height, frames);
  return 0;
}
