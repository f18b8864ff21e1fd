// The one store of the program's English: the English of each Chinese display text,
// written once, with the places that show it. Where the page and the workbook word a
// text differently, the text has one row per wording, each naming its own places.
// The page's dictionary (dictionary.hpp), the workbook's English tables
// (export/languages_internal.hpp) and the reply's unit texts (shell/units.hpp) are
// views of this store.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::schema {

// Places an English text is shown; a row names one or more.
enum EnglishPlace : unsigned {
  PAGE = 1u << 0,        // the dictionary EN: the page's labels, bi() texts, the bilingual workbook
  WB_PHRASE = 1u << 1,   // the English workbook's phrases inside longer texts, in application order
  WB_EXTRA = 1u << 2,    // the workbook's English of whole texts and single Chinese runs
  WB_ADDED = 1u << 3,    // workbook English looked up after the two above
  WB_UNIT = 1u << 4,     // the English workbook's parameter units
  FORM_UNIT = 1u << 5,   // the form's English units
  REPLY_UNIT = 1u << 6,  // whole unit texts of a reply turned into English
};

struct EnglishText {
  std::string_view zh, en;
  unsigned places;  // EnglishPlace bits
};

// Every row, in the store's order. Built on first use, so a view may be taken from
// another file's static initialiser.
const std::vector<EnglishText>& english_store();

using EnglishTable = std::vector<std::pair<std::string_view, std::string_view>>;
// (Chinese, English) of the rows shown at `place`, in the store's order.
EnglishTable english_at(EnglishPlace place);

}  // namespace tarvo::schema
