/*
 * Parses a client's statement once and puts new values into the parsed form at each execute. The
 * constructor parses the text with a marker literal for each declared parameter, and SlotFinder
 * records where the markers ended up. If their number matches the uses in the text, Bind writes
 * values through the recorded pointers and Release blanks them; otherwise each Bind parses the
 * text again. The pointers lead into statements_, which must therefore not be rebuilt or resized
 * while reuses_ is true.
 */
#include "tds/prepared_statement.h"

#include <fmt/format.h>

#include <charconv>
#include <random>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/parse/tokenizer.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::tds {

namespace {

using sqlserver::Literal;

// What a marker's text begins with: random for each process, so that no string a client
// writes into a statement can pass for one.
const std::string& MarkerPrefix() {
  // Made once for the process, since Marker and Check must agree on the same prefix.
  static const std::string prefix = [] {
    std::random_device random;
    return fmt::format("\x01{:08x}{:08x}:", random(), random());
  }();
  return prefix;
}

// The parameter's index follows the prefix in decimal, so Check can read it back: the third
// parameter's marker ends in ":2".
Literal Marker(std::size_t index) {
  Literal l;
  l.kind = Literal::Kind::kString;
  l.national = true;
  l.text = MarkerPrefix() + std::to_string(index);
  return l;
}

// Finds the markers among every literal of the statements.
class SlotFinder {
 public:
  explicit SlotFinder(std::vector<std::pair<Literal*, std::size_t>>& found) : found_(found) {}

  // Overloading picks the walk for each statement kind. A kind without its own overload reports no
  // markers, so a text that uses parameters there fails the count and is parsed at each execute.
  void Visit(sqlserver::Statement& statement) {
    std::visit([this](auto& s) { VisitStatement(s); }, statement);
  }

 private:
  void Check(Literal& l) {
    const std::string& prefix = MarkerPrefix();
    if (l.kind != Literal::Kind::kString || l.text.compare(0, prefix.size(), prefix) != 0) return;
    std::size_t index = 0;
    const char* digits = l.text.data() + prefix.size();
    const auto [end, ec] = std::from_chars(digits, l.text.data() + l.text.size(), index);
    // The digits must run to the end of the text: after "12x" the parse stops at the x and the
    // literal is left alone.
    if (ec == std::errc() && end == l.text.data() + l.text.size()) found_.emplace_back(&l, index);
  }
  // Each node's value is checked, whatever its place in the tree. A null ends the recursion and
  // also stands for a statement without a WHERE.
  void VisitCondition(sqlserver::Condition* c) {
    if (c == nullptr) return;
    Check(c->value);
    VisitCondition(c->left.get());
    VisitCondition(c->right.get());
  }
  void VisitStatement(sqlserver::SelectStatement& s) { VisitCondition(s.where.get()); }
  void VisitStatement(sqlserver::InsertStatement& s) {
    for (auto& row : s.rows) {
      for (Literal& l : row) Check(l);
    }
    if (s.select) VisitStatement(*s.select);
  }
  void VisitStatement(sqlserver::DeleteStatement& s) { VisitCondition(s.where.get()); }
  void VisitStatement(sqlserver::UpdateStatement& s) {
    for (auto& assignment : s.assignments) Check(assignment.second);
    VisitCondition(s.where.get());
  }
  void VisitStatement(sqlserver::CreateTableStatement& s) {
    for (auto& column : s.columns) Check(column.default_value);
  }
  void VisitStatement(sqlserver::CreateViewStatement& s) { VisitStatement(s.select); }
  // The rest hold no literal a parameter can stand for.
  template <typename Other>
  void VisitStatement(Other&) {}

  std::vector<std::pair<Literal*, std::size_t>>& found_;
};

// How often the text names one of the declared parameters outside its strings.
std::size_t ParameterUses(const std::string& text, const std::vector<std::string>& declared) {
  std::size_t uses = 0;
  for (const sqlserver::Token& t : sqlserver::Tokenize(text)) {
    if (t.kind != sqlserver::Token::Kind::kWord || t.text.empty() || t.text[0] != '@') continue;
    for (const std::string& name : declared) {
      if (sqlserver::SameName(t.text, name)) {
        ++uses;
        // One use counts once, even if the name is declared twice; a text with @a in two places
        // counts two.
        break;
      }
    }
  }
  return uses;
}

}  // namespace

PreparedStatement::PreparedStatement(std::string text, std::vector<std::string> declared)
    : text_(std::move(text)), declared_(std::move(declared)) {
  std::vector<sqlserver::Parameter> markers;
  for (std::size_t i = 0; i < declared_.size(); ++i) markers.push_back({declared_[i], Marker(i)});
  statements_ = sqlserver::ParseBatch(text_, markers);
  std::vector<std::pair<Literal*, std::size_t>> found;
  SlotFinder finder(found);
  for (sqlserver::Statement& statement : statements_) finder.Visit(statement);
  // A marker the parser consumed instead of keeping would leave its value unbound: such
  // a text is parsed again at each execute.
  reuses_ = found.size() == ParameterUses(text_, declared_);
  // An index past the declaration gets no slot, and the size test after the loop then turns reuse
  // off.
  for (const auto& [literal, index] : found) {
    if (index < declared_.size()) slots_.push_back({literal, index});
  }
  reuses_ = reuses_ && slots_.size() == found.size();
  // Takes the markers out again, so that no marker text stays in the statements before the first
  // Bind.
  Release();
}

const std::vector<sqlserver::Statement>& PreparedStatement::Bind(
    const std::vector<sqlserver::Parameter>& values) {
  if (!reuses_) {
    statements_ = sqlserver::ParseBatch(text_, values);
    return statements_;
  }
  for (const Slot& slot : slots_) {
    const std::string& name = declared_[slot.parameter];
    const sqlserver::Parameter* value = nullptr;
    // The first value of a matching name wins, and values the text does not use are ignored. A
    // missing name throws with earlier slots already filled; the next Bind or Release writes them
    // over.
    for (const sqlserver::Parameter& p : values) {
      if (sqlserver::SameName(p.name, name)) {
        value = &p;
        break;
      }
    }
    if (value == nullptr) {
      throw sqlserver::CommandError<sqlserver::msg::kMustDeclareScalarVariable>(name);
    }
    *slot.literal = value->value;
  }
  return statements_;
}

void PreparedStatement::Release() {
  if (!reuses_) {
    // The slots' pointers are dead after this, which holds only because Bind and Release test
    // reuses_ before they touch a slot.
    statements_.clear();
    return;
  }
  for (const Slot& slot : slots_) *slot.literal = Literal();
}

}  // namespace vesk::tds
