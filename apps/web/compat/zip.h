#pragma once
// The web build reads no zip package: its application package is a folder on the module's
// file system. The shared package and local-read code names libzip for the desktop's zip
// packages, so these declarations let it compile; every open fails as "not a zip archive",
// which that code already reports as an unusable package or a missing entry.

#include <cstdint>

using zip_int64_t = std::int64_t;
using zip_uint64_t = std::uint64_t;

struct zip_t;
struct zip_file_t;
struct zip_error_t {
  int code = 0;
};
struct zip_stat_t {
  std::uint64_t valid = 0;
  const char* name = nullptr;
  zip_uint64_t index = 0;
  zip_uint64_t size = 0;
};

constexpr int ZIP_RDONLY = 16;
constexpr int ZIP_ER_NOZIP = 19;
constexpr unsigned ZIP_FL_ENC_GUESS = 0;
constexpr std::uint64_t ZIP_STAT_SIZE = 0x0004u;

inline zip_t* zip_open(const char*, int, int* error) {
  if (error) *error = ZIP_ER_NOZIP;
  return nullptr;
}
inline void zip_discard(zip_t*) {}
inline zip_int64_t zip_get_num_entries(zip_t*, unsigned) { return 0; }
inline const char* zip_get_name(zip_t*, zip_uint64_t, unsigned) { return nullptr; }
inline void zip_stat_init(zip_stat_t* st) { *st = zip_stat_t{}; }
inline int zip_stat(zip_t*, const char*, unsigned, zip_stat_t*) { return -1; }
inline zip_file_t* zip_fopen(zip_t*, const char*, unsigned) { return nullptr; }
inline zip_file_t* zip_fopen_index(zip_t*, zip_uint64_t, unsigned) { return nullptr; }
inline zip_int64_t zip_fread(zip_file_t*, void*, zip_uint64_t) { return -1; }
inline int zip_fclose(zip_file_t*) { return 0; }
inline const char* zip_strerror(zip_t*) { return "not a zip archive"; }
inline const char* zip_file_strerror(zip_file_t*) { return "not a zip archive"; }
inline void zip_error_init_with_code(zip_error_t* error, int code) { error->code = code; }
inline const char* zip_error_strerror(zip_error_t*) {
  return "not a zip archive (the web build reads folder packages)";
}
inline void zip_error_fini(zip_error_t*) {}
