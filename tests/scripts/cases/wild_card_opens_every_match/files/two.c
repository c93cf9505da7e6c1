/* A single word of text, with no declaration around it. */
second
