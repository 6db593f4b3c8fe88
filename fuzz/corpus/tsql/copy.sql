TRUNCATE TABLE [a]]b]
INSERT INTO [a]]b] ([x],[y]]]) SELECT [x],[y]]] FROM Veskback.dbo.[a]]b]