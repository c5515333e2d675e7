/*
 * Paints four sample pictures in code and writes them as PNG files. Each scene function fills a
 * Canvas from back to front, since later shapes blend over earlier ones, and ends by moving the
 * pixels out with Take. All collects the pictures and WriteAll hands them to the encoder. Star
 * positions come from a hash instead of a random generator, so the scenes have no state that
 * changes between runs.
 */
#include "apps/sample/SampleImageGenerator.h"

#include <algorithm>
#include <cmath>

#include "engine/image/ImageEncoder.h"

namespace velmor::sample {

namespace {

// Channels run from 0 to 1; Canvas::Put scales them by 255 without clamping, so colours have to
// stay in that range.
struct Rgb {
  float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// RGBA picture with 8 bits a channel and rows from top to bottom. It starts all zero, which is
// fully transparent, and shapes may overhang the edges because Put drops pixels outside.
class Canvas {
 public:
  Canvas(int width, int height) : w_(width), h_(height), px_(std::size_t(width) * height * 4) {}

  void Put(int x, int y, Rgb c, float alpha = 1.0f) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    std::uint8_t* p = &px_[(std::size_t(y) * w_ + x) * 4];
    auto blend = [alpha](std::uint8_t old, float v) {
      // Moves the old value towards the new one by alpha: from 0 to full white at 0.5 gives 127.5,
      // rounded to 128.
      return static_cast<std::uint8_t>(std::lround(old + (v * 255.0f - old) * alpha));
    };
    p[0] = blend(p[0], c.r);
    p[1] = blend(p[1], c.g);
    p[2] = blend(p[2], c.b);
    // Opacity keeps the larger of old and new, so a faint layer over an opaque pixel tints it
    // without making it see-through.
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
        // Distance is measured from the pixel's centre. With radius 10, a pixel at 9.5 is fully
        // covered, at 10 half covered and at 10.5 untouched.
        float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        float edge = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);  // soft rim
        if (edge > 0) Put(x, y, c, alpha * edge);
      }
    }
  }
  // The right and bottom bounds are excluded, so boxes that share an edge don't blend twice along
  // it.
  void Box(int x0, int y0, int x1, int y1, Rgb c, float alpha) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, c, alpha);
  }
  // Mountains: a ridge line from a sum of sines, filled below.
  void Ridge(float baseY, float amplitude, float phase, Rgb c, float alpha) {
    for (int x = 0; x < w_; ++x) {
      float t = float(x) / float(w_);
      // The sine weights add up to 1, so the line stays within amplitude of baseY. Smaller y is
      // higher up, hence the subtraction.
      float ridge = baseY - amplitude * (0.6f * std::sin(t * 7.0f + phase) +
                                         0.4f * std::sin(t * 17.0f + phase * 2.0f));
      for (int y = std::max(0, int(ridge)); y < h_; ++y) Put(x, y, c, alpha);
    }
  }

  // Moves the pixel buffer out, so this has to be the last call on a canvas; Put would index an
  // empty vector afterwards.
  SampleImageGenerator::Picture Take(std::string name) {
    return {std::move(name), w_, h_, std::move(px_)};
  }

 private:
  int w_, h_;
  std::vector<std::uint8_t> px_;
};

const Rgb NIGHT{0.05f, 0.07f, 0.15f};
const Rgb DUSK{0.36f, 0.22f, 0.42f};
const Rgb EMBER{0.93f, 0.52f, 0.30f};
const Rgb GOLD{0.95f, 0.74f, 0.18f};
const Rgb PALE_GOLD{1.0f, 0.93f, 0.66f};
const Rgb MIST{0.78f, 0.82f, 0.90f};
const Rgb PINE{0.04f, 0.12f, 0.12f};
const Rgb STONE{0.10f, 0.10f, 0.17f};

// A small deterministic hash for scattering stars.
float Hash(int i, int salt) {
  // Unsigned arithmetic wraps by definition, which the mixing relies on. The salt gives one index
  // several unrelated values, and the result lies between 0 and 1 inclusive.
  std::uint32_t v = static_cast<std::uint32_t>(i) * 2654435761u ^ static_cast<std::uint32_t>(salt) * 40503u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return static_cast<float>(v & 0xffffu) / 65535.0f;
}

// Block letters of the title, five columns by seven rows.
const char* Glyph(char c) {
  // The rows are joined into one string of 35 characters, read as row * 5 + column. A character
  // without a shape yields a blank cell block of the same size.
  switch (c) {
    case 'V': return "X...XX...XX...XX...X.X.X..X.X...X..";
    case 'E': return "XXXXXX....X....XXXX.X....X....XXXXX";
    case 'L': return "X....X....X....X....X....X....XXXXX";
    case 'M': return "X...XXX.XXX.X.XX...XX...XX...XX...X";
    case 'O': return ".XXX.X...XX...XX...XX...XX...X.XXX.";
    case 'R': return "XXXX.X...XX...XXXXX.X.X..X..X.X...X";
    default: return "...................................";
  }
}

// Salts 1 to 4 pick x, y, radius and brightness. Radii run from 0.8 to 2.6 pixels, and maxY limits
// how far down the centres reach.
void Stars(Canvas& c, int w, int h, int count, float maxY) {
  for (int i = 0; i < count; ++i) {
    const float x = Hash(i, 1) * w;
    const float y = Hash(i, 2) * maxY;
    const float r = 0.8f + Hash(i, 3) * 1.8f;
    c.Disc(x, y, r, PALE_GOLD, 0.35f + 0.6f * Hash(i, 4));
  }
}

// A keep with two towers standing on the ground line at (cx, groundY).
void Castle(Canvas& c, float cx, float groundY, float unit, Rgb colour) {
  auto box = [&](float x0, float y0, float x1, float y1) {
    // Castle coordinates count upwards from the ground, so y1 becomes the top edge. At unit 19.44,
    // cx 367.2 and ground 1257.6, the hall covers x 308 to 425 and y 1179 to 1257.
    c.Box(int(cx + x0 * unit), int(groundY - y1 * unit), int(cx + x1 * unit),
          int(groundY - y0 * unit), colour, 1.0f);
  };
  box(-3, 0, 3, 4);     // the hall
  box(-5, 0, -3, 7);    // left tower
  box(3, 0, 5, 7);      // right tower
  box(-1, 0, 1, 9);     // the keep
  for (int k = 0; k < 3; ++k) {
    box(-5 + k * 0.8f, 7, -4.6f + k * 0.8f, 7.6f);  // battlements
    box(3 + k * 0.8f, 7, 3.4f + k * 0.8f, 7.6f);
  }
  // The keep's spire, a narrowing stack.
  for (int k = 0; k < 8; ++k) {
    // Half the width shrinks from 1 to 0.125 unit over eight slabs, which reach from height 9 to
    // 13.
    const float half = 1.0f - k / 8.0f;
    box(-half, 9 + k * 0.5f, half, 9.5f + k * 0.5f);
  }
  // Lit windows.
  for (float wx : {-4.2f, 3.8f, -0.3f}) {
    c.Box(int(cx + wx * unit), int(groundY - 5.5f * unit), int(cx + (wx + 0.5f) * unit),
          int(groundY - 4.7f * unit), GOLD, 0.9f);
  }
}

// The night scene, or (dawn) the same valley at sunrise in other colours.
SampleImageGenerator::Picture Background(const char* name, int w, int h, float phase, bool dawn) {
  Canvas c(w, h);
  // Night above, dusk and an ember glow at the horizon.
  for (int y = 0; y < h; ++y) {
    const float t = float(y) / float(h - 1);
    const Rgb top = dawn ? Rgb{0.10f, 0.28f, 0.42f} : NIGHT;
    const Rgb middle = dawn ? Rgb{0.45f, 0.62f, 0.70f} : DUSK;
    const Rgb low = dawn ? Rgb{0.99f, 0.84f, 0.55f} : EMBER;
    // The lower blend reaches its end colour at t = 0.75, and Mix clamps beyond that, so the rest
    // of the column stays in the low colour.
    Rgb col = t < 0.55f ? Mix(top, middle, t / 0.55f) : Mix(middle, low, (t - 0.55f) / 0.2f);
    for (int x = 0; x < w; ++x) c.Put(x, y, col);
  }
  const float mr = w * 0.075f;
  // Faint discs of shrinking radius overlap, so the glow builds up towards the centre: eight
  // layers at 0.06 cover about 39 percent there. The solid disc has to follow, or the glow would
  // tint it.
  if (dawn) {
    // The sun rising behind the far ridge.
    for (int k = 8; k >= 1; --k) c.Disc(w * 0.62f, h * 0.64f, mr * (1 + k * 0.5f), PALE_GOLD, 0.06f);
    c.Disc(w * 0.62f, h * 0.64f, mr * 1.2f, Rgb{1.0f, 0.95f, 0.80f}, 1.0f);
  } else {
    Stars(c, w, h, w / 6, h * 0.45f);
    // The moon with its halo.
    for (int k = 6; k >= 1; --k) c.Disc(w * 0.74f, h * 0.16f, mr * (1 + k * 0.35f), MIST, 0.05f);
    c.Disc(w * 0.74f, h * 0.16f, mr, Rgb{0.96f, 0.95f, 0.88f}, 1.0f);
    c.Disc(w * 0.71f, h * 0.15f, mr * 0.22f, MIST, 0.5f);
  }
  // At night a larger share of NIGHT makes nearer layers darker, with the castle's tone between
  // the two ridges.
  const Rgb far = dawn ? Rgb{0.30f, 0.42f, 0.52f} : Mix(DUSK, NIGHT, 0.35f);
  const Rgb keep = dawn ? Rgb{0.22f, 0.30f, 0.40f} : Mix(DUSK, NIGHT, 0.55f);
  const Rgb near = dawn ? Rgb{0.16f, 0.26f, 0.30f} : Mix(DUSK, NIGHT, 0.7f);
  const Rgb forest = dawn ? Rgb{0.10f, 0.26f, 0.20f} : PINE;
  // Ridges from far to near; the castle on the middle one.
  c.Ridge(h * 0.66f, h * 0.05f, phase, far, 1.0f);
  Castle(c, w * 0.34f, h * 0.655f, w * 0.018f, keep);
  // Each ridge gets its own phase offset, so the outlines don't run parallel.
  c.Ridge(h * 0.72f, h * 0.04f, phase + 1.7f, near, 1.0f);
  // Thin mist bands lie over the two ridges already drawn; the forest comes later and can hide
  // part of the lowest band.
  for (int k = 0; k < 3; ++k) c.Box(0, int(h * (0.70f + k * 0.025f)), w, int(h * (0.71f + k * 0.025f)), MIST, 0.06f);
  c.Ridge(h * 0.80f, h * 0.05f, phase + 3.1f, forest, 1.0f);
  c.Ridge(h * 0.90f, h * 0.03f, phase + 4.4f, Mix(forest, Rgb{0, 0, 0}, 0.5f), 1.0f);
  return c.Take(name);
}

SampleImageGenerator::Picture Splash() {
  const int w = 540, h = 960;
  Canvas c(w, h);
  c.Gradient(Rgb{0.01f, 0.01f, 0.03f}, NIGHT);
  const float cx = w / 2.0f, cy = h * 0.44f;
  // Rays behind the emblem.
  for (int k = 0; k < 16; ++k) {
    // Sixteen steps of pi / 8 make a full circle. Each ray starts 90 pixels out, under the
    // emblem's rim, and fades to almost nothing at 349.
    const float a = k * 3.14159265f / 8;
    for (int s = 0; s < 260; ++s) {
      c.Disc(cx + std::cos(a) * (90 + s), cy + std::sin(a) * (90 + s), 2.5f, GOLD,
             0.10f * (1 - s / 260.0f));
    }
  }
  // Each smaller disc covers the middle of the one before, leaving rings: gold from 120 to 104,
  // stone to 92, dimmer gold to 84, then the night centre.
  c.Disc(cx, cy, 120, GOLD, 0.95f);
  c.Disc(cx, cy, 104, STONE, 1.0f);
  c.Disc(cx, cy, 92, GOLD, 0.85f);
  c.Disc(cx, cy, 84, NIGHT, 1.0f);
  // A sword through the ring.
  c.Box(int(cx) - 7, int(cy) - 80, int(cx) + 7, int(cy) + 70, PALE_GOLD, 1.0f);
  // The guard and grip paint over the blade's lower end, which runs down to 70 below the centre.
  c.Box(int(cx) - 38, int(cy) + 40, int(cx) + 38, int(cy) + 52, GOLD, 1.0f);
  c.Box(int(cx) - 5, int(cy) + 52, int(cx) + 5, int(cy) + 96, Rgb{0.45f, 0.30f, 0.12f}, 1.0f);
  c.Disc(cx, cy + 100, 10, GOLD, 1.0f);
  Stars(c, w, h, 60, h * 1.0f);
  return c.Take("splash.png");
}

SampleImageGenerator::Picture Logo() {
  const int w = 720, h = 300;
  Canvas c(w, h);  // transparent, so the background shows around the mark
  // A banner behind the title.
  c.Box(30, 70, w - 30, h - 70, STONE, 0.78f);
  c.Box(30, 64, w - 30, 70, GOLD, 1.0f);
  c.Box(30, h - 70, w - 30, h - 64, GOLD, 1.0f);
  // Radius 86 around the middle row spans y 64 to 236, exactly the banner with both gold edges.
  // The part beyond the picture's side is dropped by Put.
  c.Disc(30, h / 2.0f, 86, STONE, 0.78f);
  c.Disc(w - 30.0f, h / 2.0f, 86, STONE, 0.78f);
  // The title in block letters, gold with a dark drop.
  const std::string title = "VELMOR";
  const int cell = 17, gap = 14;
  // Six letters of 85 pixels and five gaps of 14 make 580, so the title starts at x 70.
  const int width = int(title.size()) * 5 * cell + int(title.size() - 1) * gap;
  const int x0 = (w - width) / 2, y0 = (h - 7 * cell) / 2;
  // All shadows go down in the first pass; in a single pass, a cell's shadow would darken gold
  // cells already drawn beside it.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < title.size(); ++i) {
      const char* g = Glyph(title[i]);
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (g[row * 5 + col] != 'X') continue;
          const int x = x0 + int(i) * (5 * cell + gap) + col * cell;
          const int y = y0 + row * cell;
          if (pass == 0) {
            c.Box(x + 5, y + 6, x + cell + 5, y + cell + 6, Rgb{0, 0, 0}, 0.6f);
          } else {
            c.Box(x, y, x + cell, y + cell, Mix(PALE_GOLD, GOLD, row / 6.0f), 1.0f);
          }
        }
      }
    }
  }
  return c.Take("changelogo.png");
}

}  // namespace

std::vector<SampleImageGenerator::Picture> SampleImageGenerator::All() {
  std::vector<Picture> out;
  out.push_back(Splash());
  out.push_back(Logo());
  out.push_back(Background("updatebg.png", 1080, 1920, 0.3f, false));
  out.push_back(Background("updatebg1.png", 1080, 1920, 2.1f, true));
  return out;
}

void SampleImageGenerator::WriteAll(const std::filesystem::path& dir) {
  // Creates missing parents too, accepts an existing directory and throws if creation fails,
  // before any picture is drawn.
  std::filesystem::create_directories(dir);
  for (const Picture& p : All()) {
    engine::image::ImageEncoder::WritePngFile(dir / p.fileName, p.width, p.height, p.rgba);
  }
}

}  // namespace velmor::sample
