/*
 * Turns Jet SQL text into a statement tree by recursive descent. The text is split into tokens
 * first; the leading keyword then picks a statement routine, which hands conditions and values to
 * the expression routines. Those form a ladder from OR, the loosest operator, down to a single
 * value, and a nested SELECT leads from the lower rungs back to the statement level. Two members
 * are shared along the way: the error number, set before a statement is parsed, and the depth
 * counter, which bounds the recursion. Whether the tables and fields exist is not checked here.
 */
#include "dataaccess/jet/sql/parser.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/jet_reserved_words.h"
#include "dataaccess/sql_kit/depth_guard.h"
#include "dataaccess/sql_kit/token_cursor.h"

namespace vesk::jet::sql {

namespace {

// Deeper nesting than this is no query a person writes; refusing it keeps the stack safe.
constexpr int kMaxDepth = 100;

// Serves for one parse. A routine starts with the cursor on the first token of its construct and
// leaves it on the first token after it, or throws.
class Parser : private sqlkit::TokenCursor<Token> {
 public:
  // The whole text is tokenized before parsing starts, so an error raised by Tokenize comes out of
  // the constructor. text_ is a view kept for error positions; the caller's text must live as long
  // as the parser.
  explicit Parser(std::string_view text) : TokenCursor(Tokenize(text)), text_(text) {}

  // Reads exactly one statement. error_number_ is set before the chosen routine runs, because
  // Unexpected() derives both the number and the statement's name from it. A SELECT inside an
  // INSERT does not reset it, so syntax errors there are reported against the INSERT.
  Statement ParseStatement() {
    Statement result;
    const Token& first = Peek();
    if (first.IsKeyword("SELECT")) {
      error_number_ = jeterr::kSyntaxSelect;
      result = ParseSelect();
    } else if (first.IsKeyword("INSERT")) {
      error_number_ = jeterr::kSyntaxInsert;
      result = ParseInsert();
    } else if (first.IsKeyword("DELETE")) {
      error_number_ = jeterr::kSyntaxInExpression;
      result = ParseDelete();
    } else if (first.IsKeyword("UPDATE")) {
      error_number_ = jeterr::kSyntaxUpdate;
      result = ParseUpdate();
    } else if (first.IsKeyword("CREATE") &&
               (Peek(1).IsKeyword("UNIQUE") || Peek(1).IsKeyword("INDEX"))) {
      // Tested before the plain CREATE below, which would send CREATE INDEX to the table routine
      // and fail there for want of TABLE.
      error_number_ = jeterr::kSyntaxCreateIndex;
      result = ParseCreateIndex();
    } else if (first.IsKeyword("CREATE")) {
      error_number_ = jeterr::kSyntaxCreateTable;
      result = ParseCreate();
    } else if (first.IsKeyword("DROP")) {
      error_number_ = jeterr::kSyntaxDropTable;
      result = ParseDrop();
    } else {
      throw Error(jeterr::kSyntaxInvalidStatement,
                  fmt::format("Invalid SQL statement: expected SELECT, INSERT, DELETE, UPDATE, "
                              "CREATE TABLE, CREATE INDEX or DROP TABLE, found {}.",
                              Describe(first)),
                  Here(first));
    }
    // One ';' may end the statement. Whatever else is left, such as a second statement, is an
    // error and is not ignored.
    AcceptSymbol(";");
    if (Peek().kind != TokenKind::kEnd) {
      throw Error(
          jeterr::kTrailingCharacters,
          fmt::format("Characters found after the end of the SQL statement: {}.", Describe(Peek())),
          Here(Peek()));
    }
    return result;
  }

  // True when the text is one name, an optional ';' and nothing more. name is already overwritten
  // when trailing tokens make the answer false, so use it only after true.
  bool ParseBareTableName(std::string& name) {
    if (!IsName(Peek())) return false;
    name = Next().text;
    AcceptSymbol(";");
    return Peek().kind == TokenKind::kEnd;
  }

 private:
  // ---- tokens -------------------------------------------------------------------------
  void Expect(std::string_view symbol) {
    ExpectSymbol(symbol, [&] { return Unexpected(fmt::format("'{}'", symbol)); });
  }
  void ExpectKeyword(std::string_view keyword) {
    ExpectWord(keyword, [&] { return Unexpected(std::string(keyword)); });
  }
  // A word is a name unless it is a Jet keyword; a kName token is a name whatever its text.
  // Optional aliases rely on this: in "SELECT a FROM t" the keyword FROM is not taken as an alias
  // of a.
  static bool IsName(const Token& t) {
    return t.kind == TokenKind::kName || (t.kind == TokenKind::kWord && !dao::IsJetKeyword(t.text));
  }
  std::string ExpectName(std::string_view what) {
    if (!IsName(Peek())) throw Unexpected(std::string(what));
    return Next().text;
  }

  // pos counts from 0 while the messages count characters from 1, hence the + 1.
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case TokenKind::kEnd:
        return "the end of the statement";
      case TokenKind::kString:
        return fmt::format("the text '{}' at character {}", t.text, t.pos + 1);
      case TokenKind::kName:
        return fmt::format("[{}] at character {}", t.text, t.pos + 1);
      case TokenKind::kDate:
        return fmt::format("#{}# at character {}", t.text, t.pos + 1);
      default:
        return fmt::format("'{}' at character {}", t.text, t.pos + 1);
    }
  }
  // Builds the error and leaves the throw to the caller. It describes the token at the cursor, so
  // call it before consuming the offending token.
  Error Unexpected(const std::string& expected) const {
    const char* kind = "";
    switch (error_number_) {
      case jeterr::kSyntaxSelect:
        kind = "SELECT statement";
        break;
      case jeterr::kSyntaxInsert:
        kind = "INSERT INTO statement";
        break;
      case jeterr::kSyntaxUpdate:
        kind = "UPDATE statement";
        break;
      case jeterr::kSyntaxCreateTable:
        kind = "CREATE TABLE statement";
        break;
      case jeterr::kSyntaxCreateIndex:
        kind = "CREATE INDEX statement";
        break;
      case jeterr::kSyntaxDropTable:
        kind = "DROP TABLE statement";
        break;
      // DELETE runs under the general expression number, which has no case of its own above.
      default:
        kind = "DELETE statement";
    }
    return Error(
        error_number_,
        fmt::format("Syntax error in {}: expected {}, found {}.", kind, expected, Describe(Peek())),
        Here(Peek()));
  }
  TextPosition Here(const Token& t) const { return TextPosition::At(text_, t.pos); }

  Error TooDeep() const {
    return Error(
        jeterr::kSyntaxInExpression,
        fmt::format("The statement is nested too deeply (more than {} levels).", kMaxDepth),
        Here(Peek()));
  }
  // Keep the returned guard in a local variable: its level has to last as long as the caller's
  // recursion.
  sqlkit::DepthGuard Deeper() {
    return sqlkit::DepthGuard(depth_, kMaxDepth, [this] { return TooDeep(); });
  }
  // An operator chain is read in a loop, but its tree is one level deeper per operator,
  // and the translation walks it recursively: each operator counts as a level, held until
  // the chain ends.
  void ChainLink(std::optional<sqlkit::DepthGuard>& chain) {
    // The first operator creates the guard and later ones add to it: a OR b OR c holds two levels
    // until the caller's optional goes out of scope.
    if (chain) {
      chain->Deeper(kMaxDepth, [this] { return TooDeep(); });
    } else {
      chain.emplace(depth_, kMaxDepth, [this] { return TooDeep(); });
    }
  }

  // ---- statements ---------------------------------------------------------------------
  Select ParseSelect() {
    // A nested SELECT passes here again, so subqueries draw on the same depth limit as nested
    // expressions.
    const sqlkit::DepthGuard guard = Deeper();
    Select s;
    s.pos = Peek().pos;
    ExpectKeyword("SELECT");
    if (AcceptWord("DISTINCT") || AcceptWord("DISTINCTROW")) {
      s.distinct = true;
    } else {
      AcceptWord("ALL");
    }
    if (AcceptWord("TOP")) {
      const Token& n = Peek();
      long long top = 0;
      // The whole token has to be used up: in 1.5 from_chars stops at the point, short of the end,
      // and the token is refused.
      if (n.kind != TokenKind::kNumber ||
          std::from_chars(n.text.data(), n.text.data() + n.text.size(), top).ptr !=
              n.text.data() + n.text.size()) {
        throw Unexpected("a whole number after TOP");
      }
      Next();
      s.top = top;
    }
    do {
      s.items.push_back(ParseSelectItem());
    } while (AcceptSymbol(","));
    // The clauses are accepted in this order alone. A WHERE after ORDER BY stays unread, and the
    // caller then fails on it.
    if (AcceptWord("FROM")) ParseFrom(s);
    if (AcceptWord("WHERE")) s.where = ParseExpr();
    if (AcceptWord("GROUP")) {
      ExpectKeyword("BY");
      do {
        s.group_by.push_back(ParseExpr());
      } while (AcceptSymbol(","));
    }
    if (AcceptWord("HAVING")) s.having = ParseExpr();
    if (AcceptWord("ORDER")) {
      ExpectKeyword("BY");
      do {
        OrderItem item;
        item.expr = ParseExpr();
        if (AcceptWord("DESC")) {
          item.descending = true;
        } else {
          AcceptWord("ASC");
        }
        s.order_by.push_back(std::move(item));
      } while (AcceptSymbol(","));
    }
    return s;
  }

  SelectItem ParseSelectItem() {
    SelectItem item;
    if (AcceptSymbol("*")) {
      item.star = true;
      return item;
    }
    // Looks three tokens ahead before consuming anything: ParseExpr would take "q." as the start
    // of a field reference and then fail on the '*'.
    if (IsName(Peek()) && Peek(1).IsSymbol(".") && Peek(2).IsSymbol("*")) {
      item.star = true;
      item.qualifier = Next().text;
      Next();
      Next();
      return item;
    }
    item.expr = ParseExpr();
    if (AcceptWord("AS")) {
      item.alias = ExpectName("a name after AS");
    } else if (IsName(Peek())) {
      // AS may be left out: "Price Cost" gives the alias Cost.
      item.alias = Next().text;
    }
    return item;
  }

  // Reads "Orders", "Orders AS o" or "Orders o". A keyword that starts the next clause is not a
  // name, so it ends the reference instead of becoming the alias.
  TableRef ParseTableRef() {
    TableRef t;
    t.pos = Peek().pos;
    t.name = ExpectName("a table name");
    if (AcceptWord("AS")) {
      t.alias = ExpectName("a name after AS");
    } else if (IsName(Peek())) {
      t.alias = Next().text;
    }
    return t;
  }

  // FROM a, b; FROM a INNER JOIN b ON ...; Jet's parentheses around joins are accepted
  // and flattened, since every join chain here is read from the left.
  void ParseFrom(Select& s) {
    // Counts the parentheses still open. In "(a INNER JOIN b ON x) INNER JOIN c ON y" it is 1
    // until the ')' after x, and joins ends up holding b, then c.
    int open = 0;
    while (AcceptSymbol("(")) ++open;
    s.from = ParseTableRef();
    while (true) {
      // A ')' is taken only while one of this clause's own parentheses is open. Otherwise it
      // belongs to an enclosing subquery, whose caller expects to find it.
      if (open > 0 && AcceptSymbol(")")) {
        --open;
        continue;
      }
      if (AcceptSymbol(",")) {
        while (AcceptSymbol("(")) ++open;
        Join j;
        j.table = ParseTableRef();
        s.joins.push_back(std::move(j));
        continue;
      }
      JoinKind kind;
      if (AcceptWord("INNER")) {
        kind = JoinKind::kInner;
      } else if (AcceptWord("LEFT")) {
        kind = JoinKind::kLeft;
        AcceptWord("OUTER");
      } else if (AcceptWord("RIGHT")) {
        kind = JoinKind::kRight;
        AcceptWord("OUTER");
      } else {
        break;
      }
      ExpectKeyword("JOIN");
      while (AcceptSymbol("(")) ++open;
      Join j;
      j.kind = kind;
      j.table = ParseTableRef();
      // ON must follow the table directly, so a join nested on the right, as in "a LEFT JOIN (b
      // INNER JOIN c ...", is refused here. Flattening that one could change its meaning.
      ExpectKeyword("ON");
      j.on = ParseExpr();
      s.joins.push_back(std::move(j));
    }
    if (open != 0) throw Unexpected("')'");
  }

  // Fills either values or select and leaves the other empty. The number of values is not compared
  // with the number of fields here.
  Insert ParseInsert() {
    Insert ins;
    ExpectKeyword("INSERT");
    ExpectKeyword("INTO");
    ins.table.pos = Peek().pos;
    ins.table.name = ExpectName("a table name after INTO");
    // The path stands between the table and the field list: INSERT INTO t IN 'path' (a, b) VALUES
    // (1, 2).
    if (AcceptWord("IN")) {
      if (Peek().kind != TokenKind::kString) throw Unexpected("a file path in quotes after IN");
      ins.in_path = Next().text;
    }
    if (AcceptSymbol("(")) {
      do {
        ins.columns.push_back(ExpectName("a field name"));
      } while (AcceptSymbol(","));
      Expect(")");
    }
    if (AcceptWord("VALUES")) {
      Expect("(");
      do {
        ins.values.push_back(ParseExpr());
      } while (AcceptSymbol(","));
      Expect(")");
    } else if (Peek().IsKeyword("SELECT")) {
      ins.select = std::make_unique<Select>(ParseSelect());
    } else {
      throw Unexpected("VALUES or SELECT");
    }
    return ins;
  }

  Delete ParseDelete() {
    Delete del;
    ExpectKeyword("DELETE");
    // DELETE FROM t, DELETE * FROM t and DELETE t.* FROM t give the same kind of tree: the table
    // is taken from FROM, and what stands before it is dropped.
    if (!AcceptSymbol("*") && IsName(Peek()) && Peek(1).IsSymbol(".")) {
      Next();
      Next();
      Expect("*");
    }
    ExpectKeyword("FROM");
    del.table = ParseTableRef();
    if (AcceptWord("WHERE")) del.where = ParseExpr();
    return del;
  }

  Update ParseUpdate() {
    Update up;
    ExpectKeyword("UPDATE");
    up.table = ParseTableRef();
    ExpectKeyword("SET");
    do {
      std::string column = ExpectName("a field name");
      if (AcceptSymbol(".")) column = ExpectName("a field name");  // t.field
      // This '=' is the assignment, so a further one is a comparison: SET a = b = c gives a the
      // result of b = c.
      Expect("=");
      up.assignments.emplace_back(std::move(column), ParseExpr());
    } while (AcceptSymbol(","));
    if (AcceptWord("WHERE")) up.where = ParseExpr();
    return up;
  }

  // Returns at least one name. ParseTableConstraint relies on that when it takes an empty
  // primary_key to mean that none was given yet.
  std::vector<std::string> ParseNameList() {
    std::vector<std::string> names;
    Expect("(");
    do {
      names.push_back(ExpectName("a field name"));
    } while (AcceptSymbol(","));
    Expect(")");
    return names;
  }

  // Fields and table constraints may be mixed in any order. A name must follow CONSTRAINT, but it
  // is not kept in the tree.
  CreateTable ParseCreate() {
    CreateTable ct;
    ExpectKeyword("CREATE");
    ExpectKeyword("TABLE");
    ct.name = ExpectName("a table name");
    Expect("(");
    do {
      if (AcceptWord("CONSTRAINT")) {
        ExpectName("a constraint name");
        ParseTableConstraint(ct, true);
      } else if (Peek().IsKeyword("PRIMARY") || Peek().IsKeyword("UNIQUE")) {
        ParseTableConstraint(ct, false);
      } else {
        ct.columns.push_back(ParseColumn());
      }
    } while (AcceptSymbol(","));
    Expect(")");
    return ct;
  }

  void ParseTableConstraint(CreateTable& ct, bool named) {
    if (AcceptWord("PRIMARY")) {
      ExpectKeyword("KEY");
      if (!ct.primary_key.empty()) throw Unexpected("one PRIMARY KEY only");
      ct.primary_key = ParseNameList();
    } else if (AcceptWord("UNIQUE")) {
      ct.uniques.push_back(ParseNameList());
    } else {
      throw Unexpected(named ? "PRIMARY KEY or UNIQUE after the constraint name"
                             : "PRIMARY KEY or UNIQUE");
    }
  }

  // The result is not negative, which keeps -1 free to mean an absent argument in ParseColumn and
  // TypeFromDdl.
  int ParseTypeArgument() {
    const Token& t = Peek();
    int value = 0;
    if (t.kind != TokenKind::kNumber ||
        std::from_chars(t.text.data(), t.text.data() + t.text.size(), value).ptr !=
            t.text.data() + t.text.size() ||
        value < 0) {
      throw Unexpected("a whole number");
    }
    Next();
    return value;
  }

  // Reads a name, a type and then options in any order, up to a token that starts none of them,
  // normally ',' or ')'.
  ColumnDef ParseColumn() {
    ColumnDef c;
    c.pos = Peek().pos;
    c.name = ExpectName("a field name or a table constraint");
    const Token& type_token = Peek();
    // Tests for kWord and not with IsName(), so a type word passes even if it is a Jet keyword,
    // while a kName token is refused.
    if (type_token.kind != TokenKind::kWord) throw Unexpected("a field type");
    const std::string type_name = Next().text;
    int arg1 = -1, arg2 = -1;
    if (AcceptSymbol("(")) {
      arg1 = ParseTypeArgument();
      if (AcceptSymbol(",")) arg2 = ParseTypeArgument();
      Expect(")");
    }
    // An unknown name and unfitting arguments are refused alike, so the message repeats the type
    // with its arguments: TEXT(300) is shown with the 300.
    const auto type = TypeFromDdl(type_name, arg1, arg2);
    if (!type) {
      throw Error(jeterr::kSyntaxFieldDefinition,
                  fmt::format("Syntax error in the definition of the field {}: '{}{}' is no Jet "
                              "field type this engine knows (at character {}).",
                              Quoted(c.name), type_name,
                              arg1 < 0   ? std::string()
                              : arg2 < 0 ? fmt::format("({})", arg1)
                                         : fmt::format("({},{})", arg1, arg2),
                              type_token.pos + 1),
                  Here(type_token));
    }
    c.type = *type;
    while (true) {
      if (AcceptWord("CONSTRAINT")) {
        ExpectName("a constraint name");
        // The name is dropped and the loop goes round to read the option itself. This test makes
        // sure that one follows, so a constraint name cannot stand alone.
        if (!Peek().IsKeyword("PRIMARY") && !Peek().IsKeyword("UNIQUE") &&
            !Peek().IsKeyword("NOT")) {
          throw Unexpected("PRIMARY KEY, UNIQUE or NOT NULL after the constraint name");
        }
        continue;
      }
      if (AcceptWord("NOT")) {
        ExpectKeyword("NULL");
        c.not_null = true;
      } else if (AcceptWord("NULL")) {
        c.not_null = false;
      } else if (AcceptWord("PRIMARY")) {
        ExpectKeyword("KEY");
        c.primary_key = true;
      } else if (AcceptWord("UNIQUE")) {
        c.unique = true;
      } else if (AcceptWord("DEFAULT")) {
        ParseDefault(c);
      } else {
        break;
      }
    }
    return c;
  }

  // The constant, and a number as written, which money and decimals take exactly.
  void ParseDefault(ColumnDef& c) {
    // The sign is read here because ParsePrimary does not take one, and because the default has to
    // end up as one constant, not as a unary expression.
    bool negative = false;
    if (AcceptSymbol("-")) {
      negative = true;
    } else {
      AcceptSymbol("+");
    }
    ExprPtr e = ParsePrimary();
    if (e->kind != ExprKind::kLiteral) throw Unexpected("a constant after DEFAULT");
    const Variant::Kind kind = e->value.kind();
    const bool number = kind == Variant::Kind::kLong || kind == Variant::Kind::kDouble;
    if (negative && !number) throw Unexpected("a number after '-'");
    // DEFAULT -0.10 keeps "-0.10" beside the Double, which cannot show the trailing zero. For
    // constants that are not numbers the text stays empty.
    c.default_number_text = number ? (negative ? "-" : "") + e->text : "";
    if (!negative) {
      c.default_value = e->value;
    } else if (kind == Variant::Kind::kLong) {
      // Negated in 64 bits. -2147483648 does not come this way: its digits alone exceed a Long, so
      // ParsePrimary has made them a Double.
      c.default_value = Variant::BigInt(-static_cast<std::int64_t>(e->value.AsLong()));
    } else {
      c.default_value = Variant::Double(-e->value.AsDouble());
    }
  }

  // The fields are a plain list of names, with no ASC or DESC after them.
  CreateIndex ParseCreateIndex() {
    CreateIndex ci;
    ExpectKeyword("CREATE");
    ci.unique = AcceptWord("UNIQUE");
    ExpectKeyword("INDEX");
    ci.name = ExpectName("an index name");
    ExpectKeyword("ON");
    ci.table = ExpectName("a table name");
    ci.columns = ParseNameList();
    return ci;
  }

  DropTable ParseDrop() {
    ExpectKeyword("DROP");
    ExpectKeyword("TABLE");
    return DropTable{ExpectName("a table name")};
  }

  // ---- expressions --------------------------------------------------------------------
  ExprPtr Make(ExprKind kind, std::size_t pos) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    return e;
  }
  // The node takes its position from the left operand, which is read before a is moved away.
  ExprPtr MakeBinary(std::string op, ExprPtr a, ExprPtr b) {
    auto e = Make(ExprKind::kBinary, a->pos);
    e->op = std::move(op);
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  // Entry point for a full expression; parentheses, function arguments and list items come back
  // here and take one more level. Below it, operands come from the next tighter routine: OR, AND,
  // NOT, comparison, &, + and -, MOD, \, * and /, then signs. So a OR b AND c becomes a OR (b AND
  // c).
  ExprPtr ParseExpr() {
    const sqlkit::DepthGuard guard = Deeper();
    return ParseOr();
  }
  // The loop makes the tree lean left: a OR b OR c is (a OR b) OR c. chain stays empty until the
  // first operator, so a lone operand costs no level. The other chain routines below work the same
  // way.
  ExprPtr ParseOr() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseAnd();
    while (AcceptWord("OR")) {
      ChainLink(chain);
      left = MakeBinary("OR", std::move(left), ParseAnd());
    }
    return left;
  }
  ExprPtr ParseAnd() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseNot();
    while (AcceptWord("AND")) {
      ChainLink(chain);
      left = MakeBinary("AND", std::move(left), ParseNot());
    }
    return left;
  }
  ExprPtr ParseNot() {
    // NOT binds looser than a comparison: NOT a = b is NOT (a = b). NOT EXISTS is left to
    // ParsePrimary, which records the negation in the EXISTS node itself.
    if (Peek().IsKeyword("NOT") && !Peek(1).IsKeyword("EXISTS")) {
      const sqlkit::DepthGuard guard = Deeper();
      auto e = Make(ExprKind::kUnary, Next().pos);
      e->op = "NOT";
      e->args.push_back(ParseNot());
      return e;
    }
    return ParseComparison();
  }
  // Reads at most one comparison. After a = b it returns, so in WHERE a = b = c the second '=' is
  // left over and leads to an error.
  ExprPtr ParseComparison() {
    ExprPtr left = ParseConcat();
    for (std::string_view op : {"=", "<>", "<=", ">=", "<", ">"}) {
      if (AcceptSymbol(op)) return MakeBinary(std::string(op), std::move(left), ParseConcat());
    }
    if (AcceptWord("IS")) {
      auto e = Make(ExprKind::kIsNull, left->pos);
      e->negated = AcceptWord("NOT");
      ExpectKeyword("NULL");
      e->args.push_back(std::move(left));
      return e;
    }
    // NOT is consumed only when IN, BETWEEN or LIKE comes next. It then becomes a flag on that
    // node, not a NOT node around it.
    const bool negated =
        Peek().IsKeyword("NOT") &&
        (Peek(1).IsKeyword("IN") || Peek(1).IsKeyword("BETWEEN") || Peek(1).IsKeyword("LIKE"));
    if (negated) Next();
    if (AcceptWord("IN")) {
      Expect("(");
      ExprPtr e;
      // The token after '(' decides between a subquery and a list of values.
      if (Peek().IsKeyword("SELECT")) {
        e = Make(ExprKind::kInSelect, left->pos);
        e->select = std::make_unique<Select>(ParseSelect());
        e->args.push_back(std::move(left));
      } else {
        e = Make(ExprKind::kInList, left->pos);
        e->args.push_back(std::move(left));
        do {
          e->args.push_back(ParseExpr());
        } while (AcceptSymbol(","));
      }
      Expect(")");
      e->negated = negated;
      return e;
    }
    if (AcceptWord("BETWEEN")) {
      auto e = Make(ExprKind::kBetween, left->pos);
      e->negated = negated;
      e->args.push_back(std::move(left));
      // The bounds come from ParseConcat, which stops at AND. ParseExpr would swallow "1 AND 5" as
      // one condition and leave no AND to separate the bounds.
      e->args.push_back(ParseConcat());
      ExpectKeyword("AND");
      e->args.push_back(ParseConcat());
      return e;
    }
    if (AcceptWord("LIKE")) {
      auto e = Make(ExprKind::kLike, left->pos);
      e->negated = negated;
      e->args.push_back(std::move(left));
      e->args.push_back(ParseConcat());
      return e;
    }
    if (negated) throw Unexpected("IN, BETWEEN or LIKE after NOT");
    return left;
  }
  // & binds looser than + and -, so 'n' & 1 + 2 joins 'n' with 3.
  ExprPtr ParseConcat() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseAdditive();
    while (AcceptSymbol("&")) {
      ChainLink(chain);
      left = MakeBinary("&", std::move(left), ParseAdditive());
    }
    return left;
  }
  // Reading from the left matters for '-': 10 - 4 - 3 is (10 - 4) - 3 = 3, where a tree leaning
  // right would give 9.
  ExprPtr ParseAdditive() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseMod();
    while (true) {
      if (AcceptSymbol("+")) {
        ChainLink(chain);
        left = MakeBinary("+", std::move(left), ParseMod());
      } else if (AcceptSymbol("-")) {
        ChainLink(chain);
        left = MakeBinary("-", std::move(left), ParseMod());
      } else {
        return left;
      }
    }
  }
  ExprPtr ParseMod() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseIntDiv();
    while (AcceptWord("MOD")) {
      ChainLink(chain);
      left = MakeBinary("MOD", std::move(left), ParseIntDiv());
    }
    return left;
  }
  ExprPtr ParseIntDiv() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseMultiplicative();
    while (AcceptSymbol("\\")) {
      ChainLink(chain);
      left = MakeBinary("\\", std::move(left), ParseMultiplicative());
    }
    return left;
  }
  // * and / share one level and apply from the left: 12 / 2 * 3 is 18.
  ExprPtr ParseMultiplicative() {
    std::optional<sqlkit::DepthGuard> chain;
    ExprPtr left = ParseUnary();
    while (true) {
      if (AcceptSymbol("*")) {
        ChainLink(chain);
        left = MakeBinary("*", std::move(left), ParseUnary());
      } else if (AcceptSymbol("/")) {
        ChainLink(chain);
        left = MakeBinary("/", std::move(left), ParseUnary());
      } else {
        return left;
      }
    }
  }
  // A sign becomes a unary node and is not folded into the number: -5 is '-' over the literal 5.
  // Signs may repeat, and each one recurses, so each takes a depth level.
  ExprPtr ParseUnary() {
    if (Peek().IsSymbol("-") || Peek().IsSymbol("+")) {
      const sqlkit::DepthGuard guard = Deeper();
      const Token& t = Next();
      auto e = Make(ExprKind::kUnary, t.pos);
      e->op = t.text;
      e->args.push_back(ParseUnary());
      return e;
    }
    return ParsePrimary();
  }

  // Keeps the token's text beside the value, because ParseDefault needs a number as it was
  // written.
  ExprPtr Literal(const Token& t, Variant value) {
    auto e = Make(ExprKind::kLiteral, t.pos);
    e->value = std::move(value);
    e->text = t.text;
    return e;
  }

  // Reads one operand: a constant, a parenthesised expression, a subquery, EXISTS, a function call
  // or a field. t is still used after Next() has moved on, so the cursor must keep its tokens in
  // place.
  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kNumber: {
        Next();
        // Tries a 32-bit integer first and falls back to Double when characters remain or the
        // value does not fit: 42 becomes a Long, 1.5 and 3000000000 become Doubles.
        std::int32_t whole = 0;
        const auto [ptr, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), whole);
        if (ec == std::errc() && ptr == t.text.data() + t.text.size()) {
          return Literal(t, Variant::Long(whole));
        }
        double d = 0;
        if (std::from_chars(t.text.data(), t.text.data() + t.text.size(), d).ec ==
            std::errc::result_out_of_range) {
          // from_chars leaves the value alone; strtod tells a number too small for a
          // Double (read as what it rounds to) from one too large (none: Jet overflows).
          d = std::strtod(t.text.c_str(), nullptr);
          // 1E400 comes back as infinity and is refused, while 1E-400 comes back as 0 and is kept.
          if (std::isinf(d)) {
            throw Error(jeterr::kNumericOverflow,
                        fmt::format("Numeric field overflow: the number {} is out of the range "
                                    "of DOUBLE.",
                                    t.text),
                        Here(t));
          }
        }
        return Literal(t, Variant::Double(d));
      }
      case TokenKind::kString:
        Next();
        return Literal(t, Variant::Text(t.text));
      case TokenKind::kDate:
      case TokenKind::kBinary:
        Next();
        return Literal(t, t.value);
      case TokenKind::kSymbol:
        if (t.IsSymbol("(")) {
          Next();
          if (Peek().IsKeyword("SELECT")) {
            auto e = Make(ExprKind::kSubquery, t.pos);
            e->select = std::make_unique<Select>(ParseSelect());
            Expect(")");
            return e;
          }
          // The parentheses leave no node of their own: in (1 + 2) * 3 the sum simply becomes the
          // left operand of '*'.
          ExprPtr inner = ParseExpr();
          Expect(")");
          return inner;
        }
        break;
      case TokenKind::kWord:
        // The constant words count only as kWord tokens. The same word in a kName token skips this
        // case and is read as a field below.
        if (t.IsKeyword("NULL")) {
          Next();
          return Literal(t, Variant::Null());
        }
        if (t.IsKeyword("TRUE") || t.IsKeyword("YES")) {
          Next();
          return Literal(t, Variant::Boolean(true));
        }
        if (t.IsKeyword("FALSE") || t.IsKeyword("NO")) {
          Next();
          return Literal(t, Variant::Boolean(false));
        }
        if (t.IsKeyword("EXISTS") || (t.IsKeyword("NOT") && Peek(1).IsKeyword("EXISTS"))) {
          auto e = Make(ExprKind::kExists, t.pos);
          e->negated = t.IsKeyword("NOT");
          // The negated form has two words to consume, the plain one a single word.
          if (e->negated) Next();
          Next();
          Expect("(");
          if (!Peek().IsKeyword("SELECT")) throw Unexpected("SELECT after EXISTS (");
          e->select = std::make_unique<Select>(ParseSelect());
          Expect(")");
          return e;
        }
        // The '(' after a word makes it a function call, so this test has to come before the field
        // name below. The function's name is not looked up here.
        if (!dao::IsJetKeyword(t.text) && Peek(1).IsSymbol("(")) return ParseFunction();
        break;
      default:
        break;
    }
    if (IsName(t)) {
      auto e = Make(ExprKind::kColumn, t.pos);
      // The first name counts as the field until a '.' shows it to be the qualifier: in o.Total,
      // "o" moves to qualifier and "Total" becomes the name.
      e->name = Next().text;
      if (AcceptSymbol(".")) {
        e->qualifier = std::move(e->name);
        e->name = ExpectName("a field name after '.'");
      }
      return e;
    }
    throw Unexpected("a value, a field name or '('");
  }

  // Takes (*), empty parentheses or a list of expressions. Whether the function accepts them is
  // not decided here.
  ExprPtr ParseFunction() {
    auto e = Make(ExprKind::kFunction, Peek().pos);
    e->name = Next().text;
    Expect("(");
    if (AcceptSymbol("*")) {
      e->star = true;
    } else if (!Peek().IsSymbol(")")) {
      do {
        e->args.push_back(ParseExpr());
      } while (AcceptSymbol(","));
    }
    Expect(")");
    return e;
  }

  std::string_view text_;
  // Chooses the number and the wording of syntax errors. This first value holds until
  // ParseStatement recognises a keyword.
  long error_number_ = jeterr::kSyntaxInExpression;
  // Shared by the guards, so nested SELECTs, parentheses, NOTs, signs and operator chains add up
  // towards the one limit, kMaxDepth.
  int depth_ = 0;
};

}  // namespace

Statement Parse(std::string_view text) { return Parser(text).ParseStatement(); }

// Turns an Error, even one raised while tokenizing, into false, so the caller can try a text as a
// table name without handling exceptions of that type.
bool ParseTableName(std::string_view text, std::string& name) {
  try {
    return Parser(text).ParseBareTableName(name);
  } catch (const Error&) {
    return false;
  }
}

}  // namespace vesk::jet::sql
