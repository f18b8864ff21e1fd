// How far a driver may move in a risk run: a distribution of percentage changes of
// the driver's own value (sd 5 means a standard deviation of 5 % of the value).
#pragma once

namespace tarvo::risk {

enum class Dist { normal, triangular, uniform };

struct Spread {
  Dist dist = Dist::normal;
  double sd = 0.0;                       // normal, in percent of the value
  double lo = 0.0, mode = 0.0, hi = 0.0;  // triangular (all three) and uniform (lo, hi), in percent
};

// The percentage change at cumulative probability u (0 < u < 1): the inverse
// distribution function. A spread of zero width gives its one value for every u.
double change_at(const Spread& s, double u);

// The value a driver takes: base × (1 + change ÷ 100).
inline double moved(double base, double change_pct) { return base * (1.0 + change_pct / 100.0); }

}  // namespace tarvo::risk
