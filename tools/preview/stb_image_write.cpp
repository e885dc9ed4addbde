// The one translation unit that holds the PNG writer's implementation (a third-party header,
// compiled without the project's warnings).
#define STB_IMAGE_WRITE_IMPLEMENTATION
// File names are UTF-8, opened through the wide API on Windows.
#define STBIW_WINDOWS_UTF8
#include <stb/stb_image_write.h>
