#pragma once
// Paints the sample package's pictures (splash, logo and the two backgrounds), so the sample
// carries no binary files: the build runs velmor-sample-images to write them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::sample {

class SampleImageGenerator {
 public:
  struct Picture {
    std::string fileName;  // "splash.png"
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
  };

  // The four pictures, the same bytes on every run.
  static std::vector<Picture> All();
  // Writes them as PNG files into dir (created if missing).
  static void WriteAll(const std::filesystem::path& dir);
};

}  // namespace velmor::sample
