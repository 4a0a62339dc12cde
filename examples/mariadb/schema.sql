-- Tables of the MariaDB example (examples/mariadb/packaging.toml).  Made
-- afresh each time:
--   mariadb -h 127.0.0.1 -P 13306 -u talvik -p talvik < examples/mariadb/schema.sql
DROP TABLE IF EXISTS talvik_example_log;
DROP TABLE IF EXISTS talvik_example_lines;

-- The set-points of the packaging lines, which the host reads.
CREATE TABLE talvik_example_lines (
  line VARCHAR(20) PRIMARY KEY,
  setpoint DOUBLE NOT NULL,
  product VARCHAR(40) NOT NULL
);
INSERT INTO talvik_example_lines VALUES ('Line1', 12.5, 'Oat biscuits 250 g'), ('Line2', 9.75, 'Rye crackers 200 g');

-- What the host writes: one row for each new set-point of line 1.
CREATE TABLE talvik_example_log (
  id INT AUTO_INCREMENT PRIMARY KEY,
  line VARCHAR(20) NOT NULL,
  setpoint DOUBLE NOT NULL,
  running BOOLEAN NOT NULL,
  quality INT NOT NULL,
  logged_at DATETIME(3) NOT NULL
);
