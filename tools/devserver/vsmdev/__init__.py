"""Stand-in collaboration server for tests and the demo (loopback only)."""
