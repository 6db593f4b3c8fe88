// unixODBC, the driver manager, loaded when a run first reaches SQL Server through ODBC:
// the in-process runs, which are most, neither load it nor need it installed. Each ODBC
// function this program calls is defined here once, by its own name, and forwards to the
// loaded library's; the declarations in sql.h check that every signature is the real one.

#include <sqlext.h>

#include "base/library_on_demand.h"

namespace vesk::odbc {

namespace {

LibraryOnDemand& DriverManager() {
  // A local static is built on the first call, exactly once even when threads race to it, so a run
  // that makes no ODBC call never constructs it.
  static LibraryOnDemand library(VESK_ODBC_SONAME,
                                 "Reaching SQL Server through ODBC (VESK_SQL_ACCESS=odbc)",
                                 "unixodbc and tdsodbc");
  return library;
}

}  // namespace

}  // namespace vesk::odbc

// The name serves twice: its address gives the template the signature, and #name is the symbol
// looked up in the library. Calling the function by its plain name inside its own wrapper would
// recurse without end. The vesk names are written in full because the wrappers stand in the global
// namespace, where sql.h declares them.
#define VESK_REAL(name) vesk::RealFunction<&name, &vesk::odbc::DriverManager>(#name)

extern "C" {

// Every other call here needs a handle, so this is where a run normally enters the library first.
// Handles belong to the loaded driver manager; the wrappers pass them through without looking
// inside.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  return VESK_REAL(SQLAllocHandle)(type, input, output);
}

// Handles are freed in the reverse order of their making: statement, then connection (after
// SQLDisconnect), then environment.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  return VESK_REAL(SQLFreeHandle)(type, handle);
}

// For the three attribute setters, `value` may be a pointer to data or an integer cast to a
// pointer, depending on the attribute, so it must be forwarded as it is and never dereferenced
// here.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER length) {
  return VESK_REAL(SQLSetEnvAttr)(env, attribute, value, length);
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER length) {
  return VESK_REAL(SQLSetConnectAttr)(dbc, attribute, value, length);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER length) {
  return VESK_REAL(SQLSetStmtAttr)(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT in_length,
                                   SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length,
                                   SQLUSMALLINT completion) {
  return VESK_REAL(SQLDriverConnect)(dbc, window, in, in_length, out, out_max, out_length,
                                     completion);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) { return VESK_REAL(SQLDisconnect)(dbc); }

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  return VESK_REAL(SQLEndTran)(type, handle, completion);
}

// The length is a 32-bit SQLINTEGER, unlike the 16-bit lengths of SQLDriverConnect, so a
// statement's text may be longer than 32767 bytes.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return VESK_REAL(SQLExecDirect)(stmt, text, length);
}

// A batch's later statements can report their errors here rather than from SQLExecDirect, so the
// return code must come back unchanged, SQL_NO_DATA included.
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) { return VESK_REAL(SQLMoreResults)(stmt); }

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  return VESK_REAL(SQLNumResultCols)(stmt, count);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                 SQLSMALLINT name_max, SQLSMALLINT* name_length, SQLSMALLINT* type,
                                 SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return VESK_REAL(SQLDescribeCol)(stmt, column, name, name_max, name_length, type, size, digits,
                                   nullable);
}

// Depending on `field`, the answer arrives in `text` or in `number`; the caller has to read the
// matching one.
SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT text_max, SQLSMALLINT* text_length,
                                  SQLLEN* number) {
  return VESK_REAL(SQLColAttribute)(stmt, column, field, text, text_max, text_length, number);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) { return VESK_REAL(SQLFetch)(stmt); }

// Repeated calls for one column continue a long value where the last call stopped, so a wrapper
// must forward exactly once: a second call would skip a piece of the value.
SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN value_max, SQLLEN* indicator) {
  return VESK_REAL(SQLGetData)(stmt, column, type, value, value_max, indicator);
}

// ReadDiagnostics lands here. Nothing in a wrapper may make another ODBC call on the same handle
// after a failure, as that would clear the records before they are read.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* text,
                                SQLSMALLINT text_max, SQLSMALLINT* text_length) {
  return VESK_REAL(SQLGetDiagRec)(type, handle, record, state, native, text, text_max, text_length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT value_max,
                                  SQLSMALLINT* value_length) {
  return VESK_REAL(SQLGetDiagField)(type, handle, record, field, value, value_max, value_length);
}

}  // extern "C"
