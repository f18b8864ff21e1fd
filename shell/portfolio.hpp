// One project of a portfolio risk run. A portfolio's projects share some risks (the
// tariff, the debt rate, the exchange rate): those `shared` drivers are drawn once per
// draw from the seed alone, so draw r moves every project alike, while each project's
// own drivers are drawn from the seed and the project's place in the portfolio. Which
// machine, worker or block ran a project never shows in its draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/api.hpp"

namespace tarvo::shell::portfolio {

// The seed of a project's own drivers: unrelated streams for neighbouring projects,
// and none equal to the shared drivers' stream.
std::uint64_t project_seed(std::uint64_t seed, std::uint64_t project);

struct ProjectRisk {
  // The risk call's reply for the project's drivers (own, then shared), or its failure
  // reply (a refused form value or argument, too many refused runs).
  Json reply;
  std::size_t runs = 0;  // draws made; 0 when refused before any
  // Per draw, NaN where the draw was refused or leaves the figure undefined.
  std::vector<double> project_npv, min_dscr, lockup;
  // CFADS by calendar year (start_year the first operating year): `years` the columns, `cfads` runs × years.size() row-major,
  // 0 for a year outside a draw's own timeline, NaN for a refused draw.
  std::vector<int> years;
  std::vector<double> cfads;
};

// args: raw (form values), drivers (the project's own, possibly empty), shared,
// runs, seed, project (its place from 0), and the risk call's hurdle and threads.
// A refused argument answers the risk call's way, its `arg` naming `shared[i]…` for a
// shared driver.
ProjectRisk project_risk(Api& api, const Json& args);

}  // namespace tarvo::shell::portfolio
