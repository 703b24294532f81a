// Placeholder until this subsystem's pages are built.
