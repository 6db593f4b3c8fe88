/*
 * Wraps text in delimiters: a]b between brackets becomes [a]]b], still one name.
 */
#include "dataaccess/odbc/sql_names.h"

namespace vesk::odbc {

std::string Enclosed(const std::string& text, char open, char close) {
  std::string out(1, open);
  for (const char c : text) {
    out += c;
    if (c == close) out += close;
  }
  return out + close;
}

}  // namespace vesk::odbc
