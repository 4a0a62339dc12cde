-- Tables, a procedure and a function of the MariaDB example
-- (examples/mariadb/packaging.toml).  Made afresh each time:
--   mariadb -h 127.0.0.1 -P 13306 -u talvik -p talvik < examples/mariadb/schema.sql
DROP PROCEDURE IF EXISTS talvik_example_line_stats;
DROP FUNCTION IF EXISTS talvik_example_setpoint_of;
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

-- How many set-points of a line are logged, and their average.
DELIMITER //
CREATE PROCEDURE talvik_example_line_stats(IN p_line VARCHAR(20), OUT p_count INT, OUT p_average DOUBLE)
BEGIN
  SELECT COUNT(*), COALESCE(AVG(setpoint), 0) INTO p_count, p_average FROM talvik_example_log WHERE line = p_line;
END //

-- A line's set-point.
CREATE FUNCTION talvik_example_setpoint_of(p_line VARCHAR(20)) RETURNS DOUBLE READS SQL DATA
BEGIN
  RETURN (SELECT setpoint FROM talvik_example_lines WHERE line = p_line);
END //
DELIMITER ;
