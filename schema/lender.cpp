/*
 * Prepares what a lender reads from a run. sources_uses copies amounts from a finished result into
 * two lists and totals each, while loan_message turns the engine's refusal into one bilingual
 * sentence. The message takes its field names from the parameter labels and its option names from
 * display_value, so it follows the form's wording when a label changes.
 */
#include "schema/lender.hpp"

#include <cmath>
#include <cstdio>

#include "base/plural.hpp"
#include "schema/dictionary.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {

namespace {

// Plain decimals without thousands grouping: fixed(70, 2) gives "70.00". The buffer holds 63
// characters, and snprintf cuts anything longer.
std::string fixed(double x, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

// The label of a field in Chinese and in English.
struct Label {
  std::string zh, en;
};
// A label with no English translation falls back to the Chinese one, so the English half of a
// message never has a blank field name.
Label label(std::string_view key) {
  std::string zh = param_label(key);
  std::string english = en(zh);
  return {zh, english.empty() ? zh : english};
}

// Turns a stored option code into the text shown for that option; the result is in Chinese and the
// caller translates it.
std::string choice_label(std::string_view key, std::int64_t code) { return display_value(key, engine::Value(code)); }

}  // namespace

SourcesUses sources_uses(const engine::ModelResult& m) {
  const engine::ParamSet& p = m.p;
  // FundLine keeps only a view of its key, so the keys must outlive the result; string literals
  // do.
  SourcesUses out;
  // The management fees sit inside the station and storage investments; shown apart,
  // each EPC stands alone and the lines still add up to the total investment.
  out.uses = {
      {"suStation", p.num("epce_station")},
      {"suStorage", p.num("storage_epc")},
      {"suPredev", p.num("predev")},
      {"suIdc", p.num("idc")},
      {"suFees", p.num("owner_mgmt_fee")},
      {"suWc", p.num("working_capital")},
      {"suOther", p.num("other_asset_base")},
  };
  out.sources = {
      {"suEquity", m.scalar("equity")},
      {"suSenior", m.scalar("debt")},
      {"suWcLoan", m.scalar("wc_loan")},
  };
  // Each side is summed from its own lines and the two totals are not compared here. A new line
  // therefore enters its total without further change, but a cost must not be listed twice.
  for (const auto& u : out.uses) out.total_uses += u.amount;
  for (const auto& s : out.sources) out.total_sources += s.amount;
  return out;
}

// There are two outcomes: the project cannot carry the debt, or the loan size did not settle. Each
// message gives the Chinese text first, then " · " and the English, with the same figures in both.
std::string loan_message(const engine::LoanRefused& e) {
  const Label tenor = label("debt_tenor"), ratio = label("debt_ratio"), sizing = label("debt_sizing"),
              method = label("repay_method"), target = label("target_dscr");
  const engine::LoanTerms& t = e.terms;
  const std::string years = std::to_string(t.years), debt = fixed(e.debt, 1);
  // "1 year", "10 years": the English count by its plural rule.
  const std::string years_en = base::count_text("en", base::CountUnit::year, static_cast<double>(t.years));
  // This case returns early because its advice rests on the cover ratio; the message below lists
  // the loan terms instead.
  if (e.why == engine::LoanRefused::Why::cannot_carry) {
    const std::string cover = fixed(e.cover, 2);
    return "「" + tenor.zh + "」" + years + " 年内项目无法承载 " + debt + " 万元借款：雕塑 DSCR 仅 " + cover +
           "（低于 1）。请降低「" + ratio.zh + "」、延长「" + tenor.zh + "」，或将「" + sizing.zh +
           "」改为按目标 DSCR · Over a " + tenor.en + " of " + years_en + " the project cannot carry a loan of " +
           debt + " 10K CNY: the sculpting DSCR is only " + cover + " (below 1). Lower the " + ratio.en +
           ", lengthen the " + tenor.en + " or set " + sizing.en + " to the target DSCR";
  }
  const std::string rounds = std::to_string(e.rounds);
  // The debt ratio is held as a fraction, so 0.7 is shown as "70.00" before the percent sign; the
  // target DSCR is a plain ratio and is not scaled.
  const std::string share = fixed(t.debt_ratio * 100, 2), goal = fixed(t.target_dscr, 2);
  const std::string how = choice_label("repay_method", t.repay_method);
  const std::string sized = choice_label("debt_sizing", t.debt_sizing);
  return "借款额在 " + rounds + " 轮内未能收敛，不给出结果（「" + ratio.zh + "」" + share + "%、「" + tenor.zh + "」" +
         years + " 年、「" + method.zh + "」" + how + "、「" + sizing.zh + "」" + sized + "、「" + target.zh + "」" +
         goal + "）· The loan did not settle in " + rounds + " rounds and no result is given (" + ratio.en + " " +
         share + "%, " + tenor.en + " " + years_en + ", " + method.en + " " + en(how) + ", " + sizing.en + " " +
         en(sized) + ", " + target.en + " " + goal + ")";
}

}  // namespace tarvo::schema
