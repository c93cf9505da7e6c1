/* Sample text with nested parentheses: the first one closes after d, not after c. */
x = a(b(c)d)e;
/* The < has no closing partner here, unlike the other brackets. */
if (p < q) { r[1] = s[2]; }
