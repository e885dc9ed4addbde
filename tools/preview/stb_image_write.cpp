// The one translation unit that holds the PNG writer's implementation (a third-party header,
// compiled without the project's warnings).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
