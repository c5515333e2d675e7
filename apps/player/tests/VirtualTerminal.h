#pragma once
// A small model of a terminal for tests: it applies the output the player writes (text, CR, LF,
// cursor up, erase to the end of the screen or line, automatic wrap at the width) to a grid of
// rows and tells what a person would see afterwards. Lines re-wrap when the width changes, as
// most terminals do.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "apps/player/TextWidth.h"

namespace velmor::player {

class VirtualTerminal {
 public:
  explicit VirtualTerminal(int columns) : columns_(columns) { rows_.push_back({}); }

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        int n = 0;
        bool hasNumber = false;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
          n = n * 10 + (bytes[j] - '0');
          hasNumber = true;
          ++j;
        }
        if (j >= bytes.size()) break;
        Control(bytes[j], hasNumber ? n : 1);
        i = j + 1;
        continue;
      }
      if (c == '\r') {
        column_ = 0;
        ++i;
        continue;
      }
      if (c == '\n') {
        // A pseudo-terminal turns LF into CR LF on output; so does this model.
        column_ = 0;
        NewRow(false);
        ++i;
        continue;
      }
      // One character (UTF-8).
      std::size_t length = 1;
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0xF0) length = 4;
      else if (b >= 0xE0) length = 3;
      else if (b >= 0xC0) length = 2;
      length = std::min(length, bytes.size() - i);
      Put(std::string(bytes.substr(i, length)));
      i += length;
    }
  }

  // The width changes; rows that continued one line are joined and wrapped at the new width.
  void Resize(int columns) {
    std::vector<std::string> lines;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      std::string text = Text(rows_[r]);
      if (rows_[r].continued && !lines.empty()) {
        lines.back() += text;
      } else {
        lines.push_back(text);
      }
    }
    columns_ = columns;
    rows_.clear();
    rows_.push_back({});
    row_ = 0;
    column_ = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k > 0) {
        NewRow(false);
        column_ = 0;
      }
      Feed(lines[k]);
    }
  }

  // What the screen shows, one string per row, trailing blanks removed, empty rows at the end
  // dropped.
  std::vector<std::string> Screen() const {
    std::vector<std::string> out;
    for (const Row& r : rows_) {
      std::string t = Text(r);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  int columns() const { return columns_; }

 private:
  struct Row {
    std::vector<std::string> cells;  // one character per column ("" for the right half of a
                                     // wide character)
    bool continued = false;          // wrapped from the row above
  };

  static std::string Text(const Row& r) {
    std::string t;
    for (const std::string& cell : r.cells) t += cell;
    return t;
  }

  void NewRow(bool continued) {
    ++row_;
    if (row_ >= rows_.size()) rows_.resize(row_ + 1);
    if (continued) rows_[row_].continued = true;
  }

  void Put(const std::string& ch) {
    const int w = DisplayWidth(ch);
    if (w == 0) return;
    if (column_ + w > columns_) {
      column_ = 0;
      NewRow(true);
    }
    Row& r = rows_[row_];
    if (r.cells.size() < static_cast<std::size_t>(column_ + w)) {
      r.cells.resize(static_cast<std::size_t>(column_ + w), " ");
    }
    r.cells[static_cast<std::size_t>(column_)] = ch;
    if (w == 2) r.cells[static_cast<std::size_t>(column_ + 1)] = "";
    column_ += w;
  }

  void Control(char command, int n) {
    switch (command) {
      case 'A':
        row_ = row_ >= static_cast<std::size_t>(n) ? row_ - static_cast<std::size_t>(n) : 0;
        break;
      case 'J':  // to the end of the screen
        rows_.resize(row_ + 1);
        EraseLine();
        break;
      case 'K':
        EraseLine();
        break;
      default:
        break;
    }
  }

  void EraseLine() {
    Row& r = rows_[row_];
    if (r.cells.size() > static_cast<std::size_t>(column_)) {
      r.cells.resize(static_cast<std::size_t>(column_));
    }
  }

  int columns_;
  std::vector<Row> rows_;
  std::size_t row_ = 0;
  int column_ = 0;
};

}  // namespace velmor::player
