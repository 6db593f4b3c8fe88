#include "dataaccess/jet/fields.h"

#include <fmt/format.h>

#include <cctype>
#include <limits>

#include "dataaccess/jet/errors.h"

namespace vesk::jet {

std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

Error ItemNotFound(const std::string& what) {
  return Error(jeterr::kItemNotFound, fmt::format("Item not found in this collection: {}.", what));
}

void FieldList::Add(std::unique_ptr<JetField> field) {
  by_name_.emplace(NameKey(field->Name()), fields_.size());
  fields_.push_back(std::move(field));
}

std::int16_t FieldList::Count() const {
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
  const auto it = by_name_.find(NameKey(name));
  if (it == by_name_.end()) throw ItemNotFound("no field is named " + Quoted(name));
  return *fields_[it->second];
}

}  // namespace vesk::jet
