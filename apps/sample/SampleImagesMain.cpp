// velmor-sample-images OUTPUT_DIR: writes the sample package's pictures.

#include <exception>
#include <iostream>

#include "apps/sample/SampleImageGenerator.h"

// Passes its single argument to WriteAll as the output folder; exits with 2 on a wrong argument
// count, 1 on a caught exception, otherwise 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velmor-sample-images OUTPUT_DIR\n";
    return 2;
  }
  try {
    velmor::sample::SampleImageGenerator::WriteAll(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "velmor-sample-images: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
