/*
 * Gives the model's calculation blocks empty bodies, so calling them changes nothing.
 */
#include "engine/blocks.hpp"
namespace tarvo::engine {
void _derive_params(ParamSet&) {}
void revenue_block(Run&) {}
void cost_block(Run&) {}
void financing_block(Run&) {}
void cashflow_block(Run&) {}
void metrics_block(Run&) {}
}  // namespace tarvo::engine
