/* One plain word is the whole content; it declares nothing. */
third
