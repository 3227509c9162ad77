#include "ZMPlainBytes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>

namespace zm {

bool HasBytesOutside(std::string_view s, uint8_t low, int also) {
  auto bad = [&](unsigned char c) { return c < low || c > 126 || int(c) == also; };
  if (s.size() < 8) {
    for (const char c : s)
      if (bad(static_cast<unsigned char>(c))) return true;
    return false;
  }
  // A text of a block's length or more ends with a block that overlaps the one before.
#ifdef __SSE2__
  // Sixteen bytes at a time where there are as many: as signed bytes, those below low
  // and those of 128 or more are less than low.
  if (s.size() >= 16) {
    const __m128i below = _mm_set1_epi8(char(low)), del = _mm_set1_epi8(127);
    const __m128i extra = _mm_set1_epi8(char(also >= 0 ? also : 127));
    auto block = [&](size_t i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      const __m128i flags = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpeq_epi8(v, del)),
                                         _mm_cmpeq_epi8(v, extra));
      return _mm_movemask_epi8(flags) != 0;
    };
    for (size_t i = 0; i + 16 <= s.size(); i += 16)
      if (block(i)) return true;
    return (s.size() & 15) != 0 && block(s.size() - 16);
  }
#endif
  // Eight bytes at a time. A byte's top bit is set in w - low when it is below low (or in
  // w when it is 128 or more), in w + 1 when it is 127, and in (x - 1) & ~x (x: each byte
  // of w xor also) when it is also. Where none is flagged no byte is bad: a borrow or
  // carry that crosses into the next byte starts at a flagged byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
  const uint64_t extra = also >= 0 ? kOnes * uint8_t(also) : 0;
  auto word = [&](size_t i) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    uint64_t flags = (w - kOnes * low) | (w + kOnes) | w;
    if (also >= 0) {
      const uint64_t x = w ^ extra;
      flags |= (x - kOnes) & ~x;
    }
    return (flags & kTops) != 0;
  };
  for (size_t i = 0; i + 8 <= s.size(); i += 8)
    if (word(i)) return true;
  return (s.size() & 7) != 0 && word(s.size() - 8);
}

}  // namespace zm
