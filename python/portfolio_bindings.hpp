// The building blocks of tarvo.portfolio, added to the module at import.
#pragma once

#include <pybind11/pybind11.h>

#include "shell/api.hpp"

void add_portfolio_functions(pybind11::module_& m, tarvo::shell::Api& (*api)());
