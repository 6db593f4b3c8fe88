/*
 * Looks languages up in a fixed table and applies their date settings to a session, where each
 * setter checks its value before it changes anything, so a throw leaves the settings as they were.
 */
#include "dataaccess/sqlserver/values/languages.h"

#include <fmt/format.h>

#include <array>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// The first entry is the default language, and the initial values in DateSettings repeat its order
// and first weekday, so the two must change together.
constexpr std::array<Language, 6> kLanguages = {{
    {"us_english", "English", DateOrder::kMdy, 7},
    {"British", "British English", DateOrder::kDmy, 1},
    {"Deutsch", "German", DateOrder::kDmy, 1},
    {"Français", "French", DateOrder::kDmy, 1},
    {"Italiano", "Italian", DateOrder::kDmy, 1},
    {"Español", "Spanish", DateOrder::kDmy, 1},
}};

}  // namespace

const Language* FindLanguage(std::string_view name) {
  for (const Language& l : kLanguages) {
    // The pointer leads into the constant table, so a session can hold it for as long as it lives.
    if (SameName(name, l.name) || SameName(name, l.alias)) return &l;
  }
  return nullptr;
}

const Language& DefaultLanguage() { return kLanguages[0]; }

const Language& LanguageAtLogin(std::string_view asked, std::string_view login_default) {
  if (const Language* l = FindLanguage(asked)) return *l;
  if (const Language* l = FindLanguage(login_default)) return *l;
  return DefaultLanguage();
}

void DateSettings::SetLanguage(std::string_view name) {
  const Language* l = FindLanguage(name);
  if (l == nullptr) {
    throw CommandError<msg::kNotOfficiallySupportedLanguage>(name);
  }
  language_ = l;
  // Overwrites whatever SetDateFormat and SetDateFirst set before: "Deutsch" brings dmy and 1.
  order_ = l->order;
  datefirst_ = l->datefirst;
}

void DateSettings::SetDateFormat(std::string_view order) {
  const std::optional<DateOrder> o = ParseDateOrder(order);
  if (!o) {
    throw CommandError<msg::kSetDateformatDateOrderInvalid>(order);
  }
  order_ = *o;
}

void DateSettings::SetDateFirst(long day) {
  if (day < 1 || day > 7) {
    throw CommandError<msg::kSetDatefirstOutRange>(day);
  }
  datefirst_ = static_cast<int>(day);
}

}  // namespace vesk::sqlserver
