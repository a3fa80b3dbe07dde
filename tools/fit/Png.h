#pragma once
// A minimal PNG encoder: 8-bit RGB, the image data in uncompressed deflate
// blocks, so that no library is needed.

#include <cstdint>
#include <string>
#include <vector>

// `rgb` holds width x height pixels, three bytes each, row by row from the top.
std::string encodePng(int width, int height, const std::vector<uint8_t>& rgb);
