// tedious against vesk-sqlserver as its users write code: connect with its defaults
// (useUTC, datetime2 for a JavaScript Date), create a table of every type, insert by
// parameters of the type each value naturally takes, read back and compare exactly, and
// run two transactions of which the second waits for the first, both committing in turn.
// Prints one line per step; exits 1 at the first difference.
'use strict';
const assert = require('assert');
const { Connection, Request, TYPES } = require('tedious');

const [port, database] = process.argv.slice(2);

function connect() {
  return new Promise((resolve, reject) => {
    const connection = new Connection({
      server: '127.0.0.1',
      authentication: {
        type: 'default',
        options: { userName: process.env.TDS_USER, password: process.env.TDS_PASSWORD },
      },
      options: { port: Number(port), database, encrypt: false, connectTimeout: 10000, requestTimeout: 0 },
    });
    connection.on('connect', (err) => (err ? reject(err) : resolve(connection)));
    connection.connect();
  });
}

// Runs `sql` with parameters [name, type, value, options]; the rows as arrays of values.
function exec(connection, sql, parameters = []) {
  return new Promise((resolve, reject) => {
    const rows = [];
    const request = new Request(sql, (err) => (err ? reject(err) : resolve(rows)));
    for (const [name, type, value, options] of parameters) request.addParameter(name, type, value, options);
    request.on('row', (columns) => rows.push(columns.map((c) => c.value)));
    connection.execSql(request);
  });
}

function transaction(connection, method) {
  return new Promise((resolve, reject) => connection[method]((err) => (err ? reject(err) : resolve())));
}

// Dates by their instant, buffers by their bytes: what deepStrictEqual can compare.
function plain(value) {
  if (value instanceof Date) return `Date ${value.toISOString()}`;
  if (Buffer.isBuffer(value)) return `0x${value.toString('hex')}`;
  return value;
}

function check(step, got, expected) {
  try {
    assert.deepStrictEqual(got.map((row) => row.map(plain)), expected.map((row) => row.map(plain)));
  } catch (e) {
    console.log(`FAIL ${step}: ${e.message}`);
    process.exit(1);
  }
  console.log(`ok ${step}`);
}

const big = Buffer.alloc(1 << 20);
for (let i = 0; i < big.length; i++) big[i] = i % 251;
const longText = 'l\u00e9'.repeat(6000);

// Each column, the type its parameter is sent as, the value sent and the value read back.
const COLUMNS = [
  ['bi bigint', TYPES.BigInt, '9000000000', '9000000000'],
  ['i int', TYPES.Int, -2147483648, -2147483648],
  ['si smallint', TYPES.SmallInt, -32768, -32768],
  ['ti tinyint', TYPES.TinyInt, 255, 255],
  ['bt bit', TYPES.Bit, true, true],
  ['de decimal(18,4)', TYPES.Decimal, -1234.5678, -1234.5678, { precision: 18, scale: 4 }],
  ['nu numeric(10,2)', TYPES.Numeric, 99999999.99, 99999999.99, { precision: 10, scale: 2 }],
  // tedious truncates a value times 10^4 to an integer: 12.3456 would arrive as 12.3455.
  ['mo money', TYPES.Money, 12.5, 12.5],
  ['sm smallmoney', TYPES.SmallMoney, -5.25, -5.25],
  ['f float', TYPES.Float, -1.5e300, -1.5e300],
  ['r real', TYPES.Real, 2.25, 2.25],
  ['dt datetime', TYPES.DateTime, new Date('2009-07-14T16:30:05Z'), new Date('2009-07-14T16:30:05Z')],
  ['sdt smalldatetime', TYPES.SmallDateTime, new Date('2079-06-06T23:59:00Z'), new Date('2079-06-06T23:59:00Z')],
  ['d date', TYPES.Date, new Date('0001-01-01T00:00:00Z'), new Date('0001-01-01T00:00:00Z')],
  ['t time', TYPES.Time, new Date('1970-01-01T23:59:59.999Z'), new Date('1970-01-01T23:59:59.999Z')],
  ['d2 datetime2', TYPES.DateTime2, new Date('9999-12-31T23:59:59.999Z'), new Date('9999-12-31T23:59:59.999Z')],
  ['dto datetimeoffset', TYPES.DateTimeOffset, new Date('2024-02-29T01:02:03.456Z'), new Date('2024-02-29T01:02:03.456Z')],
  ['c char(5)', TYPES.Char, 'ab', 'ab   '],
  ['vc varchar(20)', TYPES.VarChar, 'caf\u00e9', 'caf\u00e9'],
  ['tx text', TYPES.Text, 't'.repeat(9000), 't'.repeat(9000)],
  ['nc nchar(3)', TYPES.NChar, '\u20ac', '\u20ac  '],
  ['nvc nvarchar(20)', TYPES.NVarChar, 'h\u00e9llo \u20ac', 'h\u00e9llo \u20ac'],
  ['ntx ntext', TYPES.NText, '\u20ac'.repeat(5000), '\u20ac'.repeat(5000)],
  ['nvm nvarchar(max)', TYPES.NVarChar, longText, longText],
  ['bin binary(4)', TYPES.Binary, Buffer.from([1, 2]), Buffer.from([1, 2, 0, 0])],
  ['vb varbinary(20)', TYPES.VarBinary, Buffer.from([0, 255]), Buffer.from([0, 255])],
  ['vbm varbinary(max)', TYPES.VarBinary, big, big],
  ['g uniqueidentifier', TYPES.UniqueIdentifier, '6F9619FF-8B86-D011-B42D-00C04FC964FF',
    '6F9619FF-8B86-D011-B42D-00C04FC964FF'],
];

async function main() {
  const first = await connect();
  console.log('ok connect');
  await exec(first, `CREATE TABLE every (id int PRIMARY KEY, ${COLUMNS.map((c) => c[0]).join(', ')})`);
  const names = COLUMNS.map((c) => c[0].split(' ')[0]);
  const insert = `INSERT INTO every (id, ${names.join(', ')}) VALUES (@id, ${names.map((n) => `@${n}`).join(', ')})`;
  const parameters = (id, nulls) => [['id', TYPES.Int, id],
    ...COLUMNS.map(([column, type, value, , options]) => [column.split(' ')[0], type, nulls ? null : value, options])];
  await exec(first, insert, parameters(1, false));
  await exec(first, insert, parameters(2, true));
  const rows = await exec(first, `SELECT id, ${names.join(', ')} FROM every ORDER BY id`);
  check('every type read back as inserted', rows,
    [[1, ...COLUMNS.map((c) => c[3])], [2, ...COLUMNS.map(() => null)]]);

  // A Date as tedious sends it by default, into each of the columns that hold one.
  const moment = new Date('2024-02-29T12:34:56.789Z');
  await exec(first, 'UPDATE every SET d2 = @v, dto = @v, t = @v WHERE id = 2', [['v', TYPES.DateTime2, moment]]);
  check('a datetime2 parameter into datetime2, datetimeoffset and time',
    await exec(first, 'SELECT d2, dto, t FROM every WHERE id = 2'),
    [[moment, moment, new Date('1970-01-01T12:34:56.789Z')]]);
  check('a datetime2 parameter in a WHERE',
    await exec(first, 'SELECT id FROM every WHERE d2 = @v', [['v', TYPES.DateTime2, moment]]), [[2]]);

  // Values into columns of other types, by the server's implicit conversions.
  await exec(first, 'UPDATE every SET vc = @m, i = @m, nvm = @g WHERE id = 2',
    [['m', TYPES.Money, 2.5], ['g', TYPES.UniqueIdentifier, '6F9619FF-8B86-D011-B42D-00C04FC964FF']]);
  check('money and a GUID into text and int columns', await exec(first, 'SELECT vc, i, nvm FROM every WHERE id = 2'),
    [['2.50', 3, '6F9619FF-8B86-D011-B42D-00C04FC964FF']]);
  try {
    await exec(first, 'UPDATE every SET i = @g WHERE id = 2', [['g', TYPES.UniqueIdentifier, '6F9619FF-8B86-D011-B42D-00C04FC964FF']]);
    check('a GUID into an int column is refused', [['no error']], [[206]]);
  } catch (e) {
    check('a GUID into an int column is refused', [[e.number]], [[206]]);
  }

  // A typed date parameter is a date, not a text that the session's DATEFORMAT rereads.
  const third = new Date('2024-02-03T10:00:00Z');
  await exec(first, 'SET DATEFORMAT dmy');
  await exec(first, 'UPDATE every SET dt = @dt, sdt = @dt, d = @d, d2 = @d2 WHERE id = 2',
    [['dt', TYPES.DateTime, third], ['d', TYPES.Date, third], ['d2', TYPES.DateTime2, third]]);
  check('typed dates under SET DATEFORMAT dmy', await exec(first, 'SELECT dt, sdt, d, d2 FROM every WHERE id = 2'),
    [[third, third, new Date('2024-02-03T00:00:00Z'), third]]);
  await exec(first, 'SET DATEFORMAT mdy');

  // The second transaction's write waits for the first's, which holds what it changed.
  const second = await connect();
  await transaction(first, 'beginTransaction');
  await exec(first, 'INSERT INTO every (id) VALUES (10)');
  await transaction(second, 'beginTransaction');
  const events = [];
  const waiting = exec(second, 'INSERT INTO every (id) VALUES (11)').then(() => events.push('second inserted'));
  // However long this is, the second insert must not have run: a shorter wait could only
  // let a fault pass, never fail a sound server.
  await new Promise((resolve) => setTimeout(resolve, 500));
  events.push('first commits');
  await transaction(first, 'commitTransaction');
  await waiting;
  await transaction(second, 'commitTransaction');
  check('the second transaction waited for the first', [events], [['first commits', 'second inserted']]);
  check('both committed', await exec(first, 'SELECT id FROM every WHERE id >= 10 ORDER BY id'), [[10], [11]]);
  first.close();
  second.close();
  console.log('done');
}

main().catch((e) => {
  console.log(`FAIL ${e.message}`);
  process.exit(1);
});
