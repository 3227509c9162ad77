// A fast test of text for bytes outside a printable range, shared by the reading of
// stored names and by zmtool's terminal output.
#pragma once
#include <cstdint>
#include <string_view>

namespace zm {

// Whether any byte of s is below low (at most 127) or above 126, or equals also (0 to
// 255; -1 for none).
bool HasBytesOutside(std::string_view s, uint8_t low, int also = -1);

}  // namespace zm
