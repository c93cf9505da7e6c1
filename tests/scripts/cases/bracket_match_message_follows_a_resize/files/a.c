/* One line of nested parentheses: the inner pair holds c, the outer b(c)d. */
x = a(b(c)d)e;
