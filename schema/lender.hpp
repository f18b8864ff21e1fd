// The lender's reports: the sources and uses of the project's funds, and a refused
// loan worded for a person.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace tarvo::schema {

// One line of the sources-and-uses panel: the page's text key and the amount in 万元.
struct FundLine {
  std::string_view key;
  double amount;
};

// Uses: station EPC, storage EPC, pre-development, interest during construction,
// management fees, working capital, other assets. Sources: equity, senior debt,
// working-capital loan. Both add up to the total investment.
struct SourcesUses {
  std::vector<FundLine> uses, sources;
  double total_uses = 0.0, total_sources = 0.0;
};
SourcesUses sources_uses(const engine::ModelResult& m);

// "「借款期限」…" then " · " and the English, naming every input by its label.
std::string loan_message(const engine::LoanRefused& e);

}  // namespace tarvo::schema
