// Unit texts in the display currency and the interface languages.
#include "shell/units.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "base/text.hpp"
#include "schema/amount_scale.hpp"
#include "schema/dictionary.hpp"
#include "schema/english.hpp"
#include "schema/format.hpp"
#include "schema/params.hpp"
#include "shell/files.hpp"
#include "shell/i18n.hpp"

namespace tarvo::shell {

// Turns Chinese unit texts written for CNY into the wanted currency, amount scale and language.
// display_currency first settles the currency, its conversion factors and the texts of its amount
// unit. The unit functions then take such a code, prefix and amount-unit text as plain arguments:
// build_unit_map composes a text per unit through side_text, while localize_money and
// localize_units_en rewrite the strings of a whole reply through visit_texts. The rate lines turn
// a finished DisplayCurrency back into CNY per unit. The functions share no changing state, only
// constant tables.
const std::vector<UnitRow> UNIT_EN_FALLBACK = schema::english_at(schema::FORM_UNIT);

const std::vector<UnitRow> UNIT_EN_EXACT = schema::english_at(schema::REPLY_UNIT);

namespace {

// Linear scan in which the first matching row wins. A miss gives an empty view, so a row with an
// empty translation would look the same as no row.
std::string_view lookup(const std::vector<UnitRow>& rows, std::string_view zh) {
  for (const auto& [k, v] : rows)
    if (k == zh) return v;
  return {};
}

std::string replace_first(std::string s, std::string_view from, std::string_view to) {
  if (auto pos = s.find(from); pos != std::string::npos) s.replace(pos, from.size(), to);
  return s;
}

// Byte length of a UTF-8 character from its lead byte: 元 starts with 0xE5, and 0xE5 >> 4 is 0xE,
// so 3. A stray continuation byte counts as 1, which keeps a scan moving forward.
std::size_t utf8_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

bool is_zh(std::string_view lang) { return lang == "zh" || lang == "zh-TW"; }

// A pack's translation counts only when it is a non-empty text.
std::string pack_tr(const Json& pack, std::string_view key) {
  auto it = pack.find(key);
  if (it == pack.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Cuts at every "/" and "·", keeping the separators, and translates each piece.
std::string segment_tr(const Json& pack, std::string_view text) {
  static constexpr std::string_view kDot = "·";
  std::string out, piece;
  auto flush = [&] {
    // An empty piece has nothing to look up, so leading or doubled separators come out as they
    // went in. A piece the pack doesn't know stays in its own language.
    if (!piece.empty()) {
      std::string t = pack_tr(pack, piece);
      out += t.empty() ? piece : t;
      piece.clear();
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '/') {
      flush();
      out += '/';
      ++i;
    } else if (text.substr(i).starts_with(kDot)) {
      flush();
      out += kDot;
      i += kDot.size();
    } else {
      // Copying byte by byte can't split a separator: in valid UTF-8 neither "/" nor "·" can match
      // from the middle of another character.
      piece += text[i++];
    }
  }
  // The last piece has no separator behind it to flush it.
  flush();
  return out;
}

// Tries the most specific source first: the fixed exchange-rate unit, then the English tables, a
// whole translation that names CNY, and last a text composed from the currency and the translated
// remainder.
std::string side_text(std::string_view u, std::string_view lang, const Json& pack, std::string_view code,
                      std::string_view cur_cn, const schema::AmountScale& scale) {
  if (u.empty()) return {};
  // This unit names both currencies of a rate, so it is the same in each language and display
  // currency. It must return before the "元/" branch, which would replace its 元 by the display
  // currency.
  if (u == "元/美元") return "CNY/USD";
  const std::string amount_en = schema::amount_unit_en(scale, code);
  // The 10K CNY of a translated unit names the amount scale and the currency.
  auto in_ccy = [&](std::string e) {
    // Has to run before the bare CNY is replaced: otherwise "10K CNY" would already read "10K USD"
    // and the amount scale would never be put in.
    if (u.starts_with("万元")) e = base::replace_all(e, "10K CNY", amount_en);
    return base::replace_all(e, "CNY", code);
  };
  if (lang == "en") {
    // The dictionary comes first, then the exact table, then the Chinese text itself, so an
    // unknown unit is still shown.
    std::string e = schema::en(u);
    if (e.empty()) e = std::string(unit_en_exact(u));
    if (e.empty()) e = std::string(u);
    return in_ccy(std::move(e));
  }
  // A whole translation is taken here only if it contains CNY, the mark that in_ccy can exchange.
  // Without it the money branches below build the text, and a unit that isn't money finds its
  // translation at the end.
  if (std::string whole = pack_tr(pack, u); !whole.empty() && whole.find("CNY") != std::string::npos)
    return in_ccy(std::move(whole));
  const std::string word = is_zh(lang) ? std::string(cur_cn) : std::string(code);
  if (u.starts_with("万元")) {
    std::string head = is_zh(lang) ? schema::amount_unit_cn(scale, cur_cn) : amount_en;
    std::string_view r = u.substr(std::string_view("万元").size());
    std::string_view b = r;
    while (b.starts_with("/")) b.remove_prefix(1);
    std::string t = pack_tr(pack, b);
    if (t.empty()) t = segment_tr(pack, b);
    // segment_tr hands unknown pieces back unchanged, so `t` is empty only when nothing but
    // slashes follows 万元. Bare 万元 thus gives the head alone, and "万元/年" gives the head, "/" and
    // the translated or original 年.
    return head + (t.empty() ? std::string(r) : "/" + t);
  }
  if (u.starts_with("元/")) {
    std::string_view rest = u.substr(std::string_view("元/").size());
    // The whole remainder is looked up before its pieces, so a pack can word "公顷·年" as one phrase
    // instead of 公顷 and 年 separately.
    std::string t = pack_tr(pack, rest);
    if (t.empty()) t = segment_tr(pack, rest);
    return word + "/" + t;
  }
  std::string t = pack_tr(pack, u);
  return t.empty() ? std::string(u) : t;
}

// Walks the tree depth first and replaces string values in place; object keys, numbers, booleans
// and nulls stay as they are. `f` must return a new value, since its argument refers to the string
// being overwritten.
template <class F>
void visit_texts(Json& j, const F& f) {
  if (j.is_string()) {
    j = f(j.get_ref<const std::string&>());
  } else if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      // Skips the whole value under these keys, including anything nested in it.
      if (it.key() == "unit" || it.key() == "unit_en") continue;
      visit_texts(it.value(), f);
    }
  } else if (j.is_array()) {
    for (auto& v : j) visit_texts(v, f);
  }
}

}  // namespace

std::string_view unit_en_fallback(std::string_view zh) { return lookup(UNIT_EN_FALLBACK, zh); }
std::string_view unit_en_exact(std::string_view zh) { return lookup(UNIT_EN_EXACT, zh); }

bool is_money_unit(std::string_view u) {
  if (u.empty()) return false;
  // Already in dollars ("美元/公顷·年"), or the exchange-rate unit "元/美元".
  if (u.find("美元") != std::string_view::npos) return false;
  // Tests prefixes only: "万元/年" and "元/kWh" are money, while "亿元" and a bare "元" are not.
  return u.starts_with("万元") || u.starts_with("元/");
}

std::string ccy_unit(std::string_view u, std::string_view wan, bool usd, std::string_view prefix) {
  if (!usd || !is_money_unit(u)) return std::string(u);
  if (u.starts_with("万元")) return std::string(wan);
  // With the prefix 美元, "元/kWh" becomes "美元/kWh".
  return replace_first(std::string(u), "元/", std::string(prefix) + "/");
}

// A unit that isn't money yields its dictionary English, or an empty text when there is none; a
// money unit without English falls back to its Chinese text instead.
std::string ccy_unit_en(std::string_view u, std::string_view wan_en, bool usd, std::string_view /*prefix*/,
                         std::string_view code) {
  if (u.empty()) return {};
  const std::string& e = schema::en(u);
  if (!is_money_unit(u)) return e;
  if (!usd) return e.empty() ? std::string(u) : e;
  if (u.starts_with("万元")) return std::string(wan_en);
  // "CNY/kWh" becomes "USD/kWh" for the code USD. Without an English text the next line swaps the
  // Chinese "元/" for the code in the same way.
  if (!e.empty()) return replace_first(e, "CNY/", std::string(code) + "/");
  return replace_first(std::string(u), "元/", std::string(code) + "/");
}

std::vector<std::string> all_units() {
  std::set<std::string> units = {"人", "天", "年", "月", "元/W", "万元", "亿元", "元/Wh", "元/Wp", "公顷", "元/kWh", "万元/年", "万元/人·年"};
  for (const auto& g : schema::GROUPS)
    for (const auto& f : g.fields)
      if (!f.unit.empty()) units.insert(f.unit);
  return {units.begin(), units.end()};  // byte order of UTF-8 is code-point order
}

Json build_unit_map(const std::vector<std::string>& units, std::string_view lang, std::string_view lang2,
                     std::string_view code, std::string_view cur_cn, std::int64_t scale_code) {
  const schema::AmountScale& scale = schema::amount_scale_of(scale_code);
  const Json p1 = i18n_dict(lang);
  const bool no_second = lang2.empty() || lang2 == "none" || lang2 == "zh";
  const Json p2 = no_second ? Json::object() : i18n_dict(lang2);
  const std::string_view side2 = lang2.empty() ? lang : lang2;
  // A second text is made only for a second language that is set, isn't Chinese and differs from
  // the first. In the other cases `sub` stays empty, but the key is still present.
  const bool want_sub = !(lang2.empty() || lang2 == "none" || lang2 == "zh" || lang2 == lang);
  Json map = Json::object();
  for (const auto& u : units) {
    std::string main = side_text(u, lang, p1, code, cur_cn, scale);
    std::string sub;
    if (want_sub) {
      sub = side_text(u, side2, p2, code, cur_cn, scale);
      // Equal texts in both languages would only show the unit twice.
      if (sub == main) sub.clear();
    }
    map[u] = Json{{"main", main}, {"sub", sub}};
  }
  return map;
}

// Replaced text goes straight to the output and is never scanned again, so one replacement can't
// trigger another.
std::string localize_money_text(std::string_view text, std::string_view code, std::string_view cn_prefix,
                                 std::string_view munit, std::string_view munit_en, std::string_view lang) {
  const bool en = lang == "en";
  // In CNY only the amount unit changes (千元, 百万元).
  // A text already in the scale's unit ("百万元") is left as it is: its 万元 is no match.
  if (code == "CNY") {
    const std::string unit(en ? munit_en : munit);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      const std::string_view rest = text.substr(i);
      // Neither amount text may be empty here: an empty prefix matches everywhere without moving
      // `i`. With munit "百万元", "2 百万元, 3 万元" becomes "2 百万元, 3 百万元".
      if (rest.starts_with(munit)) {
        out += munit;
        i += munit.size();
      } else if (rest.starts_with(munit_en)) {
        out += munit_en;
        i += munit_en.size();
      } else if (rest.starts_with("万元")) {
        out += unit;
        i += std::string_view("万元").size();
      } else if (rest.starts_with("10K CNY")) {
        out += munit_en;
        i += std::string_view("10K CNY").size();
      } else {
        out += text[i++];
      }
    }
    return out;
  }
  const std::string c(code), p(cn_prefix);
  // The order of the rules doesn't matter, because the loop below picks the longest match. Chinese
  // keys give the code in English and the currency word otherwise; keys with CNY give the code in
  // both.
  const std::pair<std::string_view, std::string> rules[] = {
      {"元/Wp", en ? c + "/Wp" : p + "/Wp"},
      {"CNY/Wp", c + "/Wp"},
      {"元/kWh", en ? c + "/kWh" : p + "/kWh"},
      {"CNY/kWh", c + "/kWh"},
      {"元/Wh", en ? c + "/Wh" : p + "/Wh"},
      {"CNY/Wh", c + "/Wh"},
      {"元/W", en ? c + "/W" : p + "/W"},
      {"CNY/W", c + "/W"},
      {"万元", std::string(en ? munit_en : munit)},
      {"人民币 k", c + " k"},
      {"k CNY", "k " + c},
      {"人民币", p},
  };
  // A currency word ending in 元 (美元, 港元, 日元 …) already names the display
  // currency: its 元 must not start a match, or "美元/kWh" would become "美美元/kWh".
  const bool guard = !cn_prefix.empty() && cn_prefix != "元";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    // `guard` is off for an empty prefix, which would match without advancing, and for "元", which
    // would swallow the start of "元/kWh" before a rule could match it.
    if (guard && rest.starts_with(cn_prefix)) {
      out += cn_prefix;
      i += cn_prefix.size();
      continue;
    }
    const std::pair<std::string_view, std::string>* best = nullptr;
    // "元/Wh" also matches the rule for "元/W"; taking the longer key replaces the whole unit in one
    // step.
    for (const auto& r : rules)
      if (rest.starts_with(r.first) && (!best || r.first.size() > best->first.size())) best = &r;
    if (best) {
      out += best->second;
      i += best->first.size();
    } else {
      // Copies a whole character so the next match starts on a character boundary; the minimum
      // keeps a sequence cut off at the end of the text in range.
      std::size_t n = std::min(utf8_len(static_cast<unsigned char>(text[i])), text.size() - i);
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

Json localize_money(Json obj, std::string_view code, std::string_view cn_prefix, std::string_view munit,
                     std::string_view munit_en, std::string_view lang) {
  // In CNY at the 万 scale the amount unit is already the wanted one, so the walk is skipped.
  if (code == "CNY" && munit == "万元") return obj;
  visit_texts(obj, [&](const std::string& s) {
    return localize_money_text(s, code, cn_prefix, munit, munit_en, lang);
  });
  return obj;
}

Json localize_units_en(Json obj) {
  visit_texts(obj, [](const std::string& s) {
    // The view points at the table's text, not at the temporary key, so it outlives this
    // statement. A text without a match is returned untrimmed.
    std::string_view e = unit_en_exact(std::string(base::trim(s)));
    return e.empty() ? s : std::string(e);
  });
  return obj;
}

}  // namespace tarvo::shell

namespace tarvo::shell {

namespace {

// Folds each unusable case (no object, no entry, not a number, not finite, zero or negative) into
// 0.0, so the caller needs one test before dividing.
double rate_of(const Json& rates, std::string_view code) {
  if (!rates.is_object()) return 0.0;
  auto it = rates.find(code);
  if (it == rates.end() || !it->is_number()) return 0.0;
  const double r = it->get<double>();
  return std::isfinite(r) && r > 0.0 ? r : 0.0;
}

}  // namespace

bool reads_rates(std::string_view wanted) {
  return wanted != "CNY" && std::find(schema::CCY_CODES.begin(), schema::CCY_CODES.end(), wanted) != schema::CCY_CODES.end();
}

DisplayCurrency display_currency(std::string_view wanted, const Json& rates, double user_rate,
                                 std::int64_t scale_code, const RateOrigin& origin) {
  const schema::AmountScale& amount = schema::amount_scale_of(scale_code);
  auto in = [&](std::string_view code, double scale, std::string note, std::string source, std::string asof) {
    // The result isn't checked, so CCY_MAP must hold CNY and each code of CCY_CODES. The
    // initializer below is positional and has to follow the field order of DisplayCurrency.
    const auto& u = schema::CCY_MAP.find(code)->second;
    return DisplayCurrency{std::string(code),
                           scale,
                           scale * amount.per_wan,
                           amount.code,
                           schema::amount_unit_cn(amount, u.prefix),
                           schema::amount_unit_en(amount, code),
                           u.prefix,
                           std::move(note),
                           std::move(source),
                           std::move(asof)};
  };
  if (!reads_rates(wanted)) return in("CNY", 1.0, "", "", "");
  // The user's rate wins before the table is looked at, so it works with an empty table too. It is
  // CNY per unit: 7.25 gives a scale of 1 / 7.25, about 0.1379.
  if (std::isfinite(user_rate) && user_rate > 0.0) return in(wanted, 1.0 / user_rate, "", "user", "");
  // Units per US dollar of CNY and of the currency: the scale is their ratio. The CNY
  // entry of a table is always positive (a table without one is never cached).
  const double cny = rate_of(rates, "CNY"), r = rate_of(rates, wanted);
  if (cny <= 0.0 || r <= 0.0) {
    const std::string code(wanted);
    return in("CNY", 1.0,
              "没有 " + schema::CCY_MAP.find(wanted)->second.prefix + " " + code + " 的汇率，金额以人民币显示 · No exchange rate for " +
                  code + "; amounts in CNY",
              "", "");
  }
  // With 7.1 CNY and 0.92 EUR per dollar, one EUR is 7.1 / 0.92, about 7.717 CNY, and the scale is
  // about 0.1296. An origin without a source counts as built-in and carries no date.
  return in(wanted, 1.0 / (cny / r), "", origin.source.empty() ? "built-in" : origin.source,
            origin.source == "built-in" || origin.source.empty() ? "" : origin.asof);
}

namespace {

// Inverts the scale back to CNY per unit, so a scale of 1 / 7.1 reads 7.1000. The scale must not
// be zero.
std::string per_unit(const DisplayCurrency& c, std::string_view cny) {
  return "1 " + c.code + " = " + schema::group_fixed(1.0 / c.scale, 4) + " " + std::string(cny);
}

}  // namespace

std::string rate_line_en(const DisplayCurrency& c) {
  if (c.code == "CNY") return "";
  if (c.source == "user") return per_unit(c, "CNY") + " (your rate)";
  if (c.source == "built-in") return per_unit(c, "CNY") + " (built-in reference value)";
  return per_unit(c, "CNY") + " (" + c.source + (c.asof.empty() ? "" : ", " + c.asof) + ")";
}

std::string rate_line_zh(const DisplayCurrency& c) {
  if (c.code == "CNY") return "";
  const std::string head = per_unit(c, "元");
  if (c.source == "user") return head + "（自定汇率）";
  if (c.source == "built-in") return head + "（内置参考值）";
  // User and built-in rates have returned above; of the remaining sources only "live" reads 实时,
  // and the others read 快照.
  const std::string word = c.source == "live" ? "实时" : "快照";
  return head + "（" + word + (c.asof.empty() ? "" : "，" + c.asof) + "）";
}

}  // namespace tarvo::shell
