/* sample.c - a small C file to try the editor on. */
#include <stdio.h>
#include <string.h>

#define MAX_WORDS 64

static int count_words(const char *text)
{
	int count = 0;
	int in_word = 0;

	for (; *text; text++) {
		if (*text == ' ' || *text == '\t' || *text == '\n') {
			in_word = 0;
		} else if (!in_word) {
			in_word = 1;
			count++;
		}
	}
	return count;
}

static void reverse(char *s)
{
	size_t i, n = strlen(s);

	/* With n = 5, indices 0 and 4, then 1 and 3, are swapped and 2 stays; an empty string skips
	   the loop. */
	for (i = 0; i < n / 2; i++) {
		char c = s[i];
		s[i] = s[n - 1 - i];
		s[n - 1 - i] = c;
	}
}

int main(int argc, char **argv)
{
	char line[256];
	int i;

	for (i = 1; i < argc; i++)
		printf("%s: %d words\n", argv[i], count_words(argv[i]));

	while (fgets(line, sizeof line, stdin)) {
		/* Otherwise reverse would move the newline to the front; without a newline, this rewrites
		   the NUL. */
		line[strcspn(line, "\n")] = '\0';
		reverse(line);
		puts(line);
	}
	return 0;
}
