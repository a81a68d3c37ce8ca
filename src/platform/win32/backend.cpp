// The win32 platform backend.
