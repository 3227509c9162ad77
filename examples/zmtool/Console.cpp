#include "Console.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "PlatTerminal.h"

namespace zmtool {

namespace {
std::function<void()> gBeforeErr;
}

TOutput& TOutput::Dec(long long v, int width) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  const int n = int(r.ptr - digits);
  if (v >= 0 && n < width) FBuf.append(size_t(width - n), '0');
  FBuf.append(digits, size_t(n));
  return *this;
}

TOutput& TOutput::Right(const std::string& s, size_t width) {
  if (s.size() < width) FBuf.append(width - s.size(), ' ');
  FBuf += s;
  return *this;
}

char* PutHex8(char* p, uint32_t v) {
  if constexpr (std::endian::native != std::endian::little) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, v >>= 4) p[i] = kHex[v & 15];
    return p + 8;
  }
  // Each nibble spread to a byte of its own (the first digit in the lowest byte), then
  // '0' + n for n below 10 and 'A' + n - 10 above: the top bit of n + 6 tells which.
  uint64_t n = v;
  n = ((n & 0xFFFF0000u) >> 16) | ((n & 0x0000FFFFu) << 32);
  n = ((n & 0x0000FF000000FF00ull) >> 8) | ((n & 0x000000FF000000FFull) << 16);
  n = ((n & 0x00F000F000F000F0ull) >> 4) | ((n & 0x000F000F000F000Full) << 8);
  const uint64_t letters = ((n + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
  const uint64_t digits = n + 0x3030303030303030ull + letters * ('A' - '0' - 10);
  std::memcpy(p, &digits, 8);
  return p + 8;
}

TOutput& TOutput::Hex8(uint32_t v) {
  char h[8];
  FBuf.append(h, size_t(PutHex8(h, v) - h));
  return *this;
}

void TOutput::Flush() {
  if (!FBuf.empty()) plat::WriteStdText(plat::ssOutput, FBuf);
  FBuf.clear();
}

void PrintOut(const std::string& text) { plat::WriteStdText(plat::ssOutput, text); }

void PrintErr(const std::string& text) {
  if (gBeforeErr) gBeforeErr();
  plat::WriteStdText(plat::ssError, text);
}

void Complain(const std::string& text) { PrintErr("zmtool: " + text + "\n"); }

void SetBeforeErr(std::function<void()> hook) { gBeforeErr = std::move(hook); }

}  // namespace zmtool
