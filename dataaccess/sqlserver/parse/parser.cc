/*
 * Turns the text of a T-SQL batch into statement structures by recursive descent over a token list
 * made up front. ParseBatch first offers a text without parameters to a quick reader of INSERT;
 * otherwise Parser::Batch walks the tokens and hands each statement to the method that its first
 * word names. Those methods share one cursor: each takes the tokens of its own clause and leaves
 * the cursor on the first one it cannot use, which the caller then accepts or refuses. Errors
 * leave as exceptions, so no partial batch is returned. Names of tables and columns are not looked
 * up here.
 */
#include "dataaccess/sqlserver/parse/parser.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <limits>
#include <optional>

#include "dataaccess/sql_kit/depth_guard.h"
#include "dataaccess/sql_kit/operators.h"
#include "dataaccess/sql_kit/token_cursor.h"
#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/parse/odbc_escape.h"
#include "dataaccess/sqlserver/parse/quick_insert.h"
#include "dataaccess/sqlserver/parse/reserved_words.h"
#include "dataaccess/sqlserver/parse/tokenizer.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

// An omitted schema after a database leaves its dot: database db and name t give "db..t", which
// ObjectRef reads back as the same name.
std::string ObjectName::Display() const {
  std::string text;
  if (!database.empty()) text += database + ".";
  if (!database.empty() || !schema.empty()) text += schema + ".";
  return text + name;
}

namespace {

// A quoted name is a different kind of token, so [select] can name a column where a bare select
// cannot.
bool IsReserved(const Token& t) { return t.kind == Token::Kind::kWord && IsReservedWord(t.text); }

// One object serves one text: the tokens are made in the constructor, and the cursor, the nesting
// depth and the bound parameters are shared by the methods from then on.
class Parser : private sqlkit::TokenCursor<Token> {
 public:
  // `text` and `parameters` are kept as a view and a pointer, so both must outlive the parser; a
  // null `parameters` makes an @name used as a value an error.
  explicit Parser(std::string_view text, const std::vector<Parameter>* parameters = nullptr)
      : TokenCursor(Tokenize(text)), text_(text), parameters_(parameters) {}

  std::vector<Statement> Batch(std::vector<std::size_t>* starts) {
    std::vector<Statement> statements;
    while (!AtEnd()) {
      // GO and ';' both just separate statements here, so empty ones such as ;; are skipped.
      if (Peek().IsSymbol(";") || Peek().IsWord("GO")) {
        Next();
        continue;
      }
      // Noted before parsing, so that starts[i] belongs to statements[i].
      if (starts != nullptr) starts->push_back(Peek().offset);
      // SET needs no check of what follows it: SessionOption stops at the end, at a ';' or at a
      // word that starts a statement, and throws at other tokens it cannot take.
      if (Peek().IsWord("SET")) {
        statements.push_back(SessionOption());
        continue;
      }
      statements.push_back(OneStatement());
      // Statements need no ';' between them, but what one leaves over must start the next. EXEC p
      // 1 is refused here: the statement takes p, and the 1 starts nothing.
      if (!AtEnd() && !Peek().IsSymbol(";") && !StartsStatement(Peek())) throw Unexpected();
    }
    return statements;
  }

 private:
  // --- token access ---
  void ExpectWord(std::string_view word) {
    TokenCursor::ExpectWord(word, [&] { return Unexpected(); });
  }
  void ExpectSymbol(std::string_view symbol) {
    TokenCursor::ExpectSymbol(symbol, [&] { return Unexpected(); });
  }

  // The server names the token it stopped at, or the last one when the text ended early.
  Error Unexpected() const {
    // Batch begins no statement at the end of the text, so there is a previous token to name.
    const Token& t = AtEnd() ? Previous() : Peek();
    return SyntaxError<msg::kIncorrectSyntaxNear>(Here(t), t.Spelling());
  }
  TextPosition Here(const Token& t) const { return TextPosition::At(text_, t.offset); }

  // Must list the first words that OneStatement accepts, besides SET and GO: a word missing here
  // would be refused after a statement that has no ';'.
  static bool StartsStatement(const Token& t) {
    static constexpr std::string_view kStarts[] = {
        "SELECT", "INSERT", "DELETE", "UPDATE",   "TRUNCATE", "CREATE", "DROP", "BACKUP", "RESTORE",
        "USE",    "BEGIN",  "COMMIT", "ROLLBACK", "GO",       "SET",    "EXEC", "EXECUTE"};
    for (std::string_view word : kStarts) {
      if (t.IsWord(word)) return true;
    }
    return false;
  }

  // --- names and literals ---
  std::string Name() {
    // Refusing bare reserved words keeps a missing name from swallowing the next clause: in DELETE
    // FROM WHERE the error falls on WHERE.
    const Token& t = Peek();
    if (t.kind == Token::Kind::kQuotedName) {
      if (t.text.empty()) {
        throw CommandError<msg::kObjectColumnNameMissingEmptySelect>();
      }
      Next();
      return t.text;
    }
    if (t.kind == Token::Kind::kWord && !IsReserved(t)) {
      Next();
      return t.text;
    }
    throw Unexpected();
  }

  // A name that may be a reserved word, as after "CREATE DATABASE".
  std::string AnyName() {
    if (Peek().kind == Token::Kind::kWord) return Next().text;
    return Name();
  }

  // Collects the dotted parts from left to right, then fills the result from the right: t gives a
  // name alone, dbo.t a schema and a name, db..t a database, an empty schema and a name.
  ObjectName ObjectRef() {
    std::vector<std::string> parts{Name()};
    while (Peek().IsSymbol(".")) {
      Next();
      // The second of two dots stays for the loop to take, so that the next part is read after it.
      if (Peek().IsSymbol(".")) {
        parts.emplace_back();  // db..table
        continue;
      }
      parts.push_back(Name());
    }
    if (parts.size() > 3) {
      throw CommandError<msg::kObjectNameContainsMoreThanMaximum>(fmt::join(parts, "."));
    }
    ObjectName name;
    name.name = parts.back();
    if (parts.size() >= 2) name.schema = parts[parts.size() - 2];
    if (parts.size() == 3) name.database = parts[0];
    return name;
  }

  // A column reference; a table or alias qualifier in front of it is accepted and dropped.
  std::string ColumnRef() {
    std::string name = Name();
    while (AcceptSymbol(".")) name = Name();
    return name;
  }

  std::vector<std::string> NameList() {
    ExpectSymbol("(");
    std::vector<std::string> names{ColumnRef()};
    while (AcceptSymbol(",")) names.push_back(ColumnRef());
    ExpectSymbol(")");
    return names;
  }

  std::string StringLiteral() {
    if (Peek().kind != Token::Kind::kString) throw Unexpected();
    return Next().text;
  }

  // Looks the name up with SameName and returns a copy of the first match. Without any parameters
  // it fails like an unknown name.
  Literal BoundValue(const std::string& name) {
    if (parameters_ != nullptr) {
      for (const Parameter& p : *parameters_) {
        if (SameName(p.name, name)) return p.value;
      }
    }
    throw CommandError<msg::kMustDeclareScalarVariable>(name);
  }

  // The digits of a number token, after a '-' when one led it.
  static void SetNumber(Literal& literal, Literal::Kind kind, bool negative, const Token& t) {
    // Numbers stay text with the sign in front, so "-" and 5 give "-5" and no range is checked
    // here. The literal's text must be empty on entry, since sign and digits are appended.
    literal.kind = kind;
    if (negative) {
      literal.text.reserve(t.text.size() + 1);
      literal.text += '-';
    }
    literal.text += t.text;
  }

  // {d '...'} or {ts '...'}: a date string that no DATEFORMAT reads another way.
  Literal EscapedDate() {
    ExpectSymbol("{");
    const Token& kind = Peek();
    // Neither token is taken until the string has been read, so a syntax error names the word
    // after the brace.
    if (kind.kind != Token::Kind::kWord || Peek(1).kind != Token::Kind::kString) throw Unexpected();
    const std::optional<std::string> text = EscapedDateText(kind.text, Peek(1).text);
    // No text has two causes: an unknown kind, as in {t '...'}, is a syntax error, while a known
    // kind with a malformed date is a failed conversion.
    if (!text) {
      if (!kind.IsWord("d") && !kind.IsWord("ts")) throw Unexpected();
      throw ConversionError<msg::kConversionFailedWhenConvertingDateTime>();
    }
    Next();
    Next();
    ExpectSymbol("}");
    Literal literal;
    literal.kind = Literal::Kind::kString;
    literal.text = *text;
    return literal;
  }

  // Reads one constant: a number with an optional sign, a string, binary digits, a date escape,
  // NULL, or an @name replaced by its bound value. Arithmetic is not read, so Insert takes VALUES
  // (-1) but not VALUES (1 + 1).
  Literal LiteralValue() {
    if (Peek().IsSymbol("{")) return EscapedDate();
    Literal literal;
    bool signed_number = false, negative = false;
    if (Peek().IsSymbol("-") || Peek().IsSymbol("+")) {
      signed_number = true;
      negative = Next().IsSymbol("-");
      // A sign must have a number right after it; -'a' and -@p are refused here.
      const Token::Kind k = Peek().kind;
      if (k != Token::Kind::kInteger && k != Token::Kind::kDecimal && k != Token::Kind::kFloat) {
        throw Unexpected();
      }
    }
    const Token& t = Peek();
    switch (t.kind) {
      case Token::Kind::kString:
        literal.kind = Literal::Kind::kString;
        literal.text = t.text;
        literal.national = t.national;
        break;
      case Token::Kind::kInteger:
        SetNumber(literal, Literal::Kind::kInteger, negative, t);
        break;
      case Token::Kind::kDecimal:
        SetNumber(literal, Literal::Kind::kDecimal, negative, t);
        break;
      case Token::Kind::kFloat:
        SetNumber(literal, Literal::Kind::kFloat, negative, t);
        break;
      case Token::Kind::kBinary:
        literal.kind = Literal::Kind::kBinary;
        for (std::size_t i = 0; i < t.text.size(); i += 2) {
          // An odd number of digits reads as if a 0 led them.
          const std::size_t n = (i == 0 && t.text.size() % 2 == 1) ? 1 : 2;
          unsigned value = 0;
          std::from_chars(t.text.data() + i, t.text.data() + i + n, value, 16);
          literal.bytes.push_back(static_cast<std::uint8_t>(value));
          // After a lone first digit the step of 2 must land on 1. ABC gives 0A from i = 0, then i
          // goes down one and up two to 1, giving BC; the unsigned index wraps below 0 and comes
          // back.
          if (n == 1) --i;
        }
        break;
      case Token::Kind::kWord:
        if (t.IsWord("NULL")) {
          literal.kind = Literal::Kind::kNull;
          break;
        }
        // The bound value replaces the whole literal, kind included, so the statement keeps no
        // trace of the parameter.
        if (!t.text.empty() && t.text[0] == '@' && !signed_number) {
          literal = BoundValue(t.text);
          break;
        }
        [[fallthrough]];
      default:
        throw Unexpected();
    }
    Next();
    return literal;
  }

  // Reads an unsigned integer that fits an int; 2147483648 is a syntax error. The token is taken
  // after the check, so the error names the number itself.
  int SmallInteger() {
    const Token& t = Peek();
    if (t.kind != Token::Kind::kInteger) throw Unexpected();
    int value = 0;
    auto [ptr, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
    if (ec != std::errc() || ptr != t.text.data() + t.text.size()) throw Unexpected();
    Next();
    return value;
  }

  // --- conditions ---
  std::shared_ptr<Condition> Where() {
    // Null stands for a statement without a WHERE.
    if (!AcceptWord("WHERE")) return nullptr;
    return OrCondition();
  }

  // Counts joins, not comparisons: a = 1 AND b = 2 adds one.
  void CountCondition() {
    if (++conditions_ > kMaxConditions) {
      throw CommandError<msg::kWhereClauseHoldsTooManyConditions>();
    }
  }

  // AND binds tighter than OR, by the shared precedence table; each is left-associative.
  std::shared_ptr<Condition> OrCondition(int min_precedence = 0) {
    sqlkit::DepthGuard guard(depth_, kMaxDepth, [this] { return TooDeep(); });
    std::shared_ptr<Condition> left = NotCondition();
    while (true) {
      std::optional<sqlkit::BinaryOp> op;
      if (Peek().IsWord("OR")) op = sqlkit::BinaryOp::kOr;
      if (Peek().IsWord("AND")) op = sqlkit::BinaryOp::kAnd;
      // An operator that binds no tighter than the caller's is left for the caller. In a OR b AND
      // c the call for the right side of OR finds AND tighter and takes b AND c; in a AND b OR c
      // the right side of AND stops at OR, which gives (a AND b) OR c.
      if (!op || sqlkit::Precedence(*op) <= min_precedence) return left;
      // Each turn puts the tree so far under a new node, so a long flat chain grows deep on its
      // left and counts like nesting.
      guard.Deeper(kMaxDepth, [this] { return TooDeep(); });
      Next();
      CountCondition();
      auto c = std::make_shared<Condition>();
      c->kind = *op == sqlkit::BinaryOp::kOr ? Condition::Kind::kOr : Condition::Kind::kAnd;
      // The content moves out of the shared object into one that the new node owns alone; the
      // emptied object goes when `left` is replaced below.
      c->left = std::make_unique<Condition>(std::move(*left));
      c->right = std::make_unique<Condition>(std::move(*OrCondition(sqlkit::Precedence(*op))));
      left = c;
    }
  }

  // NOT takes just the next operand, by calling itself: NOT a = 1 AND b = 2 reads as (NOT a = 1)
  // AND b = 2. A parenthesis starts OrCondition again at precedence 0, so an OR inside it is taken
  // whole.
  std::shared_ptr<Condition> NotCondition() {
    const sqlkit::DepthGuard guard(depth_, kMaxDepth, [this] { return TooDeep(); });
    std::shared_ptr<Condition> result;
    if (AcceptWord("NOT")) {
      result = std::make_shared<Condition>();
      result->kind = Condition::Kind::kNot;
      result->left = std::make_unique<Condition>(std::move(*NotCondition()));
    } else if (AcceptSymbol("(")) {
      result = OrCondition();
      ExpectSymbol(")");
    } else {
      result = Comparison();
    }
    return result;
  }

  // Gives the operator in the spelling that Condition::op uses, or an empty string when the token
  // is no comparison, which the caller turns into a syntax error.
  static std::string ComparisonOperator(const Token& t) {
    static constexpr std::string_view kOps[] = {"=", "<>", "!=", "<", "<=", ">", ">="};
    for (std::string_view op : kOps) {
      if (t.IsSymbol(op)) return op == "!=" ? "<>" : std::string(op);
    }
    return "";
  }

  // Needs a column on one side and a literal on the other, and stores the column as the left side
  // either way. Two columns, as in a = b, are refused when LiteralValue meets b.
  std::shared_ptr<Condition> Comparison() {
    auto c = std::make_shared<Condition>();
    const Token& first = Peek();
    const bool literal_first =
        first.kind == Token::Kind::kString || first.kind == Token::Kind::kInteger ||
        first.kind == Token::Kind::kDecimal || first.kind == Token::Kind::kFloat ||
        first.kind == Token::Kind::kBinary || first.IsSymbol("-") || first.IsSymbol("+");
    if (literal_first) {
      c->value = LiteralValue();
      std::string op = ComparisonOperator(Peek());
      if (op.empty()) throw Unexpected();
      Next();
      c->column = ColumnRef();
      // 5 < col reads as col > 5.
      if (op == "<")
        op = ">";
      else if (op == ">")
        op = "<";
      else if (op == "<=")
        op = ">=";
      else if (op == ">=")
        op = "<=";
      c->op = op;
      return c;
    }
    c->column = ColumnRef();
    if (AcceptWord("IS")) {
      // Here op stays empty and value keeps its default; the kind alone carries the test.
      c->kind = AcceptWord("NOT") ? Condition::Kind::kIsNotNull : Condition::Kind::kIsNull;
      ExpectWord("NULL");
      return c;
    }
    c->op = ComparisonOperator(Peek());
    if (c->op.empty()) throw Unexpected();
    Next();
    c->value = LiteralValue();
    return c;
  }

  // SET options that scripts begin with. Those that only confirm how this server always
  // behaves are accepted; any other is refused rather than silently ignored.
  // The words of a SET, up to the end of the statement; their meaning is the session
  // options' (session_options.cc).
  SetStatement SessionOption() {
    ExpectWord("SET");
    SetStatement set;
    // A word that starts a statement ends the SET only once a first word has been read. SET
    // NOCOUNT ON SELECT 1 gives NOCOUNT and ON, and SELECT is left for Batch.
    while (!AtEnd() && !Peek().IsSymbol(";") && !(StartsStatement(Peek()) && !set.words.empty())) {
      const Token& t = Peek();
      const bool word = t.kind == Token::Kind::kWord && !t.text.empty() && t.text[0] != '@';
      if (!word && t.kind != Token::Kind::kInteger && t.kind != Token::Kind::kQuotedName &&
          t.kind != Token::Kind::kString && !t.IsSymbol("-") && !t.IsSymbol(",")) {
        // SET @x = 1 fails at its first token with the message for an unsupported SET; a bad token
        // further on is a plain syntax error.
        if (set.words.empty()) {
          throw CommandError<msg::kSetNotSupportedServer>(t.Spelling());
        }
        throw Unexpected();
      }
      // The text alone is kept, so a quoted 'ON' and a bare ON look alike in `words`.
      set.words.push_back(t.text);
      Next();
    }
    if (set.words.empty()) throw Unexpected();
    return set;
  }

  // --- statements ---
  Statement OneStatement() {
    // The first word is looked at but not taken, since methods such as Select expect to take it
    // themselves; the short forms TRUNCATE, USE and EXEC are read in place.
    const Token& t = Peek();
    if (t.IsWord("SELECT")) return Select();
    if (t.IsWord("INSERT")) return Insert();
    if (t.IsWord("DELETE")) return Delete();
    if (t.IsWord("UPDATE")) return Update();
    if (t.IsWord("TRUNCATE")) {
      Next();
      ExpectWord("TABLE");
      return TruncateStatement{ObjectRef()};
    }
    if (t.IsWord("CREATE")) return Create();
    if (t.IsWord("DROP")) return Drop();
    if (t.IsWord("BACKUP")) return Backup();
    if (t.IsWord("RESTORE")) return Restore();
    if (t.IsWord("USE")) {
      Next();
      return UseStatement{AnyName()};
    }
    if (t.IsWord("BEGIN") || t.IsWord("COMMIT") || t.IsWord("ROLLBACK")) return Transaction();
    if (t.IsWord("EXEC") || t.IsWord("EXECUTE")) {
      Next();
      return ExecuteStatement{ObjectRef()};
    }
    throw Unexpected();
  }

  // Also serves INSERT ... SELECT and CREATE VIEW. A clause it does not know, such as GROUP BY, is
  // left at the cursor for Batch to refuse.
  SelectStatement Select() {
    ExpectWord("SELECT");
    SelectStatement s;
    if (AcceptWord("TOP")) {
      const bool paren = AcceptSymbol("(");
      const Token& t = Peek();
      if (t.kind != Token::Kind::kInteger) throw Unexpected();
      std::int64_t top = 0;
      auto [ptr, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), top);
      // Fails when the number does not fit in 64 bits.
      if (ec != std::errc()) throw Unexpected();
      (void)ptr;
      Next();
      s.top = top;
      if (paren) ExpectSymbol(")");
    }
    if (AcceptSymbol("*")) {
      s.star = true;
    } else {
      do {
        SelectItem item;
        // COUNT is the aggregate only with a parenthesis after it, so a column of that name can
        // still be read. COUNT(*) must be the whole item: in COUNT(*) + 1 the + is left over and
        // Batch refuses it.
        if (Peek().IsWord("COUNT") && Peek(1).IsSymbol("(")) {
          Next();
          Next();
          ExpectSymbol("*");
          ExpectSymbol(")");
          item.kind = SelectItem::Kind::kCountStar;
        } else {
          item.expression = ScalarExpression();
          // A lone column, in parentheses or not, becomes a kColumn item, which is the default
          // kind; a + 1 or GETDATE() stays an expression.
          if (item.expression.kind == Expression::Kind::kColumn) {
            item.column = item.expression.name;
          } else {
            item.kind = SelectItem::Kind::kExpression;
          }
        }
        if (AcceptWord("AS")) {
          // The server takes a string as a column alias too: SELECT 1 AS 'n'.
          item.alias = Peek().kind == Token::Kind::kString ? StringLiteral() : Name();
        } else if (Peek().kind == Token::Kind::kQuotedName ||
                   (Peek().kind == Token::Kind::kWord && !IsReserved(Peek()))) {
          // Without AS a reserved word is not taken as the alias, or else SELECT a FROM t would
          // name the column FROM.
          item.alias = Name();
        }
        s.items.push_back(std::move(item));
      } while (AcceptSymbol(","));
    }
    if (!AcceptWord("FROM")) {
      if (s.star) throw CommandError<msg::kMustSpecifyTableSelectFrom>();
      // A WHERE is not read without a FROM, so SELECT 1 WHERE a = 1 ends as a syntax error in
      // Batch.
      s.has_from = false;
      s.order_by = OrderBy();
      return s;
    }
    s.from = ObjectRef();
    // A table alias is accepted and has no use, since qualifiers are dropped.
    if (AcceptWord("AS")) {
      Name();
    } else if (Peek().kind == Token::Kind::kQuotedName ||
               (Peek().kind == Token::Kind::kWord && !IsReserved(Peek()))) {
      Name();
    }
    s.where = Where();
    s.order_by = OrderBy();
    return s;
  }

  // An empty list means that there was no ORDER BY. Ascending is the default, so ASC is read and
  // leaves no mark. Items are column names, so ORDER BY 1 is refused.
  std::vector<OrderItem> OrderBy() {
    std::vector<OrderItem> items;
    if (!AcceptWord("ORDER")) return items;
    ExpectWord("BY");
    do {
      OrderItem item;
      item.column = ColumnRef();
      if (AcceptWord("DESC")) {
        item.descending = true;
      } else {
        AcceptWord("ASC");
      }
      items.push_back(std::move(item));
    } while (AcceptSymbol(","));
    return items;
  }

  // --- scalar expressions: literals, arithmetic, built-in functions, @@variables ---
  static std::optional<sqlkit::BinaryOp> ArithmeticOperator(const Token& t) {
    static constexpr sqlkit::BinaryOp kArithmetic[] = {
        sqlkit::BinaryOp::kAdd, sqlkit::BinaryOp::kSubtract, sqlkit::BinaryOp::kMultiply,
        sqlkit::BinaryOp::kDivide, sqlkit::BinaryOp::kModulo};
    for (sqlkit::BinaryOp op : kArithmetic) {
      if (t.IsSymbol(sqlkit::Spelling(op))) return op;
    }
    // No operator ends the expression in ScalarExpression, which is how a comma, AS or FROM stops
    // it.
    return std::nullopt;
  }

  // Works by precedence as OrCondition does: a right side takes only operators that bind tighter
  // than the one before it. For 10 - 4 - 3 the first right side is 4, since the second - is no
  // tighter, and the loop then builds (10 - 4) - 3. For 1 + 2 * 3 the right side is 2 * 3.
  Expression ScalarExpression(int min_precedence = 0) {
    sqlkit::DepthGuard guard(depth_, kMaxDepth, [this] { return TooDeep(); });
    Expression left = ScalarOperand();
    while (true) {
      const std::optional<sqlkit::BinaryOp> op = ArithmeticOperator(Peek());
      if (!op || sqlkit::Precedence(*op) <= min_precedence) return left;
      // A flat sum nests to the left, so each further operator is reported to the guard as well.
      guard.Deeper(kMaxDepth, [this] { return TooDeep(); });
      Expression e;
      e.kind = Expression::Kind::kBinary;
      e.op = *op;
      // A binary expression starts where its left operand does; this is read before `left` is
      // moved away below.
      e.offset = left.offset;
      Next();
      e.operands.push_back(std::move(left));
      e.operands.push_back(ScalarExpression(sqlkit::Precedence(*op)));
      left = std::move(e);
    }
  }

  // Reads one operand, signs included. The order of the tests matters: a word may be a variable, a
  // keyword, a function or a column, and the later, broader tests rely on the earlier ones having
  // taken the special cases.
  Expression ScalarOperand() {
    sqlkit::DepthGuard guard(depth_, kMaxDepth, [this] { return TooDeep(); });
    Expression e;
    const Token& t = Peek();
    e.offset = t.offset;
    if (t.IsSymbol("(")) {
      Next();
      // The parentheses leave no node behind; the grouping lives in the shape of the tree.
      e = ScalarExpression();
      ExpectSymbol(")");
      return e;
    }
    if (t.IsSymbol("-") || t.IsSymbol("+")) {
      const Token::Kind k = Peek(1).kind;
      if (k == Token::Kind::kInteger || k == Token::Kind::kDecimal || k == Token::Kind::kFloat) {
        e.literal = LiteralValue();  // -2147483648 is an int literal, not a negated one
        return e;
      }
      const bool negate = t.IsSymbol("-");
      Next();
      // A sign before something other than a number binds to the next operand alone, so -a * b is
      // (-a) * b. A + is dropped.
      Expression operand = ScalarOperand();
      if (!negate) return operand;
      e.kind = Expression::Kind::kNegate;
      e.operands.push_back(std::move(operand));
      return e;
    }
    // Two @ signs mark a server variable; a name with a single one falls through to LiteralValue,
    // which puts the bound parameter in its place.
    if (t.kind == Token::Kind::kWord && t.text.starts_with("@@")) {
      e.kind = Expression::Kind::kVariable;
      e.name = Next().text;
      return e;
    }
    // Written without parentheses, so the function test below, which looks for one, would miss it;
    // it becomes a function without operands.
    if (t.IsWord("CURRENT_TIMESTAMP")) {
      e.kind = Expression::Kind::kFunction;
      e.name = Next().text;
      return e;
    }
    // Must come before the general function test, whose argument list has no place for a type or
    // for AS.
    if ((t.IsWord("CAST") || t.IsWord("CONVERT")) && Peek(1).IsSymbol("(")) return Cast();
    if (t.kind == Token::Kind::kWord && !IsReserved(t) && t.text[0] != '@' &&
        Peek(1).IsSymbol("(")) {
      e.kind = Expression::Kind::kFunction;
      e.name = Next().text;
      Next();
      // An empty list, as in GETDATE(), has to be recognised first, because the loop expects an
      // argument.
      if (!AcceptSymbol(")")) {
        do {
          e.operands.push_back(ScalarExpression());
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
      }
      return e;
    }
    if (t.kind == Token::Kind::kQuotedName ||
        (t.kind == Token::Kind::kWord && !IsReserved(t) && t.text[0] != '@')) {
      e.kind = Expression::Kind::kColumn;
      e.name = ColumnRef();
      return e;
    }
    // What remains is a constant, or an error that LiteralValue throws.
    e.literal = LiteralValue();
    return e;
  }

  // CAST(value AS type) and CONVERT(type, value[, style]).
  Expression Cast() {
    Expression e;
    e.kind = Expression::Kind::kCast;
    e.offset = Peek().offset;
    // Both forms give the same layout: CAST(x AS int) and CONVERT(int, x) put x in operand 0 and
    // int in cast_type. A style, when given, is operand 1.
    const bool convert = Next().IsWord("CONVERT");
    ExpectSymbol("(");
    if (convert) {
      e.cast_type = CastTypeName();
      ExpectSymbol(",");
      e.operands.push_back(ScalarExpression());
      if (AcceptSymbol(",")) e.operands.push_back(ScalarExpression());
    } else {
      e.operands.push_back(ScalarExpression());
      ExpectWord("AS");
      e.cast_type = CastTypeName();
    }
    ExpectSymbol(")");
    return e;
  }

  // A character or binary type without a length is 30 long in CAST and CONVERT.
  SqlType CastTypeName() {
    // Looked at before TypeName takes the name and its size. A bare varchar gets 30, while
    // varchar(10) and varchar(MAX) keep what was written.
    const bool sized = Peek(1).IsSymbol("(");
    SqlType type = TypeName();
    if (!sized && type.Facts().max_length > 0) type.length = 30;
    return type;
  }

  // Points at the token the parser had reached when the limit was passed.
  Error TooDeep() const {
    return SyntaxError<msg::kStatementNestedTooDeeplyProcessed>(Here(Peek()));
  }

  // Reads the target, an optional column list and one of three sources. Row widths are not
  // compared here with each other or with the column list.
  InsertStatement Insert() {
    ExpectWord("INSERT");
    AcceptWord("INTO");
    InsertStatement s;
    s.table = ObjectRef();
    if (Peek().IsSymbol("(")) s.columns = NameList();
    if (AcceptWord("VALUES")) {
      // Each row is made as long as the one before, so that a thousand rows of the same
      // width allocate once each.
      std::size_t width = s.columns.size();
      do {
        // Tested before a row is read, so exactly kMaxValuesRows rows pass and the error points at
        // the start of the next one.
        if (s.rows.size() == kMaxValuesRows) {
          throw SyntaxError<msg::kNumberRowValueExpressionsInsertStatement>(Here(Peek()));
        }
        ExpectSymbol("(");
        std::vector<Literal> row;
        row.reserve(width);
        row.push_back(LiteralValue());
        while (AcceptSymbol(",")) row.push_back(LiteralValue());
        ExpectSymbol(")");
        width = row.size();
        s.rows.push_back(std::move(row));
      } while (AcceptSymbol(","));
    } else if (Peek().IsWord("SELECT")) {
      s.select = Select();
    } else if (AcceptWord("DEFAULT")) {
      ExpectWord("VALUES");
      // DEFAULT VALUES becomes one row without values; a row from VALUES holds at least one
      // literal, so the two can be told apart.
      s.rows.emplace_back();
    } else {
      throw Unexpected();
    }
    return s;
  }

  DeleteStatement Delete() {
    ExpectWord("DELETE");
    // FROM may be left out, as in DELETE t.
    AcceptWord("FROM");
    DeleteStatement s;
    s.table = ObjectRef();
    s.where = Where();
    return s;
  }

  UpdateStatement Update() {
    ExpectWord("UPDATE");
    UpdateStatement s;
    s.table = ObjectRef();
    ExpectWord("SET");
    do {
      std::string column = ColumnRef();
      ExpectSymbol("=");
      // The right side is a constant, so SET a = a + 1 is a syntax error at the second a.
      s.assignments.emplace_back(std::move(column), LiteralValue());
    } while (AcceptSymbol(","));
    s.where = Where();
    return s;
  }

  Statement Create() {
    ExpectWord("CREATE");
    if (AcceptWord("TABLE")) return CreateTable();
    if (AcceptWord("VIEW")) {
      CreateViewStatement s;
      s.view = ObjectRef();
      ExpectWord("AS");
      s.select = Select();
      return s;
    }
    if (AcceptWord("DATABASE")) return CreateDatabase();
    throw Unexpected();
  }

  // Reads name, name(n), name(p, s) or name(MAX) and leaves it to SqlType::FromSql to decide which
  // of them are types; decimal(10, 2) passes on 10 and 2. The type's name may be quoted.
  SqlType TypeName() {
    const Token& t = Peek();
    if (t.kind != Token::Kind::kWord && t.kind != Token::Kind::kQuotedName) throw Unexpected();
    const std::string name = t.text;
    Next();
    std::optional<int> first, second;
    bool max = false;
    if (AcceptSymbol("(")) {
      if (AcceptWord("MAX")) {
        max = true;
      } else {
        first = SmallInteger();
      }
      if (AcceptSymbol(",")) second = SmallInteger();
      ExpectSymbol(")");
    }
    std::optional<SqlType> type = SqlType::FromSql(name, first, second, max);
    if (!type)
      throw CommandError<msg::kColumnParameterVariableCannotFindData>(column_number_, name);
    return *type;
  }

  void DefaultValue(ColumnDefinition& column) {
    // A default may be wrapped in extra parentheses: for ((0)) two are counted, 0 is read, and the
    // loop at the end demands two closing ones.
    int parens = 0;
    while (AcceptSymbol("(")) ++parens;
    if (Peek().IsWord("GETDATE") || Peek().IsWord("CURRENT_TIMESTAMP") ||
        Peek().IsWord("SYSDATETIME")) {
      // CURRENT_TIMESTAMP stands without parentheses and the two functions need an empty pair; all
      // three give the same kind of default.
      const bool call = !Peek().IsWord("CURRENT_TIMESTAMP");
      Next();
      if (call) {
        ExpectSymbol("(");
        ExpectSymbol(")");
      }
      column.default_kind = ColumnDefinition::DefaultKind::kCurrentTime;
    } else if (Peek().IsWord("NEWID")) {
      Next();
      ExpectSymbol("(");
      ExpectSymbol(")");
      column.default_kind = ColumnDefinition::DefaultKind::kNewId;
    } else {
      column.default_value = LiteralValue();
      column.default_kind = ColumnDefinition::DefaultKind::kLiteral;
    }
    while (parens-- > 0) ExpectSymbol(")");
  }

  void ClusteredOption() {
    // Both words are optional, and which one was written is not recorded.
    if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
  }

  // A direction after a column is read and dropped. Unlike in NameList, a column here takes no
  // table qualifier.
  std::vector<std::string> KeyColumns() {
    ExpectSymbol("(");
    std::vector<std::string> names;
    do {
      names.push_back(Name());
      if (!AcceptWord("ASC")) AcceptWord("DESC");
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    return names;
  }

  // Each item between commas is a table constraint or a column. The final count of primary keys
  // waits until all items are read, since the table constraint may stand before or after a column
  // that is itself marked as the key.
  CreateTableStatement CreateTable() {
    CreateTableStatement s;
    s.table = ObjectRef();
    ExpectSymbol("(");
    do {
      std::string constraint_name;
      if (AcceptWord("CONSTRAINT")) constraint_name = Name();
      if (AcceptWord("PRIMARY")) {
        ExpectWord("KEY");
        ClusteredOption();
        // The count after the loop sees the table constraint as one key, so a second one must be
        // caught before it overwrites the first.
        if (!s.primary_key.empty()) throw MultiplePrimaryKeys(s);
        s.primary_key = KeyColumns();
        s.primary_key_name = constraint_name;
        // Jumps to the loop's condition, which takes the comma before the next item.
        continue;
      }
      if (AcceptWord("UNIQUE")) {
        ClusteredOption();
        s.uniques.push_back(KeyColumns());
        continue;
      }
      // A named item must be one of the two constraints above; CONSTRAINT c CHECK (...) ends here.
      if (!constraint_name.empty()) throw Unexpected();
      ++column_number_;
      ColumnDefinition column;
      column.name = Name();
      column.type = TypeName();
      // Options come in any order until a token is none of them. Of NULL and NOT NULL the later
      // one counts; with neither, `nullable` stays unset.
      while (true) {
        if (AcceptWord("CONSTRAINT")) {
          // The name is read and dropped, and NULL or NOT NULL may not follow it.
          Name();
          if (!Peek().IsWord("PRIMARY") && !Peek().IsWord("UNIQUE") && !Peek().IsWord("DEFAULT")) {
            throw Unexpected();
          }
        }
        if (AcceptWord("NULL")) {
          column.nullable = true;
        } else if (AcceptWord("NOT")) {
          ExpectWord("NULL");
          column.nullable = false;
        } else if (AcceptWord("PRIMARY")) {
          ExpectWord("KEY");
          ClusteredOption();
          column.primary_key = true;
        } else if (AcceptWord("UNIQUE")) {
          ClusteredOption();
          column.unique = true;
        } else if (AcceptWord("DEFAULT")) {
          DefaultValue(column);
        } else if (Peek().IsWord("IDENTITY")) {
          throw CommandError<msg::kIdentityColumnsAreNotSupportedServer>();
        } else {
          break;
        }
      }
      s.columns.push_back(std::move(column));
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    // For a int PRIMARY KEY, b int, PRIMARY KEY (b) this gives 1 + 1 = 2, which is refused, as are
    // two columns that are both marked as the key.
    int keys = s.primary_key.empty() ? 0 : 1;
    for (const auto& c : s.columns) keys += c.primary_key ? 1 : 0;
    if (keys > 1) throw MultiplePrimaryKeys(s);
    return s;
  }

  static Error MultiplePrimaryKeys(const CreateTableStatement& s) {
    return CommandError<msg::kCannotAddMultiplePrimaryKeyConstraints>(s.table.name);
  }

  // Options come in any order, and a repeated NAME or FILENAME replaces the earlier one. FILENAME
  // is required; without NAME the logical name stays empty.
  DatabaseFile FileClause() {
    DatabaseFile file;
    ExpectSymbol("(");
    bool any = false;
    do {
      const Token& key = Peek();
      if (key.IsWord("NAME")) {
        Next();
        ExpectSymbol("=");
        file.logical_name = Peek().kind == Token::Kind::kString ? StringLiteral() : AnyName();
      } else if (key.IsWord("FILENAME")) {
        Next();
        ExpectSymbol("=");
        file.file_name = StringLiteral();
      } else if (key.IsWord("SIZE") || key.IsWord("MAXSIZE") || key.IsWord("FILEGROWTH")) {
        // Sizes have no meaning for a file that grows by itself; they are read and dropped.
        Next();
        ExpectSymbol("=");
        if (!AcceptWord("UNLIMITED")) {
          if (Peek().kind != Token::Kind::kInteger && Peek().kind != Token::Kind::kDecimal) {
            throw Unexpected();
          }
          Next();
          // The unit is optional: 10, 10 MB and 10 % all pass.
          if (!AcceptWord("KB") && !AcceptWord("MB") && !AcceptWord("GB") && !AcceptWord("TB")) {
            AcceptSymbol("%");
          }
        }
      } else {
        throw Unexpected();
      }
      any = true;
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    if (!any || file.file_name.empty()) throw Unexpected();
    return file;
  }

  // The clauses come in a fixed order, ON, LOG ON, FOR ATTACH, and may each be left out, but FOR
  // ATTACH needs the data file that ON gives.
  CreateDatabaseStatement CreateDatabase() {
    CreateDatabaseStatement s;
    s.name = AnyName();
    if (AcceptWord("ON")) {
      AcceptWord("PRIMARY");
      s.data = FileClause();
      // Without this test a second file would end as a plain syntax error that does not tell the
      // reason.
      if (Peek().IsSymbol(",")) {
        throw CommandError<msg::kDatabaseServerHasExactlyOneData>();
      }
    }
    if (AcceptWord("LOG")) {
      ExpectWord("ON");
      s.log = FileClause();
      if (Peek().IsSymbol(",")) {
        throw CommandError<msg::kDatabaseServerHasExactlyOneLog>();
      }
    }
    if (AcceptWord("FOR")) {
      ExpectWord("ATTACH");
      s.for_attach = true;
      if (!s.data) throw Unexpected();
    }
    return s;
  }

  Statement Drop() {
    ExpectWord("DROP");
    if (AcceptWord("DATABASE")) {
      DropDatabaseStatement s;
      // Both words are looked at before either is taken, because AnyName allows reserved words:
      // DROP DATABASE IF names a database called IF.
      if (Peek().IsWord("IF") && Peek(1).IsWord("EXISTS")) {
        Next();
        Next();
        s.if_exists = true;
      }
      do {
        s.names.push_back(AnyName());
      } while (AcceptSymbol(","));
      return s;
    }
    DropStatement s;
    if (AcceptWord("TABLE")) {
      s.what = DropStatement::What::kTable;
    } else if (AcceptWord("VIEW")) {
      s.what = DropStatement::What::kView;
    } else {
      throw Unexpected();
    }
    if (Peek().IsWord("IF") && Peek(1).IsWord("EXISTS")) {
      Next();
      Next();
      s.if_exists = true;
    }
    do {
      // Unlike a database, a table or view may be written with its schema and database, so it is
      // read by ObjectRef.
      s.names.push_back(ObjectRef());
    } while (AcceptSymbol(","));
    return s;
  }

  std::string DiskPath() {
    // The place of a backup is DISK = 'path'; other devices, and a path given as an @name, are
    // refused.
    ExpectWord("DISK");
    ExpectSymbol("=");
    return StringLiteral();
  }

  // Options that only tune how a real server writes its media; read and dropped.
  bool IgnorableBackupOption() {
    static constexpr std::string_view kWords[] = {
        "INIT",         "NOINIT",         "FORMAT",    "NOFORMAT",
        "SKIP",         "NOSKIP",         "CHECKSUM",  "NO_CHECKSUM",
        "COMPRESSION",  "NO_COMPRESSION", "COPY_ONLY", "NOREWIND",
        "NOUNLOAD",     "UNLOAD",         "REWIND",    "CONTINUE_AFTER_ERROR",
        "STOP_ON_ERROR"};
    for (std::string_view word : kWords) {
      if (AcceptWord(word)) return true;
    }
    if (AcceptWord("STATS")) {
      // STATS may stand alone or carry a number, as in STATS = 10.
      if (AcceptSymbol("=")) SmallInteger();
      return true;
    }
    if (AcceptWord("NAME") || AcceptWord("DESCRIPTION") || AcceptWord("MEDIANAME") ||
        AcceptWord("MEDIADESCRIPTION")) {
      ExpectSymbol("=");
      StringLiteral();
      return true;
    }
    // False means that no token was taken, so Restore can try this after its own options, and the
    // caller's error names the unknown word.
    return false;
  }

  BackupStatement Backup() {
    ExpectWord("BACKUP");
    ExpectWord("DATABASE");
    BackupStatement s;
    s.database = AnyName();
    ExpectWord("TO");
    s.path = DiskPath();
    if (Peek().IsSymbol(",")) {
      throw CommandError<msg::kServerWritesBackupOneDiskFile>();
    }
    if (AcceptWord("WITH")) {
      do {
        if (!IgnorableBackupOption()) throw Unexpected();
      } while (AcceptSymbol(","));
    }
    return s;
  }

  // The four forms share the FROM and WITH clauses. RESTORE DATABASE alone names a database; for
  // the others `database` stays empty.
  RestoreStatement Restore() {
    ExpectWord("RESTORE");
    RestoreStatement s;
    if (AcceptWord("DATABASE")) {
      s.what = RestoreStatement::What::kDatabase;
      s.database = AnyName();
    } else if (AcceptWord("FILELISTONLY")) {
      s.what = RestoreStatement::What::kFileListOnly;
    } else if (AcceptWord("HEADERONLY")) {
      s.what = RestoreStatement::What::kHeaderOnly;
    } else if (AcceptWord("VERIFYONLY")) {
      s.what = RestoreStatement::What::kVerifyOnly;
    } else {
      throw Unexpected();
    }
    ExpectWord("FROM");
    s.path = DiskPath();
    if (Peek().IsSymbol(",")) {
      throw CommandError<msg::kServerReadsBackupFromOneDisk>();
    }
    if (AcceptWord("WITH")) {
      do {
        if (AcceptWord("REPLACE")) {
          s.replace = true;
        } else if (AcceptWord("RECOVERY")) {
          // Recovery is the default, so the word matters only after a NORECOVERY in the same list,
          // which it undoes.
          s.norecovery = false;
        } else if (AcceptWord("NORECOVERY")) {
          s.norecovery = true;
        } else if (AcceptWord("MOVE")) {
          // Taken before TO is checked; the pairs keep the order in which they were written, and
          // repeats are not looked for here.
          std::string logical = StringLiteral();
          ExpectWord("TO");
          s.moves.emplace_back(std::move(logical), StringLiteral());
        } else if (AcceptWord("FILE")) {
          ExpectSymbol("=");
          if (SmallInteger() != 1) {
            throw CommandError<msg::kBackupFileHoldsOneBackupSet>();
          }
        } else if (!IgnorableBackupOption()) {
          throw Unexpected();
        }
      } while (AcceptSymbol(","));
    }
    return s;
  }

  // BEGIN needs TRAN or TRANSACTION after it, so a BEGIN ... END block is a syntax error; after
  // COMMIT and ROLLBACK the word is optional. A transaction's name is not read, so Batch refuses
  // it.
  TransactionStatement Transaction() {
    TransactionStatement s;
    if (AcceptWord("BEGIN")) {
      s.what = TransactionStatement::What::kBegin;
      if (!AcceptWord("TRANSACTION")) ExpectWord("TRAN");
    } else if (AcceptWord("COMMIT")) {
      s.what = TransactionStatement::What::kCommit;
      if (!AcceptWord("TRANSACTION") && !AcceptWord("TRAN")) AcceptWord("WORK");
    } else {
      ExpectWord("ROLLBACK");
      s.what = TransactionStatement::What::kRollback;
      if (!AcceptWord("TRANSACTION") && !AcceptWord("TRAN")) AcceptWord("WORK");
    }
    return s;
  }

  // Bounds the recursion, so that a text of thousands of opening parentheses ends in an error
  // instead of exhausting the stack. A parenthesis in a condition takes a guard in both
  // NotCondition and OrCondition.
  static constexpr int kMaxDepth = 200;
  static constexpr int kMaxConditions = 1000;
  int conditions_ = 0;
  // Still needed after tokenizing, to turn a token's offset into a position for messages.
  std::string_view text_;
  // Borrowed from the caller; null when the batch came without parameters.
  const std::vector<Parameter>* parameters_ = nullptr;
  // Shared by the guards of conditions and of scalar expressions.
  int depth_ = 0;
  int column_number_ = 0;
};

}  // namespace

// Tries ReadQuickInsert before tokenizing. The INSERT it returns is taken as the whole batch; when
// it returns nothing, the full parser reads the text from its beginning.
std::vector<Statement> ParseBatch(std::string_view text, std::vector<std::size_t>* starts) {
  std::size_t start = 0;
  if (std::optional<InsertStatement> insert = ReadQuickInsert(text, start)) {
    if (starts != nullptr) starts->push_back(start);
    std::vector<Statement> statements;
    statements.emplace_back(std::move(*insert));
    return statements;
  }
  return Parser(text).Batch(starts);
}

// Goes straight to the full parser, which replaces an @name used as a value. BoundValue copies the
// values, so `parameters` need last only for this call.
std::vector<Statement> ParseBatch(std::string_view text, const std::vector<Parameter>& parameters,
                                  std::vector<std::size_t>* starts) {
  return Parser(text, &parameters).Batch(starts);
}

}  // namespace vesk::sqlserver
