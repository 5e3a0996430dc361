// A CPU BC4/BC5 encoder written from the same steps as the GPU programs, doing each
// float operation as they do and in the same order, so that its blocks are the GPU's
// byte for byte. Tests and benchmarks compare the compressor's payload with it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace bc4reference {

using Block8 = std::array<uint8_t, 8>;

// One channel of one block: 16 bytes, row by row, as an unsigned BC4 block.
Block8 encodeBC4(const std::array<uint8_t, 16>& texels);

// A whole two-channel image (w x h, interleaved R, G, rows top first) as the BC5 block
// stream: floor(w/4) x floor(h/4) blocks in block-row order, 16 bytes each.
std::vector<uint8_t> encodeBC5(const std::vector<uint8_t>& rg, int w, int h);

}  // namespace bc4reference
