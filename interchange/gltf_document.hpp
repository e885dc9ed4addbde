// tinygltf as the interchange library uses it: images are never decoded (textures are dropped on
// import and never written on export), so stb is not needed. Include this header, never
// <tiny_gltf.h> directly, so every file sees the same configuration.
#pragma once

#ifndef TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE
#endif
#ifndef TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#endif
#ifndef TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#endif
#ifndef TINYGLTF_USE_CPP14
#define TINYGLTF_USE_CPP14
#endif

#include <tiny_gltf.h>
