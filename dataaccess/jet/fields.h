#pragma once

// Field collections of table definitions and recordsets. A name lookup ignores ASCII
// letter case, as DAO's does, through an index built once, since a row copy looks every
// field up by name for every row.

#include <memory>
#include <string>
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

class FieldList : public dao::Fields {
 public:
  void Add(std::unique_ptr<JetField> field);
  std::int16_t Count() const override;
  dao::Field& Item(std::int16_t index) override;
  dao::Field& Item(const std::string& name) override;

 private:
  std::vector<std::unique_ptr<JetField>> fields_;
  std::unordered_map<std::string, std::size_t> by_name_;  // upper-cased name -> position
};

// The key under which a name is looked up: ASCII letters upper-cased.
std::string NameKey(const std::string& name);

// "Item not found in this collection" for a position or a name.
Error ItemNotFound(const std::string& what);

}  // namespace vesk::jet
