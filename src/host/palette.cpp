// Colours as terminals have them, and the nearest one to a true colour.
#include "host/palette.h"

namespace {

constexpr rgb24 system_colours[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr int cube_levels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// A colour in CIE L*a*b*, where distance follows what the eye sees: in RGB
// a mid grey lies nearer to dark yellow than to light grey.
struct lab {
  double l, a, b;
};

// The cube root of t in [0, 1], by Newton's steps from 1 (this keeps the
// mathematics library out of the program: it is not otherwise needed).
double cube_root(double t) {
  double y = 1.0;
  for (int i = 0; i < 12; i++) y = (2.0 * y + t / (y * y)) / 3.0;
  return y;
}

lab lab_of(rgb24 c) {
  // sRGB's curve to linear light, as a cubic that keeps within half a per cent.
  auto linear = [](unsigned v) {
    double x = v / 255.0;
    return x * (x * (x * 0.305306011 + 0.682171111) + 0.012522878);
  };
  double r = linear((c >> 16) & 0xFF), g = linear((c >> 8) & 0xFF), b = linear(c & 0xFF);
  // sRGB to XYZ, relative to the D65 white.
  double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389.0 ? cube_root(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

double distance(const lab& p, const lab& q) {
  double l = p.l - q.l, a = p.a - q.a, b = p.b - q.b;
  return l * l + a * a + b * b;
}

const lab* palette_lab() {
  static lab table[256];
  static bool ready = false;
  if (!ready) {
    for (int i = 0; i < 256; i++) table[i] = lab_of(palette_rgb(i));
    ready = true;
  }
  return table;
}

}  // namespace

rgb24 palette_rgb(int index) {
  if (index < 0 || index > 255) return 0;
  if (index < 16) return system_colours[index];
  if (index >= 232) {
    rgb24 grey = static_cast<rgb24>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  int n = index - 16;
  return static_cast<rgb24>(cube_levels[n / 36]) << 16 | static_cast<rgb24>(cube_levels[n / 6 % 6]) << 8 |
         static_cast<rgb24>(cube_levels[n % 6]);
}

int nearest_palette_colour(rgb24 colour, int count) {
  int first = count >= 256 ? 16 : 0, last = count >= 256 ? 255 : count >= 16 ? 15 : 7;
  const lab* table = palette_lab();
  const lab wanted = lab_of(colour);
  int best = first;
  double best_distance = distance(wanted, table[first]);
  for (int i = first + 1; i <= last; i++) {
    double d = distance(wanted, table[i]);
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

rgb24 true_colour_rgb(zword colour) {
  auto eight_bits = [](unsigned five) { return static_cast<rgb24>((five << 3) | (five >> 2)); };
  return eight_bits(colour & 31u) << 16 | eight_bits((colour >> 5) & 31u) << 8 | eight_bits((colour >> 10) & 31u);
}
