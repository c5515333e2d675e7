#include "apps/sample/SampleImageGenerator.h"

#include <algorithm>
#include <cmath>

#include "engine/image/ImageEncoder.h"

namespace velmor::sample {

namespace {

struct Rgb {
  float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Canvas {
 public:
  Canvas(int width, int height) : w_(width), h_(height), px_(std::size_t(width) * height * 4) {}

  void Put(int x, int y, Rgb c, float alpha = 1.0f) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    std::uint8_t* p = &px_[(std::size_t(y) * w_ + x) * 4];
    auto blend = [alpha](std::uint8_t old, float v) {
      return static_cast<std::uint8_t>(std::lround(old + (v * 255.0f - old) * alpha));
    };
    p[0] = blend(p[0], c.r);
    p[1] = blend(p[1], c.g);
    p[2] = blend(p[2], c.b);
    p[3] = static_cast<std::uint8_t>(std::max<float>(p[3], alpha * 255.0f));
  }
  // Vertical gradient from top to bottom over the whole picture.
  void Gradient(Rgb top, Rgb bottom) {
    for (int y = 0; y < h_; ++y) {
      Rgb c = Mix(top, bottom, float(y) / float(std::max(1, h_ - 1)));
      for (int x = 0; x < w_; ++x) Put(x, y, c);
    }
  }
  void Disc(float cx, float cy, float radius, Rgb c, float alpha) {
    for (int y = int(cy - radius) - 1; y <= int(cy + radius) + 1; ++y) {
      for (int x = int(cx - radius) - 1; x <= int(cx + radius) + 1; ++x) {
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        float edge = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);  // soft rim
        if (edge > 0) Put(x, y, c, alpha * edge);
      }
    }
  }
  void Box(int x0, int y0, int x1, int y1, Rgb c, float alpha) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c, alpha);
  }
  // Mountains: a ridge line from a sum of sines, filled below.
  void Ridge(float baseY, float amplitude, float phase, Rgb c, float alpha) {
    for (int x = 0; x < w_; ++x) {
      float t = float(x) / float(w_);
      float ridge = baseY - amplitude * (0.6f * std::sin(t * 7.0f + phase) +
                                         0.4f * std::sin(t * 17.0f + phase * 2.0f));
      for (int y = std::max(0, int(ridge)); y < h_; ++y) Put(x, y, c, alpha);
    }
  }

  SampleImageGenerator::Picture Take(std::string name) {
    return {std::move(name), w_, h_, std::move(px_)};
  }

 private:
  int w_, h_;
  std::vector<std::uint8_t> px_;
};

const Rgb NIGHT{0.06f, 0.09f, 0.16f};
const Rgb DUSK{0.42f, 0.27f, 0.45f};
const Rgb GOLD{0.95f, 0.72f, 0.02f};
const Rgb MIST{0.75f, 0.80f, 0.88f};
const Rgb PINE{0.05f, 0.16f, 0.14f};

SampleImageGenerator::Picture Background(const char* name, int w, int h, float phase) {
  Canvas c(w, h);
  c.Gradient(NIGHT, DUSK);
  c.Disc(w * 0.78f, h * 0.24f, h * 0.09f, MIST, 0.9f);
  c.Ridge(h * 0.62f, h * 0.10f, phase, Mix(DUSK, NIGHT, 0.6f), 1.0f);
  c.Ridge(h * 0.78f, h * 0.07f, phase + 1.7f, PINE, 1.0f);
  return c.Take(name);
}

SampleImageGenerator::Picture Splash() {
  const int w = 640, h = 360;
  Canvas c(w, h);
  c.Gradient(Rgb{0, 0, 0}, NIGHT);
  c.Disc(w / 2.0f, h / 2.0f, 90, GOLD, 0.85f);
  c.Disc(w / 2.0f, h / 2.0f, 62, NIGHT, 1.0f);
  c.Box(w / 2 - 6, h / 2 - 50, w / 2 + 6, h / 2 + 50, GOLD, 1.0f);
  return c.Take("splash.png");
}

SampleImageGenerator::Picture Logo() {
  const int w = 480, h = 200;
  Canvas c(w, h);  // transparent, so the background shows around the mark
  c.Box(20, 60, w - 20, h - 60, NIGHT, 0.75f);
  for (int i = 0; i < 6; ++i) c.Disc(70.0f + i * 68.0f, h / 2.0f, 24, Mix(GOLD, MIST, i / 5.0f), 1);
  return c.Take("changelogo.png");
}

}  // namespace

std::vector<SampleImageGenerator::Picture> SampleImageGenerator::All() {
  std::vector<Picture> out;
  out.push_back(Splash());
  out.push_back(Logo());
  out.push_back(Background("updatebg.png", 1334, 750, 0.3f));
  out.push_back(Background("updatebg1.png", 667, 375, 2.1f));
  return out;
}

void SampleImageGenerator::WriteAll(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const Picture& p : All()) {
    engine::image::ImageEncoder::WritePngFile(dir / p.fileName, p.width, p.height, p.rgba);
  }
}

}  // namespace velmor::sample
