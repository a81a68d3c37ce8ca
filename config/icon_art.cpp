/*
 * Draws the icon analytically at any size. Each pixel's centre is mapped into a unit square. The
 * rounded-square body sets the alpha, and the distance to the nearest of three line segments
 * blends the colour from the dark base to the mark's colour. Both go through a coverage ramp one
 * pixel wide, which smooths the edges.
 */
#include "config/icon_art.h"

#include <algorithm>
#include <cmath>

namespace kestova::config {
namespace {

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // Projects the point onto segment AB and clamps t to [0, 1], so points past an end measure to
  // that endpoint.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

double coverage(double distance, double half_width, double pixel) {
  return std::clamp((half_width - distance) / pixel + 0.5, 0.0, 1.0);
}

}  // namespace

std::vector<std::uint8_t> icon_rgba(int size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  const double pixel = 1.0 / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double u = (x + 0.5) * pixel, v = (y + 0.5) * pixel;
      // Rounded square, corner radius 0.2.
      const double qx = std::max(std::abs(u - 0.5) - 0.3, 0.0), qy = std::max(std::abs(v - 0.5) - 0.3, 0.0);
      // q is how far the point lies outside a centred square of half-side 0.3. Rounding that
      // square by 0.2 reaches the unit square's edges.
      const double body = coverage(std::hypot(qx, qy), 0.2, pixel);
      // The mark: a stem and two arms.
      const double d =
          std::min({segment_distance(u, v, 0.32, 0.22, 0.32, 0.78), segment_distance(u, v, 0.34, 0.52, 0.70, 0.22),
                    segment_distance(u, v, 0.45, 0.43, 0.72, 0.78)});
      // The stroke's half width is 0.07, or 1.2 pixels if wider. At size 16 a pixel is 0.0625, so
      // the half width becomes 0.075.
      const double mark = coverage(d, std::max(0.07, 1.2 * pixel), pixel);
      const double r = 13 + (45 - 13) * mark, g = 28 + (212 - 28) * mark, b = 30 + (191 - 30) * mark;
      std::uint8_t* p = &out[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(r));
      p[1] = static_cast<std::uint8_t>(std::lround(g));
      p[2] = static_cast<std::uint8_t>(std::lround(b));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * body));
    }
  }
  return out;
}

}  // namespace kestova::config
