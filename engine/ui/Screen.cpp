/*
 * Holds one screen size for the whole process in two file-local variables behind static accessors.
 */
#include "engine/ui/Screen.h"

#include <stdexcept>
#include <string>

namespace velmor::engine {

namespace {
int screenWidth = 1334;
int screenHeight = 750;
}  // namespace

int Screen::width() { return screenWidth; }
int Screen::height() { return screenHeight; }

void Screen::SetResolution(int width, int height) {
  // The check precedes both writes, so a refused size leaves the previous width and height in
  // place.
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("screen size must be positive, got " + std::to_string(width) +
                                " x " + std::to_string(height));
  }
  screenWidth = width;
  screenHeight = height;
}

}  // namespace velmor::engine
