// Keeps the core library non-empty while its directories fill.
