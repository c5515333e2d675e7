#pragma once
// The launcher screen as text. On a terminal a small block redrawn in place: the status text,
// a progress bar with bytes, speed and time left while downloading, and the tip dialog with its
// button label. Otherwise plain lines, one per change. Main loop only.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "apps/player/LauncherScreenState.h"

namespace velmor::player {

struct DownloadFigures {
  bool active = false;
  std::int64_t fetched = 0;   // bytes fetched so far in this run
  std::int64_t resumed = 0;   // bytes an earlier run left that this one resumed from
  double speed = 0;           // bytes per second
  std::optional<double> eta;  // seconds left
  bool stalled = false;       // no byte arrived for a while: neither speed nor time left
};

class TerminalScreen {
 public:
  TerminalScreen(std::FILE* out, bool live, std::string title);

  bool live() const { return live_; }
  // The terminal's width; every live line is cut to fit it, so the redraw always moves up as
  // many rows as it drew. A narrower width takes effect at the next redraw (after a resize).
  void SetColumns(int columns);
  int columns() const { return columns_; }
  // Shows the state (a terminal redraws at most a few times a second unless the tip changed).
  void Show(const LauncherScreenState& state, const DownloadFigures& download, double now);
  // A line of its own, above the live block (or simply printed).
  void Line(const std::string& text);
  // An error or warning line: above the live block on a terminal, where the next redraw
  // cannot erase it; on stderr otherwise.
  void Message(const std::string& text);
  // Leaves the last state on screen and moves below it.
  void Finish();

  static std::string Bytes(std::int64_t bytes);
  static std::string Bar(float fraction, int width);

 private:
  void Erase();
  void Draw(const std::vector<std::string>& lines);
  std::vector<std::string> Render(const LauncherScreenState& state,
                                  const DownloadFigures& download) const;

  std::FILE* out_;
  bool live_;
  std::string title_;
  int drawnLines_ = 0;   // rows the live block takes on the terminal now
  int columns_ = 80;
  int drawnColumns_ = 80;  // the width the block was drawn at
  double lastDraw_ = -1;
  std::vector<std::string> lastLines_;
  // Plain mode: what was printed last.
  std::string lastStatus_;
  std::string lastTip_;
  double lastProgressLine_ = -1;
};

}  // namespace velmor::player
