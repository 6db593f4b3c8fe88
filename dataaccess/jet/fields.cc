/*
 * Finds fields by position or by name: a vector owns them, and a map leads from each name to a
 * position in it. Fields are only ever appended, so the stored positions stay right.
 */
#include "dataaccess/jet/fields.h"

#include <fmt/format.h>

#include <cctype>
#include <limits>

#include "dataaccess/jet/errors.h"

namespace vesk::jet {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::size_t NameHash::operator()(std::string_view name) const {
  std::size_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : name) {
    // Folds case just as NameEqual does. Names that compare equal must hash alike, or the map
    // would miss them.
    h ^= static_cast<unsigned char>(Upper(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

Error ItemNotFound(const std::string& what) {
  return Error(jeterr::kItemNotFound, fmt::format("Item not found in this collection: {}.", what));
}

void FieldList::Add(std::unique_ptr<JetField> field) {
  // Runs before the push, so size() is the new field's position. Of two names that differ only in
  // case, emplace keeps the first.
  by_name_.emplace(field->Name(), fields_.size());
  fields_.push_back(std::move(field));
}

std::int16_t FieldList::Count() const {
  // Capped because the count has 16 bits: 40000 would otherwise come out as -25536.
  return static_cast<std::int16_t>(
      std::min<std::size_t>(fields_.size(), std::numeric_limits<std::int16_t>::max()));
}

dao::Field& FieldList::Item(std::int16_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= fields_.size()) {
    throw ItemNotFound(
        fmt::format("there is no field at position {} (the count is {})", index, fields_.size()));
  }
  return *fields_[static_cast<std::size_t>(index)];
}

dao::Field& FieldList::Item(const std::string& name) {
  const auto it = by_name_.find(std::string_view(name));
  if (it == by_name_.end()) throw ItemNotFound("no field is named " + Quoted(name));
  return *fields_[it->second];
}

}  // namespace vesk::jet
