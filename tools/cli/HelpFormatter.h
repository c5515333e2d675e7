#pragma once
// The help layout of the three programs: option names in a left column, descriptions wrapped at
// word boundaries to the terminal's width (COLUMNS, else 80), so `--help` reads on a narrow
// terminal and in a CI log alike.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velmor::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::size_t nameColumn = 30) { column_width(nameColumn); }

  std::string make_option(const CLI::Option* opt, bool isPositional) const override {
    return Entry("  " + make_option_name(opt, isPositional) + make_option_opts(opt),
                 make_option_desc(opt));
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    return Entry("  " + sub->get_display_name(), sub->get_description());
  }

  // One entry: the name, then the description wrapped in the right column.
  std::string Entry(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    const std::size_t width = std::max<std::size_t>(Width(), column + 20);
    std::vector<std::string> lines = Wrap(description, width - column);
    std::ostringstream out;
    if (name.size() + 1 > column && !lines.empty()) {
      out << name << "\n";
    } else {
      out << name;
      if (!lines.empty()) out << std::string(column - name.size(), ' ') << lines.front();
      out << "\n";
      if (!lines.empty()) lines.erase(lines.begin());
    }
    for (const std::string& line : lines) out << std::string(column, ' ') << line << "\n";
    return out.str();
  }

  // Words of `text` in lines of at most `width` characters (a longer word gets its own line).
  static std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  static std::size_t Width() {
    if (const char* columns = std::getenv("COLUMNS")) {
      const long n = std::strtol(columns, nullptr, 10);
      if (n >= 40 && n <= 1000) return static_cast<std::size_t>(n);
    }
    return 80;
  }
};

// Installs the formatter on `app` and its subcommands.
inline void UseHelpFormatter(CLI::App& app) { app.formatter(std::make_shared<HelpFormatter>()); }

}  // namespace velmor::cli
