// The x11 platform backend.
