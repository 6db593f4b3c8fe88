#pragma once

// A forwarding base for the collections of both object models (DAO's Fields and TableDefs,
// ADO's Fields), which share one shape: a count, and items by position or by name. A
// decorator takes its constructor with `using CollectionWrapper::CollectionWrapper;`.

#include <cstdint>
#include <string>

namespace vesk {

template <typename Collection, typename ItemType>
class CollectionWrapper : public Collection {
 public:
  explicit CollectionWrapper(Collection& target) : target_(target) {}

  Collection& target() const { return target_; }

  std::int16_t Count() const override { return target_.Count(); }
  ItemType& Item(std::int16_t index) override { return target_.Item(index); }
  ItemType& Item(const std::string& name) override { return target_.Item(name); }

 private:
  Collection& target_;
};

}  // namespace vesk
