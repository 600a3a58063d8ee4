// stb_image's implementation, compiled once for the benchmark; its BMP
// decoder is one of the peers the module is compared with.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
