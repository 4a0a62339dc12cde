-- The demo's process history: three tags of a small tank, one value of each
-- every 10 seconds over 40 minutes of 1 May 2024 (240 time steps, 720 rows),
-- and the table the demo writes high levels into.  Run by make-database.sh:
--   sqlite3 demo.db < history.sql
DROP TABLE IF EXISTS level_alarms;
DROP TABLE IF EXISTS history;
DROP TABLE IF EXISTS tags;

CREATE TABLE tags (
  tag TEXT PRIMARY KEY,
  unit TEXT NOT NULL,
  description TEXT NOT NULL
);
INSERT INTO tags VALUES
  ('Tank.Level', '%', 'Level of the tank'),
  ('Tank.Temperature', 'degC', 'Temperature of the tank'),
  ('Pump.Running', '', 'Feed pump: 1 running, 0 stopped');

CREATE TABLE history (
  tag TEXT NOT NULL REFERENCES tags(tag),
  ts TEXT NOT NULL,            -- local time, 'YYYY-MM-DD HH:MM:SS'
  value NUMERIC NOT NULL,
  PRIMARY KEY (tag, ts)
);

-- The pump fills the tank for 20 steps, then it drains for 20: the level
-- rises from 40 % to 80 % and falls back; the temperature drifts slowly.
WITH RECURSIVE step(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM step WHERE n < 239)
INSERT INTO history (tag, ts, value)
SELECT 'Tank.Level', datetime('2024-05-01 08:00:00', printf('+%d seconds', n * 10)),
       40 + 2 * CASE WHEN n % 40 < 20 THEN n % 40 ELSE 40 - n % 40 END + (n % 3) * 0.25
FROM step
UNION ALL
SELECT 'Tank.Temperature', datetime('2024-05-01 08:00:00', printf('+%d seconds', n * 10)),
       round(18.5 + n * 0.01 + (n % 7) * 0.1, 2)
FROM step
UNION ALL
SELECT 'Pump.Running', datetime('2024-05-01 08:00:00', printf('+%d seconds', n * 10)),
       CASE WHEN n % 40 < 20 THEN 1 ELSE 0 END
FROM step;

CREATE TABLE level_alarms (
  id INTEGER PRIMARY KEY,
  replayed_at TEXT NOT NULL,   -- the time of the history row
  level REAL NOT NULL,
  quality TEXT NOT NULL,
  logged_at TEXT NOT NULL      -- when the host received the level
);
