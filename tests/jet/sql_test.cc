// The pieces under the engine: tokens, statement splitting, names, LIKE patterns, value
// conversion and the connect string.

#include <gtest/gtest.h>

#include "dataaccess/jet/convert.h"
#include "dataaccess/jet/functions.h"
#include "dataaccess/jet/password.h"
#include "dataaccess/jet/sql/parser.h"
#include "dataaccess/jet/sql/tokenizer.h"
#include "tests/jet/jet_test_util.h"

namespace vesk::jet {
namespace {

using jet_test::FailureNumber;

// Quoting is undone in a token's text: brackets and # signs go, and a doubled quote inside quotes
// becomes one. Keywords and numbers keep the spelling of the source. One more token follows y, so
// code that counts tokens must allow for it.
TEST(JetTokenizerTest, ReadsLiteralsAndNames) {
  const auto tokens = sql::Tokenize(
      "SELECT [a b], 'it''s', \"say \"\"hi\"\"\", 1.5E3, #7/14/2009 4:30 PM#, 0x0aFF, x<>y");
  std::vector<std::string> texts;
  for (const auto& t : tokens) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"SELECT", "a b", ",", "it's", ",", "say \"hi\"", ",",
                                             "1.5E3", ",", "7/14/2009 4:30 PM", ",", "0x0aFF", ",",
                                             "x", "<>", "y", ""}));
  // The literal's value is parsed separately from its text: month first, and 4:30 PM becomes
  // 16:30.
  EXPECT_EQ(tokens[9].value, Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30)));
  EXPECT_EQ(tokens[11].value, Variant::Binary({0x0A, 0xFF}));
  // Positions are zero-based offsets into the source, not into the unquoted texts, so the
  // brackets, the # signs and both halves of each doubled quote count.
  EXPECT_EQ(tokens[13].pos, 73u);  // where x starts
}

TEST(JetTokenizerTest, SplitsStatementsOutsideQuotesAndBrackets) {
  // The blank piece between the first two semicolons and the newline after the last are dropped,
  // but a kept statement is not trimmed: DELETE still has its leading space.
  EXPECT_EQ(sql::SplitStatements("INSERT INTO t VALUES ('a;b'); ; DELETE FROM [x;y];\n"),
            (std::vector<std::string>{"INSERT INTO t VALUES ('a;b')", " DELETE FROM [x;y]"}));
  EXPECT_TRUE(sql::SplitStatements("  ;  ").empty());
}

TEST(JetTokenizerTest, NamesAreBracketedOnlyWhenJetNeedsIt) {
  // Brackets are added for a blank, a keyword in any case, a leading digit and a minus sign, which
  // would otherwise read as a subtraction. Letters outside ASCII and underscores need none.
  const std::pair<const char*, const char*> cases[] = {
      {"Orders", "Orders"},   {"HR_info", "HR_info"},     {"first name", "[first name]"},
      {"Select", "[Select]"}, {"2nd", "[2nd]"},           {"a-b", "[a-b]"},
      {"Größe", "Größe"},     {"msysNotes", "msysNotes"},
  };
  for (const auto& [name, written] : cases) EXPECT_EQ(sql::JetName(name), written);
}

TEST(JetParserTest, DeepNestingIsRefusedNotACrash) {
  const std::string deep = "SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')');
  // FailureNumber catches only Error, while an exhausted stack would end the whole test process.
  // Getting 3075 back therefore shows that the depth is checked during the descent.
  EXPECT_EQ(FailureNumber([&] { sql::Parse(deep); }), 3075);
  std::string sub = "1";
  // Subqueries and signs recurse by other routes than plain parentheses, so each needs to reach a
  // limit too; 200 nested SELECTs are already too many.
  for (int i = 0; i < 200; ++i) sub = "(SELECT " + sub + ")";
  EXPECT_EQ(FailureNumber([&] { sql::Parse("SELECT " + sub); }), 3075);
  EXPECT_EQ(FailureNumber([&] { sql::Parse("SELECT " + std::string(100000, '-') + "1"); }), 3075);
}

// A chain of one operator is read in a loop but makes a tree one level deeper per operator,
// which the translation then walks recursively: a long chain is refused like deep nesting,
// a chain of a few dozen is read.
TEST(JetParserTest, LongOperatorChainsAreRefusedNotACrash) {
  for (const std::string op :
       {" + 1", " - 1", " * 1", " / 1", " \\ 1", " MOD 1", " & 'x'", " OR 1 = 1", " AND 1 = 1"}) {
    SCOPED_TRACE(op);
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i) chain += op;
    EXPECT_EQ(FailureNumber([&] { sql::Parse("SELECT * FROM t WHERE (" + chain + ") IS NULL"); }),
              3075);
    // The depth limit has to stay high enough for 40 operators plus the parentheses and the IS
    // NULL around them. Lowering it below that breaks this half of the test, even though the long
    // chains are still refused.
    std::string short_chain = "1";
    for (int i = 0; i < 40; ++i) short_chain += op;
    EXPECT_NO_THROW(sql::Parse("SELECT * FROM t WHERE (" + short_chain + ") IS NULL"));
  }
}

TEST(JetParserTest, SyntaxErrorsCarryWhereTheyAre) {
  struct Case {
    const char* text;
    long number;
    int line, column;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE", 3141, 1, 22},
      {"SELECT a\nFROM t\nWHERE b = )", 3141, 3, 11},
      {"DELETE FROM t WHERE a = 1 b", 3142, 1, 27},
      {"MERGE t", 3129, 1, 1},
      {"SELECT 'open", 3075, 1, 8},
      {"CREATE TABLE t (a\n  NOSUCH)", 3292, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      sql::Parse(c.text);
      // This does not throw, so an accepted statement is recorded as a failure and the loop goes
      // on to the next case.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), c.number) << e.Description();
      EXPECT_EQ(e.Category(), ErrorCategory::kSyntax);
      // The next two lines dereference the position, so a missing one has to leave the test here.
      ASSERT_TRUE(e.Position().has_value());
      EXPECT_EQ(e.Position()->line, c.line);
      EXPECT_EQ(e.Position()->column, c.column);
    }
  }
}

// Tells a lone table name from SQL text: true only when nothing but one name is there, with blanks
// around it and a closing semicolon allowed. The name comes back without its brackets. An unclosed
// bracket or a second word gives false rather than an exception.
TEST(JetParserTest, TableNamesForOpenRecordset) {
  std::string name;
  EXPECT_TRUE(sql::ParseTableName("HR_info", name));
  EXPECT_EQ(name, "HR_info");
  EXPECT_TRUE(sql::ParseTableName(" [HR info] ;", name));
  EXPECT_EQ(name, "HR info");
  EXPECT_FALSE(sql::ParseTableName("SELECT * FROM t", name));
  EXPECT_FALSE(sql::ParseTableName("[open", name));
  EXPECT_FALSE(sql::ParseTableName("a b", name));
}

TEST(JetLikeTest, MatchesJetPatterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // The pattern has to cover the whole text, so the empty pattern does not match abc. Case is
  // ignored, and ? stands for one character, not one byte: ö and ß in Größe take one each.
  // Brackets make a star literal. In the last two cases several stars compete for the same
  // letters, so the matcher has to find that only the final b decides.
  const Case cases[] = {
      {"Smith", "S*", true},
      {"smith", "S*H", true},
      {"Smith", "Sm?th", true},
      {"Smth", "Sm?th", false},
      {"a1b", "a#b", true},
      {"aXb", "a#b", false},
      {"cat", "[a-c]at", true},
      {"hat", "[a-c]at", false},
      {"hat", "[!a-c]at", true},
      {"a*b", "a[*]b", true},
      {"", "*", true},
      {"abc", "", false},
      {"Größe", "gr??e", true},
      {"aaaaaaaaab", "*a*a*a*b", true},
      {"aaaaaaaaaa", "*a*a*a*b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JetLike(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
  }
}

TEST(JetConvertTest, ConvertsAsJetDoes) {
  const JetType currency = JetType::Of(BaseType::kCurrency);
  const JetType long_type = JetType::Of(BaseType::kLong);
  const JetType byte = JetType::Of(BaseType::kByte);
  const JetType dbl = JetType::Of(BaseType::kDouble);
  const JetType date = JetType::Of(BaseType::kDateTime);
  const JetType yesno = JetType::Of(BaseType::kBoolean);
  const JetType text5 = JetType::Of(BaseType::kText, 5);
  const JetType guid = JetType::Of(BaseType::kGuid);
  struct Case {
    Variant from;
    JetType to;
    Variant expected;
    // Cases that succeed leave this out and get 0; the cases that fail carry an empty Variant as
    // expected, which is not compared.
    long failure = 0;
  };
  // Currency counts ten-thousandths and halves round to the even neighbour: 1.00005 is 10000.5
  // units and becomes 10000, 1.00015 is 10001.5 and becomes 10002. The same rule takes 0.5 to 0,
  // 1.5 to 2 and -2.5 to -2. The lowest Currency is the lowest 64-bit integer, so its positive
  // twin is one unit too large. True is -1, which a Byte cannot hold. For a date before day zero
  // the time still counts forward: 1899-12-29 06:00 is day -1 plus a quarter, written -1.25. Text
  // sizes count characters, so héllo fits in 5.
  const Case cases[] = {
      {Variant::Text("1.00005"), currency, Variant::Money(Currency{10000})},
      {Variant::Text("1.00015"), currency, Variant::Money(Currency{10002})},
      {Variant::Text("-922337203685477.5808"), currency,
       Variant::Money(Currency{std::numeric_limits<std::int64_t>::min()})},
      {Variant::Text("922337203685477.5808"), currency, Variant(), 3349},
      {Variant::Double(0.5), long_type, Variant::Long(0)},
      {Variant::Double(1.5), long_type, Variant::Long(2)},
      {Variant::Money(Currency{-25000}), long_type, Variant::Long(-2)},
      {Variant::Boolean(true), byte, Variant(), 3349},
      {Variant::Text("yes"), yesno, Variant::Boolean(true)},
      {Variant::Text("Off"), yesno, Variant::Boolean(false)},
      {Variant::Text("maybe"), yesno, Variant(), 3464},
      {Variant::DateTime(Date::FromParts(1899, 12, 29, 6)), dbl, Variant::Double(-1.25)},
      {Variant::Double(-1.25), date, Variant::DateTime(Date::FromParts(1899, 12, 29, 6))},
      {Variant::Double(1e9), date, Variant(), 3349},
      {Variant::Text("14.07.2009"), date, Variant(), 3464},
      {Variant::Text("héllo"), text5, Variant::Text("héllo")},
      {Variant::Text("héllo!"), text5, Variant(), 3163},
      {Variant::Double(0.1), text5, Variant::Text("0.1")},
      {Variant::Text(" {6f9619ff-8b86-d011-b42d-00c04fc964ff} "), guid,
       Variant::Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
      {Variant::Binary({1}), dbl, Variant(), 3464},
      {Variant::Null(), long_type, Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.ToDisplayText() + " -> " + c.to.DdlName());
    if (c.failure != 0) {
      EXPECT_EQ(FailureNumber([&] { ConvertTo(c.from, c.to); }), c.failure);
    } else {
      EXPECT_EQ(ConvertTo(c.from, c.to), c.expected);
    }
  }
}

TEST(JetConnectTest, PasswordIsTheRestAfterPwd) {
  // Everything after the key belongs to the password, semicolons included, so pwd has to be the
  // last entry of a connect string. The key is found in any case and after a blank, but only at
  // the start of an entry: in uid=pwd=Admin it is part of the value of uid.
  const std::pair<const char*, const char*> cases[] = {
      {"uid=Admin;pwd=secret", "secret"},
      {"uid=Admin;pwd=", ""},
      {"uid=Admin;PWD=a;b=c", "a;b=c"},
      {";pwd=x y", "x y"},
      {"MS Access; pwd=z", "z"},
      {"uid=pwd=Admin", ""},
      {"", ""},
  };
  for (const auto& [connect, password] : cases) {
    EXPECT_EQ(PasswordFromConnect(connect), password) << connect;
  }
}

}  // namespace
}  // namespace vesk::jet
