"""One Python TDS client against vesk-sqlserver, used as its users write code: connect with
the driver's defaults, create a table, insert by parameters, read back and compare exactly,
and two transactions where the second waits for the first and both commit in turn.

Usage: client_matrix.py pymssql|pytds PORT DATABASE (login in TDS_USER, TDS_PASSWORD).
Prints one line per step; exits 1 at the first difference."""

import datetime
import decimal
import os
import sys
import threading
import uuid
import time

DRIVER, PORT, DATABASE = sys.argv[1], int(sys.argv[2]), sys.argv[3]
USER, PASSWORD = os.environ["TDS_USER"], os.environ["TDS_PASSWORD"]

if DRIVER == "pymssql":
    import pymssql as driver

    def connect():
        return driver.connect(server="127.0.0.1", port=PORT, user=USER, password=PASSWORD,
                              database=DATABASE)
else:
    import pytds as driver

    def connect():
        return driver.connect("127.0.0.1", DATABASE, USER, PASSWORD, port=PORT)

# pymssql's paramstyle is pyformat, pytds's too; both accept %s.
P = "%s"


def fail(step, got, expected):
    print(f"FAIL {step}: got {got!r}, expected {expected!r}")
    sys.exit(1)


def check(step, got, expected):
    if got != expected:
        fail(step, got, expected)
    print(f"ok {step}")


ROWS = [
    (1, "h\u00e9llo \u20ac", "caf\u00e9", 2147483647, 9000000000, decimal.Decimal("-3.25"), 0.5,
     True, datetime.datetime(2009, 7, 14, 16, 30, 5)),
    (2, "", "x" * 40, -1, -9000000000, decimal.Decimal("12345678.99"), -1.0e300, False,
     datetime.datetime(1900, 1, 1, 0, 0, 0)),
    (3, None, None, None, None, None, None, None, None),
]

main = connect()
cur = main.cursor()
cur.execute("CREATE TABLE m (id int PRIMARY KEY, n nvarchar(50), v varchar(50), i int, "
            "b bigint, d decimal(10, 2), f float, bt bit, dt datetime)")
main.commit()
print("ok connect and create")

cur.executemany("INSERT INTO m VALUES (" + ", ".join([P] * 9) + ")", ROWS)
main.commit()
cur.execute("SELECT id, n, v, i, b, d, f, bt, dt FROM m ORDER BY id")
got = [tuple(r) for r in cur.fetchall()]
expected = [tuple(bool(x) if isinstance(x, bool) else x for x in row) for row in ROWS]
check("rows read back as inserted", got, expected)

# Binary values, short and long, as each driver sends bytes (not b"": pymssql writes it as
# '', which a real server refuses for a varbinary column too).
cur.execute("CREATE TABLE bin (id int PRIMARY KEY, s varbinary(200), l varbinary(max))")
BLOBS = [(1, bytes(range(100)), bytes(i % 251 for i in range(1 << 20))), (2, b"\x00", b"\xff"),
         (3, None, None)]
# As DB-API code marks a binary value: pytds sends plain bytes as text by default.
cur.executemany("INSERT INTO bin VALUES (" + P + ", " + P + ", " + P + ")",
                [tuple(driver.Binary(v) if isinstance(v, bytes) else v for v in row)
                 for row in BLOBS])
main.commit()
cur.execute("SELECT id, s, l FROM bin ORDER BY id")
check("binary values read back as inserted", [tuple(r) for r in cur.fetchall()], BLOBS)

# More types, as each driver maps Python's values to them.
cur.execute("CREATE TABLE more (id int PRIMARY KEY, g uniqueidentifier, mo money, c char(4), "
            "nc nchar(3), r real, ti tinyint, si smallint, tx text, nt ntext)")
MORE = [(1, uuid.UUID("6F9619FF-8B86-D011-B42D-00C04FC964FF"), decimal.Decimal("12.3456"), "ab",
         "x\u00e9", 2.25, 255, -5, "t" * 5000, "\u20ac" * 3000),
        (2, None, None, None, None, None, None, None, None, None)]
cur.executemany("INSERT INTO more VALUES (" + ", ".join([P] * 10) + ")", MORE)
main.commit()
cur.execute("SELECT id, g, mo, c, nc, r, ti, si, tx, nt FROM more ORDER BY id")
padded = [MORE[0][:3] + ("ab  ", "x\u00e9 ") + MORE[0][5:], MORE[1]]
check("more types read back as inserted", [tuple(r) for r in cur.fetchall()], padded)

# The date and time types of today's servers, as each driver sends Python's date, time and
# datetime (with and without a time zone).
cur.execute("CREATE TABLE dates (id int PRIMARY KEY, d date, t time, d2 datetime2, "
            "o datetimeoffset)")
INDIA = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
if DRIVER == "pymssql":
    # pymssql writes a datetime into the statement to the millisecond, has no form for a
    # time (its users pass the text), reads the new types to the millisecond, and cannot
    # read a datetimeoffset at all (it hands over db-lib's raw structure): its rows keep to
    # what it can carry.
    DATE_COLUMNS = "id, d, t, d2"
    DATES = [(1, datetime.date(2024, 2, 29), datetime.time(12, 34, 56, 123000),
              datetime.datetime(2024, 2, 29, 23, 59, 58, 250000)),
             (2, datetime.date(1, 1, 1), datetime.time(0, 0), datetime.datetime(1, 1, 1)),
             (3, None, None, None)]
    SENT = [tuple(v.isoformat() if isinstance(v, datetime.time) else v for v in row)
            for row in DATES]
else:
    DATE_COLUMNS = "id, d, t, d2, o"
    DATES = [(1, datetime.date(2024, 2, 29), datetime.time(12, 34, 56, 123456),
              datetime.datetime(2024, 2, 29, 23, 59, 59, 999999),
              datetime.datetime(2024, 2, 29, 1, 2, 3, 456789, tzinfo=INDIA)),
             (2, datetime.date(1, 1, 1), datetime.time(0, 0),
              datetime.datetime(1, 1, 1, 0, 0, 0, 1),
              datetime.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=datetime.timezone.utc)),
             (3, None, None, None, None)]
    SENT = DATES
cur.executemany("INSERT INTO dates (" + DATE_COLUMNS + ") VALUES (" +
                ", ".join([P] * len(DATES[0])) + ")", SENT)
main.commit()
cur.execute("SELECT " + DATE_COLUMNS + " FROM dates ORDER BY id")
check("date and time values read back as inserted", [tuple(r) for r in cur.fetchall()], DATES)
cur.execute("SELECT id FROM dates WHERE d2 = " + P, (DATES[0][3],))
check("a datetime2 parameter in a WHERE", [tuple(r) for r in cur.fetchall()], [(1,)])
main.commit()

if DRIVER == "pytds":
    # Each value as pytds types it, into a column of another type: converted by the server's
    # implicit rules, or refused with its number (pymssql writes every value into the
    # statement as a literal, which the tsql tests cover).
    cur.execute("CREATE TABLE conv (i int, n nvarchar(40), vb varbinary(10), d decimal(10,2), "
                "g uniqueidentifier, dt date, bt bit, m money, f float, t datetime)")
    main.commit()
    GUID = uuid.UUID("6F9619FF-8B86-D011-B42D-00C04FC964FF")
    CONVERSIONS = [
        ("i", "12", 12), ("i", "x", 245), ("d", "x", 8114), ("vb", "ab", 257),
        ("n", 5, "5"), ("n", True, "1"), ("n", GUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        ("i", datetime.date(2024, 2, 3), 206), ("i", GUID, 206), ("g", 5, 206), ("dt", 5, 206),
        ("i", driver.Binary(b"\x00\x00\x00\x05"), 5), ("bt", "true", True), ("i", 1.9, 1),
        ("g", "nope", 8169), ("t", datetime.date(2024, 1, 1), datetime.datetime(2024, 1, 1)),
        ("dt", datetime.datetime(2024, 1, 1, 12), datetime.date(2024, 1, 1)),
        ("f", "1e3", 1000.0), ("m", "$1,234.5", decimal.Decimal("1234.5")),
    ]
    got = []
    for column, value, _ in CONVERSIONS:
        cur.execute("DELETE FROM conv")
        try:
            cur.execute(f"INSERT INTO conv ({column}) VALUES ({P})", (value,))
            cur.execute(f"SELECT {column} FROM conv")
            got.append(cur.fetchall()[0][0])
        except driver.Error as e:
            got.append(e.msg_no)
        main.commit()
    check("implicit conversions and their refusals", got, [c[2] for c in CONVERSIONS])

cur.execute("SELECT id FROM m WHERE n = " + P, ("h\u00e9llo \u20ac",))
check("a parameter in a WHERE", [tuple(r) for r in cur.fetchall()], [(1,)])
main.commit()

# pytds sends a statement with parameters by sp_executesql: a failure names its number,
# state and the line of the statement's text, as a real server's does.
if DRIVER == "pytds":
    try:
        cur.execute("SELECT id FROM m WHERE id = " + P + "\nSELECT * FROM no_such_table", (1,))
        cur.nextset()
        fail("a failing second line", "no error", "an error")
    except driver.Error as e:
        check("a failing second line", (e.msg_no, e.state, e.line), (208, 1, 2))
    main.rollback()

# A transaction of the first connection, left idle after one of its statements failed,
# holds what it changed: the second connection's insert waits for it instead of failing
# as a deadlock, and goes on when the first commits.
first = connect()
second = connect()
c1, c2 = first.cursor(), second.cursor()
c1.execute("INSERT INTO m (id, n) VALUES (" + P + ", " + P + ")", (10, "first"))
try:
    c1.execute("SELECT * FROM no_such_table")
    fail("a failed statement", "no error", "an error")
except driver.Error:
    pass
print("ok a failed statement leaves the transaction open")

outcome = {}


def second_writer():
    try:
        c2.execute("INSERT INTO m (id, n) VALUES (" + P + ", " + P + ")", (11, "second"))
        outcome["inserted"] = True
        second.commit()
        outcome["committed"] = True
    except Exception as e:  # the outcome says what went wrong
        outcome["error"] = repr(e)


writer = threading.Thread(target=second_writer)
writer.start()
# The writer must still be waiting while the first transaction is open: nothing it could
# do in this time would be right.
writer.join(1.0)
check("the second writer waits", (writer.is_alive(), outcome), (True, {}))
first.commit()
writer.join(60)
check("the second writer goes on once the first commits", outcome,
      {"inserted": True, "committed": True})
cur.execute("SELECT id, n FROM m WHERE id >= 10 ORDER BY id")
check("both committed", [tuple(r) for r in cur.fetchall()], [(10, "first"), (11, "second")])
main.commit()
for c in (first, second, main):
    c.close()
print("done")
