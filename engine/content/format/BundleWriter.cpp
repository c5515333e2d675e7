/*
 * Collects named byte blocks and packs them into one compressed archive. Add keeps entries in call
 * order and refuses names the reader could not accept. Finish sorts pointers to them by name,
 * compresses each into a common data section while filling its index record and the name table,
 * and then joins header, index, names and data. It changes no member, so more entries can be added
 * afterwards and Finish called again.
 */
#include "engine/content/format/BundleWriter.h"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "engine/content/format/BundleArchiveLayout.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/Sha256.h"

namespace velmor::engine::content {

using namespace bundle_layout;

void BundleWriter::Add(std::string name, std::vector<std::uint8_t> bytes) {
  if (name.empty()) throw ContentFormatError("bundle: entry with an empty name");
  if (name.size() > 0xffffu) {
    throw ContentFormatError(
        fmt::format("bundle: entry name of {} bytes is too long", name.size()));
  }
  // Compares with each earlier entry, so adding n entries costs about n * n / 2 comparisons.
  // BundleReader refuses repeated names.
  for (const Pending& p : entries_) {
    if (p.name == name)
      throw ContentFormatError(fmt::format("bundle: duplicate entry \"{}\"", name));
  }
  entries_.push_back(Pending{std::move(name), std::move(bytes)});
}

void BundleWriter::Add(std::string name, std::string_view bytes) {
  Add(std::move(name), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> BundleWriter::Finish() const {
  std::vector<const Pending*> sorted;
  for (const Pending& p : entries_) sorted.push_back(&p);
  // BundleReader bisects the index, so it needs this same byte order of names.
  std::sort(sorted.begin(), sorted.end(),
            [](const Pending* a, const Pending* b) { return a->name < b->name; });

  std::vector<IndexRecord> index(sorted.size());
  std::string names;
  std::vector<std::uint8_t> data;
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (cctx == nullptr) throw ContentFormatError("bundle: cannot create a zstd context");
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const Pending& p = *sorted[i];
    IndexRecord& r = index[i];
    std::memset(&r, 0, sizeof r);
    r.nameOffset = static_cast<std::uint32_t>(names.size());
    r.nameLength = static_cast<std::uint32_t>(p.name.size());
    names += p.name;
    r.rawSize = p.bytes.size();
    const Digest d = Sha256::Of(p.bytes.data(), p.bytes.size());
    std::memcpy(r.sha256, d.data(), d.size());
    r.offset = data.size();
    const std::size_t bound = ZSTD_compressBound(p.bytes.size());
    // Makes room for the worst case and cuts it back after compression: at offset 100 with a bound
    // of 80 and 30 bytes written, data grows to 180 and ends at 130.
    data.resize(r.offset + bound);
    // The one-shot API is single-threaded and records the content size in the frame.
    const std::size_t written = ZSTD_compressCCtx(cctx, data.data() + r.offset, bound,
                                                  p.bytes.data(), p.bytes.size(), level_);
    if (ZSTD_isError(written)) {
      // The context is a plain C object that no destructor frees, so it must go before the throw.
      ZSTD_freeCCtx(cctx);
      throw ContentFormatError(
          fmt::format("bundle: compressing \"{}\" failed: {}", p.name, ZSTD_getErrorName(written)));
    }
    r.compressedSize = written;
    data.resize(r.offset + written);
  }
  ZSTD_freeCCtx(cctx);

  Header h{};
  std::memcpy(h.magic, MAGIC, sizeof MAGIC);
  h.version = VERSION;
  h.entryCount = static_cast<std::uint32_t>(index.size());
  h.nameBytes = names.size();
  const std::uint64_t namesEnd = sizeof(Header) + index.size() * sizeof(IndexRecord) + names.size();
  // Rounds up to a multiple of 8: two entries with 13 name bytes end at 40 + 128 + 13 = 181, so
  // data starts at 184.
  h.dataOffset = (namesEnd + 7) & ~std::uint64_t{7};
  h.fileSize = h.dataOffset + data.size();

  // The zero fill also gives the padding bytes a fixed value.
  std::vector<std::uint8_t> out(h.fileSize, 0);
  std::memcpy(out.data(), &h, sizeof h);
  if (!index.empty()) {
    std::memcpy(out.data() + sizeof h, index.data(), index.size() * sizeof(IndexRecord));
  }
  std::memcpy(out.data() + sizeof h + index.size() * sizeof(IndexRecord), names.data(),
              names.size());
  if (!data.empty()) std::memcpy(out.data() + h.dataOffset, data.data(), data.size());
  return out;
}

}  // namespace velmor::engine::content
