// The blink field of the display test: which characters of the price display
// text blink. "1, 3..5 8" makes characters 1, 3, 4, 5 and 8 blink. The window
// and the command line's "text --blink" read it the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

struct TBlinkAttrs {
  // One byte per display character (1 = blinking, 0 = steady), cut after the
  // last 1; empty when nothing blinks.
  std::vector<std::uint8_t> attrs;
  // "'%s' не является целым числом" for the first part that is no number;
  // empty on success. Nothing is to be sent when it is set.
  std::string error;

  bool Ok() const { return error.empty(); }
};

// Characters of the display text that carry an attribute: every character the
// display gets, line breaks (CR, LF) not counted. The text is UTF-8 and is
// counted as the code page 1251 bytes it is sent as.
int BlinkCharCount(std::string_view text);

// Parses the blink field for the given display text. Parts are separated by
// spaces or ","; a part is a character number (1-based) or a range "a-b" or
// "a..b" (empty when b < a). Numbers outside the text are ignored.
TBlinkAttrs ParseBlink(std::string_view field, std::string_view text);

}  // namespace kelmar
