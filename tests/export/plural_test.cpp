// Counts in words by each language's plural rules, from ICU's data.
#include <gtest/gtest.h>

#include "base/plural.hpp"

using namespace tarvo::base;

TEST(Plural, CategoriesAndYearWordsOfEachLanguage) {
  struct Case {
    const char* lang;
    double n;
    const char* category;
    const char* word;
    const char* text;
  };
  const Case cases[] = {
      {"zh", 1, "other", "年", "1年"},
      {"zh", 25, "other", "年", "25年"},
      {"en", 1, "one", "year", "1 year"},
      {"en", 2, "other", "years", "2 years"},
      {"en", 25, "other", "years", "25 years"},
      {"en", 0, "other", "years", "0 years"},
      {"ru", 1, "one", "год", "1 год"},
      {"ru", 2, "few", "года", "2 года"},
      {"ru", 5, "many", "лет", "5 лет"},
      {"ru", 11, "many", "лет", "11 лет"},
      {"ru", 21, "one", "год", "21 год"},
      {"ru", 25, "many", "лет", "25 лет"},
      {"ar", 0, "zero", "سنة", "0 سنة"},
      {"ar", 1, "one", "سنة", "سنة"},
      {"ar", 2, "two", "سنتان", "سنتان"},
      {"ar", 3, "few", "سنوات", "3 سنوات"},
      {"ar", 11, "many", "سنة", "11 سنة"},
      {"ar", 100, "other", "سنة", "100 سنة"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.n));
    EXPECT_EQ(plural_category(c.lang, c.n), c.category);
    EXPECT_EQ(unit_word(c.lang, CountUnit::year, c.n), c.word);
    EXPECT_EQ(count_text(c.lang, CountUnit::year, c.n), c.text);
  }
}

// Digits stay 0-9 in every language, and a large count is not grouped.
TEST(Plural, CountsKeepLatinDigitsWithoutGrouping) {
  EXPECT_EQ(count_text("ar", CountUnit::year, 25), "25 سنة");
  EXPECT_EQ(count_text("en", CountUnit::day, 2027), "2027 days");
  EXPECT_EQ(count_text("ru", CountUnit::month, 3), "3 месяца");
  // A code no locale knows still answers, by the root rules.
  EXPECT_EQ(plural_category("xx", 1), "other");
}
