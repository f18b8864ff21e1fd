// Stratified sampling of the unit cube: every driver's range of probabilities is cut
// into `runs` equal strata and each stratum is used exactly once, so a few thousand
// runs cover the tails as well as many more plain random draws would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo::risk {

// runs × dims probabilities, row-major (run r, dimension d at r * dims + d), each
// strictly inside (0, 1). The same seed gives the same numbers on every platform:
// the generator is std::mt19937_64, whose output the standard fixes, and the
// integer and real draws are made here rather than by the library's distributions,
// whose algorithms it leaves open.
std::vector<double> latin_hypercube(std::size_t runs, std::size_t dims, std::uint64_t seed);

}  // namespace tarvo::risk
