// The fake platform backend.
