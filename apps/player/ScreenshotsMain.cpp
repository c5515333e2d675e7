// velmor-screenshots: writes pictures of the launcher screen of an application package in the
// states a player sees (splash, health notice, the update panel downloading in each launcher
// language, a tip, the package dialog forced and not, its success form, a changed background)
// as PNG files. No server and no display are needed.
//
//   velmor-screenshots OUT_DIR [--package DIR] [--screen WxH] [--scale S] [--only NAME,...]

#include <cairo.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "apps/player/LauncherPicture.h"
#include "apps/player/LauncherShots.h"
#include "engine/log/Log.h"
#include "velmor/SamplePaths.h"

namespace {

namespace fs = std::filesystem;
using velmor::player::LauncherPicture;
using velmor::player::LauncherShots;

// Writes the renderer's frame scaled by `scale` as a PNG, by way of a temporary name.
bool Write(const velmor::engine::render::UiRenderer& r, double scale, const fs::path& file) {
  // Rounded to the nearest pixel and kept at 1 or more, because a tiny frame at a small scale
  // would otherwise give an empty picture. 1080x1920 at 0.5 gives 540x960.
  const int w = std::max(1, static_cast<int>(r.width() * scale + 0.5));
  const int h = std::max(1, static_cast<int>(r.height() * scale + 0.5));
  // This surface wraps the renderer's own pixels without a copy, so the frame must not change
  // until the surface is destroyed below. The const_cast is there because cairo takes a non-const
  // pointer; the surface is only read from here.
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(r.pixels()), CAIRO_FORMAT_ARGB32, r.width(), r.height(),
      r.stride());
  // RGB24 has no alpha channel, so the PNG comes out opaque whatever alpha the frame carries.
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out);
  // The factors come from the rounded sizes, not from `scale`, so the frame fills the output to
  // its last row and column. A width of 1081 at 0.5 becomes 541, and the factor is 541/1081.
  cairo_scale(cr, static_cast<double>(w) / r.width(), static_cast<double>(h) / r.height());
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  // The temporary file lies beside the target, so the rename stays within one folder and a failed
  // write never leaves a half-written picture under the final name.
  const std::string temp = file.string() + ".part";
  const bool ok = cairo_surface_write_to_png(out, temp.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  cairo_surface_destroy(source);
  std::error_code ec;
  if (ok) fs::rename(temp, file, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

// Parses the options, then walks one LauncherShots through a fixed series of states and writes a
// picture of each. Exits with 0 when all wanted pictures were written, 1 when a picture or the
// scene failed, and 2 for bad arguments or an unusable output folder.
int main(int argc, char** argv) {
  CLI::App app{"velmor-screenshots: pictures of the launcher screen in the states a player sees"};
  std::string outDir;
  std::string package = VELMOR_SAMPLE_PACKAGE_DIR;
  std::string screen = "1080x1920";
  double scale = 1;
  std::string only;
  app.add_option("out", outDir, "folder the pictures go to")->required();
  app.add_option("--package", package, "application package folder [the sample]");
  app.add_option("--screen", screen, "device screen, WxH [1080x1920]");
  app.add_option("--scale", scale, "size of the pictures against the screen [1]")
      ->check(CLI::Range(0.05, 1.0));
  app.add_option("--only", only, "only these pictures, by name without .png, comma-separated");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help as a ParseError too; exit() prints the text and returns 0
    // for it. Any other parse error becomes status 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  int width = 0, height = 0;
  char x = 0;
  std::istringstream in(screen);
  if (!(in >> width >> x >> height) || (x != 'x' && x != 'X') || width < 16 || height < 16 ||
      width > 8192 || height > 8192) {
    fmt::print(stderr, "velmor-screenshots: --screen: \"{}\" is not WxH, such as 1080x1920\n",
               screen);
    return 2;
  }
  std::set<std::string> wanted;
  // getline clears good() when it reaches the end, which stops the loop after the last name. Empty
  // pieces are dropped, so "tip,,package" gives two names and an absent --only leaves the set
  // empty, which means all pictures.
  for (std::stringstream list(only); list.good();) {
    std::string name;
    std::getline(list, name, ',');
    if (!name.empty()) wanted.insert(name);
  }

  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec || !fs::is_directory(outDir)) {
    fmt::print(stderr, "velmor-screenshots: cannot use the folder {}: {}\n", outDir,
               ec ? ec.message() : "not a folder");
    return 2;
  }
  std::string dataTemplate = (fs::temp_directory_path() / "velmor-shots-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so from here on dataTemplate holds the path of the real
  // folder.
  if (!mkdtemp(dataTemplate.data())) {
    fmt::print(stderr, "velmor-screenshots: cannot make a data folder\n");
    return 1;
  }
  velmor::engine::Log::SetConsole(velmor::engine::Log::Console::None);
  int failures = 0;
  try {
    LauncherShots shots(package, dataTemplate, width, height);
    // The filter skips only the rendering and writing. The calls that change the state run
    // regardless, so a picture chosen with --only shows the same state as in a full run. A failed
    // write is counted and the remaining pictures still follow.
    auto shot = [&](const std::string& name, std::int32_t languageType) {
      if (!wanted.empty() && !wanted.count(name)) return;
      const fs::path file = fs::path(outDir) / (name + ".png");
      if (Write(shots.Render(languageType), scale, file)) {
        fmt::print("{}\n", file.string());
      } else {
        fmt::print(stderr, "velmor-screenshots: cannot write {}\n", file.string());
        ++failures;
      }
    };
    // The splash is taken at 1.0 and the notice at 4.0 on the same running clock, so these two
    // must come first and in this order.
    shots.Advance(1.0);
    shot("splash", 3);
    shots.Advance(3.0);
    shot("notice", 1);
    for (std::int32_t type = 1; type <= 8; ++type) {
      shots.ShowProgress(type, 0.42f, 48.6);
      shot("progress-" + LauncherPicture::LanguageTag(type), type);
    }
    // The loop above ended on language 8; this puts the panel back to language 3 before the tip
    // goes over it.
    shots.ShowProgress(3, 0.42f, 48.6);
    int presses = 0;
    shots.ShowTip(3, &presses);
    shot("tip", 3);
    shots.ShowPackageDialog(false);
    shot("package", 2);
    shots.ShowPackageDialog(true);
    shot("package-forced", 2);
    shots.ShowPackageSuccess();
    shot("success", 2);
    const fs::path other = fs::path(package) / "assets" / "updatebg1.png";
    // The second background is optional: a package without this file yields no "background"
    // picture, and that is not a failure.
    if (fs::exists(other)) {
      shots.ChangeBackground(other.string());
      shots.ShowProgress(3, 0.87f, 48.6);
      shot("background", 3);
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "velmor-screenshots: {}\n", e.what());
    fs::remove_all(dataTemplate, ec);
    return 1;
  }
  // `shots` went out of scope with the try block, so it is already destroyed when its data folder
  // is removed.
  fs::remove_all(dataTemplate, ec);
  return failures == 0 ? 0 : 1;
}
