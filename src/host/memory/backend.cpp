// The memory desktop host.
