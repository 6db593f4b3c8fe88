/*
 * Keeps the server's messages in one macro list and derives from it what code needs to raise or
 * recognise one. The list is expanded here into a named constant per entry, and in
 * server_messages.cc into a table searched by number. Code that raises a failure goes from a
 * constant through Text to the finished sentence; code that holds only a number goes through Find
 * to the severity and state, or through KindOf to the kind of failure. All of it is constant data
 * settled at compile time, so no call has to come before another.
 */
#pragma once

// The messages of the SQL Server the stand-in plays, each with the number, severity and
// state the real server gives it and its text, whose {} take the arguments in order.
// Where a failure is raised it names its message here, so a client sees the same number
// in-process and over TDS, and a client of a real server reads the number back the same
// way. Messages the real server has no counterpart for carry the generic user number
// 50000. Every entry of one number has that number's severity and state.

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::server_messages {

// An aggregate without constructors, which the expansion below and the fallback in Find both fill
// by position. The order of the fields is therefore tied to the order of the macro's parameters.
// Severity and state have the same type, so exchanging the two here would still compile and would
// give 102 severity 1 and state 15. The type must also stay usable in constant expressions, since
// the entries are constexpr and Text reads one while it compiles.
struct Message {
  // The key of both lookups, but not a unique one: 1222 stands for a lock wait, an expired query
  // and a file in use, each with its own text. Code that gets a number back can tell the class of
  // failure from it, but not which entry was raised. Entries stand in ascending order of this
  // field, with equal numbers side by side; an entry out of place makes the static_assert in
  // server_messages.cc stop the build.
  std::int32_t number;
  // Runs from 0 to 16 in this list. The 0 belongs to 5701 and 5703, which report a changed
  // database or language and not a failure, so a number alone does not mean that something went
  // wrong. The constants are brace-initialised, so a listed value above 255 is a compile error and
  // not a silent wrap to a smaller one.
  std::uint8_t severity;
  // Belongs to the number, not to the wording: kTruncated and kTruncatedColumn both carry 14 under
  // 8152, though only the second names a column. A new wording under a number already listed has
  // to take the state found there. Find reads just the first entry of a number, so with a
  // differing state the lookup and the raised message would disagree, and the sort check, which
  // compares numbers alone, would not notice.
  std::uint8_t state;
  // A view of a string literal, which lives as long as the program, so a Message can be copied and
  // returned by value without owning its text. What it holds is the template and not a finished
  // sentence: the text Find returns for 208 still reads "Invalid object name '{}'." with its
  // braces. It is empty in the Message that Find makes up for a number outside the catalogue, so a
  // caller that shows it must be ready for that.
  std::string_view text;
};

// clang-format off
#define VESK_SERVER_MESSAGES(X) \
  X(kIncorrectSyntaxNear, 102, 15, 1, "Incorrect syntax near '{}'.") \
  X(kIdentifierThatStartsTooLongMaximum, 103, 15, 4, \
    "The identifier that starts with '{}' is too long. Maximum length is {}.") \
  X(kUnclosedQuotationMarkAfterCharacterString, 105, 15, 1, \
    "Unclosed quotation mark after the character string '{}'.") \
  X(kInsertMoreColumnsThanValues, 109, 15, 1, \
    "There are more columns in the INSERT statement than values specified in the VALUES " \
    "clause. The number of values in the VALUES clause must match the number of columns " \
    "specified in the INSERT statement.") \
  X(kInsertFewerColumnsThanValues, 110, 15, 1, \
    "There are fewer columns in the INSERT statement than values specified in the VALUES " \
    "clause. The number of values in the VALUES clause must match the number of columns " \
    "specified in the INSERT statement.") \
  X(kMissingEndCommentMarkNearOffset, 113, 15, 1, \
    "Missing end comment mark '*/'. (near offset {})") \
  X(kObjectNameContainsMoreThanMaximum, 117, 16, 1, \
    "The object name '{}' contains more than the maximum number of prefixes. The maximum is " \
    "2.") \
  X(kSelectListFewerItemsThanInsertList, 120, 15, 1, \
    "The select list for the INSERT statement contains fewer items than the insert list. The " \
    "number of SELECT values must match the number of INSERT columns.") \
  X(kSelectListMoreItemsThanInsertList, 121, 15, 1, \
    "The select list for the INSERT statement contains more items than the insert list. The " \
    "number of SELECT values must match the number of INSERT columns.") \
  X(kSizeGivenTypeExceedsMaximumAllowed, 131, 16, 1, \
    "The size ({}) given to the type '{}' exceeds the maximum allowed for any data type ({}).") \
  X(kMustDeclareScalarVariable, 137, 15, 2, "Must declare the scalar variable \"{}\".") \
  X(kNotRecognizedOption, 155, 16, 1, "'{}' is not a recognized {} option.") \
  X(kFloatingPointValueOutRangeComputer, 168, 16, 1, \
    "The floating point value '{}' is out of the range of computer representation (8 bytes).") \
  X(kFormatFunctionRequiresArgumentS, 174, 15, 1, "The format function requires {} argument(s).") \
  X(kFunctionRequiresArgumentS, 174, 15, 1, "The {} function requires {} argument(s).") \
  X(kStatementNestedTooDeeplyProcessed, 191, 15, 1, \
    "The statement is nested too deeply to be processed.") \
  X(kNotRecognizedBuiltFunctionName, 195, 15, 10, \
    "'{}' is not a recognized built-in function name.") \
  X(kNotRecognizedSetOption, 195, 15, 10, "'{}' is not a recognized SET option.") \
  X(kArgumentDataTypeInvalidArgumentFunction, 206, 16, 1, \
    "Argument data type {} is invalid for argument {} of {} function.") \
  X(kOperandTypeClashDatetimeIncompatible, 206, 16, 1, \
    "Operand type clash: datetime is incompatible with {}") \
  X(kOperandTypeClashIncompatible, 206, 16, 1, "Operand type clash: {} is incompatible with {}") \
  X(kOperandTypeClashTimeIncompatibleDate, 206, 16, 1, \
    "Operand type clash: time is incompatible with date") \
  X(kOperandTypeClashUniqueidentifierIncompatible, 206, 16, 1, \
    "Operand type clash: uniqueidentifier is incompatible with {}") \
  X(kInvalidColumnName, 207, 16, 1, "Invalid column name '{}'.") \
  X(kInvalidObjectName, 208, 16, 1, "Invalid object name '{}'.") \
  X(kProcedureExpectsParameterTypeNtextNchar, 214, 16, 1, \
    "Procedure expects parameter '{}' of type 'ntext/nchar/nvarchar'.") \
  X(kStatementNotAllowedWithinMultiStatement, 226, 16, 1, \
    "{} statement not allowed within multi-statement transaction.") \
  X(kCannotConvertCharValueMoneyChar, 235, 16, 1, \
    "Cannot convert a char value to money. The char value has incorrect syntax.") \
  X(kConversionFailedWhenConvertingDateTime, 241, 16, 1, \
    "Conversion failed when converting date and/or time from character string.") \
  X(kConversionDataTypeDataTypeResulted, 242, 16, 3, \
    "The conversion of a {} data type to a {} data type resulted in an out-of-range value.") \
  X(kConversionFailedWhenConvertingValueData, 245, 16, 1, \
    "Conversion failed when converting the {} value '{}' to data type {}.") \
  X(kImplicitConversionFromDataTypeNot, 257, 16, 3, \
    "Implicit conversion from data type {} to {} is not allowed. Use the CONVERT function to " \
    "run this query.") \
  X(kAdHocUpdatesSystemCatalogsAre, 259, 16, 1, \
    "Ad hoc updates to system catalogs are not allowed.") \
  X(kPermissionDenied, 262, 14, 1, "{} permission denied in database '{}'.") \
  X(kMustSpecifyTableSelectFrom, 263, 16, 1, "Must specify table to select from.") \
  X(kColumnAssignedTwice, 264, 16, 1, \
    "The column name '{}' is specified more than once in the SET clause or column list of an " \
    "INSERT. A column cannot be assigned more than one value in the same clause.") \
  X(kCannotUpdateTimestampColumn, 272, 16, 1, "Cannot update a timestamp column '{}'.") \
  X(kCannotInsertExplicitValueIntoTimestamp, 273, 16, 1, \
    "Cannot insert an explicit value into a timestamp column. Use INSERT with a column list " \
    "to exclude the timestamp column, or insert a DEFAULT into the timestamp column.") \
  X(kNotValidStyleNumberWhenConverting, 281, 16, 1, \
    "{} is not a valid style number when converting from {} to {}.") \
  X(kDataTypesAreIncompatibleOperator, 402, 16, 1, \
    "The data types {} and {} are incompatible in the {} operator.") \
  X(kNullIntoNotNullColumn, 515, 16, 2, \
    "Cannot insert the value NULL into column '{}', table '{}'; column does not allow nulls. " \
    "INSERT fails.") \
  X(kAddingValueColumnCausedOverflow, 517, 16, 1, \
    "Adding a value to a '{}' column caused an overflow.") \
  X(kExplicitConversionFromDataTypeNot, 529, 16, 1, \
    "Explicit conversion from data type {} to {} is not allowed.") \
  X(kDatediffFunctionResultedOverflowNumberDateparts, 535, 16, 1, \
    "The datediff function resulted in an overflow. The number of dateparts separating two " \
    "date/time instances is too large. Try to use datediff with a less precise datepart.") \
  X(kDatabaseDoesNotExistMakeSure, 911, 16, 1, \
    "Database '{}' does not exist. Make sure that the name is entered correctly.") \
  X(kNoSuchInstance, 911, 16, 1, \
    "[DBNETLIB] SQL Server does not exist or access denied: no instance answers to the name " \
    "'{}' on this machine.") \
  X(kNoSuchInstanceFolder, 911, 16, 1, \
    "[DBNETLIB] SQL Server does not exist or access denied: no instance answers to the name " \
    "'{}' on this machine. No instance folder {} was found (the folder of instances is " \
    "VESK_INSTANCES); `veskdb sql instance-create {}` makes one.") \
  X(kSpecifiedScaleInvalid, 1002, 16, 1, "Specified scale {} is invalid.") \
  X(kNumberOutRangeNumericRepresentationMaximum, 1007, 16, 1, \
    "The number '{}' is out of the range for numeric representation (maximum precision 38).") \
  X(kObjectColumnNameMissingEmptySelect, 1038, 16, 1, \
    "An object or column name is missing or empty. For SELECT INTO statements, verify each " \
    "column has a name. For other statements, look for empty alias names. Aliases defined as " \
    "\"\" or [] are not allowed. Change the alias to a valid name.") \
  X(kTransactionWasDeadlockedLockResourcesAnother, 1205, 16, 1, \
    "Transaction was deadlocked on lock resources with another process and has been chosen " \
    "as the deadlock victim. Rerun the transaction.") \
  X(kLockRequestTimeOut, 1222, 16, 56, "Lock request time out period exceeded.") \
  X(kQueryTimeoutExpired, 1222, 16, 56, "Query timeout expired") \
  X(kQueryTimeoutFileInUse, 1222, 16, 56, \
    "Query timeout expired: the file \"{}\" is in use by another process.") \
  X(kDatabaseAlreadyExistsChooseDifferentDatabase, 1801, 16, 3, \
    "Database '{}' already exists. Choose a different database name.") \
  X(kFileCannotOverwrittenBeingUsedDatabase, 1834, 16, 1, \
    "The file '{}' cannot be overwritten. It is being used by database '{}'.\nRESTORE " \
    "DATABASE is terminating abnormally.") \
  X(kColumnNameDoesNotExistTarget, 1911, 16, 1, \
    "Column name '{}' does not exist in the target table or view.") \
  X(kColumnTableTypeThatInvalidUse, 1919, 16, 1, \
    "Column '{}' in table '{}' is of a type that is invalid for use as a key column in an " \
    "index.") \
  X(kPrimaryKeyViolation, 2627, 14, 1, \
    "Violation of PRIMARY KEY constraint 'PK_{}'. Cannot insert duplicate key in object " \
    "'dbo.{}'.") \
  X(kUniqueKeyViolation, 2627, 14, 1, \
    "Violation of UNIQUE KEY constraint 'UQ_{}'. Cannot insert duplicate key in object " \
    "'dbo.{}' (columns {}).") \
  X(kTruncatedInColumn, 2628, 16, 1, \
    "String or binary data would be truncated in table '{}.dbo.{}', column '{}'. Truncated " \
    "value: '{}'.") \
  X(kColumnNamesEachTableMustUnique, 2705, 16, 1, \
    "Column names in each table must be unique. Column name '{}' in table '{}' is specified " \
    "more than once.") \
  X(kThereAlreadyObjectNamedDatabase, 2714, 16, 6, \
    "There is already an object named '{}' in the database.") \
  X(kColumnParameterVariableCannotFindData, 2715, 16, 1, \
    "Column, parameter, or variable #{}: Cannot find data type {}.") \
  X(kNotOfficiallySupportedLanguage, 2732, 16, 1, "'{}' is not an officially supported language.") \
  X(kTableCanOnlyHaveOneTimestamp, 2738, 16, 1, \
    "A table can only have one timestamp column. Because table '{}' already has one, the " \
    "column '{}' cannot be added.") \
  X(kSetDateformatDateOrderInvalid, 2741, 16, 1, "SET DATEFORMAT date order '{}' is invalid.") \
  X(kSetDatefirstOutRange, 2742, 16, 1, "SET DATEFIRST {} is out of range.") \
  X(kColumnParameterHasSpecifiedInvalidPrecision, 2750, 16, 1, \
    "Column or parameter has specified an invalid precision {} for type '{}'; the precision " \
    "must be between 1 and 38.") \
  X(kSpecifiedSchemaNameEitherDoesNot, 2760, 16, 1, \
    "The specified schema name \"{}\" either does not exist or you do not have permission to " \
    "use it.") \
  X(kCouldNotFindStoredProcedure, 2812, 16, 62, "Could not find stored procedure '{}'.") \
  X(kTerminatingAbnormally, 3013, 16, 1, "{} is terminating abnormally.") \
  X(kExclusiveAccessCouldNotObtainedBecause, 3101, 16, 1, \
    "Exclusive access could not be obtained because the database is in use.\nRESTORE " \
    "DATABASE is terminating abnormally.") \
  X(kNoRestorePermission, 3110, 14, 1, "User does not have permission to RESTORE database '{}'.") \
  X(kFileCannotRestoredOverExistingFile, 3142, 16, 1, \
    "File '{}' cannot be restored over the existing file. Reissue the RESTORE statement " \
    "using WITH REPLACE to overwrite pre-existing files, or WITH MOVE to identify an " \
    "alternate location.\nRESTORE DATABASE is terminating abnormally.") \
  X(kBackupSetHoldsBackupDatabaseOther, 3154, 16, 1, \
    "The backup set holds a backup of a database other than the existing '{}' " \
    "database.\nRESTORE DATABASE is terminating abnormally.") \
  X(kCannotOpenBackupDevice, 3201, 16, 1, "Cannot open backup device '{}'. {}.") \
  X(kCannotOpenBackupDeviceFileRead, 3201, 16, 1, \
    "Cannot open backup device '{}'. {}: the file is read-only.") \
  X(kCannotOpenBackupDeviceOperatingSystem, 3201, 16, 1, \
    "Cannot open backup device '{}'. Operating system error 32(The process cannot access the " \
    "file because it is being used by another process.).\nBACKUP DATABASE is terminating " \
    "abnormally.") \
  X(kLogicalFileNotPartDatabaseUse, 3234, 16, 1, \
    "Logical file '{}' is not part of database '{}'. Use RESTORE FILELISTONLY to list the " \
    "logical file names.\nRESTORE DATABASE is terminating abnormally.") \
  X(kBackupDeviceSameFileAsWhich, 3241, 16, 1, \
    "The backup device '{}' is the same file as '{}', which the restore would " \
    "overwrite.\nRESTORE DATABASE is terminating abnormally.") \
  X(kBackupDeviceWasWrittenFormatVersion, 3241, 16, 1, \
    "The backup on device '{}' was written in format version {}, which this server cannot " \
    "read. RESTORE DATABASE is terminating abnormally.") \
  X(kBackupSetDeviceDamagedChecksumDoes, 3241, 16, 1, \
    "The backup set on device '{}' is damaged: its checksum does not match its contents. " \
    "RESTORE DATABASE is terminating abnormally.") \
  X(kBackupSetDeviceHoldsDamagedDatabase, 3241, 16, 1, \
    "The backup set on device '{}' holds a damaged database image ({}). RESTORE DATABASE is " \
    "terminating abnormally.") \
  X(kDataFileLogFileCannotBoth, 3241, 16, 1, \
    "The data file and the log file cannot both be restored to '{}'.\nRESTORE DATABASE is " \
    "terminating abnormally.") \
  X(kMediaFamilyMalformedOnBackup, 3241, 16, 1, \
    "The media family on device '{}' is incorrectly formed. SQL Server cannot process this " \
    "media family.\nBACKUP DATABASE is terminating abnormally.") \
  X(kMediaFamilyMalformedOnRestore, 3241, 16, 1, \
    "The media family on device '{}' is incorrectly formed. SQL Server cannot process this " \
    "media family. RESTORE DATABASE is terminating abnormally.") \
  X(kOperatingSystemReturnedError32Process, 3634, 16, 1, \
    "The operating system returned the error '32(The process cannot access the file because " \
    "it is being used by another process.)' while attempting to restore over '{}': the file " \
    "is in use.\nRESTORE DATABASE is terminating abnormally.") \
  X(kOperatingSystemReturnedError5Access, 3634, 16, 1, \
    "The operating system returned the error '5(Access is denied.)' while attempting to " \
    "restore over '{}': the file is read-only.\nRESTORE DATABASE is terminating abnormally.") \
  X(kCannotDropBecauseDoesNotExist, 3701, 14, 1, \
    "Cannot drop the {} '{}', because it does not exist or you do not have permission.") \
  X(kCannotDropDatabaseBecauseDoesNot, 3701, 14, 1, \
    "Cannot drop the database '{}', because it does not exist or you do not have permission.") \
  X(kCannotDropDatabaseBecauseCurrentlyUse, 3702, 16, 1, \
    "Cannot drop database \"{}\" because it is currently in use.") \
  X(kCannotDropDatabaseMasterBecauseSystem, 3708, 16, 1, \
    "Cannot drop the database 'master' because it is a system database.") \
  X(kCommitHasNoBeginTransaction, 3902, 16, 1, \
    "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.") \
  X(kRollbackHasNoBeginTransaction, 3903, 16, 1, \
    "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.") \
  X(kFailedUpdateDatabaseBecauseDatabaseRead, 3906, 16, 1, \
    "Failed to update database because the database is read-only.") \
  X(kCannotOpenDatabaseOfLogin, 4060, 11, 1, \
    "Cannot open database \"{}\" requested by the login. The login failed.") \
  X(kCreateViewFunctionFailedBecauseColumn, 4511, 16, 1, \
    "Create View or Function failed because no column name was specified for column {}.") \
  X(kCannotFindObjectBecauseDoesNot, 4701, 16, 1, \
    "Cannot find the object \"{}\" because it does not exist or you do not have permissions.") \
  X(kCouldNotTruncateObjectBecauseNot, 4708, 16, 1, \
    "Could not truncate object '{}' because it is not a table.") \
  X(kCannotCreateFileBecauseAlreadyExists, 5170, 16, 1, \
    "Cannot create file '{}' because it already exists. Change the file path or the file " \
    "name, and retry the operation.") \
  X(kDatabaseChanged, 5701, 0, 1, "Changed database context to '{}'.") \
  X(kLanguageChanged, 5703, 0, 1, "Changed language setting to {}.") \
  X(kIncomingRequestHasTooManyParameters, 8003, 16, 1, \
    "The incoming request has too many parameters. The server supports a maximum of {} " \
    "parameters. Reduce the number of parameters and resend the request.") \
  X(kCannotAddMultiplePrimaryKeyConstraints, 8110, 16, 1, \
    "Cannot add multiple PRIMARY KEY constraints to table '{}'.") \
  X(kCannotDefinePrimaryKeyConstraintNullable, 8111, 16, 1, \
    "Cannot define PRIMARY KEY constraint on nullable column in table '{}'.") \
  X(kErrorConvertingDataType, 8114, 16, 1, "Error converting data type {} to {}.") \
  X(kErrorConvertingDataTypeNumeric, 8114, 16, 1, "Error converting data type {} to numeric.") \
  X(kArithmeticOverflowConvertingValue, 8115, 16, 2, \
    "Arithmetic overflow error converting {} to data type numeric.") \
  X(kArithmeticOverflowConvertingExpression, 8115, 16, 2, \
    "Arithmetic overflow error converting expression to data type {}.") \
  X(kOperandDataTypeInvalidMinusOperator, 8117, 16, 1, \
    "Operand data type {} is invalid for minus operator.") \
  X(kColumnInvalidSelectListBecauseNot, 8120, 16, 1, \
    "Column '{}.{}' is invalid in the select list because it is not contained in either an " \
    "aggregate function or the GROUP BY clause.") \
  X(kDivideZeroErrorEncountered, 8134, 16, 1, "Divide by zero error encountered.") \
  X(kTruncated, 8152, 16, 14, "String or binary data would be truncated.") \
  X(kTruncatedColumn, 8152, 16, 14, \
    "String or binary data would be truncated. Column '{}' is {} and holds at most {} {}.") \
  X(kColumnWasSpecifiedMultipleTimes, 8156, 16, 1, \
    "The column '{}' was specified multiple times for '{}'.") \
  X(kConversionFailedWhenConvertingFromCharacter, 8169, 16, 2, \
    "Conversion failed when converting from a character string to uniqueidentifier.") \
  X(kNoSuchPreparedStatement, 8179, 16, 1, "Could not find prepared statement with handle {}.") \
  X(kDatepartNotSupportedDateFunctionData, 9810, 16, 1, \
    "The datepart {} is not supported by date function {} for data type {}.") \
  X(kNumberRowValueExpressionsInsertStatement, 10738, 15, 1, \
    "The number of row value expressions in the INSERT statement exceeds the maximum allowed " \
    "number of 1000 row values.") \
  X(kCannotFindLoginBecauseDoesNot, 15151, 16, 1, \
    "Cannot find the login '{}', because it does not exist or you do not have permission.") \
  X(kUntrustedDomain, 18452, 14, 1, \
    "Login failed. The login is from an untrusted domain and cannot be used with Integrated " \
    "authentication.") \
  X(kLoginFailedForUser, 18456, 14, 1, "Login failed for user '{}'.") \
  X(kLoginFailedWindowsOnly, 18456, 14, 1, \
    "Login failed for user '{}'. This server accepts Windows authentication only " \
    "(Trusted_Connection=Yes).") \
  X(kBackupFileHoldsOneBackupSet, 50000, 16, 1, \
    "The backup file holds one backup set; FILE must be 1.") \
  X(kCannotAttachFileAsDatabase, 50000, 16, 1, \
    "{}\nCannot attach the file '{}' as database '{}'.") \
  X(kCannotCreateFileBeside, 50000, 16, 1, "Cannot create a file beside \"{}\". {}.") \
  X(kCannotCreateFolder, 50000, 16, 1, "Cannot create the folder \"{}\": {}.") \
  X(kCannotMoveIntoPlaceAs, 50000, 16, 1, "Cannot move \"{}\" into place as \"{}\". {}.") \
  X(kCannotRead, 50000, 16, 1, "it cannot be read: {}") \
  X(kCannotReadDatabaseImage, 50000, 16, 1, "Cannot read the database image \"{}\". {}.") \
  X(kDatabaseImageUnreadable, 50000, 16, 1, "Cannot read the database image \"{}\".") \
  X(kCannotUseDropBecauseUseDrop, 50000, 16, 1, \
    "Cannot use DROP {} with '{}' because '{}' is a {}. Use DROP {}.") \
  X(kCannotWrite, 50000, 16, 1, "Cannot write \"{}\". {}.") \
  X(kChecksumBackupCannotComputed, 50000, 16, 1, "The checksum of the backup cannot be computed.") \
  X(kColumnTwiceInKeyList, 50000, 16, 1, \
    "Column name '{}' is specified more than once in the key list.") \
  X(kColumnTwiceInSetClause, 50000, 16, 1, \
    "The column name '{}' is specified more than once in the SET clause.") \
  X(kCouldNotAllocateSpaceDatabaseBecause, 50000, 16, 1, \
    "Could not allocate space in the database because the disk is full.") \
  X(kCreateFileEncounteredErrorWhileAttempting, 50000, 16, 1, \
    "CREATE FILE encountered an error while attempting to create the physical file '{}': {}") \
  X(kDatabaseCannotOpenedConnectionAlreadyUses, 50000, 16, 1, \
    "Database '{}' cannot be opened: this connection already uses {} other databases.") \
  X(kDatabaseCannotOpenedDataFileMissing, 50000, 16, 1, \
    "Database '{}' cannot be opened: its data file \"{}\" is missing. {}.") \
  X(kDatabaseCannotUsedInsideTransactionWas, 50000, 16, 1, \
    "Database '{}' cannot be used inside this transaction: it was created or restored after " \
    "the transaction began.") \
  X(kDatabaseFileDamagedCannotRead, 50000, 16, 1, \
    "The database file is damaged and cannot be read ({}).") \
  X(kDatabaseNameNotValid, 50000, 16, 1, "The database name '{}' is not valid.") \
  X(kDatabaseServerHasExactlyOneData, 50000, 16, 1, \
    "A database of this server has exactly one data file.") \
  X(kDatabaseServerHasExactlyOneLog, 50000, 16, 1, \
    "A database of this server has exactly one log file.") \
  X(kDatabaseWasRestoredDroppedWhileTransaction, 50000, 16, 1, \
    "Database '{}' was restored or dropped while this transaction was open; roll the " \
    "transaction back.") \
  X(kDateValueServerCannotRead, 50000, 16, 1, "A date value the server cannot read.") \
  X(kDecimalValueHeldDatabaseDamaged, 50000, 16, 1, \
    "A decimal value held in this database is damaged.") \
  X(kDefaultsCannotCreatedColumnsDataType, 50000, 16, 1, \
    "Defaults cannot be created on columns of data type timestamp. Column '{}'.") \
  X(kDirectoryLookupFileFailedOperatingSystem, 50000, 16, 1, \
    "Directory lookup for the file \"{}\" failed with the operating system error 2(The " \
    "system cannot find the path specified.).") \
  X(kEngineMessage, 50000, 16, 1, "{}") \
  X(kDatabaseExistsWithOtherFile, 50000, 16, 1, \
    "Database '{}' already exists with the file \"{}\". Choose a different database name.") \
  X(kFileInUseByDatabase, 50000, 16, 1, \
    "Unable to open the physical file \"{}\": it is in use by database '{}'.") \
  X(kFailedDoing, 50000, 16, 1, "{}: {}") \
  X(kFileCannotUsedBelongsDatabase, 50000, 16, 1, \
    "The file '{}' cannot be used: it belongs to database '{}'.") \
  X(kFileGivenTwiceDataFileLog, 50000, 16, 1, \
    "The file '{}' is given twice: the data file and the log file must be two files.") \
  X(kFileNotSqliteDatabase, 50000, 16, 1, "the file is not a SQLite database") \
  X(kFileShorterThanDatabaseHeader, 50000, 16, 1, "the file is shorter than a database header") \
  X(kFormatServerDoesNotFormatTime, 50000, 16, 1, \
    "FORMAT of this server does not format the time type.") \
  X(kFormatServerFormatsDateTimeTypes, 50000, 16, 1, \
    "FORMAT of this server formats the date and time types only.") \
  X(kFormatServerSpeaksEnUsOnly, 50000, 16, 1, "FORMAT of this server speaks en-US only.") \
  X(kHeaderFileNotValidDatabaseFile, 50000, 16, 1, \
    "The header for file '{}' is not a valid database file header. The file is not a " \
    "database of this server.") \
  X(kIdentityColumnsAreNotSupportedServer, 50000, 16, 1, \
    "IDENTITY columns are not supported by this server.") \
  X(kInstanceAlreadyExists, 50000, 16, 1, "The instance '{}' already exists in \"{}\".") \
  X(kInvalidValueDatatypecompatibility, 50000, 16, 1, \
    "Invalid value '{}' for DataTypeCompatibility.") \
  X(kLengthDoesNotMatchPageCount, 50000, 16, 1, \
    "its length does not match the page count in its header") \
  X(kLengthNotWholeNumberPages, 50000, 16, 1, "its length is not a whole number of pages") \
  X(kLogicalFileNameAlreadyUseChoose, 50000, 16, 1, \
    "The logical file name \"{}\" is already in use. Choose a different name.") \
  X(kMasterDatabaseCannotRestoredServer, 50000, 16, 1, \
    "The master database cannot be restored by this server.") \
  X(kNameReservedServerSOwnObjects, 50000, 16, 1, \
    "The name '{}' is reserved for the server's own objects.") \
  X(kNoRandomKeyForLoginCache, 50000, 16, 1, "No random key could be drawn for the login cache.") \
  X(kNotAllowedViewServerChangesRows, 50000, 16, 1, \
    "{} is not allowed on view '{}': this server changes rows only through base tables.") \
  X(kInvalidInstanceName, 50000, 16, 1, \
    "'{}' is not a valid instance name: use 1 to 16 letters, digits, '_', '$', '#' or '-'.") \
  X(kNotValidLoginName, 50000, 16, 1, "'{}' is not a valid login name.") \
  X(kNumberBitsTypeFloatMustBetween, 50000, 16, 1, \
    "The number of bits for type 'float' ({}) must be between 1 and 53.") \
  X(kDataSourceNameNotFound, 50000, 16, 1, \
    "[ODBC Driver Manager] Data source name not found and no default driver specified") \
  X(kOnlyOneTransactionActive, 50000, 16, 1, \
    "Only one transaction can be active on this session.") \
  X(kPageSizeHeaderNotValid, 50000, 16, 1, "the page size in its header is not valid") \
  X(kPathChangedWhileStatementRanFolder, 50000, 16, 1, \
    "The path \"{}\" changed while the statement ran: a folder on it is now a link to " \
    "somewhere else. Nothing was written.") \
  X(kProcedureExpectsParameterHandleOutputParameter, 50000, 16, 1, \
    "Procedure expects parameter '@handle', an output parameter.") \
  X(kProcedureExpectsParameterHandleTypeInt, 50000, 16, 1, \
    "Procedure expects parameter '@handle' of type 'int'.") \
  X(kRecordsetOpenedOneSelectStatement, 50000, 16, 1, \
    "A recordset is opened on one SELECT statement.") \
  X(kRestoreNorecoveryNotSupportedServerRestores, 50000, 16, 1, \
    "RESTORE WITH NORECOVERY is not supported: this server restores a database and recovers " \
    "it in one step.") \
  X(kScaleBeyondPrecision, 50000, 16, 1, \
    "The scale {} for type '{}' must be within the range 0 to the precision {}.") \
  X(kServerDoesNotComputeDateTime, 50000, 16, 1, \
    "This server does not compute with date and time values.") \
  X(kServerReadsBackupFromOneDisk, 50000, 16, 1, \
    "This server reads a backup from one disk file only.") \
  X(kServerWritesBackupOneDiskFile, 50000, 16, 1, \
    "This server writes a backup to one disk file only.") \
  X(kSetNotSupportedServer, 50000, 16, 1, "SET {} is not supported by this server.") \
  X(kSetRowcountWouldLimitRowsStatement, 50000, 16, 1, \
    "SET ROWCOUNT {} would limit the rows this statement changes, which this server cannot " \
    "do; use SET ROWCOUNT 0, or TOP in a SELECT.") \
  X(kTooManyArgumentsWereSuppliedParameterized, 50000, 16, 1, \
    "Too many arguments were supplied for the parameterized statement.") \
  X(kTooManyPreparedStatementsConnectionUnprepare, 50000, 16, 1, \
    "Too many prepared statements on this connection; unprepare some.") \
  X(kTransactionWasRolledBackAfterEarlier, 50000, 16, 1, \
    "The transaction was rolled back after an earlier failure; nothing was committed.") \
  X(kUnableCreateLogFile, 50000, 16, 1, "Unable to create the log file \"{}\". {}.") \
  X(kUnableOpenPhysicalFile, 50000, 16, 1, "Unable to open the physical file \"{}\". {}.") \
  X(kUnableOpenDatabaseFile, 50000, 16, 1, "Unable to open the physical file \"{}\": {}.") \
  X(kUseCannotChangeDatabaseInsideTransaction, 50000, 16, 1, \
    "USE cannot change the database inside a transaction.") \
  X(kViewServerCanOnlyReadTables, 50000, 16, 1, \
    "A view of this server can only read tables and views of its own database.") \
  X(kViewServerSelectsColumnsTableOnly, 50000, 16, 1, \
    "A view of this server selects the columns of a table only.") \
  X(kWhereClauseHoldsTooManyConditions, 50000, 16, 1, \
    "The WHERE clause holds too many conditions to be processed.") \
  X(kWriteFailed, 50000, 16, 1, "Write on \"{}\" failed. {}.")
// clang-format on

#define VESK_SERVER_MESSAGE_DEFINE(name, number, severity, state, text) \
  inline constexpr Message name{number, severity, state, text};
// Turns each entry into a constant of its own: the one for 1222 becomes kLockRequestTimeOut{1222,
// 16, 56, "Lock request time out period exceeded."}. Being inline, a constant is one and the same
// object in every source file that includes this header, which lets it serve as the template
// argument of Text. A name used twice in the list is a redefinition and does not compile. The
// table in server_messages.cc is built from these names, so a new entry in the list reaches both
// places, provided it stands at its number's position.
VESK_SERVER_MESSAGES(VESK_SERVER_MESSAGE_DEFINE)
#undef VESK_SERVER_MESSAGE_DEFINE

// The message's text with its arguments in place; the template is checked against the
// arguments when this compiles.
template <const Message& M, typename... Args>
std::string Text(Args&&... args) {
  // The format string is checked while compiling, which works because M is a template parameter
  // and its text a constant; a placeholder without an argument does not build. Arguments fill the
  // braces from left to right: Text<kPermissionDenied>("BACKUP DATABASE", "master") gives "BACKUP
  // DATABASE permission denied in database 'master'." Two strings in the wrong order still
  // compile, so check the order against the template. Only the template is parsed for braces, so
  // ready-made text passed to kEngineMessage comes out unchanged even if it contains some. The
  // result holds the sentence alone, without number, severity or state.
  return fmt::format(fmt::format_string<Args...>(M.text), std::forward<Args>(args)...);
}

// Every message, in the order of their numbers.
std::span<const Message> All();

// The severity and state of `number` (16 and 1 for a number the catalogue does not hold);
// the text is the first of its entries, or empty.
Message Find(std::int32_t number);

// The list writes 50000 out in its entries and does not use this constant, so changing the value
// here alone would part the two. The entries under it form the last block of the catalogue, and
// they all have severity 16 and state 1. The number says nothing about which of them was raised:
// Find(50000) returns the first one, about the backup file holding one backup set, and
// KindOf(50000) is kCommand. Code that needs to tell these messages apart has to keep the constant
// or the text.
inline constexpr std::int32_t kGenericNumber = 50000;

// The kind of failure a message tells a client of, where it has one of its own: a
// provider of the ADO-like model reports each kind with its own HRESULT
// (dataaccess/ado_provider_errors.h), the stand-in where it raises the message and the
// ODBC client where a real server sends it. The kinds follow the SQLSTATE class
// Microsoft's own driver gives each message: a data exception (22...) is a value that does
// not convert, an integrity constraint (23000) a row the table refuses; every other
// message is an error in the command, or the connection's where a connection fails.
enum class FailureKind : std::uint8_t {
  // The answer for each number without a row in kFailureKinds, such as 102 for a syntax error, 208
  // for an unknown object or 8134 for a division by zero. As the first enumerator it has the value
  // 0, so a value-initialised FailureKind is this kind too. Putting another kind before it would
  // change what such a default means.
  kCommand,
  // Covers values that do not fit as well as values that do not parse: 8115 for an arithmetic
  // overflow, 517 and 535 for date arithmetic out of range, and 2628 and 8152 for truncated
  // strings stand beside 245 and 8114. Numbers that refuse a conversion between two types as such,
  // 257 and 529, have no row and come out as kCommand, although their texts speak of conversion
  // too.
  kConversion,
  // Besides duplicate keys and a Null in a NOT NULL column, this takes in 273, an explicit value
  // inserted into a timestamp column. Its neighbour 272, an update of such a column, has no row
  // and is a kCommand. Two of the numbers mapped here, 547 and 2601, are absent from the
  // catalogue, so for them KindOf knows the kind while Find can offer only its default severity
  // and state with an empty text.
  kIntegrity,
  // Given for 18452 and 18456 alone. The second number has two entries, the plain refusal and the
  // one for a server that accepts Windows authentication only, and since the kind follows the
  // number, a client sees both as the same kind.
  kLogin,
  // Given for a COMMIT (3902) or a ROLLBACK (3903) that has no BEGIN TRANSACTION to match. Other
  // messages about transactions, such as the generic one saying that only one can be active on a
  // session, are not of this kind.
  kNoTransaction,
  // Given for 1222 alone, which three entries share: the lock request's time-out and the two query
  // time-outs, one of them naming the file in use. A client that treats this kind as a wait that
  // ran out therefore covers them all. The deadlock victim's message, 1205, also concerns locks
  // but has no row, so it is a kCommand.
  kLockTimeout,
};

// One row of the mapping from number to kind. The mapping is kept apart from the catalogue and is
// keyed by number, not by entry, so one row serves all the texts of a number, and a row can exist
// for a number the catalogue does not hold. The reverse also holds: a message added to the list
// gets no kind of its own until a row is added for its number, and nothing in the build points out
// that it has none.
struct KindOfNumber {
  // Stands once in the table. KindOf returns at the first match, so a second row for the same
  // number would compile and have no effect, whatever kind it named. The rows happen to ascend as
  // the catalogue does, but no check enforces it and the lookup does not depend on it.
  std::int32_t number;
  // Is one of the specific kinds in each row. A row with kCommand would change no result, because
  // a number without a row already gets that answer.
  FailureKind kind;
};

// Also numbers the stand-in never raises, which a real server sends.
inline constexpr KindOfNumber kFailureKinds[] = {
    {206, FailureKind::kConversion},    // operand type clash
    {235, FailureKind::kConversion},    // a char value that does not convert to money
    {241, FailureKind::kConversion},    // a date from a character string
    {242, FailureKind::kConversion},    // a date out of range
    {245, FailureKind::kConversion},    // a value that does not convert
    {273, FailureKind::kIntegrity},     // an explicit value for a timestamp column
    {515, FailureKind::kIntegrity},     // Null into a NOT NULL column
    {517, FailureKind::kConversion},    // a date overflowing its type
    {535, FailureKind::kConversion},    // datediff overflowing
    {547, FailureKind::kIntegrity},     // a foreign key or check constraint
    {1222, FailureKind::kLockTimeout},  // the lock request's time-out
    {2601, FailureKind::kIntegrity},    // a duplicate key of a unique index
    {2627, FailureKind::kIntegrity},    // a duplicate key of a constraint
    {2628, FailureKind::kConversion},   // truncation, naming the table and column
    {3902, FailureKind::kNoTransaction}, {3903, FailureKind::kNoTransaction},
    {8114, FailureKind::kConversion},  // a value that does not convert to a number
    {8115, FailureKind::kConversion},  // arithmetic overflow converting
    {8152, FailureKind::kConversion},  // truncation
    {8169, FailureKind::kConversion},  // a uniqueidentifier from a character string
    {18452, FailureKind::kLogin},        {18456, FailureKind::kLogin},
};

// Goes by the number alone, so it works equally for a message raised here and for a number read
// back from a real server. KindOf(2627) is kIntegrity for the primary key text and the unique key
// text alike, KindOf(8152) is kConversion, and KindOf(911) finds no row and is kCommand. It does
// not consult the catalogue and cannot tell an unknown number from a known one without a row.
// Being constexpr, it can also be evaluated in a constant expression, such as a static_assert on a
// constant's number.
constexpr FailureKind KindOf(std::int32_t number) {
  // A plain scan from the first row to the last, which is cheap for a table this short. Unlike the
  // binary search in Find, it gives the right answer whatever the order of the rows, so a new row
  // may go anywhere.
  for (const KindOfNumber& k : kFailureKinds) {
    // Only an exact match counts, with no ranges or classes of numbers: 241 and 242 each need
    // their own row, and a number lying between two listed ones, such as 243, falls through to the
    // default.
    if (k.number == number) return k.kind;
  }
  // Reached when no row matched, which includes 0, negative numbers and numbers the catalogue has
  // never heard of, so the function has an answer for every input and reports no failure of its
  // own. It also covers numbers that are no failure at all: KindOf(5701), a changed database
  // context, is kCommand. A caller has to decide from the severity whether a message is a failure
  // before it asks for the kind.
  return FailureKind::kCommand;
}

}  // namespace vesk::server_messages
