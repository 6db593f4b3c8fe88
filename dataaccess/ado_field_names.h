#pragma once

// The field names of an open recordset, found as Fields.Item finds them in every
// implementation of the ADO-like model: letter case ignored (ASCII, as the server's
// default collation folds names), and of two fields of one name the first. A row copy
// that names its fields looks one up per field per row, so a name is hashed as it is,
// with no folded copy made.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk::ado {

class FieldNames {
 public:
  void Clear() { index_.clear(); }
  // A name already held keeps its first field.
  void Add(std::string_view name, std::size_t field) { index_.emplace(std::string(name), field); }
  // The field of `name`; ItemNotFound when none has it.
  std::size_t Find(std::string_view name) const;
  // `index` as a field of `count`; ItemNotFound outside them. Inline, as a row copy that
  // takes its fields by number passes here per field per row.
  static std::size_t At(std::int16_t index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) ThrowItemNotFound();
    return static_cast<std::size_t>(index);
  }

 private:
  [[noreturn]] static void ThrowItemNotFound();

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::unordered_map<std::string, std::size_t, Hash, Equal> index_;
};

}  // namespace vesk::ado
