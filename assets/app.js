// The edit applier and event bridge.
