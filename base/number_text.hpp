// Fixed-decimal texts of numbers, and numbers rounded the way those texts show them.
#pragma once

#include <cstddef>
#include <string>

namespace tarvo::base {

// The text printf's "%.*f" writes in the C locale (the exact binary value, ties to
// even), without printf's cost on the common small cases. A negative `nd` counts as 0.
std::string fixed_text(double x, int nd);
// The same digits into buf (at least 512 bytes, nd >= 0), for callers that reshape the
// text before it becomes a string. Returns the length, or 0 when even the buffer is too
// small (only for huge magnitudes with many decimals).
std::size_t fixed_into(char* buf, std::size_t cap, double x, int nd);

// x rounded to `nd` decimals as fixed_text shows it, read back; non-finite x as it is.
// The sign of a zero is kept (-0.004 rounds to -0.0).
double round_to(double x, int nd);

}  // namespace tarvo::base
