#pragma once

// Field collections of table definitions and recordsets. A name lookup ignores ASCII
// letter case, as DAO's does, through an index built once, since a row copy looks every
// field up by name for every row.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/jet_type.h"
#include "platform/error.h"

namespace vesk::jet {

// The fields of this engine also tell their Jet type and whether they require a value.
class JetField : public dao::Field {
 public:
  JetField(std::string name, JetType type, bool required)
      : name_(std::move(name)), type_(type), required_(required) {}
  std::string Name() const override { return name_; }
  std::int16_t Type() const override { return type_.Code(); }
  const JetType& GetJetType() const { return type_; }
  bool Required() const { return required_; }

 protected:
  std::string name_;
  JetType type_;
  bool required_;
};

// Hashing and comparing names without regard to ASCII letter case, with no copies made.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const;
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class FieldList : public dao::Fields {
 public:
  void Add(std::unique_ptr<JetField> field);
  std::int16_t Count() const override;
  dao::Field& Item(std::int16_t index) override;
  dao::Field& Item(const std::string& name) override;

 private:
  std::vector<std::unique_ptr<JetField>> fields_;
  std::unordered_map<std::string, std::size_t, NameHash, NameEqual> by_name_;
};

// "Item not found in this collection" for a position or a name.
Error ItemNotFound(const std::string& what);

}  // namespace vesk::jet
