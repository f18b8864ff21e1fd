/*
 * Lowers the P50 hours by z combined standard deviations, where a longer averaging period shrinks
 * only the inter-annual part.
 */
#include "risk/energy_cases.hpp"

#include <cmath>

namespace tarvo::risk {

const std::vector<EnergyCase> ENERGY_CASES = {
    {"P50", "P50", 0.0, 1.0},
    {"P90（10年）", "P90 (10-year)", Z_P90, 10.0},
    {"P90（1年）", "P90 (1-year)", Z_P90, 1.0},
    {"P99（1年）", "P99 (1-year)", Z_P99, 1.0},
};

// `years` divides, so it must be above zero; 0.06 and 0.08 over one year give 0.10.
double sigma_over(double sigma_iav, double sigma_unc, double years) {
  return std::sqrt(sigma_iav * sigma_iav / years + sigma_unc * sigma_unc);
}

// With that 0.10 and z = 1.2816, 2500 hours become 2179.6.
double case_hours(const EnergyCase& c, double p50_hours, double sigma_iav, double sigma_unc) {
  return p50_hours * (1.0 - c.z * sigma_over(sigma_iav, sigma_unc, c.years));
}

}  // namespace tarvo::risk
