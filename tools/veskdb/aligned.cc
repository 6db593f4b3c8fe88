/*
 * Prints a result set as aligned text in two passes, because a column's width is known only once
 * its last value has been turned into text. WriteAligned first builds every cell as a string, then
 * measures the columns and picks their alignment, and only then writes lines through Pad. The name
 * line, the dashes and the rows share the same widths, which keeps them in step. All cells stay in
 * memory until the end.
 */
#include "tools/veskdb/aligned.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vesk::veskdb {

namespace {

// Characters, not bytes: a name in another script must not push its column out of line.
std::size_t Width(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) counts as 1.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool IsNumber(const sqlserver::SqlType& type,
              const std::vector<std::vector<sqlserver::SqlValue>>& rows, std::size_t column) {
  using sqlserver::TypeId;
  // NULLs do not count against a number, so a column of only NULLs, or one without rows, passes
  // too.
  if (type.id == TypeId::kUnknown) {
    // An expression such as COUNT(*): a number when every value it gave is one.
    return std::all_of(rows.begin(), rows.end(), [column](const auto& row) {
      return sqlserver::IsNull(row[column]) || std::holds_alternative<std::int64_t>(row[column]) ||
             std::holds_alternative<double>(row[column]);
    });
  }
  const sqlserver::TypeFacts& facts = type.Facts();
  return facts.integer || facts.exact_decimal || type.id == TypeId::kBit ||
         type.id == TypeId::kMoney || type.id == TypeId::kSmallMoney || type.id == TypeId::kFloat ||
         type.id == TypeId::kReal;
}

void Pad(std::string& line, const std::string& text, std::size_t width, bool right, bool last) {
  // The comparison keeps the unsigned subtraction from wrapping when the text is wider than the
  // column, as under trim, where widths are 0.
  const std::size_t fill = width > Width(text) ? width - Width(text) : 0;
  if (right) line.append(fill, ' ');
  line += text;
  if (!right && !last) line.append(fill, ' ');
}

}  // namespace

void WriteAligned(std::ostream& out, const sqlserver::ResultSet& result,
                  const AlignedStyle& style) {
  const std::size_t n = result.columns.size();
  std::vector<std::string> names(n);
  std::vector<std::vector<std::string>> cells;
  cells.reserve(result.rows.size());
  for (std::size_t i = 0; i < n; ++i) {
    names[i] = result.columns[i].name.empty() ? "(No column name)" : result.columns[i].name;
  }
  for (const auto& row : result.rows) {
    std::vector<std::string> texts(n);
    for (std::size_t i = 0; i < n && i < row.size(); ++i) {
      texts[i] = sqlserver::IsNull(row[i])
                     ? "NULL"
                     : sqlserver::ToDisplayText(row[i], result.columns[i].type);
    }
    cells.push_back(std::move(texts));
  }
  std::vector<std::size_t> widths(n, 0);
  std::vector<bool> right(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    // Width 0 and left alignment stay as initialized, which makes Pad add nothing.
    if (style.trim) continue;
    if (style.header) widths[i] = Width(names[i]);
    for (const auto& texts : cells) widths[i] = std::max(widths[i], Width(texts[i]));
    right[i] = IsNumber(result.columns[i].type, result.rows, i);
  }
  const auto write_line = [&](const std::vector<std::string>& texts, bool numbers_right) {
    std::string line;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) line += style.separator;
      Pad(line, texts[i], widths[i], numbers_right && right[i], i + 1 == n);
    }
    out << line << '\n';
  };
  if (style.header) {
    write_line(names, false);
    std::vector<std::string> dashes(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Trimmed columns have width 0, so their dashes follow the name; otherwise "id" over 1000
      // gets four.
      dashes[i].assign(style.trim ? Width(names[i]) : widths[i], '-');
    }
    write_line(dashes, false);
  }
  for (const auto& texts : cells) write_line(texts, true);
}

}  // namespace vesk::veskdb
