// The self-check of `tarvo --selftest`: drives its own Api through the page's
// calls, writes workbooks and reads them back, without a window or a network.
#pragma once

namespace tarvo::shell {

// Runs the checks in order. Prints "SELFTEST OK IRR=… rows=… tables=… cards=…" on
// standard output and returns 0, or writes the first failure to standard error and
// returns 1 (later checks do not run).
int run_selftest();

}  // namespace tarvo::shell
