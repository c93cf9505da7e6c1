/* Holds one word of plain text, which is not valid C. */
first
