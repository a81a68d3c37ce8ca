// The qt desktop host.
