// Keeps the framework library non-empty while its pieces are added one by one.
