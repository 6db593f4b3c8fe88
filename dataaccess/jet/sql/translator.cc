/*
 * Turns a parsed Jet statement (SELECT, INSERT, DELETE or UPDATE) into SQLite text with numbered
 * parameters. The four functions at the end each make a fresh Translator, which resolves tables
 * through the Catalog and walks the expression tree. Translate returns each expression as a Typed,
 * its SQL plus its Jet type, and the parent node picks a conversion from those types: Comparable
 * for comparisons, Numeric for arithmetic, Text for strings, ForField for storing. Literals stay
 * unbound until that choice is made. Parameters and correlation numbers collect in the Translator
 * for the whole statement, subqueries included.
 */
#include "dataaccess/jet/sql/translator.h"

#include <fmt/format.h>

#include <optional>

#include "dataaccess/jet/convert.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "dataaccess/value_kinds.h"

namespace vesk::jet::sql {

namespace {

constexpr long kAmbiguousField = 3079;
constexpr long kSubqueryFields = 3306;

// A translated expression: its SQL and Jet type. A literal stays pending in `constant`
// until it is known which type it must take, so that it is bound in that type's form.
struct Typed {
  Typed(std::string sql_text, JetType jet_type, std::optional<Variant> pending = std::nullopt,
        std::string field_name = {})
      : sql(std::move(sql_text)),
        type(jet_type),
        constant(std::move(pending)),
        field(std::move(field_name)) {}

  // Empty while `constant` is pending; Value or Coerce fills it with the parameter's placeholder.
  std::string sql;
  JetType type;
  std::optional<Variant> constant;
  std::string field;        // a plain field: its name as the table spells it
  std::string number_text;  // a number literal as written, for exact money
};

// A pending literal converted to `type`.
Variant ConvertConstant(const Typed& t, const JetType& type, const std::string& field = {}) {
  return ConvertLiteral(*t.constant, t.number_text, type, field);
}

struct Source {
  std::string label;  // the alias, or the table's name as the statement writes it
  std::string corr;   // the correlation name in the SQLite text: t1, t2, ...
  // A copy owned by this source. The ColumnInfo pointers that FindColumn returns point into it, so
  // they last only as long as the Source stays where it is.
  TableInfo table;
};

// The tables one SELECT, UPDATE or DELETE can name. A subquery's scope points at the scope around
// it, which lives on the caller's stack for the length of the nested call, so the pointer must not
// be kept after translation.
struct Scope {
  std::vector<Source> sources;
  const Scope* parent = nullptr;
};

// A translated SELECT. Entry i of `columns` describes the SQL column aliased "c<i>"; code that
// wraps the text in an outer query depends on that match.
struct SelectResult {
  std::string sql;
  std::vector<OutputColumn> columns;
};

// The type a constant takes in an expression: the Jet field its kind makes.
JetType NaturalType(const Variant& v) {
  const BaseType base = BaseOfCode(vesk::FactsOf(v.kind()).jet_type);
  // A decimal gets the widest precision but keeps its own scale, so a value with two decimal
  // places is typed with scale 2 and loses no digits.
  if (base == BaseType::kDecimal) {
    return JetType::Decimal(kMaxDecimalPrecision, v.AsDecimal().scale);
  }
  return JetType::Of(base, FactsOf(base).default_size);
}

// The type a literal takes when it meets a field of type `t` in a comparison: the
// field's, without its size, so that a longer text compares unequal instead of failing.
JetType Widened(const JetType& t) {
  switch (t.base) {
    case BaseType::kText:
      return JetType::Of(BaseType::kMemo);
    case BaseType::kBinary:
      return JetType::Of(BaseType::kLongBinary);
    case BaseType::kCounter:
      return JetType::Of(BaseType::kLong);
    default:
      return t;
  }
}

bool NumberLike(const JetType& t) {
  return t.IsNumeric() || t.base == BaseType::kBoolean || t.base == BaseType::kDateTime;
}

bool TextLike(const JetType& t) { return t.IsText() || t.base == BaseType::kGuid; }

// A decimal target passes its precision and scale, any other its size.
std::string Cast(const std::string& sql, const JetType& from, const JetType& to) {
  // jet_cast is not built into SQLite, so it must be registered on the connection that runs this
  // text. The type codes are the BaseType enumerators as integers. A cast to a decimal of
  // precision 10 and scale 2 ends in "10, 2"; a cast to a text of size 50 ends in "50, 0".
  const bool exact = to.base == BaseType::kDecimal;
  return fmt::format("jet_cast({}, {}, {}, {}, {})", sql, static_cast<int>(from.base),
                     static_cast<int>(to.base), exact ? to.precision : to.size,
                     exact ? to.scale : 0);
}

Error Mismatch(const std::string& what) {
  return Error(jeterr::kTypeMismatch,
               fmt::format("Data type mismatch in criteria expression: {}.", what));
}

class Translator {
 public:
  Translator(Catalog& catalog, std::string schema)
      : catalog_(catalog), schema_(std::move(schema)) {}

  Translation& result() { return result_; }

  // ---- values -------------------------------------------------------------------------
  std::string Param(const Variant& v) {
    result_.params.push_back(v);
    // The placeholder carries its number, so ?3 means the third entry of params wherever it lands
    // in the text. Fragments can therefore be built in one order and joined in another, and C++
    // may evaluate the arguments of a format call in either order.
    return "?" + std::to_string(result_.params.size());
  }

  // The expression's SQL, binding a pending literal in its own natural form.
  std::string Value(Typed& t) {
    if (t.constant) {
      t.sql = Param(*t.constant);
      // Clearing the literal makes a repeated call return the same placeholder instead of binding
      // the value again. Callers use this to read back an operand that is already finished.
      t.constant.reset();
    }
    return t.sql;
  }

  // A pending literal converted to `type` and bound; a field is left alone.
  void Coerce(Typed& t, const JetType& type) {
    if (!t.constant) return;
    try {
      t.sql = Param(ConvertConstant(t, type));
    } catch (const Error& e) {
      // A literal that cannot take the field's type is reported as a mismatch in the criteria,
      // with the conversion's own description kept in the message.
      throw Error(jeterr::kTypeMismatch,
                  fmt::format("Data type mismatch in criteria expression: {}", e.Description()));
    }
    t.constant.reset();
    // The type changes with the value, so later decisions see the form that was really bound.
    t.type = type;
  }

  // The expression made into a value for a field of type `type`, as an insert or update
  // stores it.
  std::string ForField(Typed& t, const ColumnInfo& column) {
    // The target's real type is used here, with its size, not the widened one that comparisons
    // use. A conversion error passes through as raised, unlike in Coerce.
    if (t.constant) return Param(ConvertConstant(t, column.type, column.name));
    // Returning the text unchanged matters to Insert: it compares the result with the input to
    // learn whether a conversion was added.
    if (SameStorage(t.type, column.type)) return t.sql;
    return Cast(t.sql, t.type, column.type);
  }

  // A numeric operand. `whole` decides whether arithmetic on it can be typed Long or has to be
  // Double.
  struct Number {
    std::string sql;
    bool whole;
  };

  // The expression as a number: True is -1, money its amount, a date its serial number.
  Number Numeric(Typed& t) {
    // Apart from NULL, a literal is bound here without being cleared. A caller that goes on to use
    // Value on the same operand must store the returned text and reset `constant` first, as
    // Comparable does, or the literal would be bound a second time.
    if (t.constant) {
      const Variant& v = *t.constant;
      // NULL counts as whole, so it does not by itself turn a Long result into a Double.
      if (v.IsNull()) return {Value(t), true};
      if (vesk::FactsOf(v.kind()).whole_number) return {Param(v), true};
      if (v.kind() == Variant::Kind::kBoolean) {
        return {Param(Variant::BigInt(v.AsBoolean() ? -1 : 0)), true};
      }
      if (v.kind() == Variant::Kind::kBinary) {
        throw Mismatch("binary data cannot be used as a number");
      }
      // What is left, such as text, decimals and dates, has to convert to Double. The text '12'
      // becomes 12.0, and a text that is no number is reported as a mismatch naming the value.
      try {
        return {Param(ConvertTo(v, JetType::Of(BaseType::kDouble))), false};
      } catch (const Error&) {
        throw Mismatch(fmt::format("'{}' is not a number", v.ToDisplayText()));
      }
    }
    switch (t.type.base) {
      case BaseType::kByte:
      case BaseType::kInteger:
      case BaseType::kLong:
      case BaseType::kCounter:
        return {t.sql, true};
      case BaseType::kBoolean:
        // The minus turns a stored 1 into Jet's -1 for True and leaves 0 as it is.
        return {"(-" + t.sql + ")", true};
      case BaseType::kCurrency:
        // Money is stored as the amount times 10000, so 12.5 is held as 125000. Dividing by
        // 10000.0 gives 12.5; with a plain 10000 SQLite would divide integers and give 12.
        return {"(" + t.sql + " / 10000.0)", false};
      case BaseType::kSingle:
      case BaseType::kDouble:
        return {t.sql, false};
      case BaseType::kBinary:
      case BaseType::kLongBinary:
        throw Mismatch(fmt::format("a {} value cannot be used as a number", t.type.DdlName()));
      default:
        // Decimals, dates, texts and other types that have no direct numeric form go through
        // jet_cast to Double.
        return {Cast(t.sql, t.type, JetType::Of(BaseType::kDouble)), false};
    }
  }

  // The expression as text. Numbers, dates and the like are cast to Memo, and binary data is
  // refused. As in Numeric, a literal is bound but stays pending, so call this once per operand.
  std::string Text(Typed& t) {
    if (t.constant) {
      if (t.constant->kind() == Variant::Kind::kBinary) {
        throw Mismatch("binary data cannot be used as text");
      }
      return Param(ConvertTo(*t.constant, JetType::Of(BaseType::kMemo)));
    }
    if (TextLike(t.type)) return t.sql;
    if (t.type.GetStorage() == Storage::kBlob) {
      throw Mismatch(fmt::format("a {} value cannot be used as text", t.type.DdlName()));
    }
    return Cast(t.sql, t.type, JetType::Of(BaseType::kMemo));
  }

  // Brings two operands of a comparison to one form: a literal takes the field's type;
  // fields of one storage compare as stored; numbers, Yes/No and dates compare as numbers.
  void Comparable(Typed& a, Typed& b) {
    // Decimals are held as text at their field's scale: they compare by value.
    if ((!a.constant && a.type.base == BaseType::kDecimal) ||
        (!b.constant && b.type.base == BaseType::kDecimal)) {
      // For example, '10.00' sorts before '9.00' as text, so a decimal field is turned into a
      // number together with its partner. A literal partner is bound as a number too. If the other
      // side is a field that is not number-like, the general rules below decide.
      if ((a.constant || NumberLike(a.type)) && (b.constant || NumberLike(b.type))) {
        a.sql = Numeric(a).sql;
        b.sql = Numeric(b).sql;
        // Both texts are finished at this point. Clearing the literals keeps a later Value call
        // from replacing them with a second parameter.
        a.constant.reset();
        b.constant.reset();
        return;
      }
    }
    if (a.constant && !b.constant) {
      Coerce(a, Widened(b.type));
      return;
    }
    if (b.constant && !a.constant) {
      Coerce(b, Widened(a.type));
      return;
    }
    // With two literals there is no field to follow, so each is bound in its own natural form.
    if (a.constant && b.constant) {
      Value(a);
      Value(b);
      return;
    }
    // SameStorage is asked in both directions; a yes either way means that the stored forms can be
    // compared without conversion.
    if (SameStorage(a.type, b.type) || SameStorage(b.type, a.type)) return;
    if (NumberLike(a.type) && NumberLike(b.type)) {
      a.sql = Numeric(a).sql;
      b.sql = Numeric(b).sql;
      return;
    }
    if ((a.type.base == BaseType::kDateTime && TextLike(b.type)) ||
        (b.type.base == BaseType::kDateTime && TextLike(a.type))) {
      return;
    }
    throw Mismatch(fmt::format("a {} value cannot be compared with a {} value", a.type.DdlName(),
                               b.type.DdlName()));
  }

  // The same for a value and a list of others (IN, BETWEEN): when any pair needs numbers,
  // all are compared as numbers.
  void ComparableList(Typed& left, std::vector<Typed>& others) {
    // Stays true while no pair of fields differs in storage. A pair with a literal in it cannot
    // spoil it, because a literal can still be bound in whatever form is needed.
    bool plain = true;
    for (Typed& o : others) {
      if (!o.constant && !left.constant && !SameStorage(left.type, o.type) &&
          !SameStorage(o.type, left.type)) {
        plain = false;
      }
    }
    if (plain) {
      // With a field on the left, each literal in the list takes the field's type and Coerce
      // leaves other fields alone. With a literal on the left, the others are bound or kept as
      // they are.
      for (Typed& o : others) {
        if (left.constant) {
          Value(o);
        } else {
          Coerce(o, Widened(left.type));
        }
      }
      Value(left);
      return;
    }
    // One differing pair moves the whole list to numbers, so each operand that is a field must be
    // number-like. A text field among them is an error, not something to cast.
    if (!NumberLike(left.type) && !left.constant) {
      throw Mismatch(
          fmt::format("a {} value cannot be compared with a number", left.type.DdlName()));
    }
    // The left side appears once in the SQL but meets every other operand, so it can have only one
    // form. That is why a single mixed pair converts them all, literals included.
    left.sql = Numeric(left).sql;
    left.constant.reset();
    for (Typed& o : others) {
      if (!o.constant && !NumberLike(o.type)) {
        throw Mismatch(
            fmt::format("a {} value cannot be compared with a number", o.type.DdlName()));
      }
      o.sql = Numeric(o).sql;
      o.constant.reset();
    }
  }

  // ---- names --------------------------------------------------------------------------
  TableInfo FindTable(const std::string& schema, const std::string& name,
                      const std::string& where = {}) {
    auto table = catalog_.FindTable(schema, name);
    if (!table) {
      throw Error(
          jeterr::kTableNotFound,
          fmt::format("The table {} does not exist in the database{}.", Quoted(name), where));
    }
    return *table;
  }

  static void RefuseEngineTable(const TableInfo& table) {
    if (table.engine_table) {
      throw Error(jeterr::kReadOnly,
                  fmt::format("Cannot update {}: it is a system table that the engine keeps "
                              "itself.",
                              Quoted(table.name)));
    }
  }

  // Adds a table to the scope and returns a reference into its vector. The next AddSource on the
  // same scope may move the vector's storage, so use the reference before then.
  Source& AddSource(Scope& scope, const TableRef& ref) {
    Source s;
    s.table = FindTable(schema_, ref.name);
    s.label = ref.alias.empty() ? ref.name : ref.alias;
    // The counter runs on through the whole statement, so a subquery's tables get fresh numbers.
    // An inner table therefore cannot hide an outer one in the SQLite text, even when both have
    // the same label.
    s.corr = "t" + std::to_string(++next_corr_);
    // Labels must differ within one FROM clause: "FROM a, a" is refused, while "FROM a, a AS b" is
    // accepted. An inner query may reuse an outer label, since only this scope is searched.
    for (const Source& other : scope.sources) {
      if (SameName(other.label, s.label)) {
        throw Error(jeterr::kSyntaxSelect,
                    fmt::format("The name {} stands for two tables of the FROM clause; give one "
                                "of them another name with AS.",
                                Quoted(s.label)));
      }
    }
    scope.sources.push_back(std::move(s));
    return scope.sources.back();
  }

  // The result points into `table` and is valid only while that object lives. It is null when no
  // field matches.
  static const ColumnInfo* FindColumn(const TableInfo& table, const std::string& name) {
    for (const ColumnInfo& c : table.columns) {
      if (SameName(c.name, name)) return &c;
    }
    return nullptr;
  }

  // Finds a field by searching the scopes from the innermost outwards. The first scope that has
  // the name wins, so a subquery's own field hides one of the outer query. Two matches are
  // ambiguous only when they are in the same scope.
  Typed ResolveColumn(const Expr& e, const Scope& scope) {
    const std::string shown = e.qualifier.empty() ? e.name : e.qualifier + "." + e.name;
    for (const Scope* s = &scope; s != nullptr; s = s->parent) {
      const Source* found = nullptr;
      const ColumnInfo* column = nullptr;
      for (const Source& source : s->sources) {
        if (!e.qualifier.empty() && !SameName(source.label, e.qualifier)) continue;
        if (const ColumnInfo* c = FindColumn(source.table, e.name)) {
          if (found != nullptr) {
            throw Error(kAmbiguousField,
                        fmt::format("The field {} could refer to more than one table of the "
                                    "FROM clause.",
                                    Quoted(shown)));
          }
          found = &source;
          column = c;
        }
      }
      // Tested only after all sources of the scope have been searched; returning at the first
      // match would miss an ambiguous name.
      if (found != nullptr) {
        return Typed{QuoteIdentifier(found->corr) + "." + QuoteIdentifier(column->name),
                     column->type, std::nullopt, column->name};
      }
    }
    // Jet takes a name it cannot resolve for a parameter without a value, hence this error code.
    throw Error(jeterr::kTooFewParameters,
                fmt::format("Unknown field {}: no table of the statement has a field of that "
                            "name.",
                            Quoted(shown)));
  }

  // ---- expressions --------------------------------------------------------------------
  Typed Translate(const Expr& e, const Scope& scope) {
    switch (e.kind) {
      case ExprKind::kLiteral: {
        Typed t{"", NaturalType(e.value), e.value};
        const auto kind = e.value.kind();
        // Keeping the digits as written lets a later conversion to money work from the text and
        // not from a rounded double.
        if (kind == Variant::Kind::kLong || kind == Variant::Kind::kDouble) t.number_text = e.text;
        return t;
      }
      case ExprKind::kColumn:
        return ResolveColumn(e, scope);
      case ExprKind::kUnary:
        return TranslateUnary(e, scope);
      case ExprKind::kBinary:
        return TranslateBinary(e, scope);
      case ExprKind::kIsNull: {
        Typed a = Translate(*e.args[0], scope);
        return Boolean(fmt::format("({} IS {}NULL)", Value(a), e.negated ? "NOT " : ""));
      }
      case ExprKind::kInList: {
        Typed left = Translate(*e.args[0], scope);
        std::vector<Typed> items;
        for (std::size_t i = 1; i < e.args.size(); ++i)
          items.push_back(Translate(*e.args[i], scope));
        ComparableList(left, items);
        std::string list;
        // ComparableList has already finished every operand, so Value only reads back the text
        // here and in the BETWEEN case.
        for (Typed& item : items) list += (list.empty() ? "" : ", ") + Value(item);
        return Boolean(fmt::format("({} {}IN ({}))", Value(left), e.negated ? "NOT " : "", list));
      }
      case ExprKind::kInSelect:
        return TranslateInSelect(e, scope);
      case ExprKind::kBetween: {
        Typed left = Translate(*e.args[0], scope);
        std::vector<Typed> bounds;
        bounds.push_back(Translate(*e.args[1], scope));
        bounds.push_back(Translate(*e.args[2], scope));
        ComparableList(left, bounds);
        return Boolean(fmt::format("({} {}BETWEEN {} AND {})", Value(left), e.negated ? "NOT " : "",
                                   Value(bounds[0]), Value(bounds[1])));
      }
      case ExprKind::kLike: {
        Typed value = Translate(*e.args[0], scope);
        Typed pattern = Translate(*e.args[1], scope);
        const std::string call = fmt::format("jet_like({}, {})", Text(value), Text(pattern));
        return Boolean(e.negated ? "(NOT " + call + ")" : call);
      }
      case ExprKind::kExists: {
        SelectResult sub = TranslateSelect(*e.select, &scope);
        return Boolean(fmt::format("({}EXISTS ({}))", e.negated ? "NOT " : "", sub.sql));
      }
      case ExprKind::kSubquery: {
        SelectResult sub = TranslateSelect(*e.select, &scope);
        RequireOneColumn(sub, e);
        // A scalar subquery takes the type of its single column, so the operators around it
        // convert it as they would a field.
        return Typed{"(" + sub.sql + ")", sub.columns[0].type, std::nullopt};
      }
      case ExprKind::kFunction:
        return TranslateFunction(e, scope);
    }
    throw Error(jeterr::kSyntaxInExpression, "Syntax error in query expression.");
  }

  static Typed Boolean(std::string sql) {
    return Typed{std::move(sql), JetType::Of(BaseType::kBoolean), std::nullopt};
  }

  static void RequireOneColumn(const SelectResult& sub, const Expr& e) {
    if (sub.columns.size() != 1) {
      throw Error(kSubqueryFields,
                  fmt::format("The subquery at character {} must return exactly one field; it "
                              "returns {}.",
                              e.pos + 1, sub.columns.size()));
    }
  }

  Typed TranslateInSelect(const Expr& e, const Scope& scope) {
    Typed left = Translate(*e.args[0], scope);
    SelectResult sub = TranslateSelect(*e.select, &scope);
    RequireOneColumn(sub, e);
    const std::string negation = e.negated ? "NOT " : "";
    // TranslateSelect names its first column "c0". This operand stands for that column seen
    // through a wrapping query with the alias "q", and is used in the SQL only if a conversion is
    // needed.
    Typed item{"\"q\".\"c0\"", sub.columns[0].type, std::nullopt};
    if (left.constant) {
      Coerce(left, Widened(item.type));
    } else if (!SameStorage(left.type, item.type) && !SameStorage(item.type, left.type)) {
      // The conversion of the subquery's column has to go inside the subquery, so the query is
      // wrapped. If SameStorage refuses Long against Currency, the result reads: left IN (SELECT
      // ("q"."c0" / 10000.0) FROM (...) AS "q").
      Comparable(left, item);
      return Boolean(fmt::format("({} {}IN (SELECT {} FROM ({}) AS \"q\"))", left.sql, negation,
                                 item.sql, sub.sql));
    }
    return Boolean(fmt::format("({} {}IN ({}))", left.sql, negation, sub.sql));
  }

  // Flips the sign in the written digits, so "1.50" becomes "-1.50" and "-3" becomes "3". Empty
  // text, meaning that no digits were kept, stays empty.
  static std::string Negated(const std::string& number) {
    if (number.empty()) return number;
    return number[0] == '-' ? number.substr(1) : "-" + number;
  }

  Typed TranslateUnary(const Expr& e, const Scope& scope) {
    Typed a = Translate(*e.args[0], scope);
    if (e.op == "NOT") return Boolean("(NOT " + Value(a) + ")");
    if (e.op == "+") return a;
    // A minus before a number literal is folded into the literal, which stays pending. In "price =
    // -2.5" the value can then still take the field's type, with the written digits negated to
    // match.
    if (a.constant) {
      const Variant& v = *a.constant;
      if (v.kind() == Variant::Kind::kLong) {
        // Negating in 64 bits avoids overflow: the opposite of -2147483648 is 2147483648, which
        // does not fit a Long and becomes a BigInt.
        const std::int64_t negated = -static_cast<std::int64_t>(v.AsLong());
        const Variant folded = negated >= std::numeric_limits<std::int32_t>::min() &&
                                       negated <= std::numeric_limits<std::int32_t>::max()
                                   ? Variant::Long(static_cast<std::int32_t>(negated))
                                   : Variant::BigInt(negated);
        Typed t{"", NaturalType(folded), folded};
        t.number_text = Negated(a.number_text);
        return t;
      }
      if (v.kind() == Variant::Kind::kDouble) {
        const Variant folded = Variant::Double(-v.AsDouble());
        Typed t{"", NaturalType(folded), folded};
        t.number_text = Negated(a.number_text);
        return t;
      }
    }
    // Negating the stored form of money negates the amount, so the result stays exact and keeps
    // its type. Whole-number fields, down to Byte, give a Long, which has room for the sign.
    if (!a.constant && (a.type.base == BaseType::kCurrency || a.type.IsInteger())) {
      return Typed{"(-" + a.sql + ")",
                   a.type.base == BaseType::kCurrency ? a.type : JetType::Of(BaseType::kLong),
                   std::nullopt};
    }
    const Number n = Numeric(a);
    return Typed{"(-" + n.sql + ")", JetType::Of(n.whole ? BaseType::kLong : BaseType::kDouble),
                 std::nullopt};
  }

  // Money stays exact where it can: an amount joins another amount (+, -) in its stored
  // form (amount * 10000), whole numbers and literals scaled to it; an amount times a
  // whole number (*) stays an amount.
  std::optional<std::string> ScaledOperand(Typed& t, bool as_money) {
    if (t.constant) {
      const Variant::Kind kind = t.constant->kind();
      if (!as_money) {
        const bool whole = kind == Variant::Kind::kByte || kind == Variant::Kind::kInteger ||
                           kind == Variant::Kind::kLong || kind == Variant::Kind::kBigInt;
        if (!whole) return std::nullopt;
        return Value(t);
      }
      try {
        // The literal is left pending on purpose of the fallback: if the other operand cannot be
        // scaled, Numeric still needs the value to bind it as a plain number.
        return Param(ConvertConstant(t, JetType::Of(BaseType::kCurrency)));
      } catch (const Error&) {
        return std::nullopt;
      }
    }
    if (t.type.base == BaseType::kCurrency) {
      if (!as_money) return std::nullopt;
      return t.sql;
    }
    // An amount of 1.50 is stored as 15000. Adding a whole-number field that holds 2 needs 2 *
    // 10000, giving 35000, or 3.50. Multiplying by it needs the bare 2, giving 30000, or 3.00.
    if (t.type.IsInteger()) return as_money ? "(" + t.sql + " * 10000)" : t.sql;
    return std::nullopt;
  }

  Typed TranslateBinary(const Expr& e, const Scope& scope) {
    Typed a = Translate(*e.args[0], scope);
    Typed b = Translate(*e.args[1], scope);
    const std::string& op = e.op;
    if (op == "AND" || op == "OR") {
      return Boolean(fmt::format("({} {} {})", Value(a), op, Value(b)));
    }
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
      Comparable(a, b);
      return Boolean(fmt::format("({} {} {})", a.sql, op, b.sql));
    }
    // COALESCE makes NULL count as an empty text, as Jet's & does. The + on two text fields below
    // has no such guard, so a NULL on either side makes its result NULL.
    if (op == "&") {
      return Typed{fmt::format("(COALESCE({}, '') || COALESCE({}, ''))", Text(a), Text(b)),
                   JetType::Of(BaseType::kMemo), std::nullopt};
    }
    const bool a_money = !a.constant && a.type.base == BaseType::kCurrency;
    const bool b_money = !b.constant && b.type.base == BaseType::kCurrency;
    if (op == "+" && !a.constant && !b.constant && TextLike(a.type) && TextLike(b.type)) {
      return Typed{fmt::format("({} || {})", a.sql, b.sql), JetType::Of(BaseType::kMemo),
                   std::nullopt};
    }
    // If either side has no exact money form, such as a Double field, control falls through to the
    // floating-point path at the end.
    if ((op == "+" || op == "-") && (a_money || b_money)) {
      auto sa = ScaledOperand(a, true);
      auto sb = ScaledOperand(b, true);
      if (sa && sb) {
        return Typed{fmt::format("({} {} {})", *sa, op, *sb), JetType::Of(BaseType::kCurrency),
                     std::nullopt};
      }
    }
    // Exactly one side may be money. The product of two stored amounts would carry the factor
    // 10000 twice, so that case is computed from plain amounts as a Double.
    if (op == "*" && (a_money != b_money)) {
      auto sa = ScaledOperand(a, a_money);
      auto sb = ScaledOperand(b, b_money);
      if (sa && sb) {
        return Typed{fmt::format("({} * {})", *sa, *sb), JetType::Of(BaseType::kCurrency),
                     std::nullopt};
      }
    }
    const Number na = Numeric(a);
    const Number nb = Numeric(b);
    if (op == "/") {
      // The cast forces real division: 1 / 2 has to give 0.5, where SQLite would give 0 for two
      // integers.
      return Typed{fmt::format("(CAST({} AS REAL) / {})", na.sql, nb.sql),
                   JetType::Of(BaseType::kDouble), std::nullopt};
    }
    if (op == "\\" || op == "MOD") {
      return Typed{fmt::format("(CAST(round({}) AS INTEGER) {} CAST(round({}) AS INTEGER))", na.sql,
                               op == "MOD" ? "%" : "/", nb.sql),
                   JetType::Of(BaseType::kLong), std::nullopt};
    }
    return Typed{fmt::format("({} {} {})", na.sql, op, nb.sql),
                 JetType::Of(na.whole && nb.whole ? BaseType::kLong : BaseType::kDouble),
                 std::nullopt};
  }

  Typed TranslateFunction(const Expr& e, const Scope& scope) {
    auto is = [&](std::string_view name) { return SameName(e.name, name); };
    // Checks the argument count and translates the argument. For MIN and MAX the check also
    // matters to SQLite, where min and max with several arguments are scalar functions and not
    // aggregates.
    auto one_argument = [&]() -> Typed {
      if (e.star || e.args.size() != 1) {
        throw Error(jeterr::kSyntaxInExpression,
                    fmt::format("Wrong number of arguments for the function {} at character {}: "
                                "it takes one.",
                                e.name, e.pos + 1));
      }
      return Translate(*e.args[0], scope);
    };
    if (is("COUNT")) {
      if (e.star) return Typed{"count(*)", JetType::Of(BaseType::kLong), std::nullopt};
      Typed a = one_argument();
      return Typed{"count(" + Value(a) + ")", JetType::Of(BaseType::kLong), std::nullopt};
    }
    if (is("MIN") || is("MAX")) {
      Typed a = one_argument();
      // The result keeps the argument's type, so the smallest of several stored amounts is still
      // read as money.
      const JetType type = a.type;
      return Typed{fmt::format("{}({})", is("MIN") ? "min" : "max", Value(a)), type, std::nullopt};
    }
    if (is("SUM")) {
      Typed a = one_argument();
      // Stored amounts are integers, so their sum is exact: 15000 + 2500 = 17500, which is 1.75.
      // Other types are added as numbers and give a Double.
      if (!a.constant && a.type.base == BaseType::kCurrency) {
        return Typed{"sum(" + a.sql + ")", a.type, std::nullopt};
      }
      return Typed{"sum(" + Numeric(a).sql + ")", JetType::Of(BaseType::kDouble), std::nullopt};
    }
    if (is("AVG")) {
      Typed a = one_argument();
      return Typed{"avg(" + Numeric(a).sql + ")", JetType::Of(BaseType::kDouble), std::nullopt};
    }
    throw Error(jeterr::kUndefinedFunction,
                fmt::format("Undefined function {} in expression (at character {}).",
                            Quoted(e.name), e.pos + 1));
  }

  // ---- SELECT -------------------------------------------------------------------------
  SelectResult TranslateSelect(const Select& s, const Scope* parent) {
    Scope scope;
    scope.parent = parent;
    std::string from;
    if (s.from) {
      const Source& first = AddSource(scope, *s.from);
      // `first` is used at once, before the loop adds more sources and may move the vector.
      from = " FROM " + TableSql(first);
      for (const Join& j : s.joins) {
        const Source& source = AddSource(scope, j.table);
        switch (j.kind) {
          case JoinKind::kComma:
            from += ", " + TableSql(source);
            break;
          case JoinKind::kInner:
            from += " INNER JOIN " + TableSql(source);
            break;
          case JoinKind::kLeft:
            from += " LEFT JOIN " + TableSql(source);
            break;
          case JoinKind::kRight:
            from += " RIGHT JOIN " + TableSql(source);
            break;
        }
        if (j.on) {
          // The join's own table is already in the scope here and later ones are not, so an ON
          // condition can name only the tables up to this point, besides those of an outer query.
          Typed on = Translate(*j.on, scope);
          from += " ON " + Value(on);
        }
      }
    }

    SelectResult out;
    std::vector<std::string> items;
    std::vector<std::string> labels;  // the table a plain field came from, for duplicates
    // Advances only for columns without a name: the first becomes Expr1000, the next Expr1001.
    int expr_number = 1000;
    // Keeps the three lists in step. The SQL alias is positional ("c0", "c1", ...), so outer
    // queries can refer to a column even if its visible name is repeated; the visible name travels
    // in out.columns.
    auto add = [&](std::string sql, std::string name, JetType type, std::string label) {
      items.push_back(fmt::format("{} AS \"c{}\"", sql, items.size()));
      out.columns.push_back(OutputColumn{std::move(name), type});
      labels.push_back(std::move(label));
    };
    for (const SelectItem& item : s.items) {
      if (item.star) {
        bool matched = false;
        // The star is written out field by field, in the order of the sources and then of each
        // table's fields, because each output column needs its own type and alias.
        for (const Source& source : scope.sources) {
          if (!item.qualifier.empty() && !SameName(source.label, item.qualifier)) continue;
          matched = true;
          for (const ColumnInfo& c : source.table.columns) {
            add(QuoteIdentifier(source.corr) + "." + QuoteIdentifier(c.name), c.name, c.type,
                source.label);
          }
        }
        if (!matched) {
          throw Error(jeterr::kTooFewParameters,
                      item.qualifier.empty()
                          ? std::string("SELECT * needs a table: the statement has no FROM "
                                        "clause.")
                          : fmt::format("Unknown table {} in {}.*: it is not in the FROM clause.",
                                        Quoted(item.qualifier), item.qualifier));
        }
        continue;
      }
      Typed t = Translate(*item.expr, scope);
      std::string name = item.alias;
      std::string label;
      // An alias takes precedence. Only a plain field passes on its own name, and it gets a label
      // only if the statement qualified it.
      if (name.empty() && !t.field.empty()) {
        name = t.field;
        label = item.expr->qualifier;
      }
      if (name.empty()) name = "Expr" + std::to_string(expr_number++);
      const JetType type = t.type;
      add(Value(t), std::move(name), type, std::move(label));
    }
    // Two fields of one name from different tables are told apart by their table, as Jet
    // does: "a.id", "b.id".
    for (std::size_t i = 0; i < out.columns.size(); ++i) {
      for (std::size_t j = i + 1; j < out.columns.size(); ++j) {
        // "SELECT a.id, b.id" is renamed, but a field written without its table, an aliased column
        // or an expression has an empty label and keeps its name.
        if (SameName(out.columns[i].name, out.columns[j].name) && !labels[i].empty() &&
            !labels[j].empty() && !SameName(labels[i], labels[j])) {
          out.columns[i].name = labels[i] + "." + out.columns[i].name;
          out.columns[j].name = labels[j] + "." + out.columns[j].name;
        }
      }
    }

    std::string sql = s.distinct ? "SELECT DISTINCT " : "SELECT ";
    for (std::size_t i = 0; i < items.size(); ++i) sql += (i ? ", " : "") + items[i];
    sql += from;
    if (s.where) {
      Typed w = Translate(*s.where, scope);
      sql += " WHERE " + Value(w);
    }
    if (!s.group_by.empty()) {
      sql += " GROUP BY ";
      for (std::size_t i = 0; i < s.group_by.size(); ++i) {
        Typed g = Translate(*s.group_by[i], scope);
        sql += (i ? ", " : "") + Value(g);
      }
    }
    if (s.having) {
      Typed h = Translate(*s.having, scope);
      sql += " HAVING " + Value(h);
    }
    if (!s.order_by.empty()) {
      sql += " ORDER BY ";
      for (std::size_t i = 0; i < s.order_by.size(); ++i) {
        Typed o = Translate(*s.order_by[i].expr, scope);
        // A decimal's text would sort 10 before 9.
        const std::string key =
            !o.constant && o.type.base == BaseType::kDecimal ? Numeric(o).sql : Value(o);
        sql += (i ? ", " : "") + key + (s.order_by[i].descending ? " DESC" : "");
      }
    }
    // Jet's TOP becomes LIMIT, which SQLite accepts only at the end of the query.
    if (s.top) sql += " LIMIT " + std::to_string(*s.top);
    out.sql = std::move(sql);
    return out;
  }

  std::string TableSql(const Source& source) const {
    return QuoteIdentifier(source.table.schema) + "." + QuoteIdentifier(source.table.name) +
           " AS " + QuoteIdentifier(source.corr);
  }

  // ---- actions ------------------------------------------------------------------------
  std::vector<const ColumnInfo*> ResolveTargets(const TableInfo& table,
                                                const std::vector<std::string>& names) {
    std::vector<const ColumnInfo*> targets;
    for (const std::string& name : names) {
      const ColumnInfo* c = FindColumn(table, name);
      if (c == nullptr) {
        throw Error(jeterr::kUnknownInsertField,
                    fmt::format("The statement names the field {}, which the table {} does not "
                                "have.",
                                Quoted(name), Quoted(table.name)));
      }
      for (const ColumnInfo* other : targets) {
        // Comparing pointers finds a repeated field even when the two names are spelled
        // differently but both match it.
        if (other == c) {
          throw Error(
              jeterr::kFieldDefinedTwice,
              fmt::format("The field {} is named twice as a destination.", Quoted(c->name)));
        }
      }
      targets.push_back(c);
    }
    return targets;
  }

  static std::string TargetSql(const TableInfo& table) {
    return QuoteIdentifier(table.schema) + "." + QuoteIdentifier(table.name);
  }

  // Builds an INSERT from a value list or a query. An IN path changes only where the destination
  // table is looked up; the tables of the query still come from the Translator's own schema.
  Translation Insert(const sql::Insert& ins) {
    std::string schema = schema_;
    std::string where;
    if (ins.in_path) {
      schema = catalog_.SchemaForPath(*ins.in_path);
      where = " " + Quoted(*ins.in_path);
    }
    const TableInfo table = FindTable(schema, ins.table.name, where);
    RefuseEngineTable(table);
    result_.target_table = table.name;

    std::vector<const ColumnInfo*> targets;
    std::vector<std::string> values;
    std::string select_sql;
    bool wrapped = false;
    if (ins.select) {
      SelectResult sub = TranslateSelect(*ins.select, nullptr);
      if (!ins.columns.empty()) {
        targets = ResolveTargets(table, ins.columns);
        if (targets.size() != sub.columns.size()) {
          throw Error(jeterr::kValueCountMismatch,
                      fmt::format("The query gives {} fields for {} destination fields.",
                                  sub.columns.size(), targets.size()));
        }
      } else {
        // Without a field list, the query's columns are matched to the destination by name and not
        // by position, so each output name must be a field of the table.
        std::vector<std::string> names;
        for (const OutputColumn& c : sub.columns) names.push_back(c.name);
        targets = ResolveTargets(table, names);
      }
      for (std::size_t i = 0; i < targets.size(); ++i) {
        Typed item{fmt::format("\"q\".\"c{}\"", i), sub.columns[i].type, std::nullopt};
        std::string value = ForField(item, *targets[i]);
        // One converted column is enough to require the outer SELECT. If none is converted and no
        // counter is added, the query's own text is used directly.
        wrapped = wrapped || value != item.sql;
        values.push_back(std::move(value));
      }
      select_sql = std::move(sub.sql);
    } else {
      // Without a field list the values go to all fields in table order, counters included, so
      // each field needs a value.
      targets = ins.columns.empty() ? AllColumns(table) : ResolveTargets(table, ins.columns);
      if (targets.size() != ins.values.size()) {
        throw Error(jeterr::kValueCountMismatch,
                    fmt::format("The number of values ({}) and of destination fields ({}) are "
                                "not the same.",
                                ins.values.size(), targets.size()));
      }
      // An empty scope: a value cannot name a field, though a subquery inside it still has its own
      // tables.
      Scope none;
      for (std::size_t i = 0; i < targets.size(); ++i) {
        Typed v = Translate(*ins.values[i], none);
        values.push_back(ForField(v, *targets[i]));
      }
    }

    // Counters the statement leaves out are numbered on from the largest in the table.
    std::vector<std::string> names;
    for (const ColumnInfo* c : targets) names.push_back(QuoteIdentifier(c->name));
    for (const ColumnInfo& c : table.columns) {
      if (c.type.base != BaseType::kCounter) continue;
      bool given = false;
      for (const ColumnInfo* t : targets) given = given || t == &c;
      if (given) continue;
      // The number before the next one. An empty table falls back to seed minus increment, so seed
      // 10 and increment 5 give 5, and the first row gets 10. With a largest value of 41 and
      // increment 1 the next row gets 42. The subtraction is done in long long to avoid overflow.
      const std::string base =
          fmt::format("(SELECT coalesce(max({}), {}) FROM {})", QuoteIdentifier(c.name),
                      static_cast<long long>(c.type.seed) - c.type.increment, TargetSql(table));
      names.push_back(QuoteIdentifier(c.name));
      if (ins.select) {
        // A query can insert many rows, and the maximum is the same for each, so the row number
        // tells them apart: after 41 with increment 1, three rows get 42, 43 and 44.
        values.push_back(fmt::format("{} + row_number() OVER () * {}", base, c.type.increment));
        // The counter is one more value than the query itself returns, so it needs the outer
        // SELECT.
        wrapped = true;
      } else {
        values.push_back(fmt::format("{} + {}", base, c.type.increment));
      }
    }

    std::string sql = "INSERT INTO " + TargetSql(table) + " (" + Joined(names) + ") ";
    if (!ins.select) {
      sql += "VALUES (" + Joined(values) + ")";
    } else if (wrapped) {
      sql += "SELECT " + Joined(values) + " FROM (" + select_sql + ") AS \"q\"";
    } else {
      sql += select_sql;
    }
    result_.sql = std::move(sql);
    // The result is moved out and the parameters go with it, so a Translator serves one statement
    // only.
    return std::move(result_);
  }

  static std::vector<const ColumnInfo*> AllColumns(const TableInfo& table) {
    std::vector<const ColumnInfo*> all;
    for (const ColumnInfo& c : table.columns) all.push_back(&c);
    return all;
  }

  static std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
  }

  Translation Delete(const sql::Delete& del) {
    const TableInfo table = FindTable(schema_, del.table.name);
    RefuseEngineTable(table);
    result_.target_table = table.name;
    std::string sql = "DELETE FROM " + TargetSql(table);
    if (del.where) {
      Scope scope;
      Source& source = AddSource(scope, del.table);
      // The alias is needed because the condition refers to its fields through the correlation
      // name. Without a WHERE clause nothing refers to it, and the plain table name is enough.
      sql += " AS " + QuoteIdentifier(source.corr);
      Typed w = Translate(*del.where, scope);
      sql += " WHERE " + Value(w);
    }
    result_.sql = std::move(sql);
    return std::move(result_);
  }

  Translation Update(const sql::Update& up) {
    Scope scope;
    // This reference, and the field pointers taken from it, stay valid because nothing else is
    // added to this scope; subqueries fill scopes of their own.
    Source& source = AddSource(scope, up.table);
    const TableInfo& table = source.table;
    RefuseEngineTable(table);
    result_.target_table = table.name;
    std::vector<std::string> names;
    for (const auto& a : up.assignments) names.push_back(a.first);
    const std::vector<const ColumnInfo*> targets = ResolveTargets(table, names);
    std::string sets;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (targets[i]->type.base == BaseType::kCounter) {
        throw Error(jeterr::kFieldNotUpdatable,
                    fmt::format("The field {} cannot be updated: it is a counter.",
                                Quoted(targets[i]->name)));
      }
      // Values are translated in the table's scope, so an assignment may read fields of the row
      // being updated, which still hold their old values in SQL.
      Typed v = Translate(*up.assignments[i].second, scope);
      sets +=
          (i ? ", " : "") + QuoteIdentifier(targets[i]->name) + " = " + ForField(v, *targets[i]);
    }
    std::string sql =
        "UPDATE " + TargetSql(table) + " AS " + QuoteIdentifier(source.corr) + " SET " + sets;
    if (up.where) {
      Typed w = Translate(*up.where, scope);
      sql += " WHERE " + Value(w);
    }
    result_.sql = std::move(sql);
    return std::move(result_);
  }

  Translation Select(const sql::Select& s) {
    SelectResult r = TranslateSelect(s, nullptr);
    result_.sql = std::move(r.sql);
    // Only a SELECT fills in the columns; they give the caller the visible names and Jet types
    // behind the positional aliases.
    result_.columns = std::move(r.columns);
    return std::move(result_);
  }

 private:
  // Held by reference, so the catalog must outlive the translation.
  Catalog& catalog_;
  std::string schema_;
  Translation result_;
  int next_corr_ = 0;
};

}  // namespace

// A new Translator for each call starts the parameters and correlation names at 1 again and shares
// no state between statements.
Translation TranslateSelect(const Select& select, Catalog& catalog, const std::string& schema) {
  return Translator(catalog, schema).Select(select);
}

Translation TranslateInsert(const Insert& insert, Catalog& catalog, const std::string& schema) {
  return Translator(catalog, schema).Insert(insert);
}

Translation TranslateDelete(const Delete& del, Catalog& catalog, const std::string& schema) {
  return Translator(catalog, schema).Delete(del);
}

Translation TranslateUpdate(const Update& update, Catalog& catalog, const std::string& schema) {
  return Translator(catalog, schema).Update(update);
}

}  // namespace vesk::jet::sql
