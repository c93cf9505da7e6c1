/* A single word of plain text, not C despite the extension. */
bee
