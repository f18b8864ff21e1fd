/*
 * Checks the text readers on literal inputs, working upwards through their layers: the CSV line
 * search, character references, cell text, rows and cells, and then the two table parsers built on
 * those. A failure in one of the lower HTML tests often explains a failure in the country or beta
 * test. The table parsers leave figures in the units of the page, so 4.67% stays 4.67, while the
 * CSV reader divides its value by 100.
 */
#include "wacc/wacc_internal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace w = tarvo::wacc;
using json = nlohmann::ordered_json;

TEST(FredParser, LatestNumericLine) {
  const std::string csv =
      "observation_date,DGS10\n2026-10-07,4.12\n2026-10-08,4.15\r\n2026-10-09,.\n2026-10-10,.\n\n";
  // The search runs from the last line upwards. Both "." rows give no number, so 4.15 of
  // 2026-10-08 is taken and returned as 0.0415 with its own date, not the date of the last row.
  // The input mixes \n and \r\n because both must end a line.
  const auto r = w::parse_fred(csv);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->first, 0.0415);
  EXPECT_EQ(r->second, "2026-10-08");

  struct Case { std::string text; bool found; };
  // A result needs at least two lines with a comma, the first being the header. In the last case
  // the value is 3, the text between the first and second comma.
  for (const Case& c : {Case{"observation_date,DGS10\n", false}, Case{"", false},
                        Case{"observation_date,DGS10\n2026-10-09,.\n", false},
                        Case{"no commas here\nat all\n", false},
                        // The header is never read as data, even when numeric.
                        Case{"1,2\n", false}, Case{"1,2\nx,3,9\n", true}})
    EXPECT_EQ(w::parse_fred(c.text).has_value(), c.found) << c.text;
  // Only the value decides whether a line counts: an empty date is returned as it is, and anything
  // after the second comma is ignored.
  const auto extra = w::parse_fred("DATE,VALUE\n,4.5,junk\n");
  ASSERT_TRUE(extra);
  EXPECT_DOUBLE_EQ(extra->first, 0.045);
  EXPECT_EQ(extra->second, "");
}

TEST(HtmlText, CharacterReferences) {
  struct Case { std::string in, out; };
  // "&notit;" is no known name, so its longest known prefix "not" is replaced and "it;" stays as
  // text. &#150; is read as a Windows-1252 byte and gives an en dash, and &#1; vanishes.
  for (const Case& c : {Case{"AT&amp;T", "AT&T"}, Case{"C&ocirc;te", "Côte"}, Case{"&lt;b&gt;", "<b>"},
                        Case{"&#233;&#xE9;&#XE9;", "ééé"}, Case{"&#8217;x", "’x"}, Case{"&#150;", "–"},
                        Case{"&#0;", "\xEF\xBF\xBD"}, Case{"&#x110000;", "\xEF\xBF\xBD"}, Case{"&#xD800;", "\xEF\xBF\xBD"},
                        Case{"a&#1;b", "ab"}, Case{"&#65", "A"}, Case{"&copy 2026", "© 2026"},
                        Case{"&notit;", "¬it;"}, Case{"&nosuch;", "&nosuch;"}, Case{"& x", "& x"},
                        Case{"&#x;", "&#x;"}, Case{"&NotEqualTilde;", "≂̸"}, Case{"&amp", "&"},
                        Case{"&ampxyz", "&xyz"}, Case{"&&amp;", "&&"}, Case{"no refs", "no refs"}})
    EXPECT_EQ(w::detail::html_unescape(c.in), c.out) << c.in;
}

TEST(HtmlText, CellText) {
  struct Case { std::string in, out; };
  // Tags go before references are decoded, which is why "&lt;5&gt;" survives as "<5>". No-break
  // spaces, however they are written, collapse like ordinary blanks.
  for (const Case& c : {Case{"<td class=\"x\">  <b>Costa</b>\n  Rica </td>", "Costa Rica"},
                        Case{"<td>A&nbsp;&nbsp;B</td>", "A B"}, Case{"<td>A&#160;B\xc2\xa0</td>", "A B"},
                        Case{"<td><font>&lt;5&gt;</font></td>", "<5>"}, Case{"<td></td>", ""}})
    EXPECT_EQ(w::detail::cell_text(c.in), c.out) << c.in;

  struct Num { std::string in; std::optional<double> v; };
  // The percent sign is dropped, not applied: "5.52%" gives 5.52. A lone "%" leaves empty text,
  // which is no number.
  for (const Num& n : {Num{"5.52%", 5.52}, Num{" 1,234.5 ", 1234.5}, Num{"NA", std::nullopt},
                       Num{"", std::nullopt}, Num{"%", std::nullopt}, Num{"-0.5%", -0.5}})
    EXPECT_EQ(w::detail::num_cell(n.in), n.v) << n.in;
}

TEST(HtmlTable, RowsAndCells) {
  const std::string html =
      "<TABLE><TR class=h><TH>Country</TH><th>Rating</th></TR>\n"
      "<tr><td>A</td><TD x=1>B</TD><th>not a cell</th><td>C</td></tr><tr><td>D</td></tr></table>";
  const auto rows = w::detail::table_rows(html);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(w::detail::row_cells(rows[0]).empty());
  // The th between the cells is left out, so C moves up to index 2; columns are counted over td
  // cells alone.
  EXPECT_EQ(w::detail::row_cells(rows[1]), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(w::detail::row_cells(rows[2]), (std::vector<std::string>{"D"}));
}

namespace {

// Cells are inserted without escaping, so a test can pass markup and references such as <b> or
// &ocirc; through to the parser.
std::string row(std::initializer_list<std::string> cells) {
  std::string r = "<tr>";
  for (const auto& c : cells) r += "<td>" + c + "</td>";
  return r + "</tr>\n";
}

}  // namespace

TEST(CountryParser, Rules) {
  const std::string html = "<table>" +
      // header rows: th cells, or a second cell that is no rating
      std::string("<tr><th>Country</th><th>Rating</th><th>DS</th><th>CRP</th><th>ERP</th><th>Tax</th></tr>") +
      row({"Country", "Moody's rating", "Default Spread", "CRP", "Total ERP", "Tax"}) +
      row({"Albania", "B1", "3.83%", "5.83%", "10.06%", "15.00%"}) +
      row({"Argentina  (Updated on 3/1/26)", "Ca", "10.20%", "15.54%", "19.77%", "35.00%"}) +
      row({"C&ocirc;te d'Ivoire", "Ba2", "2.56%", "3.90%", "8.13%", "25.00%"}) +
      row({"Guernsey (States of)", "A1", "0.60%", "0.91%", "NA", ""}) +
      row({"<b>Korea,\n D.P.R.</b>", "NR", "10.20%", "15.54%", "19.77%", "19.78%"}) +
      row({"Nowhere", "NR", "", "1.00%", "5.23%", "10%"}) +             // missing ds: skipped
      row({"Short", "B2", "1%", "2%", "3%"}) +                           // five cells: skipped
      row({"Albania", "B2", "4.67%", "7.12%", "11.35%", "1,000.5%"}) +  // same name: replaces, keeps place
      "</table>";
  const json m = w::parse_ctryprem(html);
  // Eight data rows, less two skipped and one repeated name, leave five. The assertion also keeps
  // order[i++] below within its bounds.
  ASSERT_EQ(m.size(), 5u) << m.dump();
  const std::vector<std::string> order{"Albania", "Argentina", "Côte d'Ivoire", "Guernsey (States of)",
                                       "Korea, D.P.R."};
  std::size_t i = 0;
  for (const auto& [k, v] : m.items()) EXPECT_EQ(k, order[i++]);
  // The second Albania row wins in every member, and the comma in "1,000.5%" is removed before the
  // number is read.
  EXPECT_EQ(m["Albania"], json::parse(R"({"rating":"B2","ds":4.67,"crp":7.12,"terp":11.35,"tax":1000.5})"));
  EXPECT_EQ(m["Argentina"]["rating"], "Ca");
  // Only ds and crp are required. "NA" and an empty cell in the last two columns become null and
  // the row stays.
  EXPECT_TRUE(m["Guernsey (States of)"]["terp"].is_null());
  EXPECT_TRUE(m["Guernsey (States of)"]["tax"].is_null());
  EXPECT_EQ(m["Korea, D.P.R."]["crp"], 15.54);
}

TEST(BetaParser, Rules) {
  const std::string html = "<table>" +
      row({"Industry Name", "Number of firms", "Beta", "D/E", "Tax", "Unlevered beta"}) +
      row({"Advertising", "296", "1.22", "35.1%", "17%", "0.98"}) +
      row({"Air   Transport", "143.0", "1.0", "90%", "18%", "0.62"}) +
      row({"Big Co", "1,234", "1", "1", "1", "0.5"}) +         // firms with a comma: skipped
      row({"Pct", "10", "1", "1", "1", "0.5%"}) +              // beta with a percent: skipped
      row({"X", "10", "1", "1", "1", "0.5"}) +                 // one-character name: skipped
      row({"Five", "10", "1", "1", "1"}) +                     // five cells: skipped
      row({"Rubber&amp; Tires", "60", "1", "1", "1", "0.71"}) +
      row({"Advertising", "300", "1", "1", "1", "1.01"}) +
      "</table>";
  const json m = w::parse_betas(html);
  // "143.0" passes as a firm count because the count only has to be a number. The later
  // Advertising row changes 0.98 to 1.01 but keeps the first place.
  EXPECT_EQ(m, json::parse(R"({"Advertising":1.01,"Air Transport":0.62,"Rubber& Tires":0.71})"));
  EXPECT_EQ(m.begin().key(), "Advertising");
}
