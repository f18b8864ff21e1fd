/*
 * Holds the built-in country, currency and industry tables and answers questions about them by
 * exact name or code. The rows live in constant arrays that the public spans expose, and one
 * shared linear search serves the lookups. On top of these sit the rating classes, the credit
 * spread, which adds a coverage band to a class surcharge, and the display label of a country. A
 * tolerant number reader turns text input into the coverage figure. Rates here are in percent, and
 * nothing changes after start-up, so returned pointers stay valid for the whole run.
 */
#include "wacc/wacc_data.hpp"

#include "base/text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

namespace tarvo::wacc {

namespace {

// country_class compares a rating with these entries letter for letter, so the spelling must match
// the one used in COUNTRY_DB_ROWS. The order of entries has no effect on the class.
constexpr std::string_view IG_RATINGS_ROWS[] = {"Aaa", "Aa1", "Aa2", "Aa3", "A1", "A2", "A3", "Baa1", "Baa2", "Baa3"};
// The list ends at B2. B3 and the Caa, Ca and C grades that occur in COUNTRY_DB_ROWS are in
// neither list, so country_class puts them in the frontier class together with NR.
constexpr std::string_view HY_RATINGS_ROWS[] = {"Ba1", "Ba2", "Ba3", "B1", "B2"};

// Each name here also has a row in COUNTRY_DB_ROWS, COUNTRY_CN_ROWS and COUNTRY_CCY_ROWS under the
// same spelling; a new entry needs the same to get a rating, a Chinese name and a currency.
constexpr std::string_view COUNTRY_PRIORITY_ROWS[] = {
    "China",
    "Kyrgyzstan",
    "Uzbekistan",
    "Kazakhstan",
    "Mongolia",
    "Georgia",
    "Turkey",
    "Pakistan",
    "Tajikistan",
    "Vietnam",
    "Indonesia",
    "India",
    "Russia",
    "United States",
};

// The keys are the English names of COUNTRY_DB_ROWS. A country left out here is not an error:
// country_cn returns an empty view for it and country_label shows the English name alone.
constexpr NamePair COUNTRY_CN_ROWS[] = {
    {"China", "中国"},
    {"Kyrgyzstan", "吉尔吉斯斯坦"},
    {"Uzbekistan", "乌兹别克斯坦"},
    {"Kazakhstan", "哈萨克斯坦"},
    {"Mongolia", "蒙古"},
    {"Georgia", "格鲁吉亚"},
    {"Turkey", "土耳其"},
    {"Pakistan", "巴基斯坦"},
    {"Tajikistan", "塔吉克斯坦"},
    {"Vietnam", "越南"},
    {"Indonesia", "印度尼西亚"},
    {"India", "印度"},
    {"Russia", "俄罗斯"},
    {"United States", "美国"},
    {"Armenia", "亚美尼亚"},
    {"Brazil", "巴西"},
};

// code, cn, en, rf (percent), asof, src
constexpr LocalCurrency LOCAL_CCY_DB_ROWS[] = {
    {"USD", "美元", "US Dollar", 5.24, "2026-09-28", "美国财政部 UST 10Y（FRED DGS10）"},
    {"CNY", "人民币", "Chinese Yuan", 1.679, "2026-09-28", "中债（CCDC）国债 10Y"},
    {"KGS", "吉尔吉斯斯坦索姆", "Kyrgyzstani Som", 16.0, "2026-10-09", "吉尔吉斯财政部/NBKR 10Y GKO 拍卖"},
    {"KZT", "哈萨克斯坦坚戈", "Kazakhstani Tenge", 12.77, "2026-10-05", "Cbonds KZT 10Y 国债收益率曲线"},
    {"UZS", "乌兹别克斯坦苏姆", "Uzbekistani Som", 15.94, "2026-09-30", "Cbonds 乌兹别克 10Y 平价曲线"},
    {"MNT", "蒙古图格里克", "Mongolian Tugrik", 14.42, "2026-09-30", "蒙古证券交易所 10Y 国债拍卖"},
    {"GEL", "格鲁吉亚拉里", "Georgian Lari", 9.44, "2026-03-10", "格鲁吉亚财政部 10Y+ 国债拍卖"},
    {"TRY", "土耳其里拉", "Turkish Lira", 32.6, "2026-10-02", "土耳其 10Y 国债收益率"},
    {"PKR", "巴基斯坦卢比", "Pakistani Rupee", 11.01, "2026-01-28", "巴基斯坦 10Y 国债收益率"},
    {"VND", "越南盾", "Vietnamese Dong", 4.54, "2026-07-15", "越南 10Y 国债收益率"},
    {"INR", "印度卢比", "Indian Rupee", 6.78, "2026-07-31", "印度 10Y 国债收益率"},
    {"IDR", "印度尼西亚盾", "Indonesian Rupiah", 7.0, "2026-04-30", "LSEG 印尼 7–10Y 国债"},
    {"THB", "泰铢", "Thai Baht", 2.34, "2026-10-01", "泰国 10Y 国债收益率"},
};

// Codes exactly as the reference lists them (Belarus BYR, Myanmar MMR).
constexpr NamePair COUNTRY_CCY_ROWS[] = {
    {"United States", "USD"},
    {"China", "CNY"},
    {"Hong Kong", "HKD"},
    {"Taiwan", "TWD"},
    {"Japan", "JPY"},
    {"Korea", "KRW"},
    {"Kyrgyzstan", "KGS"},
    {"Kazakhstan", "KZT"},
    {"Uzbekistan", "UZS"},
    {"Tajikistan", "TJS"},
    {"Mongolia", "MNT"},
    {"Georgia", "GEL"},
    {"Armenia", "AMD"},
    {"Azerbaijan", "AZN"},
    {"Turkey", "TRY"},
    {"Pakistan", "PKR"},
    {"India", "INR"},
    {"Indonesia", "IDR"},
    {"Vietnam", "VND"},
    {"Thailand", "THB"},
    {"Malaysia", "MYR"},
    {"Philippines", "PHP"},
    {"Singapore", "SGD"},
    {"Russia", "RUB"},
    {"Brazil", "BRL"},
    {"Mexico", "MXN"},
    {"Argentina", "ARS"},
    {"Chile", "CLP"},
    {"Peru", "PEN"},
    {"Colombia", "COP"},
    {"South Africa", "ZAR"},
    {"Egypt", "EGP"},
    {"Nigeria", "NGN"},
    {"Kenya", "KES"},
    {"Ghana", "GHS"},
    {"Morocco", "MAD"},
    {"Tunisia", "TND"},
    {"Saudi Arabia", "SAR"},
    {"United Arab Emirates", "AED"},
    {"Qatar", "QAR"},
    {"Kuwait", "KWD"},
    {"Oman", "OMR"},
    {"Bahrain", "BHD"},
    {"Israel", "ILS"},
    {"United Kingdom", "GBP"},
    {"Germany", "EUR"},
    {"France", "EUR"},
    {"Italy", "EUR"},
    {"Spain", "EUR"},
    {"Netherlands", "EUR"},
    {"Belgium", "EUR"},
    {"Ireland", "EUR"},
    {"Portugal", "EUR"},
    {"Austria", "EUR"},
    {"Finland", "EUR"},
    {"Greece", "EUR"},
    {"Cyprus", "EUR"},
    {"Slovakia", "EUR"},
    {"Slovenia", "EUR"},
    {"Croatia", "EUR"},
    {"Estonia", "EUR"},
    {"Latvia", "EUR"},
    {"Lithuania", "EUR"},
    {"Luxembourg", "EUR"},
    {"Malta", "EUR"},
    {"Poland", "PLN"},
    {"Czech Republic", "CZK"},
    {"Hungary", "HUF"},
    {"Romania", "RON"},
    {"Bulgaria", "BGN"},
    {"Serbia", "RSD"},
    {"Ukraine", "UAH"},
    {"Moldova", "MDL"},
    {"Belarus", "BYR"},
    {"Bangladesh", "BDT"},
    {"Sri Lanka", "LKR"},
    {"Nepal", "NPR"},
    {"Cambodia", "KHR"},
    {"Laos", "LAK"},
    {"Myanmar", "MMR"},
    {"Brunei", "BND"},
    {"Canada", "CAD"},
    {"Australia", "AUD"},
    {"New Zealand", "NZD"},
    {"Norway", "NOK"},
    {"Sweden", "SEK"},
    {"Denmark", "DKK"},
    {"Switzerland", "CHF"},
    {"Iceland", "ISK"},
};

// name, rating, ds, crp, terp, tax (percent). Rated rows follow the rating
// ladder; United States is the one exception (crp 0.23). Unrated rows carry a
// ladder step and tax = terp + 0.01.
constexpr CountryRow COUNTRY_DB_ROWS[] = {
    {"Abu Dhabi", "Aa2", 0.42, 0.64, 4.87, 9},
    {"Albania", "Ba3", 3.06, 4.66, 8.89, 15},
    {"Algeria", "NR", 3.83, 5.83, 10.06, 10.07},
    {"Andorra (Principality of)", "Baa1", 1.36, 2.07, 6.30, 10},
    {"Angola", "B3", 5.52, 8.41, 12.64, 25},
    {"Argentina", "Caa1", 6.37, 9.71, 13.94, 35},
    {"Armenia", "Ba3", 3.06, 4.66, 8.89, 18},
    {"Aruba", "Baa3", 1.87, 2.85, 7.08, 22},
    {"Australia", "Aaa", 0.00, 0.00, 4.23, 30},
    {"Austria", "Aa1", 0.23, 0.36, 4.59, 23},
    {"Azerbaijan", "Baa3", 1.87, 2.85, 7.08, 20},
    {"Bahamas", "B1", 3.83, 5.83, 10.06, 0},
    {"Bahrain", "B2", 4.67, 7.12, 11.35, 0},
    {"Bangladesh", "B2", 4.67, 7.12, 11.35, 27.5},
    {"Barbados", "B2", 4.67, 7.12, 11.35, 9},
    {"Belarus", "C", 17.50, 26.66, 30.89, 25},
    {"Belgium", "Aa3", 0.51, 0.78, 5.01, 25},
    {"Belize", "Caa1", 6.37, 9.71, 13.94, 0},
    {"Benin", "B1", 3.83, 5.83, 10.06, 30},
    {"Bermuda", "A2", 0.72, 1.10, 5.33, 0},
    {"Bolivia", "Ca", 10.20, 15.54, 19.77, 25},
    {"Bosnia and Herzegovina", "B3", 5.52, 8.41, 12.64, 10},
    {"Botswana", "Baa1", 1.36, 2.07, 6.30, 22},
    {"Brazil", "Ba1", 2.13, 3.24, 7.47, 34},
    {"Brunei", "NR", 0.51, 0.78, 5.01, 5.02},
    {"Bulgaria", "Baa1", 1.36, 2.07, 6.30, 10},
    {"Burkina Faso", "Caa1", 6.37, 9.71, 13.94, 27.5},
    {"Cambodia", "B2", 4.67, 7.12, 11.35, 20},
    {"Cameroon", "Caa1", 6.37, 9.71, 13.94, 33},
    {"Canada", "Aaa", 0.00, 0.00, 4.23, 26.14},
    {"Cape Verde", "B2", 4.67, 7.12, 11.35, 26.86},
    {"Cayman Islands", "Aa3", 0.51, 0.78, 5.01, 0},
    {"Chile", "A2", 0.72, 1.10, 5.33, 27},
    {"China", "A1", 0.60, 0.91, 5.14, 25},
    {"Colombia", "Baa3", 1.87, 2.85, 7.08, 35},
    {"Congo (Democratic Republic of)", "B3", 5.52, 8.41, 12.64, 30},
    {"Congo (Republic of)", "Caa2", 7.65, 11.66, 15.89, 26.86},
    {"Cook Islands", "B1", 3.83, 5.83, 10.06, 20},
    {"Costa Rica", "Ba2", 2.56, 3.90, 8.13, 30},
    {"Côte d'Ivoire", "Ba2", 2.56, 3.90, 8.13, 25},
    {"Croatia", "A3", 1.02, 1.55, 5.78, 18},
    {"Cuba", "Ca", 10.20, 15.54, 19.77, 35},
    {"Curacao", "Baa3", 1.87, 2.85, 7.08, 22},
    {"Cyprus", "A3", 1.02, 1.55, 5.78, 12.5},
    {"Czech Republic", "Aa3", 0.51, 0.78, 5.01, 21},
    {"Denmark", "Aaa", 0.00, 0.00, 4.23, 22},
    {"Dominican Republic", "Ba2", 2.56, 3.90, 8.13, 27},
    {"Ecuador", "Caa3", 8.50, 12.95, 17.18, 25},
    {"Egypt", "Caa1", 6.37, 9.71, 13.94, 22.5},
    {"El Salvador", "B3", 5.52, 8.41, 12.64, 30},
    {"Estonia", "A1", 0.60, 0.91, 5.14, 20},
    {"Ethiopia", "Caa2", 7.65, 11.66, 15.89, 30},
    {"Fiji", "B1", 3.83, 5.83, 10.06, 25},
    {"Finland", "Aa1", 0.23, 0.36, 4.59, 20},
    {"France", "Aa3", 0.51, 0.78, 5.01, 25.83},
    {"Gabon", "Caa2", 7.65, 11.66, 15.89, 30},
    {"Gambia", "NR", 4.67, 7.12, 11.35, 11.36},
    {"Georgia", "Ba2", 2.56, 3.90, 8.13, 15},
    {"Germany", "Aaa", 0.00, 0.00, 4.23, 29.93},
    {"Ghana", "Caa1", 6.37, 9.71, 13.94, 25},
    {"Greece", "Baa3", 1.87, 2.85, 7.08, 22},
    {"Guatemala", "Ba1", 2.13, 3.24, 7.47, 25},
    {"Guernsey (States of)", "A1", 0.60, 0.91, 5.14, 0},
    {"Guinea", "NR", 7.65, 11.66, 15.89, 15.90},
    {"Guinea-Bissau", "NR", 6.37, 9.71, 13.94, 13.95},
    {"Guyana", "NR", 1.36, 2.07, 6.30, 6.31},
    {"Haiti", "NR", 8.50, 12.95, 17.18, 17.19},
    {"Honduras", "B1", 3.83, 5.83, 10.06, 30},
    {"Hong Kong", "Aa3", 0.51, 0.78, 5.01, 16.5},
    {"Hungary", "Baa2", 1.62, 2.46, 6.69, 9},
    {"Iceland", "A1", 0.60, 0.91, 5.14, 21},
    {"India", "Baa3", 1.87, 2.85, 7.08, 30},
    {"Indonesia", "Baa2", 1.62, 2.46, 6.69, 22},
    {"Iran", "NR", 6.37, 9.71, 13.94, 13.95},
    {"Iraq", "Caa1", 6.37, 9.71, 13.94, 15},
    {"Ireland", "Aa3", 0.51, 0.78, 5.01, 12.5},
    {"Isle of Man", "Aa3", 0.51, 0.78, 5.01, 0},
    {"Israel", "Baa1", 1.36, 2.07, 6.30, 23},
    {"Italy", "Baa2", 1.62, 2.46, 6.69, 27.81},
    {"Jamaica", "Ba3", 3.06, 4.66, 8.89, 25},
    {"Japan", "A1", 0.60, 0.91, 5.14, 29.74},
    {"Jersey (States of)", "Aa3", 0.51, 0.78, 5.01, 0},
    {"Jordan", "Ba3", 3.06, 4.66, 8.89, 20},
    {"Kazakhstan", "Baa1", 1.36, 2.07, 6.30, 20},
    {"Kenya", "Caa1", 6.37, 9.71, 13.94, 30},
    {"Korea", "Aa2", 0.42, 0.64, 4.87, 26.4},
    {"Korea, D.P.R.", "NR", 10.20, 15.54, 19.77, 19.78},
    {"Kuwait", "A1", 0.60, 0.91, 5.14, 15},
    {"Kyrgyzstan", "B3", 5.52, 8.41, 12.64, 10},
    {"Laos", "Caa2", 7.65, 11.66, 15.89, 20},
    {"Latvia", "A3", 1.02, 1.55, 5.78, 20},
    {"Lebanon", "C", 17.50, 26.66, 30.89, 17},
    {"Liberia", "NR", 7.65, 11.66, 15.89, 15.90},
    {"Libya", "NR", 2.56, 3.90, 8.13, 8.14},
    {"Liechtenstein", "Aaa", 0.00, 0.00, 4.23, 12.5},
    {"Lithuania", "A2", 0.72, 1.10, 5.33, 15},
    {"Luxembourg", "Aaa", 0.00, 0.00, 4.23, 24.94},
    {"Macao", "Aa3", 0.51, 0.78, 5.01, 25},
    {"Macedonia", "Ba3", 3.06, 4.66, 8.89, 10},
    {"Madagascar", "NR", 5.52, 8.41, 12.64, 12.65},
    {"Malawi", "NR", 8.50, 12.95, 17.18, 17.19},
    {"Malaysia", "A3", 1.02, 1.55, 5.78, 24},
    {"Maldives", "Caa2", 7.65, 11.66, 15.89, 15},
    {"Mali", "Caa2", 7.65, 11.66, 15.89, 30},
    {"Malta", "A2", 0.72, 1.10, 5.33, 35},
    {"Mauritius", "Baa3", 1.87, 2.85, 7.08, 15},
    {"Mexico", "Baa2", 1.62, 2.46, 6.69, 30},
    {"Moldova", "B3", 5.52, 8.41, 12.64, 12},
    {"Mongolia", "B1", 3.83, 5.83, 10.06, 25},
    {"Montenegro", "B1", 3.83, 5.83, 10.06, 15},
    {"Montserrat", "Baa3", 1.87, 2.85, 7.08, 30},
    {"Morocco", "Ba1", 2.13, 3.24, 7.47, 33},
    {"Mozambique", "Caa3", 8.50, 12.95, 17.18, 32},
    {"Myanmar", "NR", 10.20, 15.54, 19.77, 19.78},
    {"Namibia", "B1", 3.83, 5.83, 10.06, 32},
    {"Nepal", "Ba3", 3.06, 4.66, 8.89, 25},
    {"Netherlands", "Aaa", 0.00, 0.00, 4.23, 25.8},
    {"New Zealand", "Aaa", 0.00, 0.00, 4.23, 28},
    {"Nicaragua", "B2", 4.67, 7.12, 11.35, 30},
    {"Niger", "Caa3", 8.50, 12.95, 17.18, 30},
    {"Nigeria", "B3", 5.52, 8.41, 12.64, 30},
    {"Norway", "Aaa", 0.00, 0.00, 4.23, 22},
    {"Oman", "Baa3", 1.87, 2.85, 7.08, 15},
    {"Pakistan", "Caa1", 6.37, 9.71, 13.94, 29},
    {"Panama", "Baa3", 1.87, 2.85, 7.08, 25},
    {"Papua New Guinea", "B2", 4.67, 7.12, 11.35, 30},
    {"Paraguay", "Baa3", 1.87, 2.85, 7.08, 10},
    {"Peru", "Baa1", 1.36, 2.07, 6.30, 29.5},
    {"Philippines", "Baa2", 1.62, 2.46, 6.69, 25},
    {"Poland", "A2", 0.72, 1.10, 5.33, 19},
    {"Portugal", "A3", 1.02, 1.55, 5.78, 31.5},
    {"Qatar", "Aa2", 0.42, 0.64, 4.87, 10},
    {"Ras Al Khaimah (Emirate of)", "A3", 1.02, 1.55, 5.78, 18.94},
    {"Romania", "Baa3", 1.87, 2.85, 7.08, 16},
    {"Russia", "NR", 2.56, 3.90, 8.13, 8.14},
    {"Rwanda", "B2", 4.67, 7.12, 11.35, 28},
    {"Saudi Arabia", "Aa3", 0.51, 0.78, 5.01, 20},
    {"Senegal", "Caa1", 6.37, 9.71, 13.94, 30},
    {"Serbia", "Ba2", 2.56, 3.90, 8.13, 15},
    {"Sharjah", "Ba1", 2.13, 3.24, 7.47, 18.94},
    {"Sierra Leone", "NR", 5.52, 8.41, 12.64, 12.65},
    {"Singapore", "Aaa", 0.00, 0.00, 4.23, 17},
    {"Slovakia", "A3", 1.02, 1.55, 5.78, 21},
    {"Slovenia", "A3", 1.02, 1.55, 5.78, 22},
    {"Solomon Islands", "Caa1", 6.37, 9.71, 13.94, 30},
    {"Somalia", "NR", 8.50, 12.95, 17.18, 17.19},
    {"South Africa", "Ba2", 2.56, 3.90, 8.13, 27},
    {"Spain", "A3", 1.02, 1.55, 5.78, 25},
    {"Sri Lanka", "Ca", 10.20, 15.54, 19.77, 30},
    {"St. Maarten", "Ba2", 2.56, 3.90, 8.13, 20},
    {"St. Vincent & the Grenadines", "B3", 5.52, 8.41, 12.64, 28},
    {"Sudan", "NR", 17.50, 26.66, 30.89, 30.90},
    {"Suriname", "Caa1", 6.37, 9.71, 13.94, 36},
    {"Swaziland", "B2", 4.67, 7.12, 11.35, 25},
    {"Sweden", "Aaa", 0.00, 0.00, 4.23, 20.6},
    {"Switzerland", "Aaa", 0.00, 0.00, 4.23, 19.61},
    {"Syria", "NR", 10.20, 15.54, 19.77, 19.78},
    {"Taiwan", "Aa3", 0.51, 0.78, 5.01, 20},
    {"Tajikistan", "B3", 5.52, 8.41, 12.64, 18},
    {"Tanzania", "B1", 3.83, 5.83, 10.06, 30},
    {"Thailand", "Baa1", 1.36, 2.07, 6.30, 20},
    {"Togo", "B3", 5.52, 8.41, 12.64, 27},
    {"Trinidad and Tobago", "Ba2", 2.56, 3.90, 8.13, 30},
    {"Tunisia", "Caa1", 6.37, 9.71, 13.94, 15},
    {"Turkey", "Ba3", 3.06, 4.66, 8.89, 25},
    {"Turks and Caicos Islands", "Baa1", 1.36, 2.07, 6.30, 0},
    {"Uganda", "B3", 5.52, 8.41, 12.64, 30},
    {"Ukraine", "Ca", 10.20, 15.54, 19.77, 18},
    {"United Arab Emirates", "Aa2", 0.42, 0.64, 4.87, 9},
    {"United Kingdom", "Aa3", 0.51, 0.78, 5.01, 25},
    {"United States", "Aa1", 0.23, 0.23, 4.46, 25},
    {"Uruguay", "Baa1", 1.36, 2.07, 6.30, 25},
    {"Uzbekistan", "Ba3", 3.06, 4.66, 8.89, 15},
    {"Venezuela", "C", 17.50, 26.66, 30.89, 34},
    {"Vietnam", "Ba2", 2.56, 3.90, 8.13, 20},
    {"Yemen, Republic", "NR", 10.20, 15.54, 19.77, 19.78},
    {"Zambia", "Caa2", 7.65, 11.66, 15.89, 30},
    {"Zimbabwe", "NR", 7.65, 11.66, 15.89, 15.90},
};

// Names letter for letter as the source spells them ("Heathcare ...", "Rubber& Tires").
constexpr SectorBeta SECTOR_BU_ROWS[] = {
    {"Advertising", 0.98},
    {"Aerospace/Defense", 1.12},
    {"Air Transport", 0.62},
    {"Apparel", 0.67},
    {"Auto & Truck", 1.04},
    {"Auto Parts", 1.2},
    {"Bank (Money Center)", 0.27},
    {"Banks (Regional)", 0.2},
    {"Beverage (Alcoholic)", 0.69},
    {"Beverage (Soft)", 0.52},
    {"Broadcasting", 0.58},
    {"Brokerage & Investment Banking", 0.42},
    {"Building Materials", 0.86},
    {"Business & Consumer Services", 0.86},
    {"Cable TV", 0.57},
    {"Chemical (Basic)", 0.91},
    {"Chemical (Diversified)", 0.84},
    {"Chemical (Specialty)", 0.98},
    {"Coal & Related Energy", 1.0},
    {"Computer Services", 1.0},
    {"Computers/Peripherals", 1.42},
    {"Construction Supplies", 0.84},
    {"Diversified", 0.59},
    {"Drugs (Biotechnology)", 1.13},
    {"Drugs (Pharmaceutical)", 0.96},
    {"Education", 0.67},
    {"Electrical Equipment", 1.25},
    {"Electronics (Consumer & Office)", 1.07},
    {"Electronics (General)", 1.45},
    {"Engineering/Construction", 0.64},
    {"Entertainment", 0.92},
    {"Environmental & Waste Services", 0.87},
    {"Farming/Agriculture", 0.47},
    {"Financial Svcs. (Non-bank & Insurance)", 0.28},
    {"Food Processing", 0.53},
    {"Food Wholesalers", 0.48},
    {"Furn/Home Furnishings", 0.81},
    {"Green & Renewable Energy", 0.55},
    {"Healthcare Products", 1.07},
    {"Healthcare Support Services", 0.71},
    {"Heathcare Information and Technology", 1.17},
    {"Homebuilding", 0.74},
    {"Hospitals/Healthcare Facilities", 0.56},
    {"Hotel/Gaming", 0.61},
    {"Household Products", 0.74},
    {"Information Services", 0.83},
    {"Insurance (General)", 0.42},
    {"Insurance (Life)", 0.52},
    {"Insurance (Prop/Cas.)", 0.38},
    {"Investments & Asset Management", 0.52},
    {"Machinery", 1.24},
    {"Metals & Mining", 1.05},
    {"Office Equipment & Services", 0.63},
    {"Oil/Gas (Integrated)", 0.59},
    {"Oil/Gas (Production and Exploration)", 0.7},
    {"Oil/Gas Distribution", 0.45},
    {"Oilfield Svcs/Equip.", 0.73},
    {"Packaging & Container", 0.55},
    {"Paper/Forest Products", 0.56},
    {"Power", 0.43},
    {"Precious Metals", 1.31},
    {"Publishing & Newspapers", 0.68},
    {"R.E.I.T.", 0.35},
    {"Real Estate (Development)", 0.38},
    {"Real Estate (General/Diversified)", 0.56},
    {"Real Estate (Operations & Services)", 0.48},
    {"Recreation", 0.81},
    {"Reinsurance", 0.86},
    {"Restaurant/Dining", 0.63},
    {"Retail (Automotive)", 0.6},
    {"Retail (Building Supply)", 0.79},
    {"Retail (Distributors)", 0.6},
    {"Retail (General)", 0.9},
    {"Retail (Grocery and Food)", 0.65},
    {"Retail (REITs)", 0.4},
    {"Retail (Special Lines)", 0.84},
    {"Rubber& Tires", 0.71},
    {"Semiconductor", 1.82},
    {"Semiconductor Equip", 2.04},
    {"Shipbuilding & Marine", 0.67},
    {"Shoe", 0.83},
    {"Software (Entertainment)", 1.22},
    {"Software (Internet)", 1.3},
    {"Software (System & Application)", 1.3},
    {"Steel", 0.83},
    {"Telecom (Wireless)", 0.57},
    {"Telecom. Equipment", 1.24},
    {"Telecom. Services", 0.47},
    {"Tobacco", 0.36},
    {"Transportation", 0.69},
    {"Transportation (Railroads)", 0.53},
    {"Trucking", 0.65},
    {"Utility (General)", 0.32},
    {"Utility (Water)", 0.42},
    {"Total Market", 0.75},
    {"Total Market (without financials)", 0.9},
};

// Scans a table from the top and returns the first row whose chosen column equals the key, or
// null. The member pointer picks the column, so one function serves tables keyed by name, key or
// code. The comparison is by exact bytes: "china" does not find "China". Tables must be passed as
// spans, since Row cannot be deduced from a plain array here. The result points into the table
// itself and must not be freed.
template <class Row>
const Row* find_row(std::span<const Row> rows, std::string_view key, std::string_view Row::*field) {
  // Iterating by reference matters: the address returned must be that of the table row, not of a
  // loop copy that ends with the call.
  for (const Row& r : rows)
    if (r.*field == key) return &r;
  return nullptr;
}

}  // namespace

// Each span takes its length from the array behind it, so adding a row needs no count to be
// updated. The spans own nothing; they stay valid because the arrays have static storage.
const std::span<const std::string_view> IG_RATINGS{IG_RATINGS_ROWS};
const std::span<const std::string_view> HY_RATINGS{HY_RATINGS_ROWS};
const std::span<const std::string_view> COUNTRY_PRIORITY{COUNTRY_PRIORITY_ROWS};
const std::span<const NamePair> COUNTRY_CN{COUNTRY_CN_ROWS};
const std::span<const NamePair> COUNTRY_CCY{COUNTRY_CCY_ROWS};
const std::span<const LocalCurrency> LOCAL_CCY_DB{LOCAL_CCY_DB_ROWS};
const std::span<const CountryRow> COUNTRY_DB{COUNTRY_DB_ROWS};
const std::span<const SectorBeta> SECTOR_BU{SECTOR_BU_ROWS};

// Returns the embedded row, in percent, whatever a live refresh or snapshot may hold: "China"
// gives rating A1, ds 0.60, crp 0.91. Callers must test for null, as a name outside the table has
// no row.
const CountryRow* country_row(std::string_view name) { return find_row(COUNTRY_DB, name, &CountryRow::name); }
// The key must carry the source's own spelling, such as "Rubber& Tires" without a blank before the
// ampersand; the corrected form would return null.
const SectorBeta* sector_row(std::string_view name) { return find_row(SECTOR_BU, name, &SectorBeta::name); }
// Covers fewer currencies than COUNTRY_CCY_ROWS names, so a code taken from that table can still
// give null; TJS and JPY are two such codes.
const LocalCurrency* local_ccy(std::string_view code) { return find_row(LOCAL_CCY_DB, code, &LocalCurrency::code); }

// "Armenia" gives its Chinese name, whereas "Japan" gives an empty view although it has a row in
// COUNTRY_DB_ROWS. An empty result therefore means no translation, not an unknown country.
std::string_view country_cn(std::string_view name) {
  const NamePair* p = find_row(COUNTRY_CN, name, &NamePair::key);
  return p ? p->value : std::string_view{};
}

// Sorts a rating into "ig", "hy" or "frontier". After trimming, Baa3 is the last grade of the
// first list and Ba1 the first of the second, while B3, NR, an empty text or an unrecognised
// spelling end as frontier. Unknown input thus lands in the class with the highest adder. The
// adder and label functions below compare against these exact literals, so renaming a class means
// changing them too.
std::string_view country_class(std::string_view rating) {
  const std::string_view r = base::trim(rating);
  if (r.empty() || r == "NR") return "frontier";
  for (std::string_view x : IG_RATINGS)
    if (x == r) return "ig";
  for (std::string_view x : HY_RATINGS)
    if (x == r) return "hy";
  return "frontier";
}

// Gives the surcharge that credit_spread adds to its band, in the same unit: China (A1) 0.0,
// Turkey (Ba3) 1.0, Pakistan (Caa1) 2.0. Whatever is neither "ig" nor "hy" takes the last branch,
// so a fourth class would get 2.0 until it is handled here.
double country_class_adder(std::string_view rating) {
  const std::string_view c = country_class(rating);
  return c == "ig" ? 0.0 : c == "hy" ? 1.0 : 2.0;
}

// Uses the same three-way choice as country_class_adder, so that the label shown and the surcharge
// applied agree for any rating.
std::string_view country_class_label(std::string_view rating) {
  const std::string_view c = country_class(rating);
  return c == "ig" ? "投资级" : c == "hy" ? "投机级" : "前沿";
}
// A string is returned by its content because dump would wrap it in quotes. Other non-null values,
// such as a number, are given as their JSON text, and null becomes an empty string, which
// country_class reads as frontier.
std::string rating_text(const nlohmann::ordered_json& rating) {
  if (rating.is_null()) return "";
  if (rating.is_string()) return rating.get<std::string>();
  return rating.dump();
}

// Reads the whole trimmed text as one decimal number or returns nothing. The grammar is checked by
// hand first, and only then does from_chars convert: " +5.25 " gives 5.25, ".5" and "5." are
// accepted, while "1,234", "5%" and "0x10" are refused. With finite_only set, infinities and NaN
// are refused as well, whether written as words or reached by overflow.
std::optional<double> to_number(std::string_view raw, bool finite_only) {
  std::string_view s = base::trim(raw);
  std::string_view body = s;
  // The sign is taken off here and put back at the end, because from_chars does not accept a
  // leading plus. Only one sign is removed, so "--5" still starts with a sign and fails the digit
  // check.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  auto lower = [](std::string_view v) {
    std::string out(v);
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // of UTF-8 text can be where char is signed.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  const std::string word = lower(body);
  // The words are handled before the digit scan, which would refuse them for having no digits.
  // Case does not matter, so "Infinity" and "-INF" both match.
  if (word == "inf" || word == "infinity" || word == "nan") {
    if (finite_only) return std::nullopt;
    const double v = word == "nan" ? std::nan("") : INFINITY;
    // A match means body is not empty, hence neither is s, so reading s[0] is within bounds.
    return s[0] == '-' ? -v : v;
  }
  // Decimal grammar only: digits with an optional point, optional exponent.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  // The digit count runs on across the point, so digits on either side are enough.
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // Refuses an empty text, a lone sign and a lone point, and also an exponent without a mantissa
  // such as "e5".
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++exp_digits;
    // An exponent mark needs at least one digit after it: "1e5" passes, "1e" and "1e+" do not.
    if (exp_digits == 0) return std::nullopt;
  }
  // This is what refuses trailing text. from_chars would read the 12 of "12abc" and report
  // success, and the place where it stopped is not examined below; here the scan stops at 2 of 5
  // characters and the text is rejected.
  if (i != body.size()) return std::nullopt;
  double v = 0.0;
  const auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as a decimal reader does.
    const auto e = body.find_first_of("eE");
    // from_chars reports both directions with the same error code and leaves v unchanged, so the
    // sign of the exponent makes the choice: "1e400" becomes infinity and "1e-400" becomes 0.0.
    const bool negative_exponent = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    v = negative_exponent ? 0.0 : INFINITY;
  } else if (res.ec != std::errc{}) {
    return std::nullopt;
  }
  // Applied after the range handling so that it covers the substituted values too: "-1e400" ends
  // as minus infinity.
  if (s[0] == '-') v = -v;
  // The word check above does not see overflow, so "1e400" is caught only here when finite values
  // are demanded.
  if (finite_only && !std::isfinite(v)) return std::nullopt;
  return v;
}

// Maps a coverage figure to its base spread. The limits belong to the better band: 1.75 gives
// 0.75, 1.25 gives 2.25, and 1.24 gives 5.00. The tests must stay in descending order, since with
// 1.25 checked first a value of 1.9 would get 2.25 instead of 0.75.
double credit_spread_band(double d) {
  // Written as a negation so that NaN, for which each comparison is false, takes this branch along
  // with zero and negative values instead of dropping to 5.00.
  if (!(d > 0)) return 1.00;
  if (d >= 1.75) return 0.75;
  if (d >= 1.25) return 2.25;
  return 5.00;
}

// Unreadable or empty text counts as 0.0 and so gets the 1.00 band. Non-finite words are let
// through on purpose of the false flag: "inf" reaches 0.75, and "nan" reaches 1.00 through the
// negated test.
double credit_spread_band(std::string_view dscr_min) {
  return credit_spread_band(to_number(dscr_min, false).value_or(0.0));
}

// The two parts are independent and simply added: a coverage of 1.5 with rating Ba2 gives 2.25 +
// 1.0 = 3.25, and 1.0 with B3 gives 5.00 + 2.0 = 7.00.
double credit_spread(double dscr_min, std::string_view rating) {
  return credit_spread_band(dscr_min) + country_class_adder(rating);
}

// Reduces a JSON value of any type to a number that credit_spread_band can take. Text goes through
// to_number, so "1.3" and 1.3 give the same result. Null, arrays, objects and unreadable text
// become 0.0, which falls into the 1.00 band.
double dscr_value(const nlohmann::ordered_json& dscr_min) {
  // The library does not count a boolean as a number, so without this branch true would end as 0.0
  // rather than 1.0.
  if (dscr_min.is_boolean()) return dscr_min.get<bool>() ? 1.0 : 0.0;
  if (dscr_min.is_number()) return dscr_min.get<double>();
  if (dscr_min.is_string()) return to_number(dscr_min.get_ref<const std::string&>(), false).value_or(0.0);
  return 0.0;
}

// An empty string means that the country has no entry, as for "Albania". The code is copied into
// an owned string, so the result does not depend on the table.
std::string local_ccy_of(std::string_view country) {
  const NamePair* p = find_row(COUNTRY_CCY, country, &NamePair::key);
  return p ? std::string(p->value) : std::string{};
}

// Goes from country to currency code and from code to yield: "Kyrgyzstan" leads to KGS and then
// 16.0, in percent and not as a fraction. Either step can fail. "Albania" has no currency entry,
// while "Japan" has JPY but no yield row; both return nothing, so the caller cannot mistake a gap
// for a zero rate.
std::optional<double> local_rf_of(std::string_view country) {
  const NamePair* p = find_row(COUNTRY_CCY, country, &NamePair::key);
  if (!p) return std::nullopt;
  const LocalCurrency* c = local_ccy(p->value);
  if (!c) return std::nullopt;
  return c->rf;
}

// Joins the Chinese name, the English name and the embedded rating, leaving out what is not known:
// "China" gives "中国 China（A1）", "Japan" gives "Japan（A1）", and a name in neither table comes back
// unchanged. The blank is added only with a Chinese name, so a label never starts with one of its
// own.
std::string country_label(std::string_view country) {
  std::string out;
  if (const std::string_view cn = country_cn(country); !cn.empty()) {
    out += cn;
    out += ' ';
  }
  out += country;
  // The rating comes from the built-in table, so a different rating in a refreshed snapshot does
  // not show up in this label. NR is not empty and is therefore printed, as for Russia.
  if (const CountryRow* r = country_row(country); r && !r->rating.empty()) {
    out += "（";
    out += r->rating;
    out += "）";
  }
  return out;
}

}  // namespace tarvo::wacc
