// Energy yield cases: the first-year hours the form holds are the P50, and the
// lender's P90 and P99 follow from two uncertainties, one that averages out over the
// years (the resource's inter-annual variability) and one that does not (resource
// assessment, model and loss uncertainty).
#pragma once

#include <string_view>
#include <vector>

namespace tarvo::risk {

// One-sided normal quantiles as bankers quote them.
inline constexpr double Z_P90 = 1.2816;
inline constexpr double Z_P99 = 2.3263;

// Standard deviations of the mean yield over `years` years, as fractions.
double sigma_over(double sigma_iav, double sigma_unc, double years);

struct EnergyCase {
  std::string_view name;     // 中文 label of the case
  std::string_view name_en;
  double z;                  // quantile below the P50
  double years;              // averaging period of the inter-annual variability
};

// P50, P90 (10-year), P90 (1-year), P99 (1-year), in this order.
extern const std::vector<EnergyCase> ENERGY_CASES;

// The case's first-year hours.
double case_hours(const EnergyCase& c, double p50_hours, double sigma_iav, double sigma_unc);

// The form keys of the two uncertainties (their bounds are the engine's input bounds).
inline constexpr std::string_view SIGMA_IAV_KEY = "gen_sigma_iav";
inline constexpr std::string_view SIGMA_UNC_KEY = "gen_sigma_unc";

}  // namespace tarvo::risk
