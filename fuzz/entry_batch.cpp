// Inputs of `tarvo-cli batch`, as a spreadsheet export or another program might
// write them: the whole input read, every project decoded and run, every line written,
// exactly as the command does (on one thread: the order does not depend on their number).
#include <sstream>

#include "fuzz/entries.hpp"
#include "shell/api.hpp"
#include "shell/batch.hpp"

namespace tarvo::fuzz {

namespace {

void run_batch(std::string_view bytes, shell::batch::Format format) {
  isolate_process();
  std::istringstream in{std::string(bytes)};
  std::optional<shell::batch::Reader> reader;
  try {
    reader.emplace(in, format);
  } catch (const shell::batch::InputError&) {
    return;  // the command stops with status 2 and names the fault
  }
  shell::Api api;
  shell::batch::Progress progress;
  std::ostringstream out;
  shell::batch::run(api, *reader, format, out, 1, progress);
  // Each format writes the other's records as well: both writers meet every refusal.
  const shell::batch::Format other = format == shell::batch::Format::csv ? shell::batch::Format::jsonl : shell::batch::Format::csv;
  std::istringstream again{std::string(bytes)};
  shell::batch::Reader second(again, format);
  shell::batch::run(api, second, other, out, 1, progress);
}

}  // namespace

void batch_csv(std::string_view bytes) { run_batch(bytes, shell::batch::Format::csv); }
void batch_jsonl(std::string_view bytes) { run_batch(bytes, shell::batch::Format::jsonl); }

}  // namespace tarvo::fuzz
