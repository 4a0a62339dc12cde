-- Tables of the PostgreSQL example (examples/postgresql/cold-store.toml).
-- Made afresh each time:
--   psql -h 127.0.0.1 -p 15432 -U talvik talvik -f examples/postgresql/schema.sql
DROP TABLE IF EXISTS talvik_example_readings;
DROP TABLE IF EXISTS talvik_example_rooms;

-- The rooms of a cold store: the temperature limit, and when the room was
-- last inspected, kept as text.
CREATE TABLE talvik_example_rooms (
  room varchar(20) PRIMARY KEY,
  limit_c double precision NOT NULL,
  inspected varchar(19) NOT NULL
);
INSERT INTO talvik_example_rooms VALUES ('Room1', -18.0, '2024-04-28 09:30:00'), ('Room2', 4.0, '2024-04-30 14:00:00');

-- What the host records: the temperature of room 1 with its quality, its
-- timestamp and the batch in the room.
CREATE TABLE talvik_example_readings (
  id serial PRIMARY KEY,
  room varchar(20) NOT NULL,
  temperature double precision NOT NULL,
  quality varchar(40) NOT NULL,
  read_at timestamp(3) NOT NULL,
  batch varchar(20) NOT NULL
);
