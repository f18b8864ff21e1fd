// The table of fuzz targets.
#include <array>

#include "fuzz/entries.hpp"

namespace tarvo::fuzz {

namespace {

// Ties each target name to the entry function that takes its input bytes; the libFuzzer program
// looks up its build-time name here through find_target and runs that entry on every input.
constexpr std::array<Target, 16> kTargets{{
    {"coerce_params", coerce_params},
    {"parse_fred", parse_fred},
    {"parse_ctryprem", parse_ctryprem},
    {"parse_betas", parse_betas},
    {"html_unescape", html_unescape},
    {"project_file", project_file},
    {"session_line", session_line},
    {"language_pack", language_pack},
    {"whatif_args", whatif_args},
    {"batch_csv", batch_csv},
    {"batch_jsonl", batch_jsonl},
    {"risk_args", risk_args},
    {"export_args", export_args},
    {"http_head", http_head},
    {"serve_request", serve_request},
    {"hourly_csv", hourly_csv},
}};

}  // namespace

std::span<const Target> targets() { return kTargets; }

// Names must match exactly; the pointer leads into the static table, so a caller may keep it.
const Target* find_target(std::string_view name) {
  for (const Target& t : kTargets)
    if (t.name == name) return &t;
  // Null for an unknown name, on which LLVMFuzzerTestOneInput aborts.
  return nullptr;
}

}  // namespace tarvo::fuzz
