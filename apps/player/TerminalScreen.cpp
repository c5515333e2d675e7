/*
 * Turns the launcher state and the download figures into text, either as a block redrawn in place
 * or as plain lines. In live mode Show builds the lines with Render, and Erase followed by Draw
 * replaces the old block. Erase relies on what Draw recorded, the number of lines and the width,
 * and on the copy of the lines Show keeps, so these must stay in step with what is on the
 * terminal. In plain mode nothing is erased, and the last printed status, tip and progress time
 * decide whether a new line is due.
 */
#include "apps/player/TerminalScreen.h"

#include <fmt/format.h>

#include <algorithm>

#include "apps/player/TextWidth.h"
#include <cmath>
#include <utility>

namespace velmor::player {

TerminalScreen::TerminalScreen(std::FILE* out, bool live, std::string title)
    : out_(out), live_(live), title_(std::move(title)) {}

std::string TerminalScreen::Bytes(std::int64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (b < 1024.0 * 1024.0) return fmt::format("{:.1f} KiB", b / 1024.0);
  if (b < 1024.0 * 1024.0 * 1024.0) return fmt::format("{:.1f} MiB", b / (1024.0 * 1024.0));
  return fmt::format("{:.2f} GiB", b / (1024.0 * 1024.0 * 1024.0));
}

// A fraction that is not finite counts as 0 and others are clamped to 0..1, so `full` stays
// between 0 and `width` and neither string gets a negative length. 0.42 of 30 is 12.6, which
// rounds to 13 '#' and 17 '-'. `width` must not be negative.
std::string TerminalScreen::Bar(float fraction, int width) {
  const float f = std::clamp(std::isfinite(fraction) ? fraction : 0.0f, 0.0f, 1.0f);
  const int full = static_cast<int>(std::lround(f * static_cast<float>(width)));
  return "[" + std::string(static_cast<std::size_t>(full), '#') +
         std::string(static_cast<std::size_t>(width - full), '-') + "]";
}

// Builds the block from the state alone and prints nothing. The number of lines varies: title and
// status are fixed, a download adds one and a tip two. Show uses that count to notice that
// something appeared or went away.
std::vector<std::string> TerminalScreen::Render(const LauncherScreenState& s,
                                                const DownloadFigures& d) const {
  std::vector<std::string> lines;
  lines.push_back(title_);
  lines.push_back("  " + (s.status.empty() ? std::string("…") : s.status));
  if (d.active) {
    const float p = s.progress.value_or(0.0f);
    // The bar gives way to the figures on a narrow terminal.
    const int barWidth = std::clamp(columns_ - 50, 10, 30);
    // With 80 columns the bar is 30 wide, with 65 it is 15, and from 60 down it stays at 10;
    // FitToWidth below cuts what still does not fit.
    std::string line = fmt::format("  {} {:5.1f}%  {}", Bar(p, barWidth), p * 100.0f,
                                   Bytes(d.fetched));
    if (d.resumed > 0) line += fmt::format(" (+{} resumed)", Bytes(d.resumed));
    if (d.stalled) {
      line += "  stalled";
    } else {
      line += fmt::format("  {}/s", Bytes(static_cast<std::int64_t>(d.speed)));
      if (d.eta) line += fmt::format("  {:.0f} s left", std::ceil(*d.eta));
    }
    lines.push_back(line);
  }
  if (s.tipShown) {
    std::string tip = "  ┃ ";
    if (!s.tipTitle.empty()) tip += s.tipTitle + ": ";
    tip += s.tipText;
    lines.push_back(tip);
    lines.push_back(fmt::format("  ┃ [ {} ]  Enter: press it", s.tipButton));
  }
  // One row each: the last column stays free, so no terminal wraps a line on its own.
  for (std::string& line : lines) line = FitToWidth(line, std::max(columns_ - 1, 1));
  return lines;
}

// At least 2, so that the width less the free last column is still 1.
void TerminalScreen::SetColumns(int columns) { columns_ = std::max(columns, 2); }

// Moves the cursor up over the block and clears from there to the end of the screen. It must run
// before Draw updates drawnColumns_, as it compares the old width with the new one.
void TerminalScreen::Erase() {
  if (!live_ || drawnLines_ == 0) return;
  int rows = drawnLines_;
  if (columns_ < drawnColumns_) {
    // The terminal got narrower since the block was drawn: a terminal that re-wraps its lines
    // now shows each of them on as many rows as the new width needs.
    rows = 0;
    for (const std::string& line : lastLines_) {
      rows += std::max(1, (DisplayWidth(line) + columns_ - 1) / columns_);
    }
  }
  fmt::print(out_, "\r\x1b[{}A\x1b[J", rows);
  drawnLines_ = 0;
}

// Each line ends in a newline, so the cursor rests on the row below the block, which is where
// Erase counts from.
void TerminalScreen::Draw(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fmt::print(out_, "{}\x1b[K\n", line);
  drawnLines_ = static_cast<int>(lines.size());
  drawnColumns_ = columns_;
}

void TerminalScreen::Show(const LauncherScreenState& state, const DownloadFigures& download,
                          double now) {
  if (live_) {
    std::vector<std::string> lines = Render(state, download);
    const bool resized = columns_ != drawnColumns_;
    // Also true when a download line came or went, or when the width changed. Such a frame skips
    // the 0.1 s limit below; a mere change of figures waits for it and is picked up by a later
    // call.
    const bool tipChanged = lines.size() != lastLines_.size() || resized;
    if (!tipChanged && lines == lastLines_) return;
    if (!tipChanged && lastDraw_ >= 0 && now - lastDraw_ < 0.1) return;
    Erase();
    Draw(lines);
    std::fflush(out_);
    lastLines_ = std::move(lines);
    lastDraw_ = now;
    return;
  }
  // The status is held back while a download is active, since the download line speaks for it;
  // lastStatus_ stays as it was, so a new status is printed once the download ends.
  if (!state.status.empty() && state.status != lastStatus_ && !download.active) {
    fmt::print(out_, "status: {}\n", state.status);
    lastStatus_ = state.status;
  }
  if (download.active && (lastProgressLine_ < 0 || now - lastProgressLine_ >= 1.0)) {
    const float p = state.progress.value_or(0.0f);
    if (download.stalled) {
      fmt::print(out_, "download: {:.1f}% {}, stalled\n", p * 100.0f, Bytes(download.fetched));
    } else {
      fmt::print(out_, "download: {:.1f}% {}{} at {}/s{}\n", p * 100.0f, Bytes(download.fetched),
                 download.resumed > 0 ? fmt::format(" (+{} resumed)", Bytes(download.resumed))
                                      : "",
                 Bytes(static_cast<std::int64_t>(download.speed)),
                 download.eta ? fmt::format(", {:.0f} s left", std::ceil(*download.eta)) : "");
    }
    lastProgressLine_ = now;
  }
  const std::string tip =
      state.tipShown
          ? fmt::format("tip: {}{} [{}]", state.tipTitle.empty() ? "" : state.tipTitle + ": ",
                        state.tipText, state.tipButton)
          : std::string();
  // A hidden tip resets lastTip_ to empty without printing, so the same tip is printed again when
  // it comes back.
  if (tip != lastTip_) {
    if (!tip.empty()) fmt::print(out_, "{}\n", tip);
    lastTip_ = tip;
  }
  std::fflush(out_);
}

// The block is taken away, the text printed in its place and the block drawn again underneath.
// After Finish there are no kept lines, so only the text appears.
void TerminalScreen::Line(const std::string& text) {
  if (live_) {
    Erase();
    fmt::print(out_, "{}\n", text);
    if (columns_ != drawnColumns_) {
      // Redrawn at the new width: the old lines may no longer fit.
      for (std::string& line : lastLines_) line = FitToWidth(line, std::max(columns_ - 1, 1));
    }
    Draw(lastLines_);
  } else {
    fmt::print(out_, "{}\n", text);
  }
  std::fflush(out_);
}

void TerminalScreen::Message(const std::string& text) {
  if (live_) {
    Line(text);
    return;
  }
  // Flushed first so that, where both streams end up in one place, the message comes after the
  // lines printed before it.
  std::fflush(out_);
  fmt::print(stderr, "{}\n", text);
  std::fflush(stderr);
}

// Forgetting the drawn rows makes the next Erase do nothing, which is what keeps the final block
// on the screen.
void TerminalScreen::Finish() {
  // The block stays as it is; whatever follows goes below it.
  drawnLines_ = 0;
  lastLines_.clear();
  std::fflush(out_);
}

}  // namespace velmor::player
