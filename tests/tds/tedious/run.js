// Runs a script of batches (separated by lines "go") through tedious, a TDS client written
// in JavaScript that shares no code with FreeTDS, and prints what it sees: each row as
// tab-separated values, each batch's error as "Msg NUMBER, severity CLASS: text".
'use strict';
const fs = require('fs');
const { Connection, Request } = require('tedious');

const [port, database, scriptPath] = process.argv.slice(2);
const batches = fs.readFileSync(scriptPath, 'utf8').split(/^go$/m).map((b) => b.trim()).filter(Boolean);

function show(value) {
  if (value === null) return 'NULL';
  if (Buffer.isBuffer(value)) return '0x' + value.toString('hex').toUpperCase();
  if (value instanceof Date) return value.toISOString();
  return String(value);
}

const connection = new Connection({
  server: '127.0.0.1',
  authentication: {
    type: 'default',
    options: { userName: process.env.TDS_USER, password: process.env.TDS_PASSWORD },
  },
  // TDS_ENCRYPT=1: the whole connection encrypted, the test's self-signed certificate
  // trusted as it is.
  options: {
    port: Number(port), database, encrypt: process.env.TDS_ENCRYPT === '1',
    trustServerCertificate: true, connectTimeout: 10000, requestTimeout: 30000,
  },
});

function runNext(index) {
  if (index >= batches.length) {
    connection.close();
    return;
  }
  const request = new Request(batches[index], (err, rowCount) => {
    if (err) {
      const e = err.errors ? err.errors[err.errors.length - 1] : err;
      for (const one of err.errors || [err]) console.log(`Msg ${one.number}, severity ${one.class}: ${one.message}`);
      void e;
    } else {
      console.log(`(${rowCount} rows)`);
    }
    runNext(index + 1);
  });
  request.on('columnMetadata', (columns) => console.log(columns.map((c) => c.colName).join('\t')));
  request.on('row', (columns) => console.log(columns.map((c) => show(c.value)).join('\t')));
  connection.execSql(request);
}

connection.on('connect', (err) => {
  if (err) {
    console.log(`connect failed: ${err.message}`);
    process.exitCode = 2;
    return;
  }
  runNext(0);
});
connection.connect();
