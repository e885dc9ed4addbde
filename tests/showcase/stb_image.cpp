// The one translation unit that holds the image decoder's implementation (a third-party header,
// compiled without the project's warnings): PNG and GIF, read independently of the writers.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#include <stb/stb_image.h>
