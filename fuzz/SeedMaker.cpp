// Writes the binary seed inputs of the fuzz corpora (small pictures, a catalog, bundles, a
// zip package, content settings) with the project's own writers, so the seeds follow the
// formats when they change: velmor_fuzz_seeds <fuzz/corpus folder>.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/content/format/BundleWriter.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogData.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/image/ImageEncoder.h"

namespace fs = std::filesystem;
using namespace velmor::engine;
using namespace velmor::engine::content;

namespace {

// Missing parent folders are made first, since an output stream creates a file but not its folder.
// An existing seed of the same name is replaced.
void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps the bytes exact. The stream is a temporary, so the file is flushed and
  // closed by the end of this statement.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the text's bytes unchanged, without a terminating zero, and hands them to the overload
// above.
void Write(const fs::path& path, const std::string& text) {
  Write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Builds a repeatable RGBA pattern of four bytes per pixel, so the same size always gives the same
// seed.
std::vector<std::uint8_t> Pixels(int width, int height, bool alpha) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // The product wraps to a byte: index 7 gives 259, stored as 3. Without alpha, every fourth
    // byte (3, 7, 11...) is 255 instead, making each pixel opaque.
    rgba[i] = (i % 4 == 3 && !alpha) ? 255 : static_cast<std::uint8_t>(i * 37);
  }
  return rgba;
}

void Pictures(const fs::path& dir) {
  Write(dir / "rgba.png", image::ImageEncoder::EncodePng(4, 3, Pixels(4, 3, true)));
  Write(dir / "opaque.png", image::ImageEncoder::EncodePng(2, 2, Pixels(2, 2, false)));
  Write(dir / "small.jpg", image::ImageEncoder::EncodeJpeg(8, 8, Pixels(8, 8, false), 50));
  // JPEG works in 8x8 blocks: the picture above fills one exactly, while 17 by 3 leaves partial
  // blocks at the right and bottom edges.
  Write(dir / "wide.jpg", image::ImageEncoder::EncodeJpeg(17, 3, Pixels(17, 3, false), 90));
}

Digest DigestOf(const std::string& text) { return Sha256::Of(text.data(), text.size()); }

// Builds a small dependency chain in which text and scene need the first bundle, which needs the
// shared one, then adds a catalog with no content.
void Catalogs(const fs::path& dir) {
  CatalogData data;
  data.labels = {"default", "ui"};
  LocationData bundle;
  bundle.primaryKey = "ui_0123.bundle";
  bundle.internalId = "{ContentRoot}/bundles/ui_0123.bundle";
  bundle.provider = ResourceProvider::Bundle;
  bundle.labels = {"ui"};
  bundle.bundle = BundleOptions{"ui_0123.bundle", 4096, DigestOf("ui")};
  // Copied before the first bundle gets its dependency, so the shared one has none. Name, id,
  // labels and digest are then replaced; the 4096 stays.
  LocationData shared = bundle;
  shared.primaryKey = shared.bundle->fileName = "shared_4567.bundle";
  shared.internalId = "{ContentRoot}/bundles/shared_4567.bundle";
  shared.labels = {};
  shared.bundle->digest = DigestOf("shared");
  // Dependencies are positions in data.locations: 1 is the shared bundle, and the 0 used by the
  // text is this one. Reordering that list means renumbering them.
  bundle.dependencies = {1};
  LocationData text;
  text.primaryKey = "texts/welcome.txt";
  text.internalId = "texts/welcome.txt";
  text.provider = ResourceProvider::TextAsset;
  text.labels = {"default", "ui"};
  text.dependencies = {0};
  // The scene inherits the text's dependency on location 0.
  LocationData scene = text;
  scene.primaryKey = scene.internalId = "scenes/GameScene";
  scene.provider = ResourceProvider::Scene;
  scene.labels = {"default"};
  data.locations = {bundle, shared, text, scene};
  Write(dir / "small.catalog", Catalog::Serialize(data));
  Write(dir / "empty.catalog", Catalog::Serialize(CatalogData{}));
}

void Bundles(const fs::path& dir) {
  BundleWriter writer(3);
  writer.Add("scenes/GameScene", std::string_view(R"({"objects":[]})"));
  // An entry of zero length, a different case from the archive without entries below.
  writer.Add("texts/empty.txt", std::string_view());
  writer.Add("texts/welcome.txt", std::string_view("Hello from the fuzz seed\n"));
  Write(dir / "three.bundle", writer.Finish());
  Write(dir / "empty.bundle", BundleWriter().Finish());
}

void Settings(const fs::path& dir) {
  ContentSettings settings;
  settings.catalogId = "{ContentRoot}/" + std::string(64, 'a') + ".bundle";
  settings.catalogHash = std::string(64, 'a');
  Write(dir / "unsigned.json", settings.ToJson());
  // The same object is reused, so the signed seed keeps the catalogHash set above.
  settings.signatureId = "{ContentRoot}/" + std::string(64, 'a') + ".sig";
  settings.catalogId = "{PackageRoot}/catalog.bundle";
  Write(dir / "signed.json", settings.ToJson());
}

// The 0 tells libzip not to take over the buffer. It reads the bytes when the archive is closed,
// so the string must live and stay unchanged until then.
void AddToZip(zip_t* archive, const char* name, const std::string& bytes) {
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
}

void Package(const fs::path& dir) {
  // libzip creates the archive file but not its folder.
  fs::create_directories(dir);
  const std::string manifest = R"({"applicationId":"com.velmor.fuzz","applicationVersion":"1.0.0",
"settings":{"contentHost":"http://127.0.0.1:1"}})";
  const std::string config = R"({"ResVersion":"1"})";
  const std::string groups = "ui\r\nscenes\r\n";
  const std::string server = R"({"defaults":[]})";
  const std::string path = (dir / "package.zip").string();
  int code = 0;
  // Truncating drops entries from an earlier run, whose names would otherwise clash with those
  // added here.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return;
  AddToZip(archive, "package.json", manifest);
  AddToZip(archive, "resources/buildconfig.json", config);
  AddToZip(archive, "resources/assetbundle.txt", groups);
  AddToZip(archive, "assets/server.json", server);
  // The archive is written here, while the four strings are still in scope.
  zip_close(archive);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmor_fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path root(argv[1]);
  Pictures(root / "image_header");
  Catalogs(root / "catalog");
  Bundles(root / "bundle");
  Settings(root / "content_settings");
  Package(root / "package_zip");
  return 0;
}
