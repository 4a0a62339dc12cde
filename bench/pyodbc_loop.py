#!/usr/bin/python3
"""What a user gets from a few lines of Python: pyodbc runs the benchmark's
SELECT and keeps its row, in a loop, on each data source named.

    pyodbc_loop.py SECONDS REPETITIONS LABEL=DSN...

Prints one line per source: the label and the median microseconds per read
over the repetitions.  Makes and drops a table of its own, as
trigger_firing does (one row of three integer columns).
"""
import os
import statistics
import sys
import time

import pyodbc


def measure(dsn, seconds, repetitions):
    user = os.environ.get("TALVIK_DB_USER", "talvik")
    password = os.environ.get("TALVIK_DB_PASSWORD", "talvik-test-pw")
    connection = pyodbc.connect(f"DSN={dsn};UID={user};PWD={password}", autocommit=True)
    cursor = connection.cursor()
    table = f"talvik_pyodbc_{os.getpid()}"
    cursor.execute(f"DROP TABLE IF EXISTS {table}")
    cursor.execute(f"CREATE TABLE {table} (k INTEGER, a INTEGER, b INTEGER, c INTEGER)")
    cursor.execute(f"INSERT INTO {table} VALUES (1, 10, 20, 30)")
    query = f"SELECT a, b, c FROM {table} WHERE k = 1"
    medians = []
    try:
        for _ in range(repetitions):
            reads = 0
            start = time.perf_counter()
            deadline = start + seconds
            while True:
                row = cursor.execute(query).fetchone()
                if row is None or row[0] + row[1] + row[2] != 60:
                    raise RuntimeError("the read failed")
                reads += 1
                if reads % 100 == 0 and time.perf_counter() >= deadline:
                    break
            medians.append((time.perf_counter() - start) / reads * 1e6)
    finally:
        cursor.execute(f"DROP TABLE IF EXISTS {table}")
        connection.close()
    return statistics.median(medians)


def main():
    seconds = float(sys.argv[1])
    repetitions = int(sys.argv[2])
    for pair in sys.argv[3:]:
        label, dsn = pair.split("=", 1)
        try:
            print(f"{label} {measure(dsn, seconds, repetitions):.1f}")
        except (pyodbc.Error, RuntimeError) as error:
            print(f"{label} skipped: {error}")


if __name__ == "__main__":
    main()
