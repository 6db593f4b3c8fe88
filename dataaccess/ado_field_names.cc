#include "dataaccess/ado_field_names.h"

#include "dataaccess/ado_errors.h"
#include "dataaccess/ascii_text.h"

namespace vesk::ado {

std::size_t FieldNames::Hash::operator()(std::string_view text) const {
  std::size_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool FieldNames::Equal::operator()(std::string_view a, std::string_view b) const {
  return EqualsIgnoreCase(a, b);
}

void FieldNames::ThrowItemNotFound() { throw ItemNotFound(); }

std::size_t FieldNames::Find(std::string_view name) const {
  const auto it = index_.find(name);
  if (it == index_.end()) ThrowItemNotFound();
  return it->second;
}

}  // namespace vesk::ado
