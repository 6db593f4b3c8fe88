#pragma once

// The languages a session may speak (SET LANGUAGE, a login's default language, LOGIN7's
// language field) and the date settings each brings: the order of day, month and year in a
// date text (SET DATEFORMAT) and the first day of the week (SET DATEFIRST, 1 Monday .. 7
// Sunday).

#include <string>
#include <string_view>

#include "dataaccess/sqlserver/values/date_text.h"

namespace vesk::sqlserver {

struct Language {
  std::string_view name;   // as @@LANGUAGE gives it
  std::string_view alias;  // the English name SET LANGUAGE also takes
  DateOrder order;
  int datefirst;
};

// By name or alias, without regard to case; nullptr for a language this server lacks.
const Language* FindLanguage(std::string_view name);
const Language& DefaultLanguage();  // us_english

// The language a connection speaks: the one its client asked for at login if the server
// has it, else the login's own, else the server's default.
const Language& LanguageAtLogin(std::string_view asked, std::string_view login_default);

// One session's settings: a language sets both others, each of which may then be set alone.
class DateSettings {
 public:
  // Each throws the server's error for a value it does not take.
  void SetLanguage(std::string_view name);
  void SetDateFormat(std::string_view order);
  void SetDateFirst(long day);

  const Language& language() const { return *language_; }
  DateOrder order() const { return order_; }
  int datefirst() const { return datefirst_; }

 private:
  const Language* language_ = &DefaultLanguage();
  DateOrder order_ = DateOrder::kMdy;
  int datefirst_ = 7;
};

}  // namespace vesk::sqlserver
