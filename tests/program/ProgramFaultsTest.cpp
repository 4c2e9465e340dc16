// Hostile peers against the real program's live panel.
