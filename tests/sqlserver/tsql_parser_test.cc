// The T-SQL tokenizer and parser: quoting, literals, the statements of the subset, and
// the server's syntax errors.

#include <gtest/gtest.h>

#include "dataaccess/sqlserver/parse/parser.h"
#include "dataaccess/sqlserver/parse/tokenizer.h"
#include "platform/error.h"

namespace vesk::sqlserver {
namespace {

TEST(TokenizerTest, ReadsQuotedNamesAndLiterals) {
  const std::vector<Token> tokens = Tokenize(
      "SELECT [a]]b], \"c\"\"d\" FROM t WHERE x = N'it''s' -- comment\n"
      "AND y = 'plain' /* outer /* nested */ still comment */ AND z = -1.50e2");
  std::vector<std::pair<Token::Kind, std::string>> got;
  for (const Token& t : tokens) got.emplace_back(t.kind, t.text);
  using K = Token::Kind;
  // The minus sign is a symbol of its own and 1.50e2 keeps its spelling, so joining sign and
  // number is left to the parser. The list closes with a kEnd token whose text is empty.
  const std::vector<std::pair<Token::Kind, std::string>> expected = {
      {K::kWord, "SELECT"},  {K::kQuotedName, "a]b"},
      {K::kSymbol, ","},     {K::kQuotedName, "c\"d"},
      {K::kWord, "FROM"},    {K::kWord, "t"},
      {K::kWord, "WHERE"},   {K::kWord, "x"},
      {K::kSymbol, "="},     {K::kString, "it's"},
      {K::kWord, "AND"},     {K::kWord, "y"},
      {K::kSymbol, "="},     {K::kString, "plain"},
      {K::kWord, "AND"},     {K::kWord, "z"},
      {K::kSymbol, "="},     {K::kSymbol, "-"},
      {K::kFloat, "1.50e2"}, {K::kEnd, ""}};
  EXPECT_EQ(got, expected);
  // Counting from 0, token 9 is N'it''s' and token 13 is 'plain'. The N prefix leaves no trace in
  // the text, only in the national flag.
  EXPECT_TRUE(tokens[9].national);
  EXPECT_FALSE(tokens[13].national);
}

// Errors the tokenizer raises by itself, before any grammar applies. An unclosed bracket gets the
// same wording as an unclosed string. Messages are matched as substrings, which lets the N'it''s
// case check just the start of its message.
TEST(TokenizerTest, RefusesUnclosedQuotesAndComments) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT 'abc", "Unclosed quotation mark after the character string 'abc'."},
      {"SELECT [abc", "Unclosed quotation mark after the character string 'abc'."},
      {"SELECT N'it''s", "Unclosed quotation mark"},
      {"SELECT 1 /* never closed", "Missing end comment mark '*/'."},
      {"SELECT ~ FROM t", "Incorrect syntax near '~'."},
  };
  for (const auto& [text, message] : cases) {
    try {
      Tokenize(text);
      // Reached only if Tokenize returned; without it, input that is wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find(message), std::string::npos) << e.Description();
    }
  }
}

// The statements follow one another mostly with nothing but a newline between them, so the parser
// has to see for itself where each ends. Just one semicolon appears, after the COLUMNS query.
TEST(ParserTest, ReadsTheStatementsTheRoutesSend) {
  const std::vector<Statement> batch = ParseBatch(
      "TRUNCATE TABLE display\n"
      "SELECT * FROM display\n"
      "SELECT * FROM Veskback.INFORMATION_SCHEMA.TABLES\n"
      "SELECT * FROM Vesk.INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'it''s'\n"
      "SELECT COLUMN_NAME, DATA_TYPE FROM vesk.INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = "
      "'a]b';\n"
      "TRUNCATE TABLE [a]]b]\n"
      "INSERT INTO [a]]b] ([x],[y]]]) SELECT [x],[y]]] FROM Veskback.dbo.[a]]b]\n"
      "RESTORE DATABASE [Veskback] FROM DISK = N'/data/it''s/tmpdb/Vesk.bak' WITH REPLACE, "
      "MOVE N'Vesk' TO N'/data/it''s/Veskback.mdf', MOVE N'Vesk_log' TO "
      "N'/data/it''s/Veskback_log.ldf', RECOVERY");
  // ASSERT, not EXPECT, because the lines below index up to batch[7].
  ASSERT_EQ(batch.size(), 8u);
  EXPECT_EQ(std::get<TruncateStatement>(batch[0]).table.name, "display");
  EXPECT_TRUE(std::get<SelectStatement>(batch[1]).star);
  const ObjectName& tables = std::get<SelectStatement>(batch[2]).from;
  EXPECT_EQ(tables.database, "Veskback");
  EXPECT_EQ(tables.schema, "INFORMATION_SCHEMA");
  EXPECT_EQ(tables.name, "TABLES");
  // The literal arrives with its doubled quote already undone, as the tokenizer delivers it.
  EXPECT_EQ(std::get<SelectStatement>(batch[3]).where->value.text, "it's");
  const SelectStatement& columns = std::get<SelectStatement>(batch[4]);
  ASSERT_EQ(columns.items.size(), 2u);
  EXPECT_EQ(columns.items[1].column, "DATA_TYPE");
  EXPECT_EQ(columns.where->value.text, "a]b");
  // Index 6, since the TRUNCATE of [a]]b] is batch[5]. In the column list [y]]] reads as y
  // followed by an escaped ] and the closing bracket, hence y].
  const InsertStatement& copy = std::get<InsertStatement>(batch[6]);
  EXPECT_EQ(copy.table.name, "a]b");
  EXPECT_EQ(copy.columns, (std::vector<std::string>{"x", "y]"}));
  EXPECT_EQ(copy.select->from.database, "Veskback");
  EXPECT_EQ(copy.select->from.schema, "dbo");
  const RestoreStatement& restore = std::get<RestoreStatement>(batch[7]);
  EXPECT_EQ(restore.database, "Veskback");
  EXPECT_EQ(restore.path, "/data/it's/tmpdb/Vesk.bak");
  // REPLACE, MOVE and RECOVERY share one comma-separated WITH list. RECOVERY must leave norecovery
  // false, and the moves keep the order they were written in as (logical name, target path) pairs.
  EXPECT_TRUE(restore.replace);
  EXPECT_FALSE(restore.norecovery);
  ASSERT_EQ(restore.moves.size(), 2u);
  EXPECT_EQ(restore.moves[1].first, "Vesk_log");
  EXPECT_EQ(restore.moves[1].second, "/data/it's/Veskback_log.ldf");
}

TEST(ParserTest, ReadsDefinitions) {
  const std::vector<Statement> batch = ParseBatch(
      "CREATE DATABASE [Vesk] ON (NAME=Vesk, FILENAME='/x/Vesk.mdf', SIZE = 5MB) LOG ON "
      "(NAME=Vesk_log, FILENAME='/x/Vesk_log.ldf');\n"
      "CREATE TABLE dbo.t (id int NOT NULL PRIMARY KEY, name nvarchar(max) NULL DEFAULT "
      "(N'x'), price decimal(10, 2) DEFAULT -1.5, at datetime DEFAULT GETDATE(), ts "
      "timestamp, CONSTRAINT u UNIQUE (name))\n"
      "GO\n"
      "CREATE VIEW v AS SELECT TOP 3 id AS [key], name FROM t WHERE NOT (id > 1 OR name IS "
      "NULL) ORDER BY id DESC\n"
      "BACKUP DATABASE [Vesk] TO DISK = N'/x/Vesk.bak' WITH INIT, STATS = 10\n"
      "SET NOCOUNT ON; SET QUOTED_IDENTIFIER ON\nSELECT * FROM t SET NOCOUNT OFF");
  // The eight are CREATE DATABASE, CREATE TABLE, CREATE VIEW, BACKUP, two SETs, the SELECT and the
  // last SET. GO separates batches and adds no statement, but the statements on both sides of it
  // land in the same vector.
  ASSERT_EQ(batch.size(), 8u);
  const CreateDatabaseStatement& db = std::get<CreateDatabaseStatement>(batch[0]);
  EXPECT_EQ(db.data->logical_name, "Vesk");
  EXPECT_EQ(db.log->file_name, "/x/Vesk_log.ldf");
  const CreateTableStatement& t = std::get<CreateTableStatement>(batch[1]);
  // Five columns, not six: CONSTRAINT u goes to uniques. The primary key of id is a flag on its
  // column and is not counted in uniques either.
  ASSERT_EQ(t.columns.size(), 5u);
  EXPECT_TRUE(t.columns[0].primary_key);
  EXPECT_EQ(t.columns[0].nullable, false);
  EXPECT_EQ(t.columns[1].type.length, SqlType::kMaxLength);
  // The parentheses around N'x' are dropped from the default.
  EXPECT_EQ(t.columns[1].default_value.text, "x");
  // The tokenizer yields - and 1.5 apart; here the parser has put them back together as one
  // literal.
  EXPECT_EQ(t.columns[2].default_value.text, "-1.5");
  // GETDATE() has no fixed value to store, so the default is recorded by its kind and not as text.
  EXPECT_EQ(t.columns[3].default_kind, ColumnDefinition::DefaultKind::kCurrentTime);
  EXPECT_EQ(t.columns[4].type.id, TypeId::kTimestamp);
  EXPECT_EQ(t.uniques.size(), 1u);
  const CreateViewStatement& v = std::get<CreateViewStatement>(batch[2]);
  EXPECT_EQ(v.select.top, 3);
  EXPECT_EQ(v.select.items[0].alias, "key");
  // NOT covers the whole parenthesised OR, so it is the root of the condition tree.
  EXPECT_EQ(v.select.where->kind, Condition::Kind::kNot);
  EXPECT_TRUE(v.select.order_by[0].descending);
  EXPECT_EQ(std::get<BackupStatement>(batch[3]).path, "/x/Vesk.bak");
  EXPECT_EQ(std::get<SetStatement>(batch[4]).words, (std::vector<std::string>{"NOCOUNT", "ON"}));
  // No separator stands between "FROM t" and "SET NOCOUNT OFF", so SET must start a new statement
  // and not be taken as an alias of t.
  EXPECT_TRUE(std::holds_alternative<SelectStatement>(batch[6]));
  EXPECT_EQ(std::get<SetStatement>(batch[7]).words, (std::vector<std::string>{"NOCOUNT", "OFF"}));
}

// When the text ends too early there is no offending token, and the message names the last one
// read: "SELECT * FROM" complains near FROM, and "VALUES (1" near 1. In "t garbage more" the first
// extra word passes as an alias of t, so the error falls on the second.
TEST(ParserTest, ReportsSyntaxErrorsAsTheServer) {
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT FROM t", "Incorrect syntax near 'FROM'."},
      {"SELECT * FROM", "Incorrect syntax near 'FROM'."},
      {"SELECT * FROM t WHERE", "Incorrect syntax near 'WHERE'."},
      {"SELECT * FROM t WHERE a = b", "Incorrect syntax near 'b'."},
      {"TRUNCATE display", "Incorrect syntax near 'display'."},
      {"INSERT INTO t (a) VALUES (1", "Incorrect syntax near '1'."},
      {"CREATE TABLE t (a nosuchtype)", "Cannot find data type nosuchtype."},
      {"CREATE TABLE t (a nvarchar(5000))", "exceeds the maximum allowed"},
      {"CREATE TABLE t (a int PRIMARY KEY, b int PRIMARY KEY)",
       "Cannot add multiple PRIMARY KEY constraints to table 't'."},
      {"SELECT * FROM a.b.c.d", "contains more than the maximum number of prefixes"},
      {"SELECT * FROM []", "An object or column name is missing or empty."},
      {"RESTORE DATABASE x FROM DISK = 'a' WITH SOMETHING", "Incorrect syntax near 'SOMETHING'."},
      {"SELECT * FROM t garbage more", "Incorrect syntax near 'more'."},
      {"SET @v = 1", "SET @v is not supported by this server."},
      {"SET NOCOUNT (ON)", "Incorrect syntax near '('."},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseBatch(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find(message), std::string::npos)
          << text << "\n  gave: " << e.Description();
    }
  }
}

TEST(ParserTest, SyntaxErrorsCarryWhereTheyAreAndTheServersNumber) {
  struct Case {
    const char* text;
    long server_number;
    int line, column;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = b", 102, 1, 27},
      {"SELECT 1\nGO\nSELECT * FROM\n  t WHERE", 102, 4, 5},
      {"SELECT 1 +", 102, 1, 10},
      {"SELECT 'unclosed", 105, 1, 9},
      {"SELECT 1 /* open\n", 113, 1, 10},
      {"SELECT 1 ?", 102, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseBatch(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.NativeNumber(), c.server_number) << e.Description();
      EXPECT_EQ(e.Category(), ErrorCategory::kSyntax);
      // Position() is optional, so this must hold before the two dereferences below.
      ASSERT_TRUE(e.Position().has_value());
      EXPECT_EQ(e.Position()->line, c.line);
      EXPECT_EQ(e.Position()->column, c.column);
    }
  }
}

TEST(ParserTest, AndBindsTighterThanOrAndBothGroupLeftToRight) {
  // Parses a full SELECT around the condition and returns a copy of its where member, because the
  // batch ends with the lambda.
  const auto where = [](const char* condition) {
    auto batch = ParseBatch(std::string("SELECT * FROM t WHERE ") + condition);
    return std::get<SelectStatement>(batch.at(0)).where;
  };
  // This order is the telling one. Reading strictly left to right would give (a OR b) AND c with
  // AND at the root; with precedence the root is OR and its right side is b AND c. The next case
  // has the same root under either reading.
  const auto or_and = where("a = 1 OR b = 2 AND c = 3");
  EXPECT_EQ(or_and->kind, Condition::Kind::kOr);
  EXPECT_EQ(or_and->left->column, "a");
  EXPECT_EQ(or_and->right->kind, Condition::Kind::kAnd);
  const auto and_or = where("a = 1 AND b = 2 OR c = 3");
  EXPECT_EQ(and_or->kind, Condition::Kind::kOr);
  EXPECT_EQ(and_or->left->kind, Condition::Kind::kAnd);
  EXPECT_EQ(and_or->right->column, "c");
  const auto chain = where("a = 1 OR b = 2 OR c = 3");
  EXPECT_EQ(chain->left->kind, Condition::Kind::kOr);  // (a OR b) OR c
  EXPECT_EQ(chain->right->column, "c");
  // Parentheses override precedence: without them this would be (a AND b) OR c, with OR at the
  // root.
  const auto grouped = where("a = 1 AND (b = 2 OR c = 3)");
  EXPECT_EQ(grouped->kind, Condition::Kind::kAnd);
  EXPECT_EQ(grouped->right->kind, Condition::Kind::kOr);
}

// Nesting costs the parser stack, so it has to end in an Error before the stack runs out; an
// overflow would take the whole test program down. Any Error satisfies these checks, whatever its
// number.
TEST(ParserTest, BoundsDeeplyNestedConditions) {
  std::string deep = "SELECT * FROM t WHERE ";
  for (int i = 0; i < 5000; ++i) deep += "(";
  EXPECT_THROW(ParseBatch(deep), Error);
  EXPECT_THROW(ParseBatch("SELECT " + std::string(5000, '(') + "1"), Error);
  EXPECT_THROW(ParseBatch("SELECT " + std::string(5000, '-') + "1"), Error);
  // Nesting within the bound still parses.
  EXPECT_NO_THROW(ParseBatch("SELECT " + std::string(50, '(') + "1" + std::string(50, ')')));
  // No parentheses here, yet 5001 comparisons joined by AND and grouped to the left make a tree
  // about 5000 levels deep.
  std::string wide = "SELECT * FROM t WHERE a = 1";
  for (int i = 0; i < 5000; ++i) wide += " AND a = 1";
  EXPECT_THROW(ParseBatch(wide), Error);
}

// An operator chain is read in a loop but makes a tree as deep as it is long, which
// binding and evaluation walk: past the bound it is refused like deep nesting, never a
// crash of the server.
TEST(ParserTest, BoundsOperatorChainsLikeNesting) {
  // Builds head, then `terms` copies of term with op between them: ("SELECT ", "1", "+", 3) gives
  // "SELECT 1+1+1". The loop starts at 1 because the first term is already in place.
  const auto chain = [](const std::string& head, const std::string& term, const std::string& op,
                        int terms) {
    std::string text = head + term;
    for (int i = 1; i < terms; ++i) text += op + term;
    return text;
  };
  struct Case {
    const char* head;
    const char* term;
    const char* op;
  };
  // Each operator level has its cases, since any loop that builds a chain needs the bound. "*2+"
  // alternates two levels, as in 1*2+1*2+1, and "(1+1)" shows that parentheses closed again within
  // a term do not add up: 50 such terms must pass.
  const Case cases[] = {
      {"SELECT ", "1", "+"},
      {"SELECT ", "'a'", "+"},
      {"SELECT ", "1", "*"},
      {"SELECT ", "1", "-"},
      {"SELECT ", "2", "/"},
      {"SELECT ", "1", "%"},
      {"SELECT ", "1", "*2+"},
      {"SELECT ", "(1+1)", "+"},
      {"SELECT * FROM t WHERE ", "a = 1", " OR "},
      {"SELECT * FROM t WHERE ", "a = 1", " AND "},
      {"DELETE FROM t WHERE ", "NOT a = 1", " OR "},
  };
  for (const Case& c : cases) {
    // The trace shows only the pieces, as the full text has 50000 terms.
    SCOPED_TRACE(std::string(c.head) + c.term + c.op);
    EXPECT_NO_THROW(ParseBatch(chain(c.head, c.term, c.op, 50)));
    try {
      ParseBatch(chain(c.head, c.term, c.op, 50000));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // The exact number matters: it tells a refusal for depth from an ordinary syntax error.
      EXPECT_EQ(e.NativeNumber(), 191) << e.Description();
    }
  }
}

// The limit is inclusive: 128 characters pass and 129 fail, for plain, bracketed and double-quoted
// names alike, and in column definitions too.
TEST(ParserTest, RefusesNamesLongerThan128Characters) {
  const std::string longest(128, 'n');
  EXPECT_NO_THROW(ParseBatch("SELECT " + longest + " FROM [" + longest + "]"));
  // Counted in characters, not bytes.
  std::string accented;
  // Two bytes of UTF-8 for one character, so the name is 128 characters in 256 bytes. Adding one
  // "e" below makes it 129.
  for (int i = 0; i < 128; ++i) accented += "\xc3\xa9";
  EXPECT_NO_THROW(ParseBatch("SELECT [" + accented + "] FROM t"));
  const std::string cases[] = {
      "SELECT " + longest + "x FROM t",     "SELECT * FROM [" + longest + "x]",
      "SELECT * FROM \"" + longest + "x\"", "CREATE TABLE t (" + longest + "x int)",
      "SELECT [" + accented + "e] FROM t",
  };
  for (const std::string& text : cases) {
    try {
      ParseBatch(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.NativeNumber(), 103) << e.Description();
      EXPECT_NE(e.Description().find("is too long. Maximum length is 128."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vesk::sqlserver
