/* A single letter of text that declares nothing, despite the header extension. */
x
