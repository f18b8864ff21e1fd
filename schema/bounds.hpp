// The engine's input bounds as the form sees them: in form units (percent for
// shares) and worded for a person by the field's label.
#pragma once

#include <string>

#include "engine/bounds.hpp"

namespace tarvo::schema {

// Limits of a bounded field in the unit the form is typed in.
struct FormBound {
  double min, max;  // ±infinity where there is no limit
  bool min_open, max_open;
};

FormBound form_bound(const engine::InputBound& b);

// Whether `b` refused `value` for exceeding the input it may not exceed (its own range admits it).
bool exceeds_other(const engine::InputBound& b, double value);

// The refusal of `value` (engine units) by `b`, Chinese then English, naming the
// field by its label: "「直流装机（DC）」必须大于 0：0 · DC Capacity must be greater than 0: 0".
std::string bound_message(const engine::InputBound& b, double value);

}  // namespace tarvo::schema
