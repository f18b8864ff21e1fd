// The reference-table lookups the WACC pack cites, filled from the market-data module:
// the one place where the schema's report builders meet the wacc tables.
#pragma once

#include "schema/wacc_pack.hpp"

namespace tarvo::shell {

schema::WaccLookups wacc_lookups();

}  // namespace tarvo::shell
