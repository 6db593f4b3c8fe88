/*
 * Expands the catalogue a second time, as one constant array, checks at compile time that its
 * numbers ascend, and finds an entry by binary search.
 */
#include "dataaccess/server_messages.h"

#include <algorithm>
#include <array>

namespace vesk::server_messages {

namespace {

#define VESK_SERVER_MESSAGE_LIST(name, number, severity, state, text) name,
constexpr Message kAll[] = {VESK_SERVER_MESSAGES(VESK_SERVER_MESSAGE_LIST)};
#undef VESK_SERVER_MESSAGE_LIST

static_assert(std::is_sorted(std::begin(kAll), std::end(kAll),
                             [](const Message& a, const Message& b) {
                               return a.number < b.number;
                             }),
              "the catalogue is kept in the order of the numbers");

}  // namespace

std::span<const Message> All() { return kAll; }

Message Find(std::int32_t number) {
  const Message* found =
      std::lower_bound(std::begin(kAll), std::end(kAll), number,
                       [](const Message& m, std::int32_t n) { return m.number < n; });
  // lower_bound stops at the first entry not below the number. For 103 that is its own entry; for
  // 104 it is the one of 105, which the second test rejects.
  if (found == std::end(kAll) || found->number != number) return {number, 16, 1, {}};
  return *found;
}

}  // namespace vesk::server_messages
