// Keeps the MIME library non-empty while its layers are added one by one.
