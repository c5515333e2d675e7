#pragma once
// Terminal columns of UTF-8 text: East Asian wide and fullwidth characters take two columns,
// combining marks and zero-width characters none, everything else one. Invalid bytes count as
// one column each, so a redraw never undercounts what the terminal shows.

#include <string>
#include <string_view>

namespace velmor::player {

int DisplayWidth(std::string_view utf8);

// `utf8` cut to at most `columns` columns, ending in "…" when something was cut; never splits a
// character.
std::string FitToWidth(std::string_view utf8, int columns);

}  // namespace velmor::player
