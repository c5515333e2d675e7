// The one translation unit that compiles the stb image decoder and writer. Only PNG and JPEG are
// decoded (less code facing downloaded bytes), from memory only, and the decoder itself refuses
// sides beyond the engine's limit as a second guard behind ImageDecoder's own check.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
