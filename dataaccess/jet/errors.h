#pragma once

// The failure numbers of the Jet stand-in engine. They follow the numbers that Jet
// itself gives for the same situations, so that a message reads as users expect; the
// texts are our own.

#include <sqlite3.h>

#include <string>

#include "dataaccess/mdb/errors.h"
#include "platform/error.h"

namespace vesk::jet {

namespace jeterr {
// The genuine-Jet reader below the engine gives two of them itself; they are declared there.
inline constexpr long kTransactionNesting = 3003;
inline constexpr long kTableExists = 3010;
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kDuplicateKey = 3022;
inline constexpr long kFileNotFound = 3024;
inline constexpr long kDiskFull = 3026;
inline constexpr long kReadOnly = 3027;
inline constexpr long kNotValidPassword = 3031;
inline constexpr long kNoTransaction = 3034;
using mdb::kDiskIo;  // 3043
inline constexpr long kInvalidPath = 3044;
inline constexpr long kFileInUse = 3045;
inline constexpr long kNoPermission = 3051;
inline constexpr long kTooFewParameters = 3061;
inline constexpr long kCannotExecuteSelect = 3065;
inline constexpr long kSyntaxInExpression = 3075;
inline constexpr long kTableNotFound = 3078;
inline constexpr long kUndefinedFunction = 3085;
inline constexpr long kInvalidName = 3125;
inline constexpr long kUnknownInsertField = 3127;
inline constexpr long kSyntaxInvalidStatement = 3129;
inline constexpr long kSyntaxInsert = 3134;
inline constexpr long kSyntaxSelect = 3141;
inline constexpr long kTrailingCharacters = 3142;
inline constexpr long kSyntaxUpdate = 3144;
inline constexpr long kFieldTooSmall = 3163;
inline constexpr long kFieldNotUpdatable = 3164;
inline constexpr long kFieldDefinedTwice = 3191;
inline constexpr long kDatabaseExists = 3204;
inline constexpr long kInvalidOperation = 3219;
inline constexpr long kLocked = 3260;
inline constexpr long kItemNotFound = 3265;
inline constexpr long kSyntaxCreateTable = 3290;
inline constexpr long kSyntaxCreateIndex = 3291;
inline constexpr long kSyntaxFieldDefinition = 3292;
inline constexpr long kSyntaxDropTable = 3295;
inline constexpr long kNullNotAllowed = 3314;
inline constexpr long kIndexExists = 3375;
using mdb::kUnrecognizedFormat;  // 3343
inline constexpr long kValueCountMismatch = 3346;
inline constexpr long kNumericOverflow = 3349;
inline constexpr long kObjectInvalid = 3420;
inline constexpr long kInvalidArgument = 3001;
inline constexpr long kTypeMismatch = 3464;
// Anything the engine underneath reports that has no closer Jet counterpart.
inline constexpr long kEngineFailure = 3000;
}  // namespace jeterr

// `name` between single quotes, for messages.
std::string Quoted(const std::string& name);

// A write refused because nobody has permission to write the file (3027).
Error ReadOnlyFile(const std::string& shown);
// A file that another process holds a lock on (3045).
Error FileInUse(const std::string& shown);

// Turns a failed SQLite call into the engine's failure. `what` says what was being
// done, for the texts that need it ("opening 'x.mdb'").
Error SqliteError(sqlite3* db, int rc, const std::string& what = {});

// Throws SqliteError when rc is neither SQLITE_OK, SQLITE_ROW nor SQLITE_DONE.
void CheckSqlite(sqlite3* db, int rc, const std::string& what = {});

}  // namespace vesk::jet
