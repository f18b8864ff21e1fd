// The Chinese -> English dictionary of display texts and the bilingual helpers
// built on it. Keys match as whole, exact strings: no trimming, no width folding.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::schema {

using Dictionary = std::map<std::string, std::string, std::less<>>;

// 526 entries, the store's rows shown on the page (english.hpp). Built on first use; en/bi/en_list may be called from any static
// initialiser, but EN itself is only safe to touch after main starts.
extern const Dictionary& EN;

// English of `zh`, or the empty text when it has no entry.
const std::string& en(std::string_view zh);

// zh + sep + English when the entry exists and differs from zh; else zh unchanged.
std::string bi(std::string_view zh, std::string_view sep = "\n");

// en of each item, "" where an item has no entry.
std::vector<std::string> en_list(const std::vector<std::string>& items);

}  // namespace tarvo::schema
