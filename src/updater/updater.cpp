// Placeholder until the updater's windows are built.
