CREATE DATABASE [Vesk] ON (NAME=Vesk, FILENAME='/x/Vesk.mdf', SIZE=5MB) LOG ON (NAME=Vesk_log, FILENAME='/x/Vesk_log.ldf')
GO
CREATE TABLE dbo.t (id int NOT NULL PRIMARY KEY, name nvarchar(max) NULL DEFAULT (N'x'), p decimal(10,2) DEFAULT -1.5, at datetime DEFAULT GETDATE(), ts timestamp, CONSTRAINT u UNIQUE (name));
CREATE VIEW v AS SELECT TOP 3 id AS [key], name FROM t WHERE NOT (id > 1 OR name IS NULL) ORDER BY id DESC -- comment
/* nested /* comment */ */ INSERT INTO t (id, name) VALUES (1, 'a'), (2, NULL), (-3.5e2, 0xCAFE)
UPDATE t SET name = N'b' WHERE id = 1; DELETE FROM t WHERE at < '2009-07-14'
BACKUP DATABASE [Vesk] TO DISK = N'/x/Vesk.bak' WITH INIT, STATS = 10
BEGIN TRAN; DROP TABLE IF EXISTS t; DROP VIEW v; COMMIT; USE master; DROP DATABASE Vesk