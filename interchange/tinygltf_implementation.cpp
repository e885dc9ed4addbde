// tinygltf's implementation, compiled once with the configuration of gltf_document.hpp.
#define TINYGLTF_IMPLEMENTATION
#include "interchange/gltf_document.hpp"
