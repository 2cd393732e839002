// zentavo-icons DIR: writes the window's icon as the files an installation
// carries: zentavo-16.png, zentavo-32.png, zentavo-48.png (the pixels the
// window sets, from the same drawing code) and zentavo.svg (the same line
// as a vector drawing). Run by the build; not installed.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AppIcon.h"

namespace {

bool write_png(const std::string& path, int size) {
  const std::vector<unsigned long> pixels = art::DrawIcon(size);
  std::vector<unsigned char> rgba;
  rgba.reserve(pixels.size() * 4);
  for (unsigned long p : pixels) {
    rgba.push_back(static_cast<unsigned char>(p >> 16));
    rgba.push_back(static_cast<unsigned char>(p >> 8));
    rgba.push_back(static_cast<unsigned char>(p));
    rgba.push_back(static_cast<unsigned char>(p >> 24));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "zentavo-icons: %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

bool write_svg(const std::string& path) {
  // Drawn on a 48-unit square; the stroke's edge lies where the raster
  // images are half covered.
  constexpr int kSize = 48;
  std::string points;
  for (const art::IconPoint& p : art::IconLine()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.2f,%.2f", points.empty() ? "" : " ", p.x * kSize, p.y * kSize);
    points += buf;
  }
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) {
    std::perror(path.c_str());
    return false;
  }
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n"
               "  <rect width=\"%d\" height=\"%d\" fill=\"#000000\"/>\n"
               "  <polyline points=\"%s\" fill=\"none\" stroke=\"#ffc800\" stroke-width=\"%.4f\"\n"
               "            stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
               "</svg>\n",
               kSize, kSize, kSize, kSize, kSize, kSize, points.c_str(),
               2 * art::IconHalfWidth(kSize));
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zentavo-icons DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (int size : {16, 32, 48}) ok = write_png(dir + "/zentavo-" + std::to_string(size) + ".png", size) && ok;
  ok = write_svg(dir + "/zentavo.svg") && ok;
  return ok ? 0 : 1;
}
