#include "risk/spread.hpp"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/triangular.hpp>
#include <boost/math/distributions/uniform.hpp>

namespace tarvo::risk {

double change_at(const Spread& s, double u) {
  // Boost refuses degenerate distributions (a scale of 0, lower == upper): a spread
  // of no width is simply that value.
  switch (s.dist) {
    case Dist::normal:
      if (s.sd == 0.0) return 0.0;
      return boost::math::quantile(boost::math::normal_distribution<double>(0.0, s.sd), u);
    case Dist::triangular:
      if (s.lo == s.hi) return s.lo;
      return boost::math::quantile(boost::math::triangular_distribution<double>(s.lo, s.mode, s.hi), u);
    case Dist::uniform:
      if (s.lo == s.hi) return s.lo;
      return boost::math::quantile(boost::math::uniform_distribution<double>(s.lo, s.hi), u);
  }
  return 0.0;
}

}  // namespace tarvo::risk
