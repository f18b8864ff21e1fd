// The compute call: one run on the form values and the whole payload the page shows.
#include <chrono>
#include <cmath>
#include <new>

#include "base/lang_code.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "export/text.hpp"
#include "schema/amount_scale.hpp"
#include "schema/cards.hpp"
#include "schema/dictionary.hpp"
#include "schema/format.hpp"
#include "schema/lender.hpp"
#include "schema/model_checks.hpp"
#include "schema/params.hpp"
#include "schema/special_tables.hpp"
#include "schema/tables.hpp"
#include "shell/api_internal.hpp"
#include "shell/assets.hpp"
#include "shell/derived.hpp"
#include "shell/files.hpp"
#include "shell/json_text.hpp"
#include "shell/report_json.hpp"
#include "shell/report_texts.hpp"
#include "shell/units.hpp"
#include "wacc/wacc_data.hpp"

namespace tarvo::shell {

namespace {

bool code_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }
bool bare_code(std::string_view s) {
  if (s.size() < 2 || s.size() > 5) return false;
  for (char c : s)
    if (!code_char(c)) return false;
  return true;
}
// The letters of a trailing "(xx)" with 2 to 5 code characters.
std::optional<std::string> paren_code(std::string_view s) {
  if (!s.ends_with(")")) return std::nullopt;
  auto open = s.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view inner = s.substr(open + 1, s.size() - open - 2);
  if (!bare_code(inner)) return std::nullopt;
  return std::string(inner);
}

// A table whose figures stay in CNY, so that its unit texts are never relabelled.
bool in_cny(std::string_view table) {
  const schema::SpecialTable* t = schema::find_special_table(table);
  return t && t->in_cny;
}

double num_or_nan(const engine::ParamSet& p, std::string_view key) { return param_number(p, key).value_or(std::nan("")); }

// A number as the page gets it: 4 decimals, NaN and infinities as null.
Json num(double x) {
  if (!std::isfinite(x)) return nullptr;
  return base::round_to(x, 4);
}

Json num_list(std::span<const double> xs) {
  Json out = Json::array();
  for (double x : xs) out.push_back(num(x));
  return out;
}

}  // namespace

std::string primary_lang_code(std::string_view text) {
  if (auto c = paren_code(text)) return *c;
  if (bare_code(text)) return std::string(text);
  return "zh";
}

std::string secondary_lang_code(std::string_view text) {
  if (auto c = paren_code(text)) return *c;
  if (text.find("无") != std::string_view::npos) return "none";
  return "zh";
}

std::string lang_code_or(std::string_view text, std::string_view dflt) {
  std::string t(base::trim(text));
  if (t.empty()) return std::string(dflt);
  if (t.find("无") != std::string::npos) return "none";
  if (auto c = paren_code(t)) return *c;
  if (bare_code(t)) return t;
  return std::string(dflt);
}

std::optional<double> param_number(const engine::ParamSet& p, std::string_view key) {
  const engine::Value* v = p.find(key);
  if (!v) return std::nullopt;
  if (auto* d = std::get_if<double>(v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::string param_text(const engine::ParamSet& p, std::string_view key) {
  const engine::Value* v = p.find(key);
  if (!v) return "";
  if (auto* s = std::get_if<std::string>(v)) return *s;
  if (auto* i = std::get_if<std::int64_t>(v)) return std::to_string(*i);
  return schema::general(std::get<double>(*v), 17);
}

RunOutcome Api::run(Json raw) {
  // 1. A display currency that is not a listed label is shown as CNY.
  if (auto it = raw.find("display_ccy"); it != raw.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    bool listed = false;
    for (const auto& c : schema::CCY_LIST) listed = listed || c.label == it->get_ref<const std::string&>();
    if (!listed) *it = "人民币 CNY";
  }

  // 2. Decode and run.
  const auto t0 = std::chrono::steady_clock::now();
  auto run = std::make_shared<FormRun>();
  try {
    run->params = decode_form(raw);
    // The reply shows the market data this run was injected from, even when a
    // refresh replaces the held data meanwhile.
    run->market = live();
    run->result = compute_with_market(run->params, *run->market);
  } catch (const std::exception& e) {
    return RunOutcome{nullptr, failure_reply(e)};
  }
  run->raw = std::move(raw);
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return RunOutcome{std::move(run), nullptr};
}

namespace {

// The reply with its series tables' rows left out, and those tables: the passes over
// the reply's texts reach only their heads, since a cell (fmt_cell's digits, signs and
// dash) holds no Chinese, no unit and no currency word.
struct ComputeParts {
  Json payload;
  std::vector<schema::SeriesTable> series;  // the first tables of payload["tables"], in order
};

ComputeParts compute_parts(Api& api, const FormRun& run);

void append_series_rows(std::string& out, const schema::SeriesTable& t) {
  out += '[';
  const std::size_t width = t.def->cols.size();
  for (std::size_t i = 0; i < t.rows(); ++i) {
    if (i > 0) out += ',';
    out += "{\"k\":";
    out += std::to_string(t.k[i]);
    out += ",\"cells\":[";
    for (std::size_t c = 0; c < width; ++c) {
      if (c > 0) out += ',';
      append_json_string(out, t.cell(i, c));
    }
    out += "]}";
  }
  out += ']';
}

std::string compute_text(Api& api, const FormRun& run) {
  const ComputeParts parts = compute_parts(api, run);
  std::string out;
  out.reserve(128 * 1024);
  out += '{';
  bool first = true;
  for (auto it = parts.payload.begin(); it != parts.payload.end(); ++it) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, it.key());
    out += ':';
    if (it.key() != "tables") {
      append_json(out, it.value());
      continue;
    }
    out += '{';
    std::size_t i = 0;
    for (auto t = it->begin(); t != it->end(); ++t, ++i) {
      if (i > 0) out += ',';
      append_json_string(out, t.key());
      out += ':';
      if (i >= parts.series.size()) {
        append_json(out, t.value());
        continue;
      }
      std::string head = json_line(t.value());
      head.pop_back();  // the closing brace: the rows follow
      out += head;
      out += ",\"rows\":";
      append_series_rows(out, parts.series[i]);
      out += '}';
    }
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace

namespace {

// `last` holds the run before the reply is built. A run the page asks for ahead of
// the press (`ahead`) is not kept: the export writes the last pressed one.
void keep_run(Api& api, const Json& args, const FormRun& run) {
  if (bool_arg(args, "ahead")) return;
  ApiAccess::put(api, &ApiAccess::State::last, std::make_shared<const LastRun>(LastRun{run.result, run.params}));
}

}  // namespace

Json call_compute(Api& api, const Json& args) {
  RunOutcome outcome = api.run(raw_arg(args));
  if (!outcome.run) return std::move(outcome.failure);
  keep_run(api, args, *outcome.run);
  return compute_payload(api, *outcome.run);
}

std::string call_compute_text(Api& api, const Json& args) {
  RunOutcome outcome = api.run(raw_arg(args));
  if (!outcome.run) return json_line(outcome.failure);
  keep_run(api, args, *outcome.run);
  return compute_text(api, *outcome.run);
}

Json ccy_json(const DisplayCurrency& ccy) {
  // `rate` converts prices; `scale` further converts an amount in 万 into the unit.
  return Json{{"code", ccy.code},
              {"unit", ccy.cn},
              {"unit_en", ccy.en},
              {"prefix", ccy.prefix},
              {"rate", base::round_to(ccy.scale, 6)},
              {"note", ccy.note},
              {"source", ccy.source},
              {"asof", ccy.asof},
              {"scale", schema::amount_scale_of(ccy.amount_scale).per_wan}};
}

Json compute_payload(Api& api, const FormRun& run) {
  ComputeParts parts = compute_parts(api, run);
  Json& tables = parts.payload["tables"];
  auto t = tables.begin();
  for (const schema::SeriesTable& table : parts.series)
    (t++)->get_ref<Json::object_t&>().emplace("rows", series_rows(table));
  return std::move(parts.payload);
}

namespace {

ComputeParts compute_parts(Api& api, const FormRun& run) {
  const auto t0 = std::chrono::steady_clock::now();
  const Json& raw = run.raw;
  const engine::ParamSet& params = run.params;
  const engine::ModelResult& m = run.result;
  const Json& live = *run.market;

  // 3. Display currency and languages.
  const DisplayCurrency ccy = ApiAccess::display_currency(api, params);
  const std::string& code = ccy.code;
  // Prices are converted at the rate; amounts (in 万) at the rate and the amount scale.
  const double scale = ccy.scale, amount = ccy.amount;
  const std::string &munit = ccy.cn, &munit_en = ccy.en, &prefix = ccy.prefix;

  auto lang_text = [&](std::string_view key) {
    std::string t = text_arg(raw, key, "");
    return t.empty() ? params.text(key) : t;
  };
  const std::string lang = primary_lang_code(lang_text("ui_lang"));
  const std::string lang2 = secondary_lang_code(lang_text("ui_lang2"));
  const bool zh_cards = lang == "zh" || lang == "zh-TW";

  // 4. Cards.
  Json cards = Json::array();
  for (const auto& card : schema::CARD_DEFS) {
    std::string_view u = schema::card_unit(card.key);
    double v = schema::card_value(m, card.key);
    if (is_money_unit(u)) v *= u.starts_with("万元") ? amount : scale;
    cards.push_back(Json{
        {"key", card.key},
        {"label", card.label},
        {"label_en", schema::en(card.label)},
        {"cat", card.category},
        {"cat_en", schema::en(card.category)},
        {"unit", zh_cards ? ccy_unit(u, munit, true, prefix) : ccy_unit_en(u, munit_en, true, prefix, code)},
        {"unit_en", ccy_unit_en(u, munit_en, code != "CNY" || ccy.amount_scale != 1, prefix, code)},
        {"text", schema::fmt_card(v, card.kind)},
    });
  }

  const engine::ParamSet& p = m.p;
  Json summary = {
      {"construct", m.t},
      {"operate", m.a},
      {"investment", base::round_to(num_or_nan(p, "total_investment") * amount, 1)},
      {"equity", base::round_to(m.scalar("equity") * amount, 1)},
      {"debt", base::round_to(m.scalar("debt") * amount, 1)},
      {"wacc", m.metrics.get("wacc_capm")},
      {"genType", p.text("gen_type")},
  };

  // 6. First operating year, in CNY.
  Json first_year = Json::array();
  const int i0 = m.t;
  if (i0 >= 0 && i0 < m.n) {
    auto at = [&](std::string_view a) {
      auto s = m.array(a);
      return static_cast<std::size_t>(i0) < s.size() ? s[i0] : std::nan("");
    };
    const std::pair<std::string_view, double> rows[] = {
        {"营业收入", at("revenue")}, {"经营成本", at("opex")},       {"折旧", at("dep")},
        {"利息", at("interest") + at("wc_int")}, {"还本", at("principal")}, {"所得税", at("tax")},
    };
    for (const auto& [label, value] : rows)
      first_year.push_back(Json{{"label", label}, {"label_en", schema::en(label)}, {"value", base::round_to(value, 1)}});
  }

  // 5. Tables.
  const schema::ExtraSeries extra = schema::build_extra(m);
  Json tables = reserved_object(schema::TABLE_DEFS.size() + 4);
  std::vector<schema::SeriesTable> series;
  series.reserve(schema::TABLE_DEFS.size());
  for (const auto& table_def : schema::TABLE_DEFS) {
    series.push_back(schema::series_table(m, extra, table_def, amount));
    tables[std::string(table_def.name)] = series_head(table_def);
  }
  // The unit row names the unit the amounts are in: the display currency's 10K unit.
  schema::SpecialUnits units;
  units.decision_money_scale = amount;
  units.decision_price_scale = scale;
  units.decision_money_unit = munit;
  units.decision_price_prefix = prefix;
  units.decision_money_unit_en = munit_en;
  // The LCOE table's 万元 and 元/kWh are relabelled by the money pass below.
  units.lcoe_money_scale = amount;
  units.lcoe_price_scale = scale;
  schema::SpecialTables special = schema::build_special_tables(m, live, units);
  for (const auto& sp : schema::SPECIAL_TABLES) {
    Json& out = tables[std::string(sp.name)];
    switch (sp.id) {
      case schema::SpecialId::glossary: out = glossary_json(); break;
      case schema::SpecialId::decision: out = decision_json(special.decision); break;
      case schema::SpecialId::lcoe: out = table_json(special.lcoe); break;
      case schema::SpecialId::wacc: out = combo_json(special.wacc); break;
    }
  }

  // 7. WACC inputs: what the injection wrote, else the run's own values.
  auto injected = [&](std::string_view key) {
    double v = num_or_nan(params, key);
    return std::isnan(v) ? 0.0 : v;
  };
  Json wacc_info = {
      {"country", params.text("wacc_country")},
      {"sector", params.text("wacc_sector")},
      {"ccy", params.text("wacc_ccy")},
      {"betaU", base::round_to(num_or_nan(p, "beta_u"), 4)},
      {"erp", base::round_to(num_or_nan(p, "erp"), 6)},
      {"crp", base::round_to(num_or_nan(p, "crp"), 6)},
      {"rf", base::round_to(num_or_nan(p, "risk_free_rate"), 6)},
      {"cds", base::round_to(injected("country_def_spread"), 6)},
      {"creditSpread", base::round_to(injected("credit_spread"), 6)},
      {"rd", base::round_to(num_or_nan(p, "wacc_rd"), 6)},
      {"wacc", base::round_to(m.metrics.get("wacc_capm"), 8)},
  };

  Json chart_yr = Json::array(), chart_k = Json::array();
  for (int i = 0; i < m.n; ++i) chart_yr.push_back(i + 1);
  for (int k : m.k) chart_k.push_back(k);
  Json chart = {
      {"yr", std::move(chart_yr)},
      {"k", std::move(chart_k)},
      {"cum_p", num_list(extra.at("cum_p"))},
      {"cum_e", num_list(extra.at("cum_e"))},
      {"cf_project", num_list(m.array("cf_project"))},
      {"revenue", num_list(m.array("revenue"))},
      {"opex", num_list(m.array("opex"))},
      {"t", m.t},
      {"dscr", num_list(schema::dscr_series(m))},
      {"debt_bal", num_list(m.array("debt_bal"))},
  };

  // The lender's view: the covenant levels the DSCR chart draws, how the loan came
  // about, and the sources and uses of the funds in the display currency.
  const double sculpt = m.metrics.get("sculpt_dscr");
  const bool by_dscr = m.p.integer("debt_sizing") == 2;
  Json lender = {
      {"sizing", m.p.integer("debt_sizing")},
      {"method", m.p.integer("repay_method")},
      {"targetDscr", m.p.num("target_dscr")},
      {"lockupDscr", m.p.num("lockup_dscr")},
      {"defaultDscr", m.p.num("default_dscr")},
      {"sculptDscr", num(sculpt)},
      {"capBinds", m.scalar("debt_cap_binds") == 1.0},
      {"noDebt", by_dscr && m.scalar("debt") == 0.0},
      {"debt", base::round_to(m.scalar("debt") * amount, 1)},
      {"rounds", static_cast<int>(m.scalar("debt_rounds"))},
  };
  const schema::SourcesUses funds = schema::sources_uses(m);
  auto fund_lines = [&](const std::vector<schema::FundLine>& lines) {
    Json out = Json::array();
    for (const auto& l : lines) out.push_back(Json{{"key", l.key}, {"value", base::round_to(l.amount * amount, 1)}});
    return out;
  };
  Json sources_uses = {
      {"uses", fund_lines(funds.uses)},
      {"sources", fund_lines(funds.sources)},
      {"totalUses", base::round_to(funds.total_uses * amount, 1)},
      {"totalSources", base::round_to(funds.total_sources * amount, 1)},
  };

  // 8. Assembly.
  const double elapsed = run.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Member by member into reserved room: an initializer list would copy every table.
  Json payload = reserved_object(16);
  payload["ok"] = true;
  payload["elapsed"] = base::round_to(elapsed, 3);
  payload["cards"] = std::move(cards);
  payload["summary"] = std::move(summary);
  payload["firstYear"] = std::move(first_year);
  payload["derived"] = build_derived(m, scale, amount);
  payload["unitMap"] = build_unit_map(all_units(), lang, lang2, code, prefix, ccy.amount_scale);
  payload["ccy"] = ccy_json(ccy);
  payload["tables"] = std::move(tables);
  payload["waccLive"] = live;
  payload["waccInfo"] = std::move(wacc_info);
  payload["chart"] = std::move(chart);

  // Report texts in the interface languages, keyed as the page receives them: the
  // money pass below rewrites the Chinese of most tables, and the English pass the
  // units. The LCOE table and the WACC pack keep CNY; the decision template names
  // the display currency itself.
  {
    const bool foreign = code != "CNY" || ccy.amount_scale != 1;
    // Looked up once: a Chinese page reads no pack, and finding the folder stats files.
    const std::filesystem::path res = is_chinese_code(lang) ? std::filesystem::path() : resource_dir();
    Json text_map = Json::object();
    for (auto t = payload["tables"].begin(); t != payload["tables"].end(); ++t) {
      const bool cny = !foreign || in_cny(t.key());
      const auto key_of = [&](const std::string& s) {
        return cny ? s : localize_money_text(s, code, prefix, munit, munit_en, lang == "en" ? "en" : "zh");
      };
      const auto source_of = [&](const std::string& s) {
        if (cny) return s;
        return xlsx::text::replace_all(xlsx::text::replace_all(s, munit, "万元"), prefix + "/", "元/");
      };
      const auto shown_of = [&](const std::string& r, std::string_view in) {
        if (cny) return r;
        if (base::is_chinese(in))
          return localize_money_text(r, code, prefix, munit, munit_en, "zh");
        return xlsx::text::replace_all(xlsx::text::replace_all(r, "10K CNY", munit_en), "CNY", code);
      };
      Json part = report_text_map(t.value(), lang, lang2, res, key_of, source_of, shown_of);
      for (auto e = part.begin(); e != part.end(); ++e)
        if (!text_map.contains(e.key())) text_map[e.key()] = std::move(e.value());
    }
    // The glossary's column of Chinese terms holds them translated outside Chinese,
    // where its head must not say "Chinese".
    if (text_map.contains("中文")) {
      const Json terms = report_text_map(Json("本模型用语"), lang, lang2, res,
                                         [](const std::string& s) { return s; },
                                         [](const std::string& s) { return s; },
                                         [](const std::string& r, std::string_view) { return r; });
      if (terms.contains("本模型用语")) text_map["中文"] = terms["本模型用语"];
    }
    payload["textMap"] = std::move(text_map);
  }
  payload["lender"] = std::move(lender);
  payload["sourcesUses"] = std::move(sources_uses);
  Json checks = Json::array();
  for (const schema::ModelCheck& c : schema::model_checks(m))
    checks.push_back(Json{{"key", c.key}, {"ok", c.ok}, {"value", num(c.value)}, {"label", c.label},
                          {"label_en", c.label_en}});
  payload["checks"] = std::move(checks);

  // 9. Money pass. The market data, the LCOE table and the WACC pack keep their own
  // currencies (their figures stay in CNY), so their unit texts must not be relabelled.
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    if (it.key() == "waccLive" || it.key() == "textMap") continue;
    if (it.key() == "tables") {
      for (auto t = it->begin(); t != it->end(); ++t)
        if (!in_cny(t.key()))
          t.value() = localize_money(std::move(t.value()), code, prefix, munit, munit_en, lang);
      continue;
    }
    it.value() = localize_money(std::move(it.value()), code, prefix, munit, munit_en, lang);
  }

  // 10. English pass; the market data stays as it came. The pass only looks texts up
  // in a table, so all it can run out of is memory for its copy of the payload: then
  // the reply goes out with the units of step 9, as English units are a courtesy.
  // Anything else would be a defect, and fails the call.
  if (lang == "en") {
    try {
      Json english = payload;
      for (auto it = english.begin(); it != english.end(); ++it)
        if (it.key() != "waccLive" && it.key() != "textMap") it.value() = localize_units_en(std::move(it.value()));
      payload = std::move(english);
    } catch (const std::bad_alloc&) {
    }
  }
  return ComputeParts{std::move(payload), std::move(series)};
}

}  // namespace

}  // namespace tarvo::shell
