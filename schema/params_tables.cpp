// The form's constant tables. Everything that derives from another table lives
// in this file after it, so that one translation unit fixes the build order.
#include <cstdint>

#include "schema/amount_scale.hpp"
#include "schema/params.hpp"

namespace tarvo::schema {
namespace {

// label = name + " " + code, 10K unit = "万" + prefix, English 10K unit = "10K " + code.
Currency ccy(std::string code, std::string name, std::string prefix) {
  // The members are filled by position and all five are strings, so a swapped pair would still
  // compile. ccy("HKD", "港币", "港元") gives label "港币 HKD", code "HKD", unit_cn "万港元", unit_en "10K
  // HKD" and prefix "港元". The label is also the option text of display_ccy, which coerce_params
  // matches exactly, so changing its format changes what a form must send. The prefix does not
  // identify a currency: SAR, QAR, OMR and IRR share "里亚尔". Use the code for that.
  return {name + " " + code, code, "万" + prefix, "10K " + code, prefix};
}

}  // namespace

// Each row is label, then code. The label is the option text that coerce_params matches in full,
// so "日本語 日语 (ja)" is read as "ja" while the bare text "ja" is refused with a ValueError; editing
// a label breaks any form that still sends the old one. The first row has a second role:
// display_value shows the first option of a list when a code matches none, so an unlisted main
// language appears as Chinese.
const std::vector<UiLang> UI_LANGS{
    {"中文 (zh)", "zh"},
    {"繁體中文 (zh-TW)", "zh-TW"},
    {"English 英语 (en)", "en"},
    {"Русский 俄语 (ru)", "ru"},
    {"Español 西班牙语 (es)", "es"},
    {"日本語 日语 (ja)", "ja"},
    {"ไทย 泰语 (th)", "th"},
    {"Bahasa Indonesia 印尼语 (id)", "id"},
    {"Tiếng Việt 越南语 (vi)", "vi"},
    {"ខ្មែរ 高棉语 (km)", "km"},
    {"မြန်မာ 缅甸语 (my)", "my"},
    {"ລາວ 老挝语 (lo)", "lo"},
    {"Қазақша 哈萨克语 (kk)", "kk"},
    {"Кыргызча 吉尔吉斯语 (ky)", "ky"},
    {"Oʻzbekcha 乌兹别克语 (uz)", "uz"},
    {"Тоҷикӣ 塔吉克语 (tg)", "tg"},
    {"العربية 阿拉伯语 (ar)", "ar"},
};

// Built once at start-up by a lambda called on the spot, which lets the vector be const and still
// be assembled in steps. It must stay below UI_LANGS: namespace-scope variables of one file are
// initialized in the order of their definitions, and above it this code would read a vector not
// yet constructed.
const std::vector<UiLang> UI_LANG2 = [] {
  // The "none" row has to stay in front. It is what display_value falls back to for a second
  // language that no option has, so such a form shows "无（单语言）" instead of a language nobody chose.
  std::vector<UiLang> v{{"无（单语言）", "none"}};
  // Appending keeps the order of UI_LANGS, giving 18 rows from its 17. A language added there
  // appears here and in both choice lists without further edits.
  v.insert(v.end(), UI_LANGS.begin(), UI_LANGS.end());
  return v;
}();

// The currencies' names in English, in the order of CCY_LIST: the page offers them
// by name outside Chinese ("US Dollar (USD)"), as the Chinese list does.
const std::vector<std::pair<std::string_view, std::string_view>> CCY_NAMES_EN{
    {"CNY", "Chinese Yuan"},
    {"HKD", "Hong Kong Dollar"},
    {"TWD", "New Taiwan Dollar"},
    {"MOP", "Macanese Pataca"},
    {"JPY", "Japanese Yen"},
    {"KRW", "South Korean Won"},
    {"MNT", "Mongolian Tögrög"},
    {"SGD", "Singapore Dollar"},
    {"MYR", "Malaysian Ringgit"},
    {"THB", "Thai Baht"},
    {"IDR", "Indonesian Rupiah"},
    {"PHP", "Philippine Peso"},
    {"VND", "Vietnamese Dong"},
    {"MMK", "Myanmar Kyat"},
    {"KHR", "Cambodian Riel"},
    {"LAK", "Lao Kip"},
    {"BND", "Brunei Dollar"},
    {"KZT", "Kazakhstani Tenge"},
    {"KGS", "Kyrgyzstani Som"},
    {"UZS", "Uzbekistani Som"},
    {"TJS", "Tajikistani Somoni"},
    {"TMT", "Turkmenistani Manat"},
    {"INR", "Indian Rupee"},
    {"PKR", "Pakistani Rupee"},
    {"BDT", "Bangladeshi Taka"},
    {"LKR", "Sri Lankan Rupee"},
    {"NPR", "Nepalese Rupee"},
    {"AED", "UAE Dirham"},
    {"SAR", "Saudi Riyal"},
    {"QAR", "Qatari Riyal"},
    {"KWD", "Kuwaiti Dinar"},
    {"BHD", "Bahraini Dinar"},
    {"OMR", "Omani Rial"},
    {"ILS", "Israeli New Shekel"},
    {"TRY", "Turkish Lira"},
    {"IRR", "Iranian Rial"},
    {"IQD", "Iraqi Dinar"},
    {"JOD", "Jordanian Dinar"},
    {"LBP", "Lebanese Pound"},
    {"EUR", "Euro"},
    {"GBP", "Pound Sterling"},
    {"CHF", "Swiss Franc"},
    {"RUB", "Russian Ruble"},
    {"UAH", "Ukrainian Hryvnia"},
    {"PLN", "Polish Złoty"},
    {"CZK", "Czech Koruna"},
    {"HUF", "Hungarian Forint"},
    {"RON", "Romanian Leu"},
    {"BGN", "Bulgarian Lev"},
    {"RSD", "Serbian Dinar"},
    {"SEK", "Swedish Krona"},
    {"NOK", "Norwegian Krone"},
    {"DKK", "Danish Krone"},
    {"ISK", "Icelandic Króna"},
    {"USD", "US Dollar"},
    {"CAD", "Canadian Dollar"},
    {"MXN", "Mexican Peso"},
    {"BRL", "Brazilian Real"},
    {"ARS", "Argentine Peso"},
    {"CLP", "Chilean Peso"},
    {"COP", "Colombian Peso"},
    {"PEN", "Peruvian Sol"},
    {"UYU", "Uruguayan Peso"},
    {"AUD", "Australian Dollar"},
    {"NZD", "New Zealand Dollar"},
    {"FJD", "Fijian Dollar"},
    {"PGK", "Papua New Guinean Kina"},
    {"ZAR", "South African Rand"},
    {"EGP", "Egyptian Pound"},
    {"NGN", "Nigerian Naira"},
    {"KES", "Kenyan Shilling"},
    {"MAD", "Moroccan Dirham"},
    {"TZS", "Tanzanian Shilling"},
    {"GHS", "Ghanaian Cedi"},
};

// code, Chinese name, prefix
const std::vector<Currency> CCY_LIST{
    ccy("CNY", "人民币", "元"),
    ccy("HKD", "港币", "港元"),
    ccy("TWD", "新台币", "新台币"),
    ccy("MOP", "澳门元", "澳门元"),
    ccy("JPY", "日元", "日元"),
    ccy("KRW", "韩元", "韩元"),
    ccy("MNT", "图格里克", "图格里克"),
    ccy("SGD", "新加坡元", "新元"),
    ccy("MYR", "马来西亚林吉特", "林吉特"),
    ccy("THB", "泰铢", "泰铢"),
    ccy("IDR", "印尼盾", "印尼盾"),
    ccy("PHP", "菲律宾比索", "比索"),
    ccy("VND", "越南盾", "越南盾"),
    ccy("MMK", "缅元", "缅元"),
    ccy("KHR", "柬埔寨瑞尔", "瑞尔"),
    ccy("LAK", "老挝基普", "基普"),
    ccy("BND", "文莱元", "文莱元"),
    ccy("KZT", "哈萨克斯坦坚戈", "坚戈"),
    ccy("KGS", "吉尔吉斯斯坦索姆", "索姆"),
    ccy("UZS", "乌兹别克斯坦苏姆", "苏姆"),
    ccy("TJS", "塔吉克斯坦索莫尼", "索莫尼"),
    ccy("TMT", "土库曼斯坦马纳特", "马纳特"),
    ccy("INR", "印度卢比", "印度卢比"),
    ccy("PKR", "巴基斯坦卢比", "巴基斯坦卢比"),
    ccy("BDT", "孟加拉塔卡", "塔卡"),
    ccy("LKR", "斯里兰卡卢比", "斯里兰卡卢比"),
    ccy("NPR", "尼泊尔卢比", "尼泊尔卢比"),
    ccy("AED", "阿联酋迪拉姆", "迪拉姆"),
    ccy("SAR", "沙特里亚尔", "里亚尔"),
    ccy("QAR", "卡塔尔里亚尔", "里亚尔"),
    ccy("KWD", "科威特第纳尔", "第纳尔"),
    ccy("BHD", "巴林第纳尔", "第纳尔"),
    ccy("OMR", "阿曼里亚尔", "里亚尔"),
    ccy("ILS", "以色列谢克尔", "谢克尔"),
    ccy("TRY", "土耳其里拉", "里拉"),
    ccy("IRR", "伊朗里亚尔", "里亚尔"),
    ccy("IQD", "伊拉克第纳尔", "第纳尔"),
    ccy("JOD", "约旦第纳尔", "第纳尔"),
    ccy("LBP", "黎巴嫩镑", "黎巴嫩镑"),
    ccy("EUR", "欧元", "欧元"),
    ccy("GBP", "英镑", "英镑"),
    ccy("CHF", "瑞士法郎", "瑞士法郎"),
    ccy("RUB", "俄罗斯卢布", "卢布"),
    ccy("UAH", "乌克兰格里夫纳", "格里夫纳"),
    ccy("PLN", "波兰兹罗提", "兹罗提"),
    ccy("CZK", "捷克克朗", "捷克克朗"),
    ccy("HUF", "匈牙利福林", "福林"),
    ccy("RON", "罗马尼亚列伊", "列伊"),
    ccy("BGN", "保加利亚列弗", "列弗"),
    ccy("RSD", "塞尔维亚第纳尔", "第纳尔"),
    ccy("SEK", "瑞典克朗", "瑞典克朗"),
    ccy("NOK", "挪威克朗", "挪威克朗"),
    ccy("DKK", "丹麦克朗", "丹麦克朗"),
    ccy("ISK", "冰岛克朗", "冰岛克朗"),
    ccy("USD", "美元", "美元"),
    ccy("CAD", "加拿大元", "加元"),
    ccy("MXN", "墨西哥比索", "墨西哥比索"),
    ccy("BRL", "巴西雷亚尔", "雷亚尔"),
    ccy("ARS", "阿根廷比索", "阿根廷比索"),
    ccy("CLP", "智利比索", "智利比索"),
    ccy("COP", "哥伦比亚比索", "哥伦比亚比索"),
    ccy("PEN", "秘鲁索尔", "索尔"),
    ccy("UYU", "乌拉圭比索", "乌拉圭比索"),
    ccy("AUD", "澳元", "澳元"),
    ccy("NZD", "新西兰元", "新西兰元"),
    ccy("FJD", "斐济元", "斐济元"),
    ccy("PGK", "巴布亚新几内亚基那", "基那"),
    ccy("ZAR", "南非兰特", "兰特"),
    ccy("EGP", "埃及镑", "埃及镑"),
    ccy("NGN", "尼日利亚奈拉", "奈拉"),
    ccy("KES", "肯尼亚先令", "肯尼亚先令"),
    ccy("MAD", "摩洛哥迪拉姆", "迪拉姆"),
    ccy("TZS", "坦桑尼亚先令", "先令"),
    ccy("GHS", "加纳塞地", "塞地"),
};

// Keeps the order of CCY_LIST, so position i names the same currency in both and CNY comes first.
// The codes are copies, and the list is not consulted again after start-up. Like the other derived
// tables it must be defined below its source.
const std::vector<std::string> CCY_CODES = [] {
  std::vector<std::string> v;
  for (const auto& c : CCY_LIST) v.push_back(c.code);
  return v;
}();

// Answers lookups by code, and is sorted by code: a walk over it starts at AED, not at CNY, so
// anything shown in form order should walk CCY_LIST instead. The transparent comparator
// std::less<> lets find take a std::string_view without building a std::string first.
const std::map<std::string, CurrencyUnits, std::less<>> CCY_MAP = [] {
  std::map<std::string, CurrencyUnits, std::less<>> m;
  // CurrencyUnits is filled by position as cn, en, prefix, so JPY maps to "万日元", "10K JPY" and
  // "日元"; the label is left out. emplace does not overwrite: if a code were listed twice, the
  // first row would win here, whereas CCY_CODES would hold both.
  for (const auto& c : CCY_LIST) m.emplace(c.code, CurrencyUnits{c.unit_cn, c.unit_en, c.prefix});
  return m;
}();

// key, label, kind, unit
const std::vector<Group> GROUPS{
    {"基本情形", {
        {"scenario", "情景预设", FieldKind::choice, ""},
        {"project_name", "项目名称（中文）", FieldKind::text, ""},
        {"project_name_en", "项目名称（英文）", FieldKind::text, ""},
        {"ui_lang", "界面语言（主）", FieldKind::choice, ""},
        {"ui_lang2", "界面语言（副/对照）", FieldKind::choice, ""},
        {"display_ccy", "计价货币", FieldKind::choice, ""},
        {"amount_scale", "金额单位", FieldKind::choice, ""},
        {"fx_rate", "自定汇率", FieldKind::number, ""},
        {"storage_ratio", "储能配置比例", FieldKind::pct, "%"},
        {"storage_duration", "储能配置时长", FieldKind::number, "h"},
        {"gen_type", "发电类型", FieldKind::choice, ""},
        {"plant_type", "电站类型", FieldKind::choice, ""},
        {"battery_type", "电池类型", FieldKind::choice, ""},
        {"start_year", "投产年", FieldKind::whole, "年"},
        {"construct_period", "建设期", FieldKind::whole, "年"},
        {"oper_period", "运营期", FieldKind::whole, "年"},
        {"sea_area_fee", "海域使用金", FieldKind::number, "万元/年"},
    }},
    {"装机与发电", {
        {"cap_ac_mw", "交流装机（AC）", FieldKind::number, "MW"},
        {"cap_dc_mw", "直流装机（DC）", FieldKind::number, "MW"},
        {"grid_limit_mw", "并网容量上限", FieldKind::number, "MW"},
        {"actual_gen_hours", "首年发电小时数", FieldKind::number, "h/年"},
        {"line_loss", "线损率", FieldKind::pct, "%"},
        {"market_trade_hours", "市场化交易小时数", FieldKind::number, "h/年"},
        {"overgen_hours", "超发小时数", FieldKind::number, "h/年"},
        {"first_year_haircut", "首年折减", FieldKind::pct, "%"},
        {"annual_degradation", "组件年衰减", FieldKind::pct, "%/年"},
        {"gen_sigma_iav", "发电量年际波动（σ）", FieldKind::pct, "%"},
        {"gen_sigma_unc", "发电量其他不确定性（σ）", FieldKind::pct, "%"},
        {"wc_per_kw", "流动资金", FieldKind::number, "元/kWp(DC)"},
    }},
    {"电价", {
        {"benchmark_tariff", "基准电价（PPA）", FieldKind::number, "元/kWh"},
        {"market_price", "市场化交易电价", FieldKind::number, "元/kWh"},
        {"overgen_price", "超发电价", FieldKind::number, "元/kWh"},
        {"storage_elec_price", "储能上网电价", FieldKind::number, "元/kWh"},
        {"grid_fee", "过网费", FieldKind::number, "元/kWh"},
        {"ancillary_fee", "辅助服务费", FieldKind::number, "元/kWh"},
        {"guarantee_discount", "保障电价折让", FieldKind::pct, "%"},
        {"subsidy_price", "差价补贴单价", FieldKind::number, "元/kWh"},
        {"subsidy_years", "差价补贴年限", FieldKind::whole, "年"},
        {"tariff_incl_tax", "电价是否含税", FieldKind::choice, ""},
    }},
    {"储能", {
        {"storage_days", "年充放天数", FieldKind::number, "天/年"},
        {"storage_usable_hours", "电芯可用小时", FieldKind::number, "h"},
        {"storage_lease_price", "租赁价格", FieldKind::number, "元/kWh"},
        {"storage_unit_price", "储能 EPC 单价", FieldKind::number, "元/Wh"},
        {"owner_mgmt_rate_stor", "储能建设管理费率", FieldKind::pct, "%"},
        {"replace_cost", "电芯更换单价", FieldKind::number, "元/Wh"},
        {"storage_rev_on", "储能上网收入", FieldKind::choice, ""},
        {"storage_rte", "储能往返效率", FieldKind::pct, "%"},
        {"storage_max_cycles", "储能每日最大循环次数", FieldKind::number, "次/天"},
        {"storage_grid_charge", "储能可从电网充电", FieldKind::choice, ""},
    }},
    {"储能运维", {
        {"storage_staff_per_100mwh", "储能运维人员", FieldKind::number, "人/100MWh"},
        {"storage_outsource_per_100mw", "储能外委人员", FieldKind::number, "人/100MW"},
        {"storage_self_mat_in", "储能自维材料费(质保内)", FieldKind::number, "元/MWh·年"},
        {"storage_self_mat_out", "储能自维材料费(质保外)", FieldKind::number, "元/MWh·年"},
        {"storage_self_rep_in", "储能自维维修费(质保内)", FieldKind::number, "元/MWh·年"},
        {"storage_self_rep_out", "储能自维维修费(质保外)", FieldKind::number, "元/MWh·年"},
        {"storage_out_mat_in", "储能外委材料费(质保内)", FieldKind::number, "元/MWh·年"},
        {"storage_out_mat_out", "储能外委材料费(质保外)", FieldKind::number, "元/MWh·年"},
        {"storage_out_rep_in", "储能外委维修费(质保内)", FieldKind::number, "元/MWh·年"},
        {"storage_out_rep_out", "储能外委维修费(质保外)", FieldKind::number, "元/MWh·年"},
        {"storage_self_other_in", "储能自维其他费(质保内)", FieldKind::number, "元/kWp·年"},
        {"storage_self_other_out", "储能自维其他费(质保外)", FieldKind::number, "元/kWp·年"},
        {"storage_out_other_in", "储能外委其他费(质保内)", FieldKind::number, "元/kWp·年"},
        {"storage_out_other_out", "储能外委其他费(质保外)", FieldKind::number, "元/kWp·年"},
        {"storage_opex", "储能其他运维费", FieldKind::number, "万元/年"},
    }},
    {"电站投资", {
        {"epc_price_station", "电站 EPC 单价", FieldKind::number, "元/Wp(DC)"},
        {"owner_mgmt_rate_stn", "电站建设管理费率", FieldKind::pct, "%"},
        {"predev_price_per_w", "项目前期开发费", FieldKind::number, "元/Wp"},
    }},
    {"折旧", {
        {"dep_life", "折旧年限", FieldKind::whole, "年"},
        {"salvage_rate", "残值率", FieldKind::pct, "%"},
        {"decomm_ratio", "退役拆除费率", FieldKind::pct, "%（末年末）"},
    }},
    {"电站运维", {
        {"om_mode", "运维方式", FieldKind::choice, ""},
        {"cost_method", "成本方法", FieldKind::choice, ""},
        {"om_cost_mode", "运维成本口径", FieldKind::choice, ""},
        {"om_cost_pct", "投资额比例法费率", FieldKind::pct, "%/年"},
        {"warranty_years", "质保年限", FieldKind::whole, "年"},
        {"staff_per_50mw", "自有人员配置", FieldKind::number, "人/50MW"},
        {"outsource_per_50mw", "外委人员配置", FieldKind::number, "人/50MW"},
        {"avg_salary", "人均年薪", FieldKind::number, "万元/人·年"},
        {"benefits_ratio", "福利比例", FieldKind::pct, "%"},
        {"land_area", "项目占地", FieldKind::number, "公顷"},
        {"land_rent_usd", "土地租金标准", FieldKind::number, "美元/公顷·年"},
        {"exchange_rate", "汇率", FieldKind::number, "元/美元"},
        {"other_cost_rate", "其他费用", FieldKind::number, "元/kWp"},
        {"land_comp_annual", "土地补偿", FieldKind::number, "万元/年"},
        {"land_compensation", "征地补偿标准", FieldKind::number, "美元/公顷·年"},
        {"land_tax", "土地使用税", FieldKind::number, "万元/年"},
        {"land_tax_base", "土地税计税基础", FieldKind::number, "元/平方米"},
        {"land_tax_rate", "土地税率", FieldKind::pct, "%"},
        {"property_tax_rate", "房产税率", FieldKind::pct, "%"},
        {"cpi", "成本年涨幅", FieldKind::pct, "%/年"},
        {"om_self_mat_in", "自维材料费(质保内)", FieldKind::number, "元/kWp"},
        {"om_self_mat_out", "自维材料费(质保外)", FieldKind::number, "元/kWp"},
        {"om_self_rep_in", "自维维修费(质保内)", FieldKind::number, "元/kWp"},
        {"om_self_rep_out", "自维维修费(质保外)", FieldKind::number, "元/kWp"},
        {"om_out_mat_in", "外委材料费(质保内)", FieldKind::number, "元/kWp"},
        {"om_out_mat_out", "外委材料费(质保外)", FieldKind::number, "元/kWp"},
        {"om_out_rep_in", "外委维修费(质保内)", FieldKind::number, "元/kWp"},
        {"om_out_rep_out", "外委维修费(质保外)", FieldKind::number, "元/kWp"},
        {"om_self_other_in", "自维其他费(质保内)", FieldKind::number, "元/kWp"},
        {"om_self_other_out", "自维其他费(质保外)", FieldKind::number, "元/kWp"},
        {"om_out_other_in", "外委其他费(质保内)", FieldKind::number, "元/kWp"},
        {"om_out_other_out", "外委其他费(质保外)", FieldKind::number, "元/kWp"},
        {"self_rep_rate_in", "自维维修费率(质保内)", FieldKind::pct, "%"},
        {"self_rep_rate_out", "自维维修费率(质保外)", FieldKind::pct, "%"},
        {"out_rep_rate_in", "外委维修费率(质保内)", FieldKind::pct, "%"},
        {"out_rep_rate_out", "外委维修费率(质保外)", FieldKind::pct, "%"},
        {"om_out_annual", "外委固定年费", FieldKind::number, "万元/年"},
        {"insurance_method", "保险费方式", FieldKind::choice, ""},
        {"insurance_rate", "保险费率(首档)", FieldKind::pct, "%"},
        {"ins_rate2", "保险费率(第2档)", FieldKind::pct, "%"},
        {"ins_rate3", "保险费率(第3档)", FieldKind::pct, "%"},
        {"ins_rate4", "保险费率(第4档)", FieldKind::pct, "%"},
        {"ins_rate5", "保险费率(第5档)", FieldKind::pct, "%"},
        {"insurance_fixed_rate", "保险固定费率", FieldKind::pct, "%"},
    }},
    {"融资", {
        {"debt_ratio", "债务占比", FieldKind::pct, "%"},
        {"debt_rate", "债务利率", FieldKind::pct, "%"},
        {"debt_tenor", "借款期限", FieldKind::whole, "年"},
        {"repay_method", "还本方式", FieldKind::choice, ""},
        {"debt_periods", "还本付息频率", FieldKind::choice, ""},
        {"drawdown", "建设期提款方式", FieldKind::choice, ""},
        {"dsra_months", "DSRA 月数", FieldKind::number, "月"},
        {"repl_funding", "电芯更换资金来源", FieldKind::choice, ""},
        {"mra_years", "大修储备计提年数", FieldKind::whole, "年"},
        {"wc_loan_rate", "流贷利率", FieldKind::pct, "%"},
        {"wc_loan_ratio", "流贷占比", FieldKind::pct, "%"},
        {"debt_base_mode", "债务基数口径", FieldKind::choice, ""},
        {"debt_sizing", "债务规模确定方式", FieldKind::choice, ""},
        {"target_dscr", "目标 DSCR", FieldKind::number, "倍"},
        {"lockup_dscr", "分红锁定 DSCR", FieldKind::number, "倍"},
        {"default_dscr", "违约 DSCR", FieldKind::number, "倍"},
    }},
    {"税务", {
        {"tax_rate", "所得税率", FieldKind::pct, "%"},
        {"tax_holiday_mode", "免税方式", FieldKind::choice, ""},
        {"tax_preference_years", "优惠税率年限", FieldKind::whole, "年"},
        {"withholding_rate", "预扣税率", FieldKind::pct, "%"},
        {"reserve_rate", "盈余公积比例", FieldKind::pct, "%"},
        {"vat_rate", "增值税率", FieldKind::pct, "%"},
        {"vat_exempt_years", "增值税免税年限", FieldKind::whole, "年"},
        {"sales_tax_rate", "销售税率", FieldKind::pct, "%"},
        {"local_levy_mode", "其他特别费用方式", FieldKind::choice, ""},
        {"local_levy_rate", "其他特别费用比例", FieldKind::pct, "%（按发电收入）"},
        {"local_levy_amount", "其他特别费用金额", FieldKind::number, "万元/年"},
        {"sales_tax_exempt_years", "销售税免税年限", FieldKind::whole, "年"},
        {"city_constr_tax", "城建税率", FieldKind::pct, "%"},
        {"edu_surcharge", "教育附加率", FieldKind::pct, "%"},
        {"vat_refund", "增值税返还", FieldKind::choice, ""},
    }},
    {"折现与风险 (WACC)", {
        {"wacc_country", "项目所在国", FieldKind::choice, ""},
        {"wacc_sector", "所属行业（取 βu）", FieldKind::choice, ""},
        {"wacc_ccy", "WACC 采用币种", FieldKind::choice, ""},
        {"rd_method", "Rd 确定方式", FieldKind::choice, ""},
        {"wacc_rd", "投资人指定 Rd", FieldKind::pct, "%"},
        {"wacc_dscr", "信用利差用 DSCR（测算）", FieldKind::number, "倍"},
    }},
};

// Derived from GROUPS so that a new field row is enough for its key to be recognised:
// coerce_params skips a key that is neither here nor an hourly field, and check_known_keys throws
// UnknownField for it. A new choice field normally needs an entry in CHOICES as well, since the
// general choice branch of coerce_one refuses a text for which it finds no list. The set is sorted
// by key, so the order of the form lives in GROUPS alone.
const std::set<std::string, std::less<>> KNOWN_KEYS = [] {
  std::set<std::string, std::less<>> s;
  // A set drops a repeated key without a word. The repeat would still be a second row in its
  // group, but find_field would give the kind and label of the first, so a duplicate shows up as a
  // set smaller than the number of field rows.
  for (const auto& g : GROUPS)
    for (const auto& f : g.fields) s.insert(f.key);
  return s;
}();

// display_value returns the code itself for these keys, before it looks at CHOICES: wacc_ccy "USD"
// is shown as "USD", not "美元 USD", and rd_method 1 as "1". coerce_one has its own branches that
// read such texts back, and for wacc_ccy and rd_method they take the labels too. A key added here
// needs a branch like those. With debt_periods in the list, the value 2 would be shown as "2", and
// the general choice branch, which knows only labels such as "每半年", would refuse it.
const std::vector<std::string> WACC_SELECT_KEYS{"wacc_country", "wacc_sector", "wacc_ccy", "rd_method"};

// param_kind and param_label search GROUPS only, so they do not see these rows: for "erp" they
// answer a plain number and the text "erp". Code that wants the percentage kind or the Chinese
// label must read this table itself. Moving a row into GROUPS would do more than label it, because
// its key would then enter KNOWN_KEYS and coerce_params would accept it from a form.
const std::vector<Field> MARKET_INPUTS{
    {"beta_u", "无杠杆 βu", FieldKind::number, ""},
    {"erp", "股权风险溢价 ERP", FieldKind::pct, "%"},
    {"crp", "国别风险溢价 CRP", FieldKind::pct, "%"},
    {"country_def_spread", "国别违约利差", FieldKind::pct, "%"},
    {"credit_spread", "信用利差", FieldKind::pct, "%"},
    {"risk_free_rate_usd", "美元无风险利率", FieldKind::pct, "%"},
    {"risk_free_rate_cny", "人民币无风险利率", FieldKind::pct, "%"},
    {"risk_free_rate_local", "本币无风险利率", FieldKind::pct, "%"},
};

namespace {

// Runs while CHOICES is being initialized, so CCY_LIST has to be defined above that table. Taking
// the options from the list keeps the two in step: a currency added there can be chosen in the
// form at once, and its place in the list is its place in the menu.
ChoiceList currency_choices() {
  ChoiceList l;
  // The code goes in as a string, so the form text "美元 USD" becomes the engine value "USD" and
  // display_value turns it back. CNY, being first, is also what is shown for a currency code
  // outside the list.
  for (const auto& c : CCY_LIST) l.options.push_back({c.label, c.code});
  return l;
}

// AMOUNT_SCALES is defined outside this file, so the order of definitions here does not by itself
// settle when it is ready; it must be usable by the time CHOICES is initialized. The order of its
// rows becomes the order of the options, the first being the one shown for an unlisted code.
ChoiceList amount_scale_choices() {
  ChoiceList l;
  // The option owns a std::string copy of its label. The code keeps the type it has in the scale
  // table, and that type matters: check_engine_values treats a string "1" and an integer 1 as
  // different codes, although display_value, which compares texts, would match them.
  for (const auto& s : AMOUNT_SCALES) l.options.push_back({std::string(s.label), s.code});
  return l;
}

// Serves both language fields, so UI_LANGS and UI_LANG2 must both be complete before CHOICES is
// initialized. The argument is needed only during the call, because each label and code is copied
// into the list.
ChoiceList lang_choices(const std::vector<UiLang>& langs) {
  ChoiceList l;
  // For the second language, "无（单语言）" gets the ordinary string code "none". It is a value like any
  // other and differs from an empty text, which matches no option and is refused.
  for (const auto& x : langs) l.options.push_back({x.label, x.code});
  return l;
}

}  // namespace

// label, code (numbers are integer codes)
const ChoiceTable CHOICES{{
    {"scenario", {{
         {"基准", "基准"},
         {"保守", "保守"},
         {"乐观", "乐观"},
     }}},
    {"gen_type", {{
         {"光伏", "pv"},
         {"风电", "wind"},
     }}},
    {"plant_type", {{
         {"陆上/光伏储能", 1},
         {"海上", 2},
     }}},
    {"battery_type", {{
         {"磷酸铁锂", "磷酸铁锂"},
         {"三元锂", "三元锂"},
         {"液流电池", "液流电池"},
     }}},
    {"tariff_incl_tax", {{
         {"否", 0},
         {"是", 1},
     }}},
    {"storage_grid_charge", {{
         {"否", 0},
         {"是", 1},
     }}},
    {"om_mode", {{
         {"自维", 1},
         {"外委", 2},
     }}},
    {"display_ccy", currency_choices()},
    {"amount_scale", amount_scale_choices()},
    {"ui_lang", lang_choices(UI_LANGS)},
    {"ui_lang2", lang_choices(UI_LANG2)},
    {"cost_method", {{
         {"定额", 1},
         {"比例", 2},
         {"仅储能", 3},
     }}},
    {"insurance_method", {{
         {"固定定额", 1},
         {"自定比率", 2},
     }}},
    {"repay_method", {{
         {"等额本息", 1},
         {"等额本金", 2},
         {"按目标 DSCR 雕塑", 3},
     }}},
    {"debt_periods", {{
         {"每年", 1},
         {"每半年", 2},
         {"每季度", 4},
     }}},
    {"drawdown", {{
         {"按年均摊（规范口径）", 1},
         {"按月 S 曲线", 2},
     }}},
    {"repl_funding", {{
         {"股东出资", 0},
         {"经营现金流", 1},
         {"大修储备 MRA", 2},
     }}},
    {"debt_sizing", {{
         {"按债务比例", 1},
         {"按目标 DSCR（债务比例为上限）", 2},
     }}},
    {"local_levy_mode", {{
         {"按发电收入百分比", 0},
         {"固定金额", 1},
     }}},
    {"om_cost_mode", {{
         {"自下而上分项", 0},
         {"投资额×比例", 1},
     }}},
    {"storage_rev_on", {{
         {"计储能上网收入", 1},
         {"不计（并入电站）", 0},
     }}},
    {"debt_base_mode", {{
         {"折旧基数（可抵押资产）", 0},
         {"项目总投资", 1},
     }}},
    {"tax_holiday_mode", {{
         {"直接免税", 0},
         {"三免三减半", 1},
     }}},
    {"vat_refund", {{
         {"否", 0},
         {"是", 1},
     }}},
    {"wacc_country", {{
         {"Kyrgyzstan", "Kyrgyzstan"},
     }}},
    {"wacc_sector", {{
         {"Green & Renewable Energy", "Green & Renewable Energy"},
     }}},
    {"wacc_ccy", {{
         {"人民币 RMB", "CNY"},
         {"美元 USD", "USD"},
         {"本国货币 Local", "LOCAL"},
     }}},
    {"rd_method", {{
         {"是（合成评级法）", 1},
         {"否（投资人指定）", 0},
     }}},
}};

}  // namespace tarvo::schema
